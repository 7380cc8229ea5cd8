// Draws a waveform channel by channel: one band per channel with its label and
// units, the samples joined by lines, and a time axis in seconds below.
package kajview;

import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;

final class WaveformPlot {
    // The layout is fixed so that a plot can be checked point by point: sample
    // i of a channel lies at x = LEFT + round(i * (PLOT - 1) / (n - 1)) and, in
    // the channel's band from top t, at y = t + PAD + round((max - v) * (BAND
    // - 2 PAD - 1) / (max - min)), rounding halves up.
    static final int WIDTH = 1000;
    static final int LEFT = 120;
    static final int RIGHT = 20;
    static final int TOP = 30;
    static final int BAND = 140;
    static final int PAD = 10;
    static final int AXIS = 40;
    static final int PLOT = WIDTH - LEFT - RIGHT;
    static final Color TRACE = new Color(0x0000A0);
    private static final Color GRID = new Color(0xDDDDDD);

    private WaveformPlot() {
    }

    static BufferedImage draw(WaveformTraces w, String title) {
        int channels = w.values.length;
        BufferedImage picture = new BufferedImage(WIDTH, TOP + channels * BAND + AXIS, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = picture.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, picture.getWidth(), picture.getHeight());
        g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 12));
        g.setColor(Color.BLACK);
        g.drawString(title, LEFT, TOP - 10);
        int samples = w.values.length == 0 ? 0 : w.values[0].length;
        timeAxis(g, samples, w.rate(), TOP + channels * BAND);
        for (int c = 0; c < channels; c++)
            channel(g, w, c, TOP + c * BAND);
        g.dispose();
        return picture;
    }

    static int x(int i, int samples) {
        return samples < 2 ? LEFT : LEFT + (int) Math.floor((double) i * (PLOT - 1) / (samples - 1) + 0.5);
    }

    static int y(double v, double min, double max, int top) {
        if (max <= min)
            return top + BAND / 2;
        return top + PAD + (int) Math.floor((max - v) * (BAND - 2 * PAD - 1) / (max - min) + 0.5);
    }

    private static void channel(Graphics2D g, WaveformTraces w, int c, int top) {
        double[] v = w.values[c];
        double min = Double.POSITIVE_INFINITY;
        double max = Double.NEGATIVE_INFINITY;
        for (double d : v) {
            min = Math.min(min, d);
            max = Math.max(max, d);
        }
        g.setColor(GRID);
        g.drawLine(LEFT, top + BAND - 1, LEFT + PLOT - 1, top + BAND - 1);
        if (min <= 0 && max >= 0)
            g.drawLine(LEFT, y(0, min, max, top), LEFT + PLOT - 1, y(0, min, max, top));
        g.setColor(Color.BLACK);
        g.drawString(w.label(c), 8, top + BAND / 2 - 8);
        g.drawString(w.units(c), 8, top + BAND / 2 + 8);
        g.drawString(number(max), 8, top + PAD + 10);
        g.drawString(number(min), 8, top + BAND - PAD);
        g.setColor(TRACE);
        for (int i = 0; i < v.length; i++) {
            int x = x(i, v.length);
            int y = y(v[i], min, max, top);
            if (i == 0)
                g.drawLine(x, y, x, y);
            else
                g.drawLine(x(i - 1, v.length), y(v[i - 1], min, max, top), x, y);
        }
    }

    /** Ticks at a round step that gives about ten of them, labelled in seconds. */
    private static void timeAxis(Graphics2D g, int samples, double rate, int top) {
        double seconds = samples < 2 ? 0 : (samples - 1) / rate;
        g.setColor(Color.BLACK);
        g.drawLine(LEFT, top, LEFT + PLOT - 1, top);
        g.drawString("time (s)", LEFT + PLOT - 60, top + 34);
        if (seconds <= 0)
            return;
        double step = Math.pow(10, Math.floor(Math.log10(seconds / 10)));
        for (double factor : new double[] {1, 2, 5, 10}) {
            if (seconds / (step * factor) <= 10) {
                step *= factor;
                break;
            }
        }
        for (double t = 0; t <= seconds + step / 1000; t += step) {
            int x = LEFT + (int) Math.floor(t / seconds * (PLOT - 1) + 0.5);
            g.drawLine(x, top, x, top + 5);
            g.drawString(number(t), x - 10, top + 18);
        }
    }

    /** A number in at most three significant digits, without trailing zeros. */
    static String number(double d) {
        if (d == Math.rint(d) && Math.abs(d) < 1e9)
            return Long.toString((long) d);
        return new java.math.BigDecimal(String.format("%.3g", d)).stripTrailingZeros().toPlainString();
    }
}
