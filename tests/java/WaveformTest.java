// DICOM.InfoObj.Waveform and DICOM.Module.WaveformModule: the first waveform's
// description, channels and coded values, multiplexed samples, and the cases
// that raise (run in a child JVM of this same class, in both modes).
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.function.Predicate;

import DICOM.FileInterface;
import DICOM.InfoObj.Waveform;
import DICOM.Misc.CodedValue;
import DICOM.Module.WaveformChannel;
import DICOM.Module.WaveformModule;

public final class WaveformTest {
    static final String FOUND = "Found waveform\n";
    /** Opening the ECG fixture reports the data of both its waveforms. */
    static final String ECG_OPENED = FOUND + FOUND;

    /** A channel target that lacks ChannelSource. */
    public static final class NoSource {
        public float ChannelSensitivity;
        public float ChannelSensitivityCorrectionFactor;
        public float ChannelBaseline;
        public int BitsPerSample;
        public String ChannelStatus = "";
        public String ChannelLabel = "";
        public int ChannelNumber = -1;
    }

    /** A channel target that lacks ChannelSensitivityUnits. */
    public static final class NoUnits {
        public float ChannelSensitivity;
        public float ChannelSensitivityCorrectionFactor;
        public float ChannelBaseline;
        public int BitsPerSample;
        public String ChannelStatus = "";
        public String ChannelLabel = "";
        public int ChannelNumber = -1;
        public CodedValue ChannelSource = new CodedValue();
    }

    /** A module target that lacks SamplingFrequency and what follows it. */
    static final class NoFrequency {
        public long DCMObject;
        public int NumberOfChannels;
        public int NumberOfSamples;
    }

    static Dataset coded(String value, String designator, String version, String meaning) {
        Dataset d = new Dataset().text(0x0008, 0x0100, value).text(0x0008, 0x0102, designator)
                .text(0x0008, 0x0104, meaning);
        return version == null ? d : d.text(0x0008, 0x0103, version);
    }

    static Dataset channel(String sensitivity, String correction, String baseline, int bits) {
        return new Dataset().text(0x003A, 0x0210, sensitivity).text(0x003A, 0x0212, correction)
                .text(0x003A, 0x0213, baseline).us(0x003A, 0x021A, bits);
    }

    static Dataset waveform(int channels, int samples, String frequency, Dataset... channelItems) {
        return new Dataset().us(0x003A, 0x0005, channels).ul(0x003A, 0x0010, samples).text(0x003A, 0x001A, frequency)
                .text(0x003A, 0x0020, "RHYTHM").text(0x003A, 0x0103, "SS").sequence(0x003A, 0x0200, channelItems);
    }

    static Dataset object(Dataset... waveforms) {
        return new Dataset().text(0x0010, 0x0010, "Doe^Jane").text(0x0010, 0x0020, "W-1")
                .sequence(0x003A, 0x0002, waveforms);
    }

    /** Three channels of four samples: a full channel, one with gaps, one with an empty source. */
    static Dataset ecg() {
        Dataset full = channel("1.25", "1.0", "-0.5", 16).text(0x003A, 0x0205, "OK").text(0x003A, 0x0202, "7")
                .text(0x003A, 0x0203, "11")
                .sequence(0x003A, 0x0208, coded("5.6.3-9-1", "SCPECG", "1.3", "Lead I (Einthoven)")
                        .text(0x0008, 0x0105, "DCMR").text(0x0008, 0x0106, "20020904000000")
                        .text(0x0008, 0x010F, "3001"))
                .sequence(0x003A, 0x0211, coded("uV", "UCUM", "1.4", "microvolt"));
        Dataset gaps = channel("2\\3", "0.5", "0", 12).sequence(0x003A, 0x0208, coded("X1", "D1", null, "M1"));
        Dataset emptySource = channel("4", "1", "1", 8).sequence(0x003A, 0x0208)
                .sequence(0x003A, 0x0211, coded("mV", "UCUM", "1.4", "millivolt"));
        Dataset first = waveform(3, 4, "1000\\2", full, gaps, emptySource)
                .us(0x003A, 0x1000, 1, -2, 3, 100, -200, 300, 32767, -32768, 0, 5, 6, 7);
        Dataset second = waveform(9, 9, "9", channel("9", "9", "9", 9)).us(0x003A, 0x1000, 9, 9);
        return object(first, second);
    }

