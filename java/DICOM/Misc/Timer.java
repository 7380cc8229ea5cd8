package DICOM.Misc;

/** Elapsed-time stamps kept by the native library; 0 stands for no stamp. */
public class Timer {
    static {
        System.loadLibrary("vadadiz");
    }

    /** A new stamp of the current time, 0 when none could be made; release it when done. */
    public static native long timeStruct();

    /** Seconds since the stamp was made; 0.0 for no stamp. */
    public static native double computeDelta(long stamp);

    /** Frees the stamp; 0 is ignored. Raises nothing. */
    public static native void releaseTimeStruct(long stamp);
}
