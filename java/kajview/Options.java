// The command line of kajview: a file to show in the window, or --png to
// render one frame (or a waveform's traces) to a PNG file without a display.
package kajview;

import java.nio.file.Path;

final class Options {
    static final String USAGE = "usage: kajview [FILE | DICOMDIR]\n"
            + "       kajview --png OUT [--frame N] [--window CENTER/WIDTH] [--zoom 1:2|1:1|4:1] FILE";

    Path file;
    Path png;
    int frame = 1;
    Window window;
    Zoom zoom = Zoom.SAME;

    static Options parse(String[] args) {
        Options o = new Options();
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            switch (a) {
            case "--png":
                o.png = Path.of(value(args, ++i, a));
                break;
            case "--frame":
                o.frame = frame(value(args, ++i, a));
                break;
            case "--window":
                o.window = Window.parse(value(args, ++i, a));
                break;
            case "--zoom":
                o.zoom = Zoom.parse(value(args, ++i, a));
                break;
            default:
                if (a.startsWith("--") || o.file != null)
                    throw new IllegalArgumentException("unexpected argument: " + a);
                o.file = Path.of(a);
            }
        }
        if (o.png != null && o.file == null)
            throw new IllegalArgumentException("--png needs a FILE to render");
        return o;
    }

    private static String value(String[] args, int i, String option) {
        if (i >= args.length)
            throw new IllegalArgumentException(option + " needs a value");
        return args[i];
    }

    private static int frame(String text) {
        try {
            int n = Integer.parseInt(text);
            if (n >= 1)
                return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new IllegalArgumentException("--frame takes a frame number from 1: " + text);
    }
}
