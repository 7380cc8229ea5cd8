// The display natives over real files that pydicom installs: every pixel of
// the mapped frame agrees with the raw frame mapped here in Java's own float
// arithmetic, in each encoding, with and without the rescale and the window.
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class DisplayCorpusTest {
    static final Path CORPUS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");

    /** The grey levels of a monochrome frame as the mapping defines them. */
    static int[] expectedLevels(ImagePixelModule m, short[] raw) {
        boolean signed = m.PixelRepresentation != 0;
        boolean rescale = m.RescaleSlope != 0.0f;
        int centre = m.WindowWidth == 0.0f ? 1 << m.HighBit : (int) m.WindowCenter;
        int width = m.WindowWidth == 0.0f ? 2 << m.HighBit : (int) m.WindowWidth;
        int[] v = new int[raw.length];
        for (int i = 0; i < raw.length; i++)
            v[i] = signed ? raw[i] : raw[i] & 0xFFFF;
        if (!rescale && signed && m.Columns == 64 && width > 4096) {
            int min = Arrays.stream(v).min().getAsInt();
            int max = Arrays.stream(v).max().getAsInt();
            width = max - min;
            centre = width / 2;
        }
        int low = centre - width / 2;
        float factor = (float) (254.0 / width);
        int[] levels = new int[raw.length];
        for (int i = 0; i < raw.length; i++) {
            int x = rescale ? (int) ((float) v[i] * m.RescaleSlope + m.RescaleIntercept) : v[i];
            int level = (int) ((float) (x - low) * factor);
            levels[i] = level < 0 ? 0 : level > 254 ? 254 : level;
        }
        return levels;
    }

    static void monochrome(Harness t, String name, long h, ImagePixelModule m, String what) {
        short[] raw = new short[m.Rows * m.Columns];
        m.getPixelFrameShort(h, raw, m.Rows, m.Columns, 1, 1);
        int[] levels = expectedLevels(m, raw);
        int[] colour = new int[raw.length];
        m.getPixelFrameAsColor(h, colour, 0, 0, 1);
        byte[] indexed = new byte[raw.length];
        m.getPixelFrameAsIndexed(h, indexed, 0, 0, 1);
        int wrong = 0;
        for (int i = 0; i < raw.length; i++) {
            int l = levels[i];
            if (colour[i] != (l << 16 | l << 8 | l) || (indexed[i] & 0xFF) != l)
                wrong++;
        }
        t.equal(0, wrong, name + " " + what + ": pixels that differ");
        // A real image spreads over several levels, so agreement is not two blank frames.
        t.check(Arrays.stream(levels).distinct().count() > 3, name + " " + what + ": levels spread");
    }

    static void rgb(Harness t, String name, long h, ImagePixelModule m) {
        int n = m.Rows * m.Columns;
        byte[] raw = new byte[n * 3];
        m.getPixelFrameByte(h, raw, m.Rows, m.Columns, 3, 1);
        int[] expected = new int[n];
        for (int p = 0; p < n; p++)
            expected[p] = (raw[3 * p] & 0xFF) << 16 | (raw[3 * p + 1] & 0xFF) << 8 | raw[3 * p + 2] & 0xFF;
        int[] colour = new int[n];
        m.getPixelFrameAsColor(h, colour, 0, 0, 1);
        t.check(Arrays.equals(expected, colour), name + " RGB pixels");
    }

    public static void main(String[] args) throws Exception {
        if (!Files.isDirectory(CORPUS)) {
            System.out.println("skipped: pydicom's test files are not installed at " + CORPUS);
            System.exit(Harness.SKIPPED);
        }
        Harness t = new Harness();
        String[] monochrome = {"CT_small.dcm", "MR_small.dcm", "MR_small_bigendian.dcm", "MR_small_implicit.dcm"};
        for (String name : monochrome) {
            long h = FileInterface.openFile(CORPUS.resolve(name).toString());
            t.check(h != 0, name + " opens");
            ImagePixelModule m = new ImagePixelModule();
            Image.setImgAttributes(h, m);
            t.equal("MONOCHROME2", m.PhotometricInterpretation, name + " photometric");
            monochrome(t, name, h, m, "as described");
            m.RescaleSlope = 0.0f;
            monochrome(t, name, h, m, "without rescale");
            // MR_small is signed with 64 columns: the default window is replaced by its own range.
            m.WindowWidth = 0.0f;
            monochrome(t, name, h, m, "with the default window");
            FileInterface.closeFile(h);
        }
        for (String name : new String[] {"SC_rgb_small_odd.dcm", "ExplVR_BigEnd.dcm"}) {
            long h = FileInterface.openFile(CORPUS.resolve(name).toString());
            t.check(h != 0, name + " opens");
            ImagePixelModule m = new ImagePixelModule();
            Image.setImgAttributes(h, m);
            t.equal("RGB", m.PhotometricInterpretation, name + " photometric");
            rgb(t, name, h, m);
            FileInterface.closeFile(h);
        }
        t.finish();
    }
}
