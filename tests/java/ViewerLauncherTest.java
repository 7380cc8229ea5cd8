// The kajview launcher, from the build tree and installed to a fresh prefix
// (called through a symbolic link, with no LD_LIBRARY_PATH), and the messages
// of its command line for files it cannot show and for wrong arguments.
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;

public final class ViewerLauncherTest {
    static final Path BUILD = Path.of(System.getProperty("java.library.path"));
    static final Path SAMPLE = Path.of(System.getProperty("kaj.source", "."), "tests/data/phantom.dcm");
    static final Path PYDICOM = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        Path launcher = BUILD.resolve("tools/kajview");
        renders(t, launcher, "build tree");

        Path prefix = t.dir.resolve("prefix");
        Harness.Result install = Harness.run(new ProcessBuilder(cmake(), "--install", BUILD.toString(), "--prefix",
                prefix.toString()));
        t.equal(0, install.status, "installs to a fresh prefix (" + install + ")");
        Path link = t.dir.resolve("elsewhere/kajview");
        Files.createDirectories(link.getParent());
        Files.createSymbolicLink(link, prefix.resolve("bin/kajview"));
        renders(t, link, "installed, through a link");

        String[][] cases = {
            {PYDICOM.resolve("rtdose.dcm").toString(), "1",
             "kajview: Cannot show 32-bit frames: the display maps 8- and 16-bit values only\n"},
            {PYDICOM.resolve("JPEG2000.dcm").toString(), "1", "kajview: Cannot show the pixel data: it is stored as "
             + "JPEG 2000 (1.2.840.10008.1.2.4.91), for which this build has no decoder\n"},
            {PYDICOM.resolve("rtplan.dcm").toString(), "1",
             "kajview: No image in this file: it has no Rows, Columns or Photometric Interpretation\n"},
            {PYDICOM.resolve("waveform_ecg.dcm").toString(), "1", "   70092 Requested element (3a 2) not found in "
             + "DCM_GetSequenceList\nkajview: Reading the Waveform Sequence (003A,0002) failed: Requested element "
             + "(3a 2) not found in DCM_GetSequenceList\n"},
            {PYDICOM.resolve("dicomdirtests/DICOMDIR").toString(), "1", "kajview: " + PYDICOM.resolve(
             "dicomdirtests/DICOMDIR") + " is a DICOMDIR: render one of the files it lists\n"},
            {noPixelData(t).toString(), "1", "kajview: No pixel data in this file\n"},
            {moreFrames(t).toString(), "1", "kajview: The pixel data is shorter than the 9 frame(s) of 128 x 128 "
             + "that the attributes describe (294912 bytes)\n"},
        };
        for (String[] c : cases) {
            if (!Files.exists(Path.of(c[0])))
                continue;
            Harness.Result r = run(launcher, "--png", t.dir.resolve("no.png").toString(), c[0]);
            t.equal(Integer.parseInt(c[1]) + " " + c[2], r.status + " " + r.err, Path.of(c[0]).getFileName() + " is refused");
            t.check(!Files.exists(t.dir.resolve("no.png")), Path.of(c[0]).getFileName() + " leaves no PNG");
        }
        String usage = "usage: kajview [FILE | DICOMDIR]\n"
                + "       kajview --png OUT [--frame N] [--window CENTER/WIDTH] [--zoom 1:2|1:1|4:1] FILE\n";
        String[][] wrong = {
            {"--frame 0", "kajview: --frame takes a frame number from 1: 0\n"},
            {"--window 40", "kajview: --window takes CENTER/WIDTH, e.g. 40/400: 40\n"},
            {"--window 40/0", "kajview: --window needs a width of at least 1: 40/0\n"},
            {"--zoom 2:1", "kajview: --zoom takes 1:2, 1:1 or 4:1: 2:1\n"},
            {"--png out.png", "kajview: --png needs a FILE to render\n"},
            {"--png", "kajview: --png needs a value\n"},
            {"--bogus", "kajview: unexpected argument: --bogus\n"},
        };
        for (String[] c : wrong) {
            Harness.Result r = run(launcher, c[0].split(" "));
            t.equal("2 " + c[1] + usage, r.status + " " + r.err, "kajview " + c[0]);
        }
        Harness.Result frame = run(launcher, "--png", t.dir.resolve("f.png").toString(), "--frame", "4", SAMPLE.toString());
        t.equal("1 kajview: No frame 4: the image has 3\n", frame.status + " " + frame.err, "a frame past the last");
        Path palette = SAMPLE.resolveSibling("palette.dcm");
        Harness.Result colour = run(launcher, "--png", t.dir.resolve("c.png").toString(), "--window", "40/400",
                palette.toString());
        t.equal("0 kajview: --window ignored: " + palette + " is not windowed (8-bit, colour or a waveform)\n",
                colour.status + " " + colour.err, "a window for a palette image");
        t.finish();
    }

    /** The cmake that configured the build, as its cache names it. */
    static String cmake() throws Exception {
        for (String line : Files.readAllLines(BUILD.resolve("CMakeCache.txt")))
            if (line.startsWith("CMAKE_COMMAND:"))
                return line.substring(line.indexOf('=') + 1);
        return "cmake";
    }

    /** The phantom cut before its Pixel Data element. */
    static Path noPixelData(Harness t) throws Exception {
        byte[] b = Files.readAllBytes(SAMPLE);
        Path out = t.dir.resolve("no-pixel-data.dcm");
        Files.write(out, Arrays.copyOf(b, Bytes.indexOf(b, new byte[] {(byte) 0xE0, 0x7F, 0x10, 0x00, 'O', 'W'})));
        return out;
    }

    /** The phantom announcing 9 frames where it holds 3. */
    static Path moreFrames(Harness t) throws Exception {
        byte[] b = Files.readAllBytes(SAMPLE);
        int at = Bytes.indexOf(b, new byte[] {0x28, 0x00, 0x08, 0x00, 'I', 'S', 2, 0, '3', ' '});
        b[at + 8] = '9';
        Path out = t.dir.resolve("nine-frames.dcm");
        Files.write(out, b);
        return out;
    }

    static void renders(Harness t, Path launcher, String where) throws Exception {
        Path png = t.dir.resolve("sample-" + where.replace(' ', '_').replace(",", "") + ".png");
        Harness.Result r = run(launcher, "--png", png.toString(), "--frame", "3", SAMPLE.toString());
        t.equal(0, r.status, where + ": renders (" + r + ")");
        t.check(Files.exists(png) && ImageIO.read(png.toFile()).getWidth() == 128, where + ": a 128-wide PNG");
    }

    /** Runs the launcher with no LD_LIBRARY_PATH, and with the switch that turns exceptions into exits. */
    static Harness.Result run(Path launcher, String... args) throws Exception {
        List<String> command = new ArrayList<>(List.of(launcher.toString()));
        command.addAll(Arrays.asList(args));
        ProcessBuilder b = new ProcessBuilder(command);
        b.environment().remove("LD_LIBRARY_PATH");
        b.environment().put("KAJ_EXIT_ON_ERROR", "1");
        return Harness.run(b);
    }
}
