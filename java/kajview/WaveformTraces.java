// A waveform file read through the waveform natives: each channel's label,
// units and samples in physical units, on the time axis the sampling rate gives.
package kajview;

import DICOM.InfoObj.Waveform;
import DICOM.Module.WaveformChannel;
import DICOM.Module.WaveformModule;
import java.awt.image.BufferedImage;
import java.util.List;

final class WaveformTraces implements Content {
    /** More samples than this (all channels together) are not read. */
    private static final long SAMPLE_LIMIT = 16L << 20;

    final Waveform waveform = new Waveform();
    final WaveformModule module = waveform.module;
    final WaveformChannel[] channels;
    /** values[c][i]: sample i of channel c, in the channel's sensitivity units. */
    final double[][] values;

    WaveformTraces(OpenedFile file) throws CannotShow {
        CannotShow.guard("Reading the Waveform Sequence (003A,0002)", () -> {
            waveform.read(file.handle());
            return null;
        });
        int count = module.NumberOfChannels;
        int samples = module.NumberOfSamples;
        if (count < 1 || samples < 1)
            throw new CannotShow("The waveform has " + count + " channel(s) of " + samples + " sample(s): nothing to plot");
        if ((long) count * samples > SAMPLE_LIMIT)
            throw new CannotShow("The waveform has " + count + " x " + samples + " samples, more than the viewer reads");
        channels = CannotShow.guard("Reading the channel definitions", module::channels);
        values = physical(stored(file, count, samples), count, samples);
    }

    /** The stored samples, channels interleaved, signed or not as the representation says. */
    private int[] stored(OpenedFile file, int count, int samples) throws CannotShow {
        String vr = module.WaveformSampleValueRepresentation.trim();
        int[] out = new int[count * samples];
        switch (vr) {
        case "SB":
        case "UB":
        case "MB":
        case "AB": {
            byte[] b = new byte[out.length];
            CannotShow.guard("Reading the samples", () -> {
                module.getSamplesByte(file.handle(), b, count, samples);
                return null;
            });
            for (int i = 0; i < b.length; i++)
                out[i] = vr.equals("SB") ? b[i] : b[i] & 0xFF;
            return out;
        }
        case "SS":
        case "US": {
            short[] s = new short[out.length];
            CannotShow.guard("Reading the samples", () -> {
                module.getSamplesShort(file.handle(), s, count, samples);
                return null;
            });
            for (int i = 0; i < s.length; i++)
                out[i] = vr.equals("SS") ? s[i] : s[i] & 0xFFFF;
            return out;
        }
        default:
            throw new CannotShow("Cannot plot waveform samples of representation \"" + vr + "\"");
        }
    }

    /** value = stored x sensitivity x correction + baseline; a sensitivity of 0 keeps the stored value. */
    private double[][] physical(int[] stored, int count, int samples) {
        double[][] out = new double[count][samples];
        for (int c = 0; c < count; c++) {
            WaveformChannel ch = channels[c];
            double gain = ch.ChannelSensitivity == 0.0f ? 1.0
                    : (double) ch.ChannelSensitivity * (ch.ChannelSensitivityCorrectionFactor == 0.0f ? 1.0
                            : ch.ChannelSensitivityCorrectionFactor);
            for (int i = 0; i < samples; i++)
                out[c][i] = stored[i * count + c] * gain + ch.ChannelBaseline;
        }
        return out;
    }

    /** A channel's name: its label, else its source's meaning, else its number. */
    String label(int c) {
        WaveformChannel ch = channels[c];
        if (!ch.ChannelLabel.isBlank())
            return ch.ChannelLabel.trim();
        if (!ch.ChannelSource.CodeMeaning.isBlank())
            return ch.ChannelSource.CodeMeaning.trim();
        return "channel " + ch.ChannelNumber;
    }

    String units(int c) {
        WaveformChannel ch = channels[c];
        if (ch.ChannelSensitivity == 0.0f)
            return "stored";
        String code = ch.ChannelSensitivityUnits.CodeValue.trim();
        return code.isEmpty() ? ch.ChannelSensitivityUnits.CodeMeaning.trim() : code;
    }

    /** Samples per second; the natives give 1 when the file names none. */
    double rate() {
        return module.SamplingFrequency > 0 ? module.SamplingFrequency : 1.0;
    }

    @Override
    public int frames() {
        return 1;
    }

    @Override
    public boolean windowed() {
        return false;
    }

    @Override
    public List<Window> presets() {
        return List.of();
    }

    @Override
    public Window defaultWindow(int frame) {
        return null;
    }

    @Override
    public BufferedImage picture(int frame, Window window, Zoom zoom) {
        return WaveformPlot.draw(this, (module.GroupLabel + "  " + WaveformPlot.number(rate()) + " Hz").trim());
    }
}
