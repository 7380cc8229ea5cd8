package DICOM.Module;

/**
 * The description of a waveform (the first of its Waveform Sequence) and the
 * natives that deliver its channels and samples. Waveform.setWaveformModuleAttributes
 * fills the fields.
 *
 * <p>No native ends the process. Where one cannot deliver what was asked it
 * prints its message (or the condition stack) to standard error, raises the
 * exception its documentation names and returns; the object stays usable.
 * With KAJ_EXIT_ON_ERROR=1 in the environment the process ends with status 1
 * instead, after the same output.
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

    /**
     * Fills the definition of channel (from 0) into target, a {@link WaveformChannel} say.
     *
     * @throws IllegalStateException when the object has no Waveform Sequence (the
     *         condition stack printed; the message is its top condition) or an empty
     *         one ("Empty waveform sequence")
     * @throws IllegalStateException when the waveform has no Channel Definition
     *         Sequence, or its channel item lacks a required attribute (the stack
     *         printed, its top condition), or there is no such channel ("Empty
     *         channel sequence")
     */
    public native void setChannelAttributes(long handle, int channel, Object target);

    /** Does nothing; the channel source arrives with the channel attributes. */
    public native void setChannelSource();

    /**
     * The stored samples, channels interleaved; the array must hold exactly
     * channels x samplesPerChannel values.
     *
     * @throws IllegalStateException when the object has no Waveform Sequence (the
     *         condition stack printed; the message is its top condition) or an empty
     *         one ("Empty waveform sequence")
     * @throws IllegalArgumentException when the array's length is not channels x
     *         samplesPerChannel ("Byte: Len = n, channels = c, samplesPerChannel = s")
     */
    public native void getSamplesByte(long handle, byte[] samples, int channels, int samplesPerChannel);

    /**
     * As getSamplesByte for 16-bit samples, in host byte order.
     *
     * @throws IllegalStateException when the object has no Waveform Sequence (the
     *         condition stack printed; the message is its top condition) or an empty
     *         one ("Empty waveform sequence")
     * @throws IllegalArgumentException when the array's length is not channels x
     *         samplesPerChannel ("Len = n, channels = c, samplesPerChannel = s")
     */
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