    static String describe(CodedValue c) {
        return c.CodeValue + "|" + c.CodingSchemeDesignator + "|" + c.CodingSchemeVersion + "|" + c.CodeMeaning + "|"
                + c.MappingResource + "|" + c.ContextGroupVersion + "|" + c.ContextIdentifier;
    }

    static String describe(WaveformChannel c) {
        return c.ChannelSensitivity + " " + c.ChannelSensitivityCorrectionFactor + " " + c.ChannelBaseline + " "
                + c.BitsPerSample + " \"" + c.ChannelStatus + "\" \"" + c.ChannelLabel + "\" " + c.ChannelNumber + " "
                + describe(c.ChannelSource) + " " + describe(c.ChannelSensitivityUnits);
    }

    static WaveformChannel untouchedChannel() {
        WaveformChannel c = new WaveformChannel();
        c.ChannelSource.CodeValue = "keep";
        c.ChannelSensitivityUnits.CodeValue = "keep";
        return c;
    }

    static String write(Harness t, String name, Dataset d) throws IOException {
        return Fixture.write(t.dir, name, d.encode());
    }

    static void described(Harness t) throws Exception {
        long h = FileInterface.openFile(write(t, "ecg.dcm", ecg()));
        t.check(h != 0, "the waveform file opens");
        Waveform w = new Waveform();
        w.read(h);
        WaveformModule m = w.module;
        t.equal("Doe^Jane W-1", w.PatientName + " " + w.PatientID, "patient attributes");
        t.equal(h, m.DCMObject, "DCMObject is the handle");
        t.equal("3 4 500.0 RHYTHM SS", m.NumberOfChannels + " " + m.NumberOfSamples + " " + m.SamplingFrequency + " "
                + m.GroupLabel + " " + m.WaveformSampleValueRepresentation, "first waveform's description");

        String[][] channels = {
            {"0", "1.25 1.0 -0.5 16 \"OK\" \"11\" 7 5.6.3-9-1|SCPECG|1.3|Lead I (Einthoven)|DCMR|20020904000000|3001"
                    + " uV|UCUM|1.4|microvolt|||"},
            {"-5", "1.25 1.0 -0.5 16 \"OK\" \"11\" 7 5.6.3-9-1|SCPECG|1.3|Lead I (Einthoven)|DCMR|20020904000000|3001"
                    + " uV|UCUM|1.4|microvolt|||"},
            {"2", "4.0 1.0 1.0 8 \"\" \"\" 2 keep|||||| mV|UCUM|1.4|millivolt|||"},
        };
        for (String[] c : channels) {
            WaveformChannel channel = untouchedChannel();
            m.setChannelAttributes(h, Integer.parseInt(c[0]), channel);
            t.equal(c[1], describe(channel), "channel " + c[0]);
        }
        WaveformChannel noSource = untouchedChannel();
        noSource.ChannelSource = null;
        m.setChannelAttributes(h, 0, noSource);
        t.equal("uV", noSource.ChannelSensitivityUnits.CodeValue, "a field holding no coded value is passed over");
        t.equal(3, m.channels().length, "channels() reads every channel");

        short[] samples = new short[12];
        m.getSamplesShort(h, samples, 3, 4);
        t.equalShorts(new short[] {1, -2, 3, 100, -200, 300, 32767, -32768, 0, 5, 6, 7}, samples, "16-bit samples");
        byte[] bytes = new byte[12];
        m.getSamplesByte(h, bytes, 4, 3);
        t.equalBytes(new byte[] {1, 0, -2, -1, 3, 0, 100, 0, 56, -1, 44, 1}, bytes, "the same data as bytes");
        short[] longer = new short[24];
        java.util.Arrays.fill(longer, (short) 99);
        m.getSamplesShort(h, longer, 3, 8);
        t.equal("1 7 99 99", longer[0] + " " + longer[11] + " " + longer[12] + " " + longer[23],
                "a shorter value fills the array's start");

        NoFrequency partial = new NoFrequency();
        t.throwsNoSuchField(() -> Waveform.setWaveformModuleAttributes(h, partial), "module target without frequency");
        t.equal(h + " 3 4", partial.DCMObject + " " + partial.NumberOfChannels + " " + partial.NumberOfSamples,
                "fields before SamplingFrequency are set");
        Waveform.setWaveformModuleAttributes(h, null);
        m.setChannelAttributes(h, 0, null);
        m.getSamplesShort(h, null, 0, 0);
        m.setChannelSource();
        FileInterface.closeFile(h);

        // Sampling frequency as one value, a count over a duration, or nothing.
        String[][] frequencies = {
            {"500", "500.0"}, {"1000\\2", "500.0"}, {"", "1.0"}, {"\\", "1.0"}, {"\\250", "250.0"},
            {"10\\4\\9", "2.5"}, {"0.1", "0.1"},
        };
        for (String[] f : frequencies) {
            long fh = FileInterface.openFile(write(t, "frequency.dcm", object(waveform(1, 1, f[0], channel("1", "1", "1", 8)))));
            WaveformModule fm = new WaveformModule();
            Waveform.setWaveformModuleAttributes(fh, fm);
            t.equal(Float.parseFloat(f[1]), fm.SamplingFrequency, "Sampling Frequency \"" + f[0] + "\"");
            FileInterface.closeFile(fh);
        }

        // No Group Label: the empty string. A sample count past the largest int: negative. No data: untouched.
        Dataset sparse = object(waveform(1, 0x80000001, "1", channel("1", "1", "1", 8)).remove(0x003A, 0x0020));
        long sh = FileInterface.openFile(write(t, "sparse.dcm", sparse));
        WaveformModule sm = new WaveformModule();
        sm.GroupLabel = "keep";
        Waveform.setWaveformModuleAttributes(sh, sm);
        t.equal("\"\" -2147483647", "\"" + sm.GroupLabel + "\" " + sm.NumberOfSamples, "sparse description");
        short[] none = {42};
        sm.getSamplesShort(sh, none, 1, 1);
        t.equal((short) 42, none[0], "no Waveform Data leaves the array");
        FileInterface.closeFile(sh);
    }

