package DICOM;

/**
 * Opens DICOM files through the native toolkit and reads single attributes.
 * A handle is the native object's address; 0 means no object. It stays valid
 * from {@link #openFile} to {@link #closeFile} and must not be used after that.
 */
public class FileInterface {
    static {
        System.loadLibrary("vadadiz");
    }

    /** Opens a headerless implicit little endian file, else a Part 10 file; 0 when neither reads. */
    public static native long openFile(String path);

    /** Frees the object and closes its file. */
    public static native void closeFile(long handle);

    /**
     * The first value of an SL, UL, SS or US attribute; 16-bit values are sign-extended.
     * A negative group or element stands for a number with its top bit set.
     */
    public static native int getInt(long handle, short group, short element);

    /** The first number of a DS or IS attribute; other attributes end the process. */
    public static native float getFloat(long handle, short group, short element);

    /** The attribute's text without its trailing blanks. */
    public static native String getString(long handle, short group, short element);
}
