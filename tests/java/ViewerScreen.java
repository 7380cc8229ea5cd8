// Run under a virtual X server by ViewerScreenTest: opens kajview's window on
// a DICOMDIR, chooses its first image in the tree and saves a screenshot.
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import javax.swing.JTree;
import javax.swing.SwingUtilities;
import javax.swing.tree.DefaultMutableTreeNode;
import javax.swing.tree.TreePath;
import kajview.ViewerFrame;

public final class ViewerScreen {
    /**
     * args: DICOMDIR, screenshot of the window, screenshot of the picture
     * area, files to try after; the last of them is the phantom to page and drag.
     */
    public static void main(String[] args) throws Exception {
        ViewerFrame[] frame = new ViewerFrame[1];
        SwingUtilities.invokeAndWait(() -> {
            frame[0] = new ViewerFrame();
            frame[0].setLocation(0, 0);
            frame[0].setVisible(true);
            frame[0].open(Path.of(args[0]));
        });
        Robot robot = new Robot();
        robot.waitForIdle();
        SwingUtilities.invokeAndWait(() -> {
            JTree tree = frame[0].tree();
            DefaultMutableTreeNode root = (DefaultMutableTreeNode) tree.getModel().getRoot();
            DefaultMutableTreeNode leaf = root.getFirstLeaf();
            System.out.println("choosing " + leaf.getUserObject());
            TreePath path = new TreePath(leaf.getPath());
            tree.scrollPathToVisible(path);
            tree.setSelectionPath(path);
        });
        robot.waitForIdle();
        robot.delay(500);
        Rectangle[] area = new Rectangle[2];
        SwingUtilities.invokeAndWait(() -> {
            area[0] = frame[0].getBounds();
            Point p = frame[0].pictureArea().getLocationOnScreen();
            area[1] = new Rectangle(p, frame[0].pictureArea().getSize());
            System.out.println("message: " + frame[0].message());
        });
        BufferedImage window = robot.createScreenCapture(area[0]);
        ImageIO.write(window, "png", new File(args[1]));
        ImageIO.write(robot.createScreenCapture(area[1]), "png", new File(args[2]));
        // files it cannot show become messages, and the window stays
        for (int i = 3; i < args.length; i++) {
            Path file = Path.of(args[i]);
            SwingUtilities.invokeAndWait(() -> {
                frame[0].open(file);
                System.out.println("message for " + file.getFileName() + ": " + frame[0].message());
            });
        }
        robot.waitForIdle();
        ImageIO.write(robot.createScreenCapture(area[0]), "png", new File(args[1].replace(".png", "-message.png")));
        if (args.length > 3)
            pageAndDrag(frame[0], robot, Path.of(args[args.length - 1]), args[1]);
        SwingUtilities.invokeAndWait(() -> frame[0].dispose());
        System.exit(0);
    }

    /** Pages the phantom from frame 1 to 3 with the slider, then drags the window 64 right and 32 down. */
    static void pageAndDrag(ViewerFrame frame, Robot robot, Path phantom, String shots) throws Exception {
        SwingUtilities.invokeAndWait(() -> frame.open(phantom));
        robot.waitForIdle();
        Rectangle area = onScreen(frame);
        BufferedImage first = robot.createScreenCapture(area);
        SwingUtilities.invokeAndWait(() -> frame.frameSlider().setValue(3));
        robot.waitForIdle();
        BufferedImage third = robot.createScreenCapture(area);
        System.out.println("frames differ: " + !same(first, third));
        SwingUtilities.invokeAndWait(() -> System.out.println("window before drag: " + frame.windowText()));
        int x = area.x + area.width / 2;
        int y = area.y + area.height / 2;
        robot.mouseMove(x, y);
        robot.mousePress(java.awt.event.InputEvent.BUTTON1_DOWN_MASK);
        for (int i = 1; i <= 8; i++) {
            robot.mouseMove(x + 8 * i, y + 4 * i);
            robot.delay(20);
        }
        robot.mouseRelease(java.awt.event.InputEvent.BUTTON1_DOWN_MASK);
        robot.waitForIdle();
        SwingUtilities.invokeAndWait(() -> System.out.println("window after drag: " + frame.windowText()));
        ImageIO.write(robot.createScreenCapture(frame.getBounds()), "png",
                new File(shots.replace(".png", "-dragged.png")));
    }

    static Rectangle onScreen(ViewerFrame frame) throws Exception {
        Rectangle[] area = new Rectangle[1];
        SwingUtilities.invokeAndWait(() -> {
            Point p = frame.pictureArea().getLocationOnScreen();
            area[0] = new Rectangle(p, frame.pictureArea().getSize());
        });
        return area[0];
    }

    static boolean same(BufferedImage a, BufferedImage b) {
        for (int y = 0; y < a.getHeight(); y++)
            for (int x = 0; x < a.getWidth(); x++)
                if (a.getRGB(x, y) != b.getRGB(x, y))
                    return false;
        return true;
    }
}