    static void realFile(Harness t) throws Exception {
        Path ecg = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files/waveform_ecg.dcm");
        if (!Files.exists(ecg)) {
            System.out.println("pydicom's waveform_ecg.dcm is not installed: real file part skipped");
            return;
        }
        // Its waveforms lie in a sequence of a later tag, so every waveform native finds none.
        for (String[] args : new String[][] {{"module", ecg.toString()}, {"channel", ecg.toString(), "0"},
                                             {"shorts", ecg.toString(), "1", "1", "1"}}) {
            t.raises("waveform_ecg.dcm " + args[0], env -> child(env, args), Harness.STATE,
                    "Requested element (3a 2) not found in DCM_GetSequenceList",
                    "   70092 Requested element (3a 2) not found in DCM_GetSequenceList\n");
        }
    }

    static void endings(Harness t) throws Exception {
        String ecg = write(t, "ecg.dcm", ecg());
        Dataset noBits = object(waveform(1, 1, "1", channel("1", "1", "1", 8).remove(0x003A, 0x021A)));
        Dataset noDefinition = object(waveform(1, 1, "1").remove(0x003A, 0x0200));
        Dataset noSequence = new Dataset().text(0x0010, 0x0010, "Doe^Jane");
        // A Waveform Sequence that the stream declares as text holds no items.
        byte[] notSequence = new Fixture().text(0x0010, 0x0010, "PN", "Doe^Jane")
                .text(0x003A, 0x0002, "LT", "abcdefgh").part10(Fixture.EXPLICIT_LITTLE);
        String notFound = "Requested element (3a 2) not found in DCM_GetSequenceList";
        // args..., exception, message (null: the last condition printed), what standard error holds
        String[][] cases = {
            {"channel", ecg, "3", Harness.STATE, "Empty channel sequence", ECG_OPENED + "Empty channel sequence\n"},
            {"shorts", ecg, "11", "3", "4", Harness.ARGUMENT, "Len = 11, channels = 3, samplesPerChannel = 4",
                    ECG_OPENED + "Len = 11, channels = 3, samplesPerChannel = 4\n"},
            {"bytes", ecg, "13", "3", "4", Harness.ARGUMENT, "Byte: Len = 13, channels = 3, samplesPerChannel = 4",
                    ECG_OPENED + "Byte: Len = 13, channels = 3, samplesPerChannel = 4\n"},
            {"module", write(t, "empty.dcm", object()), Harness.STATE, "Empty waveform sequence", "Empty waveform sequence\n"},
            {"module", Fixture.write(t.dir, "textseq.dcm", notSequence), Harness.STATE, "Empty waveform sequence",
                    "Empty waveform sequence\n"},
            {"module", write(t, "noseq.dcm", noSequence), Harness.STATE, notFound, "ends: " + notFound + "\n"},
            {"shorts", write(t, "noseq.dcm", noSequence), "1", "1", "1", Harness.STATE, notFound, "ends: " + notFound + "\n"},
            {"channel", write(t, "nobits.dcm", noBits), "0", Harness.STATE, null, "holds: (3a 21a) not found"},
            {"channel", write(t, "nodef.dcm", noDefinition), "0", Harness.STATE, null, "holds: (3a 200) not found"},
        };
        for (String[] c : cases) {
            String[] args = Arrays.copyOf(c, c.length - 3);
            String printed = c[c.length - 1];
            Predicate<String> check = printed.startsWith("ends: ") ? err -> err.endsWith(printed.substring(6))
                    : printed.startsWith("holds: ") ? err -> err.contains(printed.substring(7)) : printed::equals;
            t.raises(String.join(" ", args), env -> child(env, args), c[c.length - 3], c[c.length - 2], check);
        }

        // A coded value missing a required attribute: printed, and the process goes on.
        Harness.Result r = child("channel", ecg, "1");
        t.equal(0, r.status, "channel 1 returns: " + r);
        t.equal("2.0 0.5 0.0 12 \"\" \"\" 1 X1|D1||||| keep||||||\n", r.out, "channel 1 fields");
        t.check(r.err.startsWith(ECG_OPENED) && r.err.contains("(8 103) not found") && r.err.endsWith("\n"),
                "the coded value's missing attribute is printed: " + r);
        // A channel class without a coded value field: the message, the VM's exception, earlier fields set.
        r = child("noSource", ecg);
        t.equal(ECG_OPENED + "Could not find ChannelSource\n", r.err, "no ChannelSource message");
        t.equal("NoSuchFieldError 1.25 16 \"11\" 7\n", r.out, "no ChannelSource fields");
        r = child("noUnits", ecg);
        t.equal(ECG_OPENED + "Could not find ChannelSensitivityUnits\n", r.err, "no ChannelSensitivityUnits message");
        t.equal("NoSuchFieldError 7 SCPECG\n", r.out, "no ChannelSensitivityUnits fields");
    }

