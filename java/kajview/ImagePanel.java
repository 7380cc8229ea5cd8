// The picture area: the current frame or plot, or a message in its place;
// dragging over a windowed frame changes its level (up, down) and width (sideways).
package kajview;

import java.awt.Color;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.image.BufferedImage;
import javax.swing.JComponent;

final class ImagePanel extends JComponent {
    private static final long serialVersionUID = 1L;

    /** Told how far the pointer moved since the drag began, in pixels. */
    interface DragListener {
        void dragged(int dx, int dy, boolean started);
    }

    private transient BufferedImage picture;
    private String message = "Open a DICOM file or DICOMDIR (File > Open)";

    ImagePanel(DragListener listener) {
        setOpaque(true);
        setBackground(Color.BLACK);
        MouseAdapter drag = new MouseAdapter() {
            private int x0;
            private int y0;

            @Override
            public void mousePressed(MouseEvent e) {
                x0 = e.getX();
                y0 = e.getY();
                listener.dragged(0, 0, true);
            }

            @Override
            public void mouseDragged(MouseEvent e) {
                listener.dragged(e.getX() - x0, e.getY() - y0, false);
            }
        };
        addMouseListener(drag);
        addMouseMotionListener(drag);
    }

    void show(BufferedImage picture) {
        this.picture = picture;
        this.message = null;
        revalidate();
        repaint();
    }

    void show(String message) {
        this.picture = null;
        this.message = message;
        revalidate();
        repaint();
    }

    String message() {
        return message;
    }

    @Override
    public Dimension getPreferredSize() {
        return picture == null ? new Dimension(512, 512) : new Dimension(picture.getWidth(), picture.getHeight());
    }

    @Override
    protected void paintComponent(Graphics g) {
        g.setColor(getBackground());
        g.fillRect(0, 0, getWidth(), getHeight());
        if (picture != null) {
            g.drawImage(picture, Math.max(0, (getWidth() - picture.getWidth()) / 2),
                    Math.max(0, (getHeight() - picture.getHeight()) / 2), null);
            return;
        }
        Graphics2D g2 = (Graphics2D) g;
        g2.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g2.setColor(new Color(0xFFCC66));
        g2.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 14));
        drawWrapped(g2, message == null ? "" : message, 20, 40, Math.max(200, getWidth() - 40));
    }

    private static void drawWrapped(Graphics2D g, String text, int x, int y, int width) {
        FontMetrics fm = g.getFontMetrics();
        StringBuilder line = new StringBuilder();
        for (String word : text.split(" ")) {
            if (line.length() > 0 && fm.stringWidth(line + " " + word) > width) {
                g.drawString(line.toString(), x, y);
                y += fm.getHeight();
                line.setLength(0);
            }
            line.append(line.length() == 0 ? "" : " ").append(word);
        }
        g.drawString(line.toString(), x, y);
    }
}
