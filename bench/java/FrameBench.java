// The display natives on one 512 x 512 16-bit frame through the JVM: colour at the
// stored size, colour expanded to 2048 x 2048, indexed, and both without the
// rescale; best of several runs.
import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class FrameBench {
    interface Call {
        void run();
    }

    // Seconds per call: the best of ten runs of calls calls, after a warm-up.
    static double perCall(int calls, Call call) {
        for (int i = 0; i < calls; i++)
            call.run();
        double best = Double.MAX_VALUE;
        for (int run = 0; run < 10; run++) {
            long start = System.nanoTime();
            for (int i = 0; i < calls; i++)
                call.run();
            best = Math.min(best, (System.nanoTime() - start) * 1e-9 / calls);
        }
        return best;
    }

    public static void main(String[] args) {
        long handle = FileInterface.openFile(args[0]);
        if (handle == 0)
            throw new IllegalStateException("cannot open " + args[0]);
        Image image = new Image();
        image.read(handle);
        ImagePixelModule m = image.pixels;
        int rows = m.Rows, columns = m.Columns;
        int[] colour = new int[rows * columns];
        byte[] indexed = new byte[rows * columns];
        int[] expanded = new int[16 * rows * columns];
        double same = perCall(200, () -> m.getPixelFrameAsColor(handle, colour, 0, 0, 1));
        double grey = perCall(200, () -> m.getPixelFrameAsIndexed(handle, indexed, 0, 0, 1));
        // Without a rescale slope the natives take the window mapping alone.
        float slope = m.RescaleSlope;
        m.RescaleSlope = 0.0f;
        double windowed = perCall(200, () -> m.getPixelFrameAsColor(handle, colour, 0, 0, 1));
        double windowedGrey = perCall(200, () -> m.getPixelFrameAsIndexed(handle, indexed, 0, 0, 1));
        m.RescaleSlope = slope;
        m.Rows = 4 * rows;
        m.Columns = 4 * columns;
        double large = perCall(20, () -> m.getPixelFrameAsColor(handle, expanded, 0, 0, 1));
        System.out.println("colour " + same + " indexed " + grey + " expanded " + large + " windowed " + windowed
                + " windowedIndexed " + windowedGrey);
        FileInterface.closeFile(handle);
    }
}
