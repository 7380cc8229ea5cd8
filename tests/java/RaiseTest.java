// Every native call that once ended the process, made in one JVM: each raises
// its exception with its message, and the viewer goes on to read another file.
import java.util.List;

import DICOM.DDR.DIRInterface;
import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.InfoObj.Waveform;
import DICOM.Module.ImagePixelModule;
import DICOM.Module.WaveformChannel;
import DICOM.Module.WaveformModule;

public final class RaiseTest {
    private final Harness t;
    private final String good;

    private RaiseTest(Harness t) throws Exception {
        this.t = t;
        good = Fixture.write(t.dir, "good.dcm", Fixture.image(2, 3, 8, 1, 1, 2, 3, 4, 5, 6).implicitLittle());
    }

    interface NativeCall {
        void run(long handle);
    }

    /**
     * Opens path, makes the call inside try and expects exception with message;
     * then reads another file in the same JVM as a viewer would after the catch.
     */
    private void raises(String what, String path, Class<? extends Throwable> exception, String message,
                        NativeCall call) {
        long h = FileInterface.openFile(path);
        try {
            call.run(h);
            t.check(false, what + ": nothing raised");
        } catch (Throwable e) {
            t.check(exception.isInstance(e) && message.equals(e.getMessage()),
                    what + ": expected " + exception.getName() + " \"" + message + "\" but was " + e);
        } finally {
            FileInterface.closeFile(h);
        }
        long other = FileInterface.openFile(good);
        ImagePixelModule m = new ImagePixelModule();
        Image.setImgAttributes(other, m);
        byte[] frame = new byte[6];
        m.getPixelFrameByte(other, frame, m.Rows, m.Columns, 1, 1);
        t.check(m.Rows == 2 && frame[5] == 6, what + ": the next file reads");
        FileInterface.closeFile(other);
    }

    private static ImagePixelModule described(long h, String photometric) {
        ImagePixelModule m = new ImagePixelModule();
        Image.setImgAttributes(h, m);
        if (photometric != null)
            m.PhotometricInterpretation = photometric;
        return m;
    }

    void pixels() throws Exception {
        String noPixels = Fixture.write(t.dir, "nopixels.dcm", Fixture.image(2, 3, 8, 1).implicitLittle());
        String noRows = Fixture.write(t.dir, "norows.dcm",
                Fixture.image(2, 3, 8, 1, 1, 2, 3, 4, 5, 6).remove(0x0028, 0x0010).implicitLittle());
        String rgb = Fixture.write(t.dir, "rgb.dcm", Fixture.image(1, 2, 8, 1, 1, 2, 3, 4, 5, 6)
                .us(0x0028, 0x0002, 3).text(0x0028, 0x0004, "CS", "RGB").implicitLittle());
        ImagePixelModule m = new ImagePixelModule();
        raises("getFloat of US", good, IllegalArgumentException.class,
                "Cannot get decimal value for: 0028 0010 IMG Rows", h -> FileInterface.getFloat(h, (short) 0x28, (short) 0x10));
        raises("whole pixels into a short array", good, IllegalArgumentException.class,
                "Len = 5, rows = 2, cols = 3, samples/pixel = 1", h -> m.getPixelsByte(h, new byte[5], 2, 3, 1));
        raises("a frame into a long array", good, IllegalArgumentException.class,
                "Len = 7, rows = 2, cols = 3, samplesPerPixel = 1", h -> m.getPixelFrameByte(h, new byte[7], 2, 3, 1, 1));
        raises("a short frame into a long array", good, IllegalArgumentException.class,
                "Len = 7, rows = 2, cols = 3, samples/pixel = 1", h -> m.getPixelFrameShort(h, new short[7], 2, 3, 1, 1));
        raises("frame 2 of 1", good, IllegalStateException.class,
                "DCM Combination of offset, length (6 6) is longer than element length (6) in DCM_GetElementValueLength",
                h -> m.getPixelFrameByte(h, new byte[6], 2, 3, 1, 2));
        raises("a frame without Pixel Data", noPixels, IllegalStateException.class,
                "Requested element (7fe0 10) not found in DCM_GetElementValueOffset",
                h -> m.getPixelFrameByte(h, new byte[6], 2, 3, 1, 1));
        raises("a display frame without Rows", noRows, IllegalStateException.class,
                "Could not get rows/cols in getPixels", h -> {
                    ImagePixelModule d = described(h, "MONOCHROME2");
                    d.Rows = 2;
                    d.Columns = 3;
                    d.getPixelFrameAsColor(h, new int[6], 0, 0, 1);
                });
        raises("a display frame past the end", good, IllegalStateException.class,
                "DCM Combination of offset, length (6 6) is longer than element length (6) in DCM_GetElementValueLength",
                h -> described(h, null).getPixelFrameAsColor(h, new int[6], 0, 0, 2));
        raises("indexed RGB", rgb, IllegalArgumentException.class,
                "Not supposed to ask for indexed pixel data with RGB image",
                h -> described(h, null).getPixelFrameAsIndexed(h, new byte[2], 0, 0, 1));
        raises("indexed palette colour", good, IllegalArgumentException.class,
                "Not supposed to ask for indexed pixel data with palette color",
                h -> described(h, "PALETTE COLOR").getPixelFrameAsIndexed(h, new byte[6], 0, 0, 1));
    }

