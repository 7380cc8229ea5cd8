// What a file shows: the frames of an image or the traces of a waveform, both
// drawn to a picture; directories are browsed instead.
package kajview;

import java.awt.image.BufferedImage;
import java.util.List;

interface Content {
    /** Reads an image or a waveform from an open file, or says why it cannot be shown. */
    static Content read(OpenedFile file) throws CannotShow {
        if (file.isWaveform())
            return new WaveformTraces(file);
        return new ImageFrames(file);
    }

    int frames();

    /** Whether a window applies; then presets and a default window exist. */
    boolean windowed();

    List<Window> presets();

    /** The window the frame opens with (null when no window applies). */
    Window defaultWindow(int frame) throws CannotShow;

    /** Frame (from 1) with the window at the zoom; a waveform ignores all three. */
    BufferedImage picture(int frame, Window window, Zoom zoom) throws CannotShow;
}