    /** Runs a scenario of this class in a child JVM. */
    static Harness.Result child(String... args) throws IOException, InterruptedException {
        return child(Harness.NO_ENV, args);
    }

    static Harness.Result child(Map<String, String> env, String... args) throws IOException, InterruptedException {
        return Jvm.run(env, List.of(), "WaveformTest", args);
    }

    /** The child's side: one scenario on one file; what it prints the parent compares. */
    static void scenario(String[] args) {
        long h = FileInterface.openFile(args[1]);
        WaveformModule m = new WaveformModule();
        switch (args[0]) {
        case "module":
            Waveform.setWaveformModuleAttributes(h, m);
            break;
        case "channel": {
            WaveformChannel c = untouchedChannel();
            m.setChannelAttributes(h, Integer.parseInt(args[2]), c);
            System.out.println(describe(c));
            break;
        }
        case "shorts":
            m.getSamplesShort(h, new short[Integer.parseInt(args[2])], Integer.parseInt(args[3]),
                    Integer.parseInt(args[4]));
            break;
        case "bytes":
            m.getSamplesByte(h, new byte[Integer.parseInt(args[2])], Integer.parseInt(args[3]),
                    Integer.parseInt(args[4]));
            break;
        case "noSource": {
            NoSource c = new NoSource();
            try {
                m.setChannelAttributes(h, 0, c);
            } catch (NoSuchFieldError e) {
                System.out.print("NoSuchFieldError ");
            }
            System.out.println(c.ChannelSensitivity + " " + c.BitsPerSample + " \"" + c.ChannelLabel + "\" "
                    + c.ChannelNumber);
            break;
        }
        case "noUnits": {
            NoUnits c = new NoUnits();
            try {
                m.setChannelAttributes(h, 0, c);
            } catch (NoSuchFieldError e) {
                System.out.print("NoSuchFieldError ");
            }
            System.out.println(c.ChannelNumber + " " + c.ChannelSource.CodingSchemeDesignator);
            break;
        }
        default:
            throw new IllegalArgumentException(args[0]);
        }
        System.out.flush();
        FileInterface.closeFile(h);
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 0) {
            Harness.reportRaised(() -> scenario(args));
            return;
        }
        Harness t = new Harness();
        described(t);
        realFile(t);
        endings(t);
        t.finish();
    }
}
