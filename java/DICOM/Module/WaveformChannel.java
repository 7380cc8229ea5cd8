package DICOM.Module;

import DICOM.Misc.CodedValue;

/**
 * One channel of a waveform: its definition, and the coded source and units
 * that WaveformModule.setChannelAttributes fills in place.
 */
public class WaveformChannel {
    public float ChannelSensitivity;
    public float ChannelSensitivityCorrectionFactor;
    public float ChannelBaseline;
    public int BitsPerSample;
    public String ChannelStatus = "";
    public String ChannelLabel = "";
    public int ChannelNumber;
    public CodedValue ChannelSource = new CodedValue();
    public CodedValue ChannelSensitivityUnits = new CodedValue();
}
