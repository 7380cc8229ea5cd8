// Compressed images through the natives: RLE frames, raw and mapped for display,
// against pydicom's decoding mapped the same way; baseline JPEG frames handed to
// Java and decoded by javax.imageio against dcmtk's dcmdjpeg; every other
// compression refused with its transfer syntax named.
import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.io.ByteArrayInputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import javax.imageio.ImageIO;
import javax.imageio.ImageReader;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class CompressedFramesTest {
    static final Path CORPUS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");
    static final String[] RLE = {"MR_small_RLE", "SC_rgb_rle", "SC_rgb_rle_16bit", "SC_rgb_rle_32bit",
        "SC_rgb_rle_2frame", "SC_rgb_rle_16bit_2frame", "SC_rgb_rle_32bit_2frame", "rtdose_rle", "rtdose_rle_1frame"};

    /** An opened image: its handle and the pixel module the bridge filled. */
    static final class Opened {
        final long handle;
        final ImagePixelModule module = new ImagePixelModule();

        Opened(String path) {
            handle = FileInterface.openFile(path);
            Image.setImgAttributes(handle, module);
        }
    }

    /** bytes from offset as host order (little endian) 16-bit values. */
    static short[] shorts(byte[] bytes, int offset, int count) {
        short[] out = new short[count];
        ByteBuffer.wrap(bytes, offset, 2 * count).order(ByteOrder.nativeOrder()).asShortBuffer().get(out);
        return out;
    }

    /**
     * Frame k of pydicom's whole decoded value, read the way the natives read an
     * uncompressed value: n values of size bytes from (k - 1) x n x size; null
     * when the value does not hold them.
     */
    static byte[] range(byte[] value, int k, int n, int size) {
        long start = (long) (k - 1) * n * size;
        return start + (long) n * size > value.length ? null
                : Arrays.copyOfRange(value, (int) start, (int) start + n * size);
    }

    static void rle(Harness t, String name, Path pydicom) throws Exception {
        Path copy = pydicom.resolve(name + ".dcm");
        Opened o = new Opened(Files.exists(copy) ? copy.toString() : CORPUS.resolve(name + ".dcm").toString());
        ImagePixelModule m = o.module;
        byte[] value = Files.readAllBytes(pydicom.resolve(name + ".decoded"));
        int n = m.Rows * m.Columns * m.SamplesPerPixel;
        boolean bytes = m.BitsAllocated == 8;
        int size = bytes ? 1 : 2;
        for (int k = 1; k <= m.FrameCount + 1; k++) {
            String what = name + " frame " + k;
            byte[] expected = range(value, k, n, size);
            try {
                if (bytes) {
                    byte[] raw = new byte[n];
                    m.getPixelFrameByte(o.handle, raw, m.Rows, m.Columns, m.SamplesPerPixel, k);
                    t.check(Arrays.equals(expected, raw), what + " by getPixelFrameByte");
                } else {
                    short[] raw = new short[n];
                    m.getPixelFrameShort(o.handle, raw, m.Rows, m.Columns, m.SamplesPerPixel, k);
                    t.check(expected != null && Arrays.equals(shorts(expected, 0, n), raw), what + " by getPixelFrameShort");
                }
                t.check(expected != null, what + " read although the value ends before it");
            } catch (IllegalStateException e) {
                t.check(expected == null, what + " raised " + e.getMessage());
            }
            if (expected != null && k <= m.FrameCount)
                colour(t, what, o, value, k);
        }
        byte[] start = new byte[n];
        m.getPixelsByte(o.handle, start, m.Rows, m.Columns, m.SamplesPerPixel);
        t.check(Arrays.equals(range(value, 1, n, 1), start), name + " by getPixelsByte");
        FileInterface.closeFile(o.handle);
    }

    /** getPixelFrameAsColor against pydicom's value read and mapped as the display paths read and map it. */
    static void colour(Harness t, String what, Opened o, byte[] value, int k) {
        ImagePixelModule m = o.module;
        int pixels = m.Rows * m.Columns;
        int[] expected = new int[pixels];
        if (m.PhotometricInterpretation.equals("RGB")) {
            byte[] rgb = range(value, k, pixels * 3, 1);
            for (int p = 0; p < pixels; p++)
                expected[p] = (rgb[3 * p] & 0xFF) << 16 | (rgb[3 * p + 1] & 0xFF) << 8 | rgb[3 * p + 2] & 0xFF;
        } else {
            // Monochrome frames of more than 8 bits are read as 16-bit values.
            int[] levels = DisplayCorpusTest.expectedLevels(m, shorts(range(value, k, pixels, 2), 0, pixels));
            byte[] indexed = new byte[pixels];
            m.getPixelFrameAsIndexed(o.handle, indexed, 0, 0, k);
            int wrong = 0;
            for (int p = 0; p < pixels; p++) {
                expected[p] = levels[p] << 16 | levels[p] << 8 | levels[p];
                wrong += (indexed[p] & 0xFF) == levels[p] ? 0 : 1;
            }
            t.equal(0, wrong, what + " by getPixelFrameAsIndexed: levels that differ");
        }
        int[] shown = new int[pixels];
        m.getPixelFrameAsColor(o.handle, shown, 0, 0, k);
        t.check(Arrays.equals(expected, shown), what + " by getPixelFrameAsColor");
    }

    /** The baseline JPEG frame through getCompressedFrame and ImageIO, within 2 per channel of dcmdjpeg's pixels. */
    static void jpeg(Harness t, String name) throws Exception {
        Path decompressed = t.dir.resolve(name + ".raw.dcm");
        Process p = new ProcessBuilder("/usr/bin/dcmdjpeg", "+px", CORPUS.resolve(name + ".dcm").toString(),
                decompressed.toString()).inheritIO().start();
        t.equal(0, p.waitFor(), name + " decompressed by dcmdjpeg");
        Opened reference = new Opened(decompressed.toString());
        int rows = reference.module.Rows, columns = reference.module.Columns;
        byte[] rgb = new byte[rows * columns * 3];
        reference.module.getPixelFrameByte(reference.handle, rgb, rows, columns, 3, 1);
        FileInterface.closeFile(reference.handle);

        Opened o = new Opened(CORPUS.resolve(name + ".dcm").toString());
        byte[] compressed = o.module.getCompressedFrame(o.handle, 1);
        String photometric = o.module.PhotometricInterpretation;
        FileInterface.closeFile(o.handle);
        Raster decoded = decodeJpeg(compressed, photometric);
        t.check(decoded.getWidth() == columns && decoded.getHeight() == rows, name + " decodes by ImageIO");
        int worst = 0;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++)
                for (int channel = 0, at = 3 * (y * columns + x); channel < 3; channel++)
                    worst = Math.max(worst, Math.abs(decoded.getSample(x, y, channel) - (rgb[at + channel] & 0xFF)));
        t.check(worst <= 2, name + ": largest difference per channel " + worst);
    }

    /**
     * A baseline JPEG frame as RGB samples. ImageIO takes three components for
     * YCbCr unless the stream says otherwise; a frame that the data set calls RGB
     * and whose stream carries neither a JFIF nor an Adobe marker holds its
     * components as they are, so they are read without conversion.
     */
    static Raster decodeJpeg(byte[] jpeg, String photometric) throws Exception {
        if (photometric.equals("RGB") && !hasMarker(jpeg, 0xE0, "JFIF") && !hasMarker(jpeg, 0xEE, "Adobe")) {
            ImageReader reader = ImageIO.getImageReadersByFormatName("jpeg").next();
            reader.setInput(ImageIO.createImageInputStream(new ByteArrayInputStream(jpeg)));
            Raster raster = reader.readRaster(0, null);
            reader.dispose();
            return raster;
        }
        BufferedImage image = ImageIO.read(new ByteArrayInputStream(jpeg));
        BufferedImage rgb = new BufferedImage(image.getWidth(), image.getHeight(), BufferedImage.TYPE_3BYTE_BGR);
        rgb.getGraphics().drawImage(image, 0, 0, null);
        // TYPE_3BYTE_BGR's raster bands are red, green, blue in that order.
        return rgb.getRaster();
    }

    /** Whether a marker segment before the scan starts with the identifier. */
    static boolean hasMarker(byte[] jpeg, int marker, String identifier) {
        byte[] id = identifier.getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        for (int i = 2; i + 4 <= jpeg.length && (jpeg[i] & 0xFF) == 0xFF && (jpeg[i + 1] & 0xFF) != 0xDA;) {
            int length = (jpeg[i + 2] & 0xFF) << 8 | jpeg[i + 3] & 0xFF;
            if ((jpeg[i + 1] & 0xFF) == marker && i + 4 + id.length <= jpeg.length
                    && Arrays.equals(Arrays.copyOfRange(jpeg, i + 4, i + 4 + id.length), id))
                return true;
            i += 2 + length;
        }
        return false;
    }

    /** Every frame native refuses a compression it cannot decode, naming the transfer syntax. */
    static void refused(Harness t, String path, String uid, String name) {
        Opened o = new Opened(path);
        ImagePixelModule m = o.module;
        String expected = "DCM Frames of transfer syntax " + uid + " (" + name + ") are not decoded in DCM_GetDecodedFrame";
        int n = m.Rows * m.Columns * m.SamplesPerPixel;
        // The display natives read a frame only for the photometric interpretations they map (not YBR_FULL).
        boolean shown = m.PhotometricInterpretation.startsWith("MONOCHROME") || m.PhotometricInterpretation.equals("RGB");
        Runnable[] calls = {
            () -> m.getPixelFrameShort(o.handle, new short[n], m.Rows, m.Columns, m.SamplesPerPixel, 1),
            () -> m.getPixelFrameByte(o.handle, new byte[n], m.Rows, m.Columns, m.SamplesPerPixel, 1),
            () -> m.getPixelsShort(o.handle, new short[n], m.Rows, m.Columns, m.SamplesPerPixel),
            () -> m.getPixelFrameAsColor(o.handle, new int[m.Rows * m.Columns], 0, 0, 1),
        };
        if (!shown)
            calls = Arrays.copyOf(calls, 3);
        for (int i = 0; i < calls.length; i++) {
            try {
                calls[i].run();
                t.check(false, path + " call " + i + " raised nothing");
            } catch (IllegalStateException e) {
                t.equal(expected, e.getMessage(), path + " call " + i);
            }
        }
        FileInterface.closeFile(o.handle);
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        // Deflate: a file labelled so, whatever its body holds, has no frames to read.
        String deflated = Fixture.write(t.dir, "deflated.dcm",
                Fixture.image(2, 2, 8, 1, 1, 2, 3, 4).part10("1.2.840.10008.1.2.1.99"));
        refused(t, deflated, "1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian");
        if (!Files.isDirectory(CORPUS) || !Files.exists(Path.of("/usr/bin/dcmdjpeg"))) {
            System.out.println("pydicom's test files or dcmtk are not installed: only the deflate refusal ran");
            t.finish();
        }
        Path pydicom = Files.createDirectory(t.dir.resolve("pydicom"));
        String[] command = new String[RLE.length + 3];
        command[0] = "/usr/bin/python3";
        command[1] = System.getProperty("kaj.source") + "/tests/corpus/pydicom_frames.py";
        command[2] = pydicom.toString();
        for (int i = 0; i < RLE.length; i++)
            command[i + 3] = CORPUS.resolve(RLE[i] + ".dcm").toString();
        t.equal(0, new ProcessBuilder(command).inheritIO().start().waitFor(), "pydicom decodes the RLE files");
        for (String name : RLE)
            rle(t, name, pydicom);

        for (String name : new String[] {"SC_rgb_jpeg_dcmtk", "SC_rgb_small_odd_jpeg", "SC_rgb_dcmtk_+eb+cr",
                "SC_rgb_dcmtk_+eb+cy+n1", "SC_rgb_dcmtk_+eb+cy+n2", "SC_rgb_dcmtk_+eb+cy+np", "SC_rgb_dcmtk_+eb+cy+s2",
                "SC_rgb_dcmtk_+eb+cy+s4", "SC_rgb_jpeg_lossy_gdcm", "SC_rgb_jpeg_app14_dcmd",
                "SC_jpeg_no_color_transform", "SC_jpeg_no_color_transform_2"})
            jpeg(t, name);

        String[][] others = {
            {"MR_small_jpeg_ls_lossless", "1.2.840.10008.1.2.4.80", "JPEG-LS Lossless Image Compression"},
            {"MR_small_jp2klossless", "1.2.840.10008.1.2.4.90", "JPEG 2000 Image Compression (Lossless Only)"},
            {"JPEG2000", "1.2.840.10008.1.2.4.91", "JPEG 2000 Image Compression"},
            {"SC_rgb_jpeg_gdcm", "1.2.840.10008.1.2.4.70",
                "JPEG Lossless, Non-Hierarchical, First-Order Prediction (Process 14 [Selection Value 1])"},
            {"JPGExtended", "1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)"},
            {"SC_rgb_jpeg_lossy_gdcm", "1.2.840.10008.1.2.4.50", "JPEG Baseline (Process 1)"},
        };
        for (String[] o : others)
            refused(t, CORPUS.resolve(o[0] + ".dcm").toString(), o[1], o[2]);

        // Native pixel data has no compressed frames to hand over.
        Opened plain = new Opened(CORPUS.resolve("MR_small.dcm").toString());
        try {
            plain.module.getCompressedFrame(plain.handle, 1);
            t.check(false, "getCompressedFrame on native pixel data raised nothing");
        } catch (IllegalStateException e) {
            t.equal("DCM Frame 1 cannot be read: the pixel data is not compressed frame by frame in DCM_GetCompressedFrame",
                    e.getMessage(), "getCompressedFrame on native pixel data");
        }
        FileInterface.closeFile(plain.handle);
        t.finish();
    }
}
