// A viewer's threads: each Java thread opens its own objects, fills the image
// attributes, reads a raw and a mapped frame and closes, many rounds at once.
// A round counts when both frames equal those one thread read before.
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class ThreadStress {
    static final Path CORPUS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");
    static final String[] FILES = {"CT_small.dcm", "MR_small.dcm", "MR_small_bigendian.dcm"};

    /** What one round reads from a file. */
    static final class Frames {
        final short[] raw;
        final int[] mapped;

        Frames(short[] raw, int[] mapped) {
            this.raw = raw;
            this.mapped = mapped;
        }

        boolean same(Frames other) {
            return other != null && Arrays.equals(raw, other.raw) && Arrays.equals(mapped, other.mapped);
        }
    }

    /**
     * The threads' receivers: a class that no call has met before they start, so that
     * their first display calls race to look up and keep its fields.
     */
    static final class Receiver extends ImagePixelModule {
    }

    /** One round on one file into receiver m; null when the file did not open. */
    static Frames round(String path, ImagePixelModule m) {
        long handle = FileInterface.openFile(path);
        if (handle == 0)
            return null;
        Image.setImgAttributes(handle, m);
        short[] raw = new short[m.Rows * m.Columns * m.SamplesPerPixel];
        m.getPixelFrameShort(handle, raw, m.Rows, m.Columns, m.SamplesPerPixel, 1);
        int[] mapped = new int[m.Rows * m.Columns];
        m.getPixelFrameAsColor(handle, mapped, 0, 0, 1);
        FileInterface.closeFile(handle);
        return new Frames(raw, mapped);
    }

    public static void main(String[] args) throws Exception {
        if (!Files.isDirectory(CORPUS)) {
            System.out.println("skipped: pydicom's test files are not installed at " + CORPUS);
            System.exit(77);
        }
        int threads = args.length > 0 ? Integer.parseInt(args[0]) : 8;
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 2000;
        String[] paths = new String[FILES.length];
        Frames[] expected = new Frames[FILES.length];
        for (int f = 0; f < FILES.length; f++) {
            paths[f] = CORPUS.resolve(FILES[f]).toString();
            expected[f] = round(paths[f], new Image().pixels);
            if (expected[f] == null) {
                System.out.println("cannot open " + paths[f]);
                System.exit(1);
            }
        }

        AtomicInteger completed = new AtomicInteger();
        AtomicInteger failed = new AtomicInteger();
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int first = t;
            workers[t] = new Thread(() -> {
                for (int r = 0; r < rounds; r++) {
                    int f = (first + r) % FILES.length;
                    if (expected[f].same(round(paths[f], new Receiver())))
                        completed.incrementAndGet();
                    else if (failed.getAndIncrement() == 0)
                        System.out.println("thread " + first + " round " + r + ": " + FILES[f] + " differs");
                }
            });
            workers[t].start();
        }
        for (Thread w : workers)
            w.join();
        int total = threads * rounds;
        System.out.println(threads + " threads x " + rounds + " rounds: " + completed.get() + " of " + total
                + " rounds completed");
        System.exit(completed.get() == total ? 0 : 1);
    }
}
