package DICOM.InfoObj;

import DICOM.Module.ImagePixelModule;

/**
 * An image as the viewer lists it: the patient's identification and the
 * pixel module that describes and delivers its frames.
 */
public class Image {
    static {
        System.loadLibrary("vadadiz");
    }

    public String PatientName = "";
    public String PatientID = "";
    public String BirthDate = "";
    public String Sex = "";

    public final ImagePixelModule pixels = new ImagePixelModule();

    /** Fills PatientName, PatientID, BirthDate and Sex of target from the object. Raises nothing of its own. */
    public static native void setPatientAttributes(long handle, Object target);

    /**
     * Fills the image description of target (DCMObject, PhotometricInterpretation,
     * the pixel description, window, rescale and FrameCount) from the object.
     * Raises nothing of its own: missing attributes leave defaults.
     */
    public static native void setImgAttributes(long handle, Object target);

    /** Reads both groups of attributes of an open object into this image. */
    public void read(long handle) {
        setPatientAttributes(handle, this);
        setImgAttributes(handle, pixels);
    }
}
