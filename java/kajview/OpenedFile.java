// One DICOM file opened through the natives: its handle, the texts that say
// what it holds, and the close that gives the handle back exactly once.
package kajview;

import DICOM.FileInterface;
import java.nio.file.Path;

final class OpenedFile implements AutoCloseable {
    /** The SOP class of a media directory, in the meta group of a DICOMDIR. */
    private static final String DIRECTORY_CLASS = "1.2.840.10008.1.3.10";
    /** Every waveform storage class lies under this root. */
    private static final String WAVEFORM_CLASSES = "1.2.840.10008.5.1.4.1.1.9.";

    final Path path;
    private long handle;

    private OpenedFile(Path path, long handle) {
        this.path = path;
        this.handle = handle;
    }

    /** Opens the file as the viewer's classes do: headerless first, then Part 10. */
    static OpenedFile open(Path path) throws CannotShow {
        long handle = CannotShow.guard("Opening " + path, () -> FileInterface.openFile(path.toString()));
        if (handle == 0)
            throw new CannotShow("Cannot read " + path + " as a DICOM file (the conditions are on standard error)");
        return new OpenedFile(path, handle);
    }

    long handle() {
        if (handle == 0)
            throw new IllegalStateException(path + " is closed");
        return handle;
    }

    /** An attribute's text without trailing blanks; empty when absent. */
    String text(int group, int element) {
        String s = FileInterface.getString(handle(), (short) group, (short) element);
        return s == null ? "" : s.trim();
    }

    /** An unsigned 16-bit attribute, 0 when absent. */
    int unsigned16(int group, int element) {
        return FileInterface.getInt(handle(), (short) group, (short) element) & 0xFFFF;
    }

    String transferSyntax() {
        return text(0x0002, 0x0010);
    }

    String sopClass() {
        String sop = text(0x0008, 0x0016);
        return sop.isEmpty() ? text(0x0002, 0x0002) : sop;
    }

    boolean isDirectory() {
        return DIRECTORY_CLASS.equals(text(0x0002, 0x0002)) || DIRECTORY_CLASS.equals(text(0x0008, 0x0016));
    }

    boolean isWaveform() {
        return sopClass().startsWith(WAVEFORM_CLASSES);
    }

    @Override
    public void close() {
        if (handle != 0) {
            long h = handle;
            handle = 0;
            FileInterface.closeFile(h);
        }
    }
}
