// kajview's window under a virtual X server: a DICOMDIR from pydicom opens in
// the tree, its first image is chosen and the screenshot shows a picture.
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import javax.imageio.ImageIO;

public final class ViewerScreenTest {
    static final Path DICOMDIR = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests/DICOMDIR");

    public static void main(String[] args) throws Exception {
        if (!Files.isExecutable(Path.of("/usr/bin/xvfb-run")) || !Files.exists(DICOMDIR)) {
            System.out.println("xvfb-run or pydicom's DICOMDIR is missing: skipped");
            System.exit(Harness.SKIPPED);
        }
        Harness t = new Harness();
        Path window = Path.of("kajview-window.png");
        Path picture = Path.of("kajview-picture.png");
        Files.deleteIfExists(window);
        Files.deleteIfExists(picture);
        List<String> command = new ArrayList<>(List.of("/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"));
        // the virtual X server is not run under the sanitizer runtime that the JVM gets
        String preload = System.getenv("LD_PRELOAD");
        if (preload != null)
            command.addAll(List.of("env", "LD_PRELOAD=" + preload));
        // without -Xcheck:jni: it reports the JDK's own font natives; the PNG test checks ours
        command.addAll(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                System.getProperty("java.class.path"), "ViewerScreen"));
        Path pydicom = DICOMDIR.getParent().getParent();
        command.addAll(List.of(DICOMDIR.toString(), window.toString(), picture.toString(),
                pydicom.resolve("rtdose.dcm").toString(), pydicom.resolve("JPEG2000.dcm").toString(),
                pydicom.resolve("MR_truncated.dcm").toString(), pydicom.resolve("waveform_ecg.dcm").toString(),
                pydicom.resolve("MR_small.dcm").toString(),
                Path.of(System.getProperty("kaj.source", "."), "tests/data/phantom.dcm").toString()));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().remove("LD_PRELOAD");
        Harness.Result r = Harness.run(builder);
        System.out.print(r.out);
        t.equal(0, r.status, "the window runs (" + r + ")");
        t.check(r.out.contains("choosing IMAGE  6154"), "the first image of the tree (77654033\\CR1\\6154) is chosen: " + r.out);
        t.check(r.out.contains("message: null"), "a picture, not a message, is shown: " + r.out);
        String[] messages = {
            "message for rtdose.dcm: Cannot show 32-bit frames: the display maps 8- and 16-bit values only",
            "message for JPEG2000.dcm: Cannot show the pixel data: it is stored as JPEG 2000",
            "message for MR_truncated.dcm: Cannot read " + pydicom.resolve("MR_truncated.dcm") + " as a DICOM file",
            "message for waveform_ecg.dcm: Reading the Waveform Sequence (003A,0002) failed: Requested element (3a 2)",
            "message for MR_small.dcm: null",
        };
        for (String m : messages)
            t.check(r.out.contains(m), "the window says: " + m);
        // the phantom's lesion moves from frame to frame; a drag of 64 right and 32 down
        // widens the window by 64 and lowers the level by 32 (one unit a pixel below width 512)
        t.check(r.out.contains("frames differ: true"), "the slider pages to another frame");
        t.check(r.out.contains("window before drag: C 40 / W 400  preset 1"), "the phantom opens at its first preset");
        t.check(r.out.contains("window after drag: C 8 / W 464  manual"), "the drag moves the window");
        if (Files.exists(picture)) {
            BufferedImage shot = ImageIO.read(picture.toFile());
            Set<Integer> levels = new HashSet<>();
            long lit = 0;
            for (int y = 0; y < shot.getHeight(); y++)
                for (int x = 0; x < shot.getWidth(); x++) {
                    int rgb = shot.getRGB(x, y) & 0xFFFFFF;
                    levels.add(rgb);
                    if (rgb != 0)
                        lit++;
                }
            System.out.println("picture area " + shot.getWidth() + "x" + shot.getHeight() + ": " + levels.size()
                    + " colours, " + lit + " pixels not black");
            // the DICOMDIR's images are 16 x 16, shown at 64 x 64
            t.check(levels.size() > 8, "the picture area holds an image, not one flat colour");
            t.check(lit >= 1000, "the picture area is not blank");
        } else {
            t.check(false, "a screenshot of the picture area was saved");
        }
        t.finish();
    }
}
