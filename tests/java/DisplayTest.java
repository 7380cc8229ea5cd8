// DICOM.Module.ImagePixelModule display natives: monochrome frames windowed and
// rescaled, palette colour and RGB frames, the geometry, the palette natives and the cases that raise.
import java.util.Arrays;
import java.util.Map;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class DisplayTest {
    private static final int UNTOUCHED = -7;

    /** A palette descriptor as the viewer declares it. */
    static final class Descriptor {
        public short Entries = 9;
        public short FirstPixel = 9;
        public short BitsPerPixel = 9;
    }

    /** A descriptor class that lacks FirstPixel and BitsPerPixel. */
    static final class EntriesOnly {
        public short Entries = 9;
    }

    /** A receiver whose class hides the reported size behind fields of its own. */
    static final class HiddenSize extends ImagePixelModule {
        public int Rows;
        public int Columns;
    }

    static int grey(int level) {
        return level << 16 | level << 8 | level;
    }

    static int[] greys(int... levels) {
        int[] pixels = new int[levels.length];
        for (int i = 0; i < levels.length; i++)
            pixels[i] = grey(levels[i]);
        return pixels;
    }

    private final Harness t;

    private DisplayTest(Harness t) {
        this.t = t;
    }

    /** The pixel module of an open object as setImgAttributes fills it. */
    static ImagePixelModule module(long handle) {
        ImagePixelModule m = new ImagePixelModule();
        Image.setImgAttributes(handle, m);
        return m;
    }

    static int[] colour(ImagePixelModule m, int frame, int length) {
        int[] out = new int[length];
        Arrays.fill(out, UNTOUCHED);
        m.getPixelFrameAsColor(m.DCMObject, out, 0, 0, frame);
        return out;
    }

    static byte[] indexed(ImagePixelModule m, int frame, int length) {
        byte[] out = new byte[length];
        Arrays.fill(out, (byte) UNTOUCHED);
        m.getPixelFrameAsIndexed(m.DCMObject, out, 0, 0, frame);
        return out;
    }

    /** Expects colour pixels and, from the indexed native, the same levels. */
    void levels(ImagePixelModule m, int frame, int[] expectedLevels, String what) {
        int[] c = colour(m, frame, expectedLevels.length);
        t.check(Arrays.equals(greys(expectedLevels), c), what + " colour " + hex(c));
        byte[] b = indexed(m, frame, expectedLevels.length);
        byte[] expected = new byte[expectedLevels.length];
        for (int i = 0; i < expected.length; i++)
            expected[i] = (byte) expectedLevels[i];
        t.equalBytes(expected, b, what + " indexed");
    }

    static String hex(int[] values) {
        StringBuilder s = new StringBuilder("[");
        for (int v : values)
            s.append(Integer.toHexString(v)).append(' ');
        return s.append(']').toString();
    }

    String write(String name, byte[] bytes) throws Exception {
        return Fixture.write(t.dir, name, bytes);
    }

    void monochrome() throws Exception {
        // Window 40 / 400: low -160, factor 254/400 in single precision.
        int[] values = {0, 40, 240, 300, 65535, 0xFF5F};
        Fixture window = Fixture.image(1, 6, 16, 1, values).text(0x0028, 0x1050, "DS", "40")
                .text(0x0028, 0x1051, "DS", "400");
        for (String path : new String[] {write("window.dcm", window.implicitLittle()),
                write("windowbig.dcm", window.part10(Fixture.EXPLICIT_BIG))}) {
            long h = FileInterface.openFile(path);
            ImagePixelModule m = module(h);
            levels(m, 1, new int[] {101, 127, 254, 254, 254, 254}, "unsigned window " + path);
            m.PhotometricInterpretation = "MONOCHROME1";
            levels(m, 1, new int[] {101, 127, 254, 254, 254, 254}, "MONOCHROME1 is not inverted " + path);
            m.PixelRepresentation = 1;
            levels(m, 1, new int[] {101, 127, 254, 254, 100, 0}, "signed window " + path);
            FileInterface.closeFile(h);
        }

        // Rescale slope 1, intercept -1024 before the same window.
        long h = FileInterface.openFile(write("rescale.dcm", Fixture.image(1, 3, 16, 1, 1064, 1024, 0)
                .text(0x0028, 0x1050, "DS", "40").text(0x0028, 0x1051, "DS", "400")
                .text(0x0028, 0x1053, "DS", "1").text(0x0028, 0x1052, "DS", "-1024").implicitLittle()));
        levels(module(h), 1, new int[] {127, 101, 0}, "rescale");
        FileInterface.closeFile(h);

        // No window width: the default window from High Bit 11, with and without a slope.
        h = FileInterface.openFile(write("default.dcm", Fixture.image(1, 3, 16, 1, 2048, 4095, 4096).implicitLittle()));
        ImagePixelModule m = module(h);
        levels(m, 1, new int[] {127, 253, 254}, "default window");
        m.RescaleSlope = 0.0f;
        levels(m, 1, new int[] {127, 253, 254}, "default window without rescale");
        FileInterface.closeFile(h);

        // A signed 64 x 64 frame from -100 to 900 under High Bit 15: the window
        // mapping takes the frame's own range, the rescale mapping the default.
        int[] range = new int[64 * 64];
        Arrays.fill(range, 500);
        range[0] = -100;
        range[range.length - 1] = 900;
        h = FileInterface.openFile(write("range.dcm", Fixture.image(64, 64, 16, 1, range)
                .us(0x0028, 0x0102, 15).us(0x0028, 0x0103, 1).implicitLittle()));
        m = module(h);
        int[] rescaled = colour(m, 1, range.length);
        m.RescaleSlope = 0.0f;
        int[] windowed = colour(m, 1, range.length);
        t.check(windowed[0] == grey(0) && windowed[1] == grey(127) && windowed[range.length - 1] == grey(228),
                "automatic window " + hex(Arrays.copyOf(windowed, 2)));
        t.check(rescaled[0] == grey(0) && rescaled[1] == grey(1) && rescaled[range.length - 1] == grey(3),
                "rescale keeps the default window " + hex(Arrays.copyOf(rescaled, 2)));
        FileInterface.closeFile(h);

        // 8 bits pass through; frame 2 of two.
        h = FileInterface.openFile(write("eight.dcm", Fixture.image(2, 2, 8, 2, 0, 127, 255, 1, 9, 8, 7, 6).implicitLittle()));
        m = module(h);
        levels(m, 1, new int[] {0, 127, 255, 1}, "8-bit frame 1");
        levels(m, 2, new int[] {9, 8, 7, 6}, "8-bit frame 2");
        FileInterface.closeFile(h);
    }

    void geometryAndBounds() throws Exception {
        // 2 x 3 16-bit values reported as 8 x 12: 4 x 4 blocks. Window 127 / 254 maps value v to level v.
        long h = FileInterface.openFile(write("small.dcm", Fixture.image(2, 3, 16, 1, 10, 11, 12, 20, 21, 22)
                .text(0x0028, 0x1050, "DS", "127").text(0x0028, 0x1051, "DS", "254").implicitLittle()));
        ImagePixelModule m = module(h);
        m.Rows = 8;
        m.Columns = 12;
        int[] expanded = colour(m, 1, 96);
        boolean blocks = true;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 12; c++)
                blocks &= expanded[r * 12 + c] == grey(r / 4 * 10 + 10 + c / 4);
        t.check(blocks, "expanded blocks " + hex(Arrays.copyOf(expanded, 12)));
        byte[] expandedLevels = indexed(m, 1, 96);
        t.equal(22, (int) expandedLevels[95], "expanded indexed, last value");

        // An output array shorter than the frame takes what fits.
        m.Rows = 2;
        m.Columns = 3;
        t.check(Arrays.equals(greys(10, 11, 12), colour(m, 1, 3)), "short output array");
        t.equalBytes(new byte[] {10, 11}, indexed(m, 1, 2), "short indexed array");
        // Reported rows and columns that the frame cannot fill, and no array at all.
        m.Rows = 1000;
        m.Columns = 1000;
        int[] wide = colour(m, 1, 8);
        t.equal(grey(10), wide[0], "expanded beyond the array");
        m.Rows = -1;
        t.equal(UNTOUCHED, colour(m, 1, 2)[0], "negative rows deliver nothing");
        m.getPixelFrameAsColor(h, null, 0, 0, 1);
        m.getPixelFrameAsIndexed(h, null, 0, 0, 1);
        FileInterface.closeFile(h);

        // 4 x 4 8-bit values reported as 2 x 2: the top-left value of each block.
        int[] sixteen = new int[16];
        for (int i = 0; i < 16; i++)
            sixteen[i] = i;
        h = FileInterface.openFile(write("reduce.dcm", Fixture.image(4, 4, 8, 1, sixteen).implicitLittle()));
        m = module(h);
        m.Rows = 2;
        m.Columns = 2;
        levels(m, 1, new int[] {0, 2, 8, 10}, "reduced");
        // The fields are those of the receiver's own class, whichever class came first.
        HiddenSize hidden = new HiddenSize();
        Image.setImgAttributes(h, hidden);
        ImagePixelModule parent = hidden;
        parent.Rows = 2;
        parent.Columns = 2;
        levels(hidden, 1, new int[] {0, 1, 2, 3, 4}, "a subclass's own 4 x 4");
        levels(m, 1, new int[] {0, 2, 8, 10}, "reduced after the subclass");

        // Photometric interpretations other than the four, compared exactly, do nothing.
        for (String other : new String[] {"YBR_FULL", "", "monochrome2", "MONOCHROME2 ", "RGB "}) {
            m.PhotometricInterpretation = other;
            t.equal(UNTOUCHED, colour(m, 1, 4)[0], "'" + other + "' leaves the colour output");
            t.equal(UNTOUCHED, (int) indexed(m, 1, 4)[0], "'" + other + "' leaves the indexed output");
        }
        m.PhotometricInterpretation = null;
        t.equal(UNTOUCHED, colour(m, 1, 4)[0], "no photometric text");
        FileInterface.closeFile(h);
    }

    /** A palette colour image of the pixel values, with one descriptor and table per colour. */
    static Fixture paletteImage(int[] pixels, int[][] descriptors, int[][] tables) {
        Fixture f = Fixture.image(1, pixels.length, 8, 1, pixels).text(0x0028, 0x0004, "CS", "PALETTE COLOR");
        for (int colour = 0; colour < 3; colour++) {
            f.us(0x0028, 0x1101 + colour, descriptors[colour]);
            f.us(0x0028, 0x1201 + colour, tables[colour]);
        }
        return f;
    }

    void palettes() throws Exception {
        // 200 entries from pixel value 10; entries below 256 are used as they are.
        int[] table = new int[200];
        for (int i = 0; i < 200; i++)
            table[i] = i + 1;
        int[] first = {200, 10, 8};
        int[] pixels = {5, 10, 11, 209, 210, 255};
        long h = FileInterface.openFile(write("palette.dcm",
                paletteImage(pixels, new int[][] {first, first, first}, new int[][] {table, table, table})
                        .part10(Fixture.EXPLICIT_LITTLE)));
        ImagePixelModule m = module(h);
        t.check(Arrays.equals(greys(1, 1, 2, 200, 200, 200), colour(m, 1, 6)), "palette spread " + hex(colour(m, 1, 6)));
        FileInterface.closeFile(h);

        // 16-bit entries: red 0x1200 at 7 (high bytes), green small (as is), blue
        // small but for one entry of 256 (so every entry its high byte).
        int[] red = new int[256], green = new int[256], blue = new int[256];
        for (int i = 0; i < 256; i++) {
            red[i] = i * 257;
            green[i] = i;
            blue[i] = i % 200;
        }
        red[7] = 0x12FF;
        green[7] = 0x34;
        blue[7] = 256;
        int[] full = {256, 0, 16};
        h = FileInterface.openFile(write("palette16.dcm", paletteImage(new int[] {7, 0, 255, 128},
                new int[][] {full, full, full}, new int[][] {red, green, blue}).implicitLittle()));
        m = module(h);
        t.check(Arrays.equals(new int[] {0x123401, 0, 0xFFFF00, 0x808000}, colour(m, 1, 4)),
                "palette remap " + hex(colour(m, 1, 4)));

        // The palette natives read descriptors and tables by colour text.
        Descriptor d = new Descriptor();
        m.fillPaletteDescriptor(h, "RED", d);
        t.check(d.Entries == 256 && d.FirstPixel == 0 && d.BitsPerPixel == 16, "red descriptor");
        short[] shorts = new short[256];
        m.fillPaletteMap(h, "GREEN", 256, 0, shorts);
        t.equal((short) 0x34, shorts[7], "green table entry 7");
        t.equal((short) 255, shorts[255], "green table entry 255");
        short[] few = new short[4];
        m.fillPaletteMap(h, "blue", 256, 0, few);
        t.equalShorts(new short[] {0, 1, 2, 3}, Arrays.copyOf(few, 4), "a table longer than the array fills it");
        m.fillPaletteMap(h, "RED", 256, 0, null);
        FileInterface.closeFile(h);

        // A green table held as a sequence cannot be read: the native clears the
        // entries asked for, and the palette built from it has no green.
        h = FileInterface.openFile(write("seqtable.dcm", paletteImage(new int[] {7, 0}, new int[][] {full, full, full},
                new int[][] {green, green, green}).text(0x0028, 0x1202, "SQ", "").part10(Fixture.EXPLICIT_LITTLE)));
        m = module(h);
        short[] cleared = {5, 5, 5, 5};
        m.fillPaletteMap(h, "GREEN", 2, 0, cleared);
        t.equalShorts(new short[] {0, 0, 5, 5}, cleared, "an unreadable table clears the entries asked for");
        t.check(Arrays.equals(new int[] {0x340034, 0}, colour(m, 1, 2)),
                "an unreadable table gives no green " + hex(colour(m, 1, 2)));
        FileInterface.closeFile(h);

        int[] wide = {65535, 1, 16}, green256 = {256, 0, 8}, red200 = {200, 10, 8};
        h = FileInterface.openFile(write("descriptors.dcm", paletteImage(new int[] {0, 0},
                new int[][] {red200, green256, wide}, new int[][] {table, table, table}).implicitLittle()));
        String[][] texts = {{"RED", "200 10 8"}, {"GREEN", "256 0 8"}, {"BLUE", "-1 1 16"}, {"red", "-1 1 16"},
            {"", "-1 1 16"}, {null, "-1 1 16"}};
        for (String[] c : texts) {
            d = new Descriptor();
            m.fillPaletteDescriptor(h, c[0], d);
            t.equal(c[1], d.Entries + " " + d.FirstPixel + " " + d.BitsPerPixel, "descriptor for '" + c[0] + "'");
        }
        EntriesOnly partial = new EntriesOnly();
        final long handle = h;
        final ImagePixelModule receiver = m;
        t.throwsNoSuchField(() -> receiver.fillPaletteDescriptor(handle, "RED", partial), "descriptor without FirstPixel");
        t.equal((short) 200, partial.Entries, "Entries set before the missing field");
        FileInterface.closeFile(h);

        // No palette: zero descriptors, untouched tables, and a frame of zeros.
        h = FileInterface.openFile(write("nopalette.dcm", Fixture.image(1, 2, 8, 1, 3, 4)
                .text(0x0028, 0x0004, "CS", "PALETTE COLOR").implicitLittle()));
        m = module(h);
        d = new Descriptor();
        m.fillPaletteDescriptor(h, "GREEN", d);
        t.equal("0 0 0", d.Entries + " " + d.FirstPixel + " " + d.BitsPerPixel, "no descriptor");
        short[] kept = {5, 5};
        m.fillPaletteMap(h, "RED", 2, 0, kept);
        t.equalShorts(new short[] {5, 5}, kept, "no table leaves the array");
        t.check(Arrays.equals(new int[] {0, 0}, colour(m, 1, 2)), "no palette gives black");
        FileInterface.closeFile(h);
    }

    void rgb() throws Exception {
        // Samples are read pixel after pixel whatever Planar Configuration says.
        long h = FileInterface.openFile(write("rgb.dcm", Fixture.image(1, 2, 8, 1, 0x12, 0x34, 0x56, 0xFF, 0, 0x80)
                .us(0x0028, 0x0002, 3).us(0x0028, 0x0006, 1).text(0x0028, 0x0004, "CS", "RGB").implicitLittle()));
        ImagePixelModule m = module(h);
        t.check(Arrays.equals(new int[] {0x123456, 0xFF0080}, colour(m, 1, 2)), "RGB " + hex(colour(m, 1, 2)));
        // One sample per pixel reads a frame of two bytes: no whole pixel, nothing delivered.
        m.SamplesPerPixel = 1;
        t.check(Arrays.equals(new int[] {UNTOUCHED, UNTOUCHED}, colour(m, 1, 2)), "RGB from a short frame");
        FileInterface.closeFile(h);
    }

    void raises() throws Exception {
        String rgb = write("rgbexit.dcm", Fixture.image(1, 2, 8, 1, 1, 2, 3, 4, 5, 6).us(0x0028, 0x0002, 3)
                .text(0x0028, 0x0004, "CS", "RGB").implicitLittle());
        String palette = write("paletteexit.dcm", Fixture.image(1, 2, 8, 1, 1, 2)
                .text(0x0028, 0x0004, "CS", "PALETTE COLOR").implicitLittle());
        t.raises("indexed RGB", env -> Harness.child(env, "display", rgb, "indexed", "1"), Harness.ARGUMENT,
                "Not supposed to ask for indexed pixel data with RGB image",
                "Not supposed to ask for indexed pixel data with RGB image\n");
        t.raises("indexed palette", env -> Harness.child(env, "display", palette, "indexed", "1"), Harness.ARGUMENT,
                "Not supposed to ask for indexed pixel data with palette color",
                "Not supposed to ask for indexed pixel data with palette color\n");

        // An object without Rows: the message and the stack, on both monochrome paths.
        String noRows = write("norows.dcm", Fixture.image(2, 3, 16, 1, 1, 2, 3, 4, 5, 6).remove(0x0028, 0x0010)
                .implicitLittle());
        String missing = Harness.condition(0x00070092, "Requested element (28 10) not found in DCM_GetElementValue");
        for (String bits : new String[] {"8", "16"}) {
            // setImgAttributes left its own failed look-up on the stack before it.
            t.raises(bits + "-bit path without Rows", env -> Harness.child(env, "display", noRows, "color", "1", "Rows=2",
                    "Columns=3", "BitsAllocated=" + bits, "PhotometricInterpretation=MONOCHROME2"), Harness.STATE,
                    "Could not get rows/cols in getPixels", "Could not get rows/cols in getPixels\n" + missing + missing);
        }

        // A frame beyond the stored value.
        String two = write("twoframes.dcm", Fixture.image(1, 2, 16, 2, 1, 2, 3, 4).implicitLittle());
        t.raises("frame 3 of 2", env -> Harness.child(env, "display", two, "indexed", "3"), Harness.STATE,
                "DCM Combination of offset, length (8 4) is longer than element length (8) in DCM_GetElementValueLength",
                Harness.condition(0x002c0092, "DCM Combination of offset, length (8 4) is longer than element length (8) "
                        + "in DCM_GetElementValueLength"));

        // The reported size of KAJ_EXPANDED delivers 4 x 4 blocks.
        String tiny = write("tiny.dcm", Fixture.image(1, 2, 8, 1, 0x10, 0x20).implicitLittle());
        Harness.Result r = Harness.child(Map.of("KAJ_EXPANDED", ""), "display", tiny, "color", "1");
        String row = "101010 101010 101010 101010 202020 202020 202020 202020";
        t.equal(String.join(" ", row, row, row, row) + "\n", r.out, "expanded frame: " + r);

        // A missing descriptor clears the stack; a missing table leaves its condition.
        r = Harness.child(Harness.NO_ENV, "paletteConditions", tiny);
        t.equal(0, r.status, "palette conditions run");
        t.equal("--\n" + Harness.condition(0x00070092, "Requested element (28 1202) not found in DCM_GetElementVM"),
                r.err, "palette conditions");
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        DisplayTest test = new DisplayTest(t);
        test.monochrome();
        test.geometryAndBounds();
        test.palettes();
        test.rgb();
        test.raises();
        t.finish();
    }
}
