// kajview's window: the DICOMDIR tree, the picture with its frame slider,
// window and zoom controls, and the attributes beside it.
package kajview;

import java.awt.BorderLayout;
import java.awt.Dimension;
import java.awt.FlowLayout;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.nio.file.Path;
import java.util.List;
import javax.swing.DefaultComboBoxModel;
import javax.swing.JComboBox;
import javax.swing.JComponent;
import javax.swing.JFileChooser;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JPanel;
import javax.swing.JScrollPane;
import javax.swing.JSlider;
import javax.swing.JSplitPane;
import javax.swing.JTree;
import javax.swing.WindowConstants;
import javax.swing.tree.DefaultMutableTreeNode;
import javax.swing.tree.DefaultTreeModel;

public final class ViewerFrame extends JFrame {
    private static final long serialVersionUID = 1L;

    private final ImagePanel picture = new ImagePanel(this::dragged);
    private final AttributesPanel attributes = new AttributesPanel();
    private final JTree tree = new JTree(new DefaultMutableTreeNode("no DICOMDIR"));
    private final JScrollPane treePane = new JScrollPane(tree);
    private final JSlider frames = new JSlider(1, 1, 1);
    private final JLabel frameLabel = new JLabel("frame 1/1");
    private final JComboBox<Object> presets = new JComboBox<>();
    private final JLabel windowLabel = new JLabel(" ");
    private final JComboBox<Zoom> zoom = new JComboBox<>(Zoom.values());

    /** The open DICOMDIR whose tree is shown, and the image or waveform file shown. */
    private transient OpenedFile directory;
    private transient OpenedFile shownFile;
    private transient Content content;
    private transient Window window;
    private transient Window dragStart;
    private boolean updating;

