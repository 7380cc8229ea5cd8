package DICOM.Module;

/**
 * The description of a waveform (the first of its Waveform Sequence) and the
 * natives that deliver its channels and samples. Waveform.setWaveformModuleAttributes
 * fills the fields. The natives end the process when the object has no waveform.
 */
public class WaveformModule {
    static {
        System.loadLibrary("vadadiz");
    }

    public long DCMObject;
    public int NumberOfChannels;
    public int NumberOfSamples;
    public float SamplingFrequency;
    public String GroupLabel = "";
    public String WaveformSampleValueRepresentation = "";

    /** Fills the definition of channel (from 0) into target, a {@link WaveformChannel} say. */
    public native void setChannelAttributes(long handle, int channel, Object target);

    public native void setChannelSource();

    /**
     * The stored samples, channels interleaved; the array must hold exactly
     * channels x samplesPerChannel values.
     */
    public native void getSamplesByte(long handle, byte[] samples, int channels, int samplesPerChannel);

    /** As getSamplesByte for 16-bit samples, in host byte order. */
    public native void getSamplesShort(long handle, short[] samples, int channels, int samplesPerChannel);

    /** The definitions of all NumberOfChannels channels. */
    public WaveformChannel[] channels() {
        WaveformChannel[] channels = new WaveformChannel[NumberOfChannels];
        for (int i = 0; i < channels.length; i++) {
            channels[i] = new WaveformChannel();
            setChannelAttributes(DCMObject, i, channels[i]);
        }
        return channels;
    }
}
