// kajview --png against the display natives and an independent rendering:
// each PNG equals the frame the natives map for the same window, and matches
// numpy over pydicom's arrays within one grey level (colour exactly).
import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;

public final class ViewerPngTest {
    static final Path PYDICOM = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");
    static final Path SOURCE = Path.of(System.getProperty("kaj.source", "."));
    static final Path DATA = SOURCE.resolve("tests/data");
    /** Monochrome levels may differ by one where single-precision steps round apart. */
    static final int GREY_TOLERANCE = 1;
    /** The trace may pass one pixel beside each sample's point. */
    static final int TRACE_TOLERANCE = 1;
    static final int TRACE = 0x0000A0;
    /** Colour, also decoded in Java, must match exactly. */
    static final int COLOUR_TOLERANCE = 0;
    /** Two JPEG decoders may round their inverse transforms apart. */
    static final int JPEG_TOLERANCE = 2;
    static final Path DCMDJPEG = Path.of("/usr/bin/dcmdjpeg");
    /** The reference of a frame the viewer makes in Java: no natives' frame to compare with. */
    static final int[] JAVA = {};

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        // file, frame, --window or null, the window the natives get (null: not windowed; JAVA:
        // made in Java), the reference's source (the file, or dcmtk's decompression), tolerance
        Object[][] images = {
            {PYDICOM.resolve("CT_small.dcm"), 1, "40/400", new int[] {40, 400}, "file", GREY_TOLERANCE},
            // without a window the viewer's own default: the frame's rescaled minimum to maximum
            {PYDICOM.resolve("CT_small.dcm"), 1, null, JAVA, "file", GREY_TOLERANCE},
            {PYDICOM.resolve("MR_small.dcm"), 1, null, new int[] {600, 1600}, "file", GREY_TOLERANCE},
            {DATA.resolve("phantom.dcm"), 2, "-600/1500", new int[] {-600, 1500}, "file", GREY_TOLERANCE},
            {DATA.resolve("palette.dcm"), 1, null, null, "file", COLOUR_TOLERANCE},
            {PYDICOM.resolve("SC_rgb_jpeg_dcmd.dcm"), 1, null, null, "file", COLOUR_TOLERANCE},
            {PYDICOM.resolve("ExplVR_BigEnd.dcm"), 1, null, JAVA, "file", COLOUR_TOLERANCE},
            {PYDICOM.resolve("MR_small_RLE.dcm"), 1, null, new int[] {600, 1600}, "file", GREY_TOLERANCE},
            {PYDICOM.resolve("SC_rgb_rle_2frame.dcm"), 2, null, null, "file", COLOUR_TOLERANCE},
            {PYDICOM.resolve("SC_rgb_jpeg_dcmtk.dcm"), 1, null, JAVA, "dcmdjpeg", JPEG_TOLERANCE},
            {PYDICOM.resolve("SC_rgb_dcmtk_+eb+cy+np.dcm"), 1, null, JAVA, "dcmdjpeg", JPEG_TOLERANCE},
            {PYDICOM.resolve("SC_jpeg_no_color_transform.dcm"), 1, null, JAVA, "dcmdjpeg", JPEG_TOLERANCE},
        };
        boolean reference = referenceAvailable();
        if (!reference)
            System.out.println("/usr/bin/python3 with pydicom and numpy is missing: independent renderings skipped");
        for (Object[] c : images) {
            Path file = (Path) c[0];
            if (!Files.exists(file)) {
                System.out.println(file + " is not installed: skipped");
                continue;
            }
            String name = file.getFileName().toString();
            int frame = (int) c[1];
            String window = (String) c[2];
            BufferedImage png = render(t, file, frame, window);
            if (png == null)
                continue;
            if (c[3] != JAVA) {
                int[] natives = natives(file, frame, (int[]) c[3]);
                t.check(Arrays.equals(natives, rgb(png)), name + ": the PNG is the natives' frame");
            }
            if (!reference)
                continue;
            Path source = file;
            if (c[4].equals("dcmdjpeg")) {
                if (!Files.isExecutable(DCMDJPEG)) {
                    System.out.println(name + ": dcmtk's dcmdjpeg is missing: its reference is skipped");
                    continue;
                }
                source = t.dir.resolve("decompressed-" + name);
                Harness.Result r = Harness.run(new ProcessBuilder(DCMDJPEG.toString(), file.toString(), source.toString()));
                t.equal(0, r.status, name + ": dcmdjpeg decompresses it (" + r + ")");
            }
            compare(t, name, png, reference(t, source, frame, window), (int) c[5]);
        }
        BufferedImage ecg = render(t, DATA.resolve("ecg.dcm"), 1, null);
        if (ecg != null && reference)
            traces(t, ecg, reference(t, DATA.resolve("ecg.dcm"), 1, null));
        t.finish();
    }

    /** Runs the command line in a JVM of its own, as the launcher does. */
    static BufferedImage render(Harness t, Path file, int frame, String window) throws Exception {
        Path out = t.dir.resolve(file.getFileName() + "-" + frame + (window == null ? "" : "-" + window.replace('/', '_'))
                + ".png");
        List<String> args = new ArrayList<>(List.of("--png", out.toString(), "--frame", Integer.toString(frame)));
        if (window != null)
            args.addAll(List.of("--window", window));
        args.add(file.toString());
        List<String> command = Harness.javaCommand(List.of(), "kajview.Main");
        command.addAll(args);
        Harness.Result r = Harness.run(new ProcessBuilder(command));
        t.equal(0, r.status, file.getFileName() + " renders (" + r + ")");
        if (r.status != 0)
            return null;
        // kept beside the test for a look at the pictures
        Files.copy(out, Path.of(out.getFileName().toString()), java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        return ImageIO.read(out.toFile());
    }

    /** The frame as getPixelFrameAsColor delivers it with the given window. */
    static int[] natives(Path file, int frame, int[] window) {
        long h = FileInterface.openFile(file.toString());
        Image image = new Image();
        image.read(h);
        ImagePixelModule m = image.pixels;
        if (window != null) {
            m.WindowCenter = window[0];
            m.WindowWidth = window[1];
        }
        int[] out = new int[m.Rows * m.Columns];
        m.getPixelFrameAsColor(h, out, 0, 0, frame);
        FileInterface.closeFile(h);
        return out;
    }

    static int[] rgb(BufferedImage png) {
        int[] out = png.getRGB(0, 0, png.getWidth(), png.getHeight(), null, 0, png.getWidth());
        for (int i = 0; i < out.length; i++)
            out[i] &= 0xFFFFFF;
        return out;
    }

    static boolean referenceAvailable() throws Exception {
        ProcessBuilder b = python("-c", "import numpy, pydicom");
        return Files.isExecutable(Path.of("/usr/bin/python3")) && Harness.run(b).status == 0;
    }

    /** The sanitizer runtime that a sanitizer build preloads is not for Python. */
    static ProcessBuilder python(String... args) {
        List<String> command = new ArrayList<>(List.of("/usr/bin/python3"));
        command.addAll(Arrays.asList(args));
        ProcessBuilder b = new ProcessBuilder(command);
        b.environment().remove("LD_PRELOAD");
        return b;
    }

    static int[][] reference(Harness t, Path file, int frame, String window) throws Exception {
        Path out = t.dir.resolve(file.getFileName() + ".ppm");
        List<String> args = new ArrayList<>(List.of(SOURCE.resolve("tests/java/reference_render.py").toString(),
                file.toString(), out.toString(), "--frame", Integer.toString(frame)));
        if (window != null)
            args.addAll(List.of("--window", window));
        Harness.Result r = Harness.run(python(args.toArray(new String[0])));
        t.equal(0, r.status, file.getFileName() + ": the reference renders (" + r + ")");
        return r.status == 0 ? readPpm(out) : null;
    }

    /** A binary PPM as {width, height} followed by the 0xRRGGBB pixels. */
    static int[][] readPpm(Path path) throws IOException {
        byte[] b = Files.readAllBytes(path);
        String[] header = new String(b, 0, Math.min(b.length, 64), StandardCharsets.ISO_8859_1).split("\\s+", 5);
        int width = Integer.parseInt(header[1]);
        int height = Integer.parseInt(header[2]);
        int offset = b.length - width * height * 3;
        int[] pixels = new int[width * height];
        for (int i = 0; i < pixels.length; i++) {
            int p = offset + 3 * i;
            pixels[i] = (b[p] & 0xFF) << 16 | (b[p + 1] & 0xFF) << 8 | (b[p + 2] & 0xFF);
        }
        return new int[][] {{width, height}, pixels};
    }

    static void compare(Harness t, String name, BufferedImage png, int[][] ref, int tolerance) {
        if (ref == null)
            return;
        t.equal(ref[0][0] + "x" + ref[0][1], png.getWidth() + "x" + png.getHeight(), name + ": size");
        if (ref[0][0] != png.getWidth() || ref[0][1] != png.getHeight())
            return;
        int[] ours = rgb(png);
        int worst = 0;
        for (int i = 0; i < ours.length; i++)
            for (int shift = 0; shift < 24; shift += 8)
                worst = Math.max(worst, Math.abs((ours[i] >> shift & 0xFF) - (ref[1][i] >> shift & 0xFF)));
        System.out.println(name + ": largest difference from the reference " + worst);
        t.check(worst <= tolerance, name + ": within " + tolerance + " of the reference, was " + worst);
    }

    /** Every point the reference marks has a trace pixel at most one pixel away. */
    static void traces(Harness t, BufferedImage png, int[][] ref) {
        if (ref == null)
            return;
        int width = ref[0][0];
        int height = ref[0][1];
        t.equal(width + "x" + height, png.getWidth() + "x" + png.getHeight(), "ecg.dcm: plot size");
        if (width != png.getWidth() || height != png.getHeight())
            return;
        int points = 0;
        int missed = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                if (ref[1][y * width + x] != 0)
                    continue;
                points++;
                if (!traceNear(png, x, y))
                    missed++;
            }
        System.out.println("ecg.dcm: " + points + " sample points, " + missed + " without a trace beside them");
        t.check(points > 1000, "ecg.dcm: the reference marks the samples (" + points + ")");
        t.equal(0, missed, "ecg.dcm: sample points away from the trace");
    }

    static boolean traceNear(BufferedImage png, int x, int y) {
        for (int dy = -TRACE_TOLERANCE; dy <= TRACE_TOLERANCE; dy++)
            for (int dx = -TRACE_TOLERANCE; dx <= TRACE_TOLERANCE; dx++) {
                int px = x + dx;
                int py = y + dy;
                if (px >= 0 && py >= 0 && px < png.getWidth() && py < png.getHeight()
                        && (png.getRGB(px, py) & 0xFFFFFF) == TRACE)
                    return true;
            }
        return false;
    }
}
