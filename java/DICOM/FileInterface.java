package DICOM;

/**
 * Opens DICOM files through the native toolkit and reads single attributes.
 * A handle is the native object's address; 0 means no object. It stays valid
 * from {@link #openFile} to {@link #closeFile} and must not be used after that.
 *
 * <p>No native ends the process. Where one cannot deliver what was asked it
 * prints its message (or the condition stack) to standard error, raises the
 * exception its documentation names and returns; the object stays usable.
 * With KAJ_EXIT_ON_ERROR=1 in the environment the process ends with status 1
 * instead, after the same output.
 */
public class FileInterface {
    static {
        System.loadLibrary("vadadiz");
    }

    /**
     * Opens a headerless implicit little endian file, else a Part 10 file; 0,
     * with the conditions printed, when neither reads. Raises nothing of its own.
     */
    public static native long openFile(String path);

    /** Frees the object and closes its file. Raises nothing of its own. */
    public static native void closeFile(long handle);

    /**
     * The first value of an SL, UL, SS or US attribute; 16-bit values are sign-extended.
     * A negative group or element stands for a number with its top bit set.
     * Raises nothing of its own: an absent attribute gives 0.
     */
    public static native int getInt(long handle, short group, short element);

    /**
     * The first number of a DS or IS attribute; 0.0 when it is absent.
     *
     * @throws IllegalArgumentException when the dictionary does not give the
     *         attribute DS or IS ("Cannot get decimal value for: gggg eeee description")
     */
    public static native float getFloat(long handle, short group, short element);

    /**
     * The attribute's text without its trailing blanks.
     *
     * @throws OutOfMemoryError when the buffer for a long value cannot be allocated
     */
    public static native String getString(long handle, short group, short element);
}
