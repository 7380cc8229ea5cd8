// A display window: the centre and width that map rescaled values to grey
// levels, as the natives take them (whole numbers; they truncate fractions).
package kajview;

import java.util.ArrayList;
import java.util.List;

final class Window {
    final int centre;
    final int width;
    /** Where the window comes from: a preset's explanation, "default", "manual". */
    final String origin;

    Window(int centre, int width, String origin) {
        this.centre = centre;
        this.width = width;
        this.origin = origin;
    }

    /** Parses CENTER/WIDTH as given on the command line, e.g. 40/400 or -600/1500. */
    static Window parse(String text) {
        int slash = text.indexOf('/', 1);
        if (slash < 0)
            throw new IllegalArgumentException("--window takes CENTER/WIDTH, e.g. 40/400: " + text);
        try {
            int centre = (int) Double.parseDouble(text.substring(0, slash));
            int width = (int) Double.parseDouble(text.substring(slash + 1));
            if (width < 1)
                throw new IllegalArgumentException("--window needs a width of at least 1: " + text);
            return new Window(centre, width, "command line");
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("--window takes CENTER/WIDTH as numbers: " + text);
        }
    }

    /**
     * The presets a file carries: Window Center and Width are multi-valued
     * texts of equal count, one pair per preset, each with its explanation.
     */
    static List<Window> presets(String centres, String widths, String explanations) {
        String[] c = centres.split("\\\\");
        String[] w = widths.split("\\\\");
        String[] names = explanations.split("\\\\");
        List<Window> presets = new ArrayList<>();
        for (int i = 0; i < Math.min(c.length, w.length); i++) {
            try {
                int width = (int) Double.parseDouble(w[i].trim());
                if (width < 1)
                    continue;
                String name = i < names.length && !names[i].isBlank() ? names[i].trim() : "preset " + (i + 1);
                presets.add(new Window((int) Double.parseDouble(c[i].trim()), width, name));
            } catch (NumberFormatException e) {
                // a preset that holds no number is not offered
            }
        }
        return presets;
    }

    /** The window from the lowest to the highest value, so that both ends stay visible. */
    static Window spanning(int min, int max) {
        int width = Math.max(1, max - min);
        // the natives take low = centre - width / 2 in integers: this makes low = min
        return new Window(min + width / 2, width, "frame min/max");
    }

    Window moved(int centre, int width) {
        return new Window(centre, Math.max(1, width), "manual");
    }

    @Override
    public String toString() {
        return "C " + centre + " / W " + width;
    }
}