    void waveforms() throws Exception {
        String ecg = WaveformTest.write(t, "ecg.dcm", WaveformTest.ecg());
        String empty = WaveformTest.write(t, "empty.dcm", WaveformTest.object());
        String noBits = WaveformTest.write(t, "nobits.dcm", WaveformTest.object(WaveformTest.waveform(1, 1, "1",
                WaveformTest.channel("1", "1", "1", 8).remove(0x003A, 0x021A))));
        WaveformModule w = new WaveformModule();
        raises("a waveform module without waveforms", good, IllegalStateException.class,
                "Requested element (3a 2) not found in DCM_GetSequenceList", h -> Waveform.setWaveformModuleAttributes(h, w));
        raises("an empty waveform sequence", empty, IllegalStateException.class, "Empty waveform sequence",
                h -> w.getSamplesShort(h, new short[1], 1, 1));
        raises("a channel past the last", ecg, IllegalStateException.class, "Empty channel sequence",
                h -> w.setChannelAttributes(h, 3, new WaveformChannel()));
        raises("a channel without Bits Per Sample", noBits, IllegalStateException.class,
                "Requested element (3a 21a) not found in DCM_GetElementValue",
                h -> w.setChannelAttributes(h, 0, new WaveformChannel()));
        raises("samples into a short array", ecg, IllegalArgumentException.class,
                "Len = 11, channels = 3, samplesPerChannel = 4", h -> w.getSamplesShort(h, new short[11], 3, 4));
        raises("samples into a long byte array", ecg, IllegalArgumentException.class,
                "Byte: Len = 13, channels = 3, samplesPerChannel = 4", h -> w.getSamplesByte(h, new byte[13], 3, 4));
    }

    void directories() throws Exception {
        // The root chain names an offset at which no record starts.
        Dataset patient = new Dataset().text(0x0004, 0x1430, "PATIENT").text(0x0010, 0x0010, "Doe^Al")
                .text(0x0010, 0x0020, "P1").ul(0x0004, 0x1400, 0).ul(0x0004, 0x1420, 0);
        String brokenRoot = Fixture.write(t.dir, "DICOMDIR.root", new Dataset().text(0x0004, 0x1130, "FILESET")
                .ul(0x0004, 0x1200, 777).sequence(0x0004, 0x1220, List.of(patient)).encode());
        raises("patients of a broken root chain", brokenRoot, IllegalStateException.class,
                "Directory record offset names no directory record", h -> DIRInterface.getPatientCount(h));
        raises("studies of a broken root chain", brokenRoot, IllegalStateException.class,
                "Directory record offset names no directory record", h -> DIRInterface.getStudyCount(h, "P1"));

        // An IMAGE record without its Image Number.
        DirectoryTest.Directory d = new DirectoryTest.Directory();
        DirectoryTest.Record p = d.record("PATIENT", new Dataset().text(0x0010, 0x0010, "Doe^Al").text(0x0010, 0x0020, "P1"));
        DirectoryTest.Record s = d.record("STUDY", DirectoryTest.study("1.2.1", "Head"));
        DirectoryTest.Record e = d.record("SERIES", new Dataset().text(0x0008, 0x0060, "CT").text(0x0020, 0x000E, "1.2.1.1")
                .text(0x0020, 0x0011, "1"));
        DirectoryTest.Record i = d.record("IMAGE", DirectoryTest.leaf("DIR\\IMG1", "1.2.1.1.1"));
        d.chain(null, p);
        d.chain(p, s);
        d.chain(s, e);
        d.chain(e, i);
        String noNumber = Fixture.write(t.dir, "DICOMDIR.image", d.encode());
        raises("an IMAGE record without its number", noNumber, IllegalStateException.class,
                "Requested element (20 13) not found in DCM_GetElementValue",
                h -> DIRInterface.getLeafCount(h, "P1", "1.2.1", "1.2.1.1"));
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        RaiseTest test = new RaiseTest(t);
        test.pixels();
        test.waveforms();
        test.directories();
        t.finish();
    }
}
