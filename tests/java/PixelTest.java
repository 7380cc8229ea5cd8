// DICOM.Module.ImagePixelModule raw access: whole values and frames of 8 and
// 16 bits in host order from every encoding, the cases that raise, and remapPixelsByte.
import java.util.Arrays;

import DICOM.FileInterface;
import DICOM.Module.ImagePixelModule;

public final class PixelTest {
    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        ImagePixelModule m = new ImagePixelModule();

        // Three frames of 2 x 3: frame k holds 16k + i, with the top bit set in the 16-bit image.
        int[] values8 = new int[18];
        int[] values16 = new int[18];
        for (int i = 0; i < 18; i++) {
            values8[i] = 16 * (i / 6 + 1) + i % 6;
            values16[i] = 0x8000 | (values8[i] << 4) | 0x0102 * (i % 6);
        }
        Fixture eight = Fixture.image(2, 3, 8, 3, values8);
        Fixture sixteen = Fixture.image(2, 3, 16, 3, values16);
        String eightPath = Fixture.write(t.dir, "eight.dcm", eight.implicitLittle());
        String[] sixteenPaths = {
            Fixture.write(t.dir, "implicit16.dcm", sixteen.implicitLittle()),
            Fixture.write(t.dir, "little16.dcm", sixteen.part10(Fixture.EXPLICIT_LITTLE)),
            Fixture.write(t.dir, "big16.dcm", sixteen.part10(Fixture.EXPLICIT_BIG)),
        };

        for (String path : new String[] {eightPath, Fixture.write(t.dir, "big8.dcm", eight.part10(Fixture.EXPLICIT_BIG))}) {
            long h = FileInterface.openFile(path);
            byte[] frame = new byte[6];
            m.getPixelFrameByte(h, frame, 2, 3, 1, 2);
            t.equalBytes(new byte[] {32, 33, 34, 35, 36, 37}, frame, "8-bit frame 2 of " + path);
            byte[] whole = new byte[18];
            m.getPixelsByte(h, whole, 3, 6, 1);
            t.equal(53, (int) whole[17], "8-bit whole value, last byte");
            FileInterface.closeFile(h);
        }
        for (String path : sixteenPaths) {
            long h = FileInterface.openFile(path);
            short[] frame = new short[6];
            m.getPixelFrameShort(h, frame, 2, 3, 1, 3);
            short[] expected = new short[6];
            for (int i = 0; i < 6; i++)
                expected[i] = (short) values16[12 + i];
            t.equalShorts(expected, frame, "16-bit frame 3 in host order from " + path);
            short[] whole = new short[18];
            m.getPixelsShort(h, whole, 1, 18, 1);
            t.equal((short) values16[17], whole[17], "getPixelsShort reads 2 bytes per value from " + path);
            FileInterface.closeFile(h);
        }

        // A value shorter than the array fills only its start; no Pixel Data leaves the array alone.
        long h = FileInterface.openFile(eightPath);
        byte[] larger = new byte[24];
        Arrays.fill(larger, (byte) -1);
        m.getPixelsByte(h, larger, 4, 6, 1);
        t.check(larger[17] == 53 && larger[18] == -1, "a short value fills the start");
        FileInterface.closeFile(h);
        String noPixels = Fixture.write(t.dir, "nopixels.dcm", Fixture.image(2, 3, 8, 1).implicitLittle());
        h = FileInterface.openFile(noPixels);
        byte[] untouched = {9, 9, 9, 9, 9, 9};
        m.getPixelsByte(h, untouched, 2, 3, 1);
        t.equalBytes(new byte[] {9, 9, 9, 9, 9, 9}, untouched, "no Pixel Data leaves the array");
        FileInterface.closeFile(h);
        m.getPixelsByte(0, untouched, 2, 3, 1);
        t.equalBytes(new byte[] {9, 9, 9, 9, 9, 9}, untouched, "no object leaves the array");
        m.getPixelsByte(0, null, 0, 0, 0);

        // Frames outside the value, wrong array lengths and missing pixels raise.
        String sixteenPath = sixteenPaths[0];
        String badLength = Harness.condition(0x002c0092,
                "DCM Combination of offset, length (36 12) is longer than element length (36) in DCM_GetElementValueLength");
        String[][] exits = {
            {"frame", sixteenPath, "short", "6", "2", "3", "4", badLength},
            {"frame", sixteenPath, "short", "6", "2", "3", "5", Harness.condition(0x002b0092,
                    "DCM Offset value (48) larger than attribute length (36) in DCM_GetElementValueLength")},
            {"frame", eightPath, "byte", "7", "2", "3", "1", "Len = 7, rows = 2, cols = 3, samplesPerPixel = 1\n"},
            {"frame", sixteenPath, "short", "5", "2", "3", "1", "Len = 5, rows = 2, cols = 3, samples/pixel = 1\n"},
            {"whole", eightPath, "byte", "19", "2", "3", "Len = 19, rows = 2, cols = 3, samples/pixel = 1\n"},
            {"whole", sixteenPath, "short", "5", "2", "3", "Len = 5, rows = 2, cols = 3, samples/pixel = 1\n"},
            {"frame", noPixels, "byte", "6", "2", "3", "1",
                    Harness.condition(0x00070092,
                            "Requested element (7fe0 10) not found in DCM_GetElementValueOffset")},
        };
        for (String[] c : exits) {
            String[] childArgs = Arrays.copyOfRange(c, 1, c.length - 1);
            String printed = c[c.length - 1];
            // A printed stack raises for the file's content; a length message for the caller's array.
            boolean stack = printed.charAt(0) == ' ';
            t.raises(String.join(" ", Arrays.copyOfRange(c, 0, c.length - 1)), env -> Harness.child(env, c[0], childArgs),
                    stack ? Harness.STATE : Harness.ARGUMENT,
                    stack ? Harness.topCondition(printed) : printed.substring(0, printed.length() - 1), printed);
        }
        t.raises("frame 0", env -> Harness.child(env, "frame", sixteenPath, "short", "6", "2", "3", "0"), Harness.STATE,
                null, err -> err.startsWith("  2b0092 "));

        // remapPixelsByte: grey levels into 32-bit grey pixels, within both arrays.
        int[] grey = new int[4];
        m.remapPixelsByte(0, new byte[] {(byte) 0x80, (byte) 0xFF, 0, 1}, 2, 2, 0, grey);
        t.check(Arrays.equals(new int[] {0x808080, 0xFFFFFF, 0, 0x010101}, grey), "remap " + Arrays.toString(grey));
        int[] longer = {-1, -1, -1, -1, -1};
        m.remapPixelsByte(0, new byte[] {2, 3}, 2, 2, 0, longer);
        t.check(Arrays.equals(new int[] {0x020202, 0x030303, -1, -1, -1}, longer), "short source");
        int[] shorter = {-1, -1};
        m.remapPixelsByte(0, new byte[] {4, 5, 6, 7}, 2, 2, 0, shorter);
        t.check(Arrays.equals(new int[] {0x040404, 0x050505}, shorter), "short destination");
        int[] negative = {-1};
        m.remapPixelsByte(0, new byte[] {4}, -1, 1, 0, negative);
        t.equal(-1, negative[0], "negative rows remap nothing");
        m.remapPixelsByte(0, null, 2, 2, 0, negative);
        t.finish();
    }
}
