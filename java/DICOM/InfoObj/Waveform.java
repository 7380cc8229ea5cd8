package DICOM.InfoObj;

import DICOM.Module.WaveformModule;

/**
 * A waveform as the viewer lists it: the patient's identification and the
 * module that describes and delivers the signal.
 */
public class Waveform {
    static {
        System.loadLibrary("vadadiz");
    }

    public String PatientName = "";
    public String PatientID = "";
    public String BirthDate = "";
    public String Sex = "";

    public final WaveformModule module = new WaveformModule();

    /** Fills PatientName, PatientID, BirthDate and Sex of target from the object. Raises nothing of its own. */
    public static native void setPatientAttributes(long handle, Object target);

    /**
     * Fills DCMObject, NumberOfChannels, NumberOfSamples, SamplingFrequency,
     * GroupLabel and WaveformSampleValueRepresentation of target from the first
     * waveform of the object.
     *
     * @throws IllegalStateException when the object has no Waveform Sequence (the
     *         condition stack printed; the message is its top condition) or an empty
     *         one ("Empty waveform sequence")
     * @throws IllegalStateException when the waveform lacks one of Number of
     *         Waveform Channels, Number of Waveform Samples, Sampling Frequency or
     *         Waveform Sample Interpretation (the stack printed, its top condition)
     */
    public static native void setWaveformModuleAttributes(long handle, Object target);

    /** Reads the patient and the waveform description of an open object into this waveform. */
    public void read(long handle) {
        setPatientAttributes(handle, this);
        setWaveformModuleAttributes(handle, module);
    }
}
