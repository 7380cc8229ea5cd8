// Rounds of what a viewer does with each real file that pydicom installs (open,
// fill the image, map frame 1 for display, close) keep the resident memory flat
// after warm-up, the files that raise included. Usage: SoakTest [rounds].
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class SoakTest {
    static final Path CORPUS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");
    // Larger files add time to every round and nothing the smaller ones do not reach.
    static final long LARGEST = 1 << 20;

    static int raised;

    static void round(String path) {
        long h = FileInterface.openFile(path);
        if (h == 0)
            return;
        try {
            Image image = new Image();
            image.read(h);
            ImagePixelModule m = image.pixels;
            long length = (long) m.Rows * m.Columns;
            if (length > 0 && length <= LARGEST)
                m.getPixelFrameAsColor(h, new int[(int) length], 0, 0, 1);
        } catch (IllegalStateException | IllegalArgumentException | OutOfMemoryError e) {
            raised++;
        } finally {
            FileInterface.closeFile(h);
        }
    }

    static void rounds(List<String> paths, int from, int to) {
        for (int i = from; i < to; i++)
            round(paths.get(i % paths.size()));
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        if (!Files.isDirectory(CORPUS)) {
            System.out.println("pydicom's test files are not installed: skipped");
            System.exit(Harness.SKIPPED);
        }
        List<String> paths = new ArrayList<>();
        try (Stream<Path> files = Files.walk(CORPUS)) {
            files.filter(p -> p.toString().endsWith(".dcm")).filter(p -> p.toFile().length() <= LARGEST).sorted()
                    .forEach(p -> paths.add(p.toString()));
        }
        int total = args.length > 0 ? Integer.parseInt(args[0]) : 20000;
        int warmUp = Math.min(5000, total / 4);
        rounds(paths, 0, warmUp);
        System.gc();
        long warm = LeakTest.residentKiB();
        rounds(paths, warmUp, total);
        System.gc();
        long end = LeakTest.residentKiB();
        System.out.println(total + " rounds over " + paths.size() + " files (" + raised + " raised): resident memory "
                + warm + " KiB after " + warmUp + " rounds, " + end + " KiB at the end");
        t.check(end - warm < 8192, "resident memory grew by " + (end - warm) + " KiB");
        t.finish();
    }
}