    public ViewerFrame() {
        super("kajview");
        setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
        addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosed(WindowEvent e) {
                closeAll();
            }
        });
        setJMenuBar(menus());
        treePane.setPreferredSize(new Dimension(260, 600));
        treePane.setVisible(false);
        tree.addTreeSelectionListener(e -> {
            // a new tree clears the old selection: only a node chosen now is shown
            if (!e.isAddedPath())
                return;
            Object node = e.getPath().getLastPathComponent();
            Object leaf = node instanceof DefaultMutableTreeNode ? ((DefaultMutableTreeNode) node).getUserObject() : null;
            if (leaf instanceof DirectoryTree.Leaf)
                showReferenced((DirectoryTree.Leaf) leaf);
        });

        JScrollPane attributePane = new JScrollPane(attributes);
        attributePane.setPreferredSize(new Dimension(360, 600));
        attributePane.setMinimumSize(new Dimension(300, 100));
        // a wide picture (a waveform plot) scrolls rather than pushing the attributes away
        JScrollPane picturePane = new JScrollPane(picture);
        picturePane.setPreferredSize(new Dimension(560, 600));
        picturePane.setMinimumSize(new Dimension(200, 100));
        JSplitPane right = new JSplitPane(JSplitPane.HORIZONTAL_SPLIT, picturePane, attributePane);
        right.setResizeWeight(1.0);
        JPanel centre = new JPanel(new BorderLayout());
        centre.add(right, BorderLayout.CENTER);
        centre.add(controls(), BorderLayout.SOUTH);
        getContentPane().add(treePane, BorderLayout.WEST);
        getContentPane().add(centre, BorderLayout.CENTER);
        setSize(1200, 760);
    }

    private JMenuBar menus() {
        JMenuBar bar = new JMenuBar();
        JMenu file = new JMenu("File");
        JMenuItem open = new JMenuItem("Open...");
        open.addActionListener(e -> {
            JFileChooser chooser = new JFileChooser(shownFile == null ? null : shownFile.path.toFile().getParentFile());
            if (chooser.showOpenDialog(this) == JFileChooser.APPROVE_OPTION)
                open(chooser.getSelectedFile().toPath());
        });
        JMenuItem quit = new JMenuItem("Quit");
        quit.addActionListener(e -> dispose());
        file.add(open);
        file.add(quit);
        bar.add(file);
        return bar;
    }

    private JPanel controls() {
        JPanel bar = new JPanel(new FlowLayout(FlowLayout.LEFT));
        frames.addChangeListener(e -> {
            if (!updating)
                redraw();
        });
        presets.addActionListener(e -> {
            if (!updating && presets.getSelectedItem() instanceof Window) {
                window = (Window) presets.getSelectedItem();
                redraw();
            }
        });
        zoom.setSelectedItem(Zoom.SAME);
        zoom.addActionListener(e -> {
            if (!updating)
                redraw();
        });
        bar.add(frameLabel);
        bar.add(frames);
        bar.add(new JLabel("window"));
        bar.add(presets);
        bar.add(windowLabel);
        bar.add(new JLabel("zoom"));
        bar.add(zoom);
        return bar;
    }

    /** The tree, for choosing a file the DICOMDIR lists. */
    public JTree tree() {
        return tree;
    }

    /** The area the frame or the message is drawn in. */
    public JComponent pictureArea() {
        return picture;
    }

    /** The frame slider, from 1 to the image's frame count. */
    public JSlider frameSlider() {
        return frames;
    }

    /** The window as shown beside the presets: centre, width and where it comes from. */
    public String windowText() {
        return windowLabel.getText();
    }

    /** The message shown in place of a picture, null while a picture is shown. */
    public String message() {
        return picture.message();
    }

    /** Shows a file, or browses a DICOMDIR; what cannot be shown becomes a message in the window. */
    public void open(Path path) {
        OpenedFile file;
        try {
            file = OpenedFile.open(path);
        } catch (CannotShow e) {
            clear(e.getMessage());
            return;
        }
        if (file.isDirectory()) {
            browse(file);
            return;
        }
        if (directory != null) {
            directory.close();
            directory = null;
            treePane.setVisible(false);
        }
        show(file);
    }

    private void browse(OpenedFile dir) {
        closeAll();
        directory = dir;
        setTitle("kajview - " + dir.path);
        try {
            tree.setModel(new DefaultTreeModel(DirectoryTree.read(dir)));
            for (int row = 0; row < tree.getRowCount(); row++)
                tree.expandRow(row);
            treePane.setVisible(true);
            picture.show("Choose an image in the tree");
        } catch (CannotShow e) {
            treePane.setVisible(true);
            picture.show(e.getMessage());
        }
        revalidate();
    }

    private void showReferenced(DirectoryTree.Leaf leaf) {
        Path folder = directory.path.toAbsolutePath().getParent();
        try {
            Path path = ReferencedFile.resolve(folder, leaf.record.FileID);
            OpenedFile file = OpenedFile.open(path);
            show(file);
        } catch (CannotShow e) {
            closeShown();
            attributes.show(List.of());
            picture.show(e.getMessage());
        }
    }

    /** Takes over an open file and shows its first frame. */
    private void show(OpenedFile file) {
        closeShown();
        shownFile = file;
        if (directory == null)
            setTitle("kajview - " + file.path);
        try {
            content = Content.read(file);
        } catch (CannotShow e) {
            content = null;
            showAttributes(file);
            picture.show(e.getMessage());
            controlsFor(null);
            return;
        }
        showAttributes(file);
        controlsFor(content);
        redraw();
    }

    /** The attributes of the shown file; texts that cannot be read leave the table empty. */
    private void showAttributes(OpenedFile file) {
        try {
            attributes.show(CannotShow.guard("Reading the attributes", () -> Attributes.of(file, content)));
        } catch (CannotShow e) {
            attributes.show(List.of(new Attributes.Row(e.getMessage(), null)));
        }
    }

    private void controlsFor(Content c) {
        updating = true;
        try {
            int count = c == null ? 1 : c.frames();
            frames.setMaximum(count);
            frames.setValue(1);
            frames.setEnabled(count > 1);
            frameLabel.setText("frame 1/" + count);
            windowLabel.setText(" ");
            DefaultComboBoxModel<Object> model = new DefaultComboBoxModel<>();
            window = null;
            if (c != null && c.windowed()) {
                window = c.defaultWindow(1);
                model.addElement(window);
                for (Window w : c.presets())
                    if (w != window)
                        model.addElement(w);
            } else {
                model.addElement("none");
            }
            presets.setModel(model);
            presets.setEnabled(c != null && c.windowed());
            zoom.setEnabled(c instanceof ImageFrames);
            if (c instanceof ImageFrames)
                zoom.setSelectedItem(Zoom.suiting(((ImageFrames) c).storedRows, ((ImageFrames) c).storedColumns));
        } catch (CannotShow e) {
            picture.show(e.getMessage());
        } finally {
            updating = false;
        }
    }

    private void redraw() {
        if (content == null)
            return;
        int frame = frames.getValue();
        frameLabel.setText("frame " + frame + "/" + content.frames());
        try {
            if (window != null && window.origin.equals("frame min/max"))
                window = content.defaultWindow(frame);
            picture.show(content.picture(frame, window, (Zoom) zoom.getSelectedItem()));
            windowLabel.setText(window == null ? " " : window + "  " + window.origin);
        } catch (CannotShow e) {
            picture.show(e.getMessage());
        }
    }

    /** A drag moves the level with the vertical distance and the width with the horizontal one. */
    private void dragged(int dx, int dy, boolean started) {
        if (content == null || !content.windowed() || window == null)
            return;
        if (started) {
            dragStart = window;
            return;
        }
        int step = Math.max(1, dragStart.width / 256);
        window = dragStart.moved(dragStart.centre - dy * step, dragStart.width + dx * step);
        redraw();
    }

    private void clear(String message) {
        closeShown();
        attributes.show(List.of());
        controlsFor(null);
        picture.show(message);
    }

    private void closeShown() {
        content = null;
        if (shownFile != null) {
            shownFile.close();
            shownFile = null;
        }
    }

    private void closeAll() {
        closeShown();
        if (directory != null) {
            directory.close();
            directory = null;
        }
    }
}
