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
    /** args: DICOMDIR, screenshot of the window, screenshot of the picture area, files to try after. */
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
        SwingUtilities.invokeAndWait(() -> frame[0].dispose());
        System.exit(0);
    }
}
