// Ten thousand rounds of open, fill attributes, read a frame and close keep
// the process's resident memory flat.
import java.nio.file.Files;
import java.nio.file.Path;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;

public final class LeakTest {
    static long residentKiB() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:"))
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IllegalStateException("no VmRSS");
    }

    static void rounds(String[] paths, int count) {
        Image image = new Image();
        short[] frame = new short[64 * 64];
        for (int i = 0; i < count; i++) {
            long h = FileInterface.openFile(paths[i % paths.length]);
            image.read(h);
            image.pixels.getPixelFrameShort(h, frame, 64, 64, 1, 1 + i % 2);
            FileInterface.getString(h, (short) 0x0020, (short) 0x4000);
            FileInterface.closeFile(h);
        }
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        // Both forms, so the failed first attempt on the Part 10 file is exercised too.
        Fixture f = Fixture.image(64, 64, 16, 2, new int[2 * 64 * 64]).text(0x0020, 0x4000, "LT", "c".repeat(2000));
        String[] paths = {
            Fixture.write(t.dir, "leak10.dcm", f.part10(Fixture.EXPLICIT_LITTLE)),
            Fixture.write(t.dir, "leak.dcm", f.implicitLittle()),
        };
        rounds(paths, 1000);
        System.gc();
        long after1000 = residentKiB();
        rounds(paths, 9000);
        System.gc();
        long after10000 = residentKiB();
        System.out.println("resident memory after 1000 rounds: " + after1000 + " KiB, after 10000: " + after10000 + " KiB");
        t.check(after10000 - after1000 < 4096, "resident memory grew by " + (after10000 - after1000) + " KiB");
        t.finish();
    }
}
