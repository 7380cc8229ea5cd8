// kajview's entry: the window for a file or DICOMDIR, or with --png one frame
// (or a waveform's traces) rendered to a PNG file without a display.
package kajview;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import javax.swing.SwingUtilities;

public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println("kajview: " + e.getMessage());
            System.err.println(Options.USAGE);
            System.exit(2);
            return;
        }
        if (options.png != null) {
            System.setProperty("java.awt.headless", "true");
            try {
                writePng(options);
            } catch (CannotShow | IOException e) {
                System.err.println("kajview: " + e.getMessage());
                System.exit(1);
            }
            return;
        }
        SwingUtilities.invokeLater(() -> {
            ViewerFrame frame = new ViewerFrame();
            frame.setVisible(true);
            if (options.file != null)
                frame.open(options.file);
        });
    }

    /** Renders the chosen frame, or the traces of a waveform file, as the window would show it. */
    static void writePng(Options options) throws CannotShow, IOException {
        try (OpenedFile file = OpenedFile.open(options.file)) {
            BufferedImage picture = CannotShow.guard("Rendering " + options.file, () -> {
                if (file.isDirectory())
                    throw new CannotShow(options.file + " is a DICOMDIR: render one of the files it lists");
                Content content = Content.read(file);
                if (options.window != null && !content.windowed())
                    System.err.println("kajview: --window ignored: " + options.file + " is not windowed"
                            + " (8-bit, colour or a waveform)");
                return content.picture(options.frame, options.window, options.zoom);
            });
            // written beside the target and moved over it, so a failed write leaves no partial file
            Path target = options.png.toAbsolutePath();
            Path partial = Files.createTempFile(target.getParent(), ".kajview", ".png");
            try {
                if (!ImageIO.write(picture, "png", partial.toFile()))
                    throw new IOException("no PNG writer in this JVM");
                Files.move(partial, target, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
            } finally {
                Files.deleteIfExists(partial);
            }
        }
    }
}
