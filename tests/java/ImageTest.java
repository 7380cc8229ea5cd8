// DICOM.InfoObj.Image: patient and image attributes into Java fields, with the
// found-flag rules, defaults, missing fields and the reduced or expanded size.
import java.util.HashMap;
import java.util.Map;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class ImageTest {
    /** A patient target that lacks BirthDate and Sex. */
    static final class NoBirthDate {
        public String PatientName = "x";
        public String PatientID = "x";
    }

    /** An image target that lacks Columns and everything after it. */
    static final class NoColumns {
        public long DCMObject;
        public String PhotometricInterpretation = "x";
        public int SamplesPerPixel = -1;
        public int Rows = -1;
    }

    static Image preset() {
        Image image = new Image();
        image.PatientName = "name";
        image.PatientID = "keep";
        image.BirthDate = "date";
        image.Sex = "keep";
        ImagePixelModule m = image.pixels;
        m.WindowCenter = 7;
        m.WindowWidth = 7;
        m.RescaleSlope = 7;
        m.RescaleIntercept = 7;
        m.FrameCount = 7;
        m.Rows = -1;
        return image;
    }

    static Image read(Harness t, String name, Fixture f) throws Exception {
        long h = FileInterface.openFile(Fixture.write(t.dir, name, f.implicitLittle()));
        t.check(h != 0, name + " opens");
        Image image = preset();
        image.read(h);
        t.equal(h, image.pixels.DCMObject, name + ": DCMObject is the handle");
        FileInterface.closeFile(h);
        return image;
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();

        Image full = read(t, "full.dcm", Fixture.image(512, 256, 16, 12)
                .us(0x0028, 0x0103, 1)
                .text(0x0028, 0x1050, "DS", "40\\400")
                .text(0x0028, 0x1051, "DS", "400")
                .text(0x0028, 0x1053, "DS", "0.5")
                .text(0x0028, 0x1052, "DS", "-1024"));
        t.equal("Doe^Jane", full.PatientName, "PatientName");
        t.equal("ID-42", full.PatientID, "PatientID");
        t.equal("19700101", full.BirthDate, "BirthDate");
        t.equal("F", full.Sex, "Sex");
        ImagePixelModule m = full.pixels;
        t.equal("MONOCHROME2", m.PhotometricInterpretation, "PhotometricInterpretation");
        t.equal("1 512 256 16 12 11 1", m.SamplesPerPixel + " " + m.Rows + " " + m.Columns + " " + m.BitsAllocated
                + " " + m.BitsStored + " " + m.HighBit + " " + m.PixelRepresentation, "pixel description");
        t.equal(40.0f, m.WindowCenter, "first of a multi-valued Window Center");
        t.equal(400.0f, m.WindowWidth, "WindowWidth");
        t.equal(0.5f, m.RescaleSlope, "RescaleSlope");
        t.equal(-1024.0f, m.RescaleIntercept, "RescaleIntercept");
        t.equal(12, m.FrameCount, "FrameCount");

        // Absent attributes: name and centre are stored anyway, birth date emptied, the rest kept.
        Fixture sparse = Fixture.image(8, 8, 8, 1);
        for (int element : new int[] {0x0010, 0x0020, 0x0030, 0x0040})
            sparse.remove(0x0010, element);
        Image bare = read(t, "sparse.dcm", sparse);
        t.equal("", bare.PatientName, "absent name is empty");
        t.equal("keep", bare.PatientID, "absent ID keeps the field");
        t.equal("", bare.BirthDate, "absent birth date is empty");
        t.equal("keep", bare.Sex, "absent sex keeps the field");
        t.equal(0.0f, bare.pixels.WindowCenter, "absent centre is 0");
        t.equal(7.0f, bare.pixels.WindowWidth, "absent width keeps the field");
        t.equal(7.0f, bare.pixels.RescaleSlope, "absent slope keeps the field");
        t.equal(7.0f, bare.pixels.RescaleIntercept, "absent intercept keeps the field");
        t.equal(1, bare.pixels.FrameCount, "absent frame count is 1");

        String[][] frameCounts = {{"0", "1"}, {"-3", "1"}, {"12", "12"}, {" 5x", "5"}, {"", "1"}};
        for (String[] c : frameCounts) {
            Image i = read(t, "frames.dcm", Fixture.image(8, 8, 8, 1).text(0x0028, 0x0008, "IS", c[0]));
            t.equal(Integer.parseInt(c[1]), i.pixels.FrameCount, "Number of Frames \"" + c[0] + "\"");
        }

        // A present text without a number stores the attribute's default.
        Image empty = read(t, "emptyds.dcm", Fixture.image(8, 8, 8, 1)
                .text(0x0028, 0x1051, "DS", "").text(0x0028, 0x1053, "DS", ""));
        t.equal(0.0f, empty.pixels.WindowWidth, "empty width");
        t.equal(1.0f, empty.pixels.RescaleSlope, "empty slope");

        // Texts longer than their buffers stay within them.
        Image longTexts = read(t, "long.dcm", Fixture.image(8, 8, 8, 1)
                .text(0x0010, 0x0010, "PN", "N".repeat(70))
                .text(0x0028, 0x1050, "DS", "-600.000000\\40.000000")
                .text(0x0028, 0x1051, "DS", "1500.000000\\400.000000"));
        t.equal("N".repeat(64), longTexts.PatientName, "a long name is cut to its buffer");
        t.equal(-600.0f, longTexts.pixels.WindowCenter, "a long centre gives its first number");
        t.equal(7.0f, longTexts.pixels.WindowWidth, "a long width counts as absent");
        Image longPhotometric = read(t, "longpi.dcm", Fixture.image(8, 8, 8, 1)
                .text(0x0028, 0x0004, "CS", "P".repeat(20)).text(0x0028, 0x1050, "DS", "40"));
        t.equal("P".repeat(16), longPhotometric.pixels.PhotometricInterpretation, "a long CS is cut to its buffer");
        t.equal(0.0f, longPhotometric.pixels.WindowCenter, "the parse stops at the long required text");

        // A missing required attribute stops the parse: what follows is zero or default.
        Image noColumns = read(t, "nocols.dcm", Fixture.image(8, 8, 8, 4).remove(0x0028, 0x0011)
                .text(0x0028, 0x1050, "DS", "40"));
        ImagePixelModule nc = noColumns.pixels;
        t.equal("8 0 0 \"\" 0.0 1", nc.Rows + " " + nc.Columns + " " + nc.BitsAllocated + " \""
                + nc.PhotometricInterpretation + "\" " + nc.WindowCenter + " " + nc.FrameCount, "parse stopped");

        // No object: everything zero or default, DCMObject 0.
        Image none = preset();
        none.read(0);
        t.equal("0 0 \"\" 0.0 1", none.pixels.DCMObject + " " + none.pixels.Rows + " \""
                + none.pixels.PhotometricInterpretation + "\" " + none.pixels.WindowCenter + " "
                + none.pixels.FrameCount, "zero handle");
        t.equal("", none.PatientName, "zero handle name");

        // A target that lacks a field: fields before it are set and the VM's exception reaches Java.
        long h = FileInterface.openFile(Fixture.write(t.dir, "fields.dcm", Fixture.image(4, 5, 8, 1).implicitLittle()));
        NoBirthDate patient = new NoBirthDate();
        t.throwsNoSuchField(() -> Image.setPatientAttributes(h, patient), "patient target without BirthDate");
        t.equal("Doe^Jane ID-42", patient.PatientName + " " + patient.PatientID, "fields before BirthDate are set");
        NoColumns target = new NoColumns();
        t.throwsNoSuchField(() -> Image.setImgAttributes(h, target), "image target without Columns");
        t.equal(h + " MONOCHROME2 1 4", target.DCMObject + " " + target.PhotometricInterpretation + " "
                + target.SamplesPerPixel + " " + target.Rows, "fields before Columns are set");
        FileInterface.closeFile(h);
        Image.setImgAttributes(0, null);
        Image.setPatientAttributes(0, null);

        // KAJ_REDUCED halves large multi-frame images; KAJ_EXPANDED quadruples small ones.
        int[][] images = {{1024, 1024, 10}, {1024, 1024, 1}, {1024, 512, 10}, {513, 1024, 2},
                          {64, 64, 1}, {127, 100, 1}, {128, 64, 1}};
        String[] paths = new String[images.length];
        for (int i = 0; i < images.length; i++)
            paths[i] = Fixture.write(t.dir, "size" + i + ".dcm",
                    Fixture.image(images[i][0], images[i][1], 8, images[i][2]).implicitLittle());
        String stored = "1024x1024\n1024x1024\n1024x512\n513x1024\n64x64\n127x100\n128x64\n";
        String reduced = "512x512\n1024x1024\n1024x512\n256x512\n";
        String expanded = "256x256\n508x400\n128x64\n";
        Object[][] environments = {
            {Map.of(), stored},
            {Map.of("KAJ_REDUCED", ""), reduced + "64x64\n127x100\n128x64\n"},
            {Map.of("KAJ_EXPANDED", "1"), "1024x1024\n1024x1024\n1024x512\n513x1024\n" + expanded},
            {Map.of("KAJ_REDUCED", "1", "KAJ_EXPANDED", "1"), reduced + expanded},
        };
        for (Object[] e : environments) {
            @SuppressWarnings("unchecked")
            Map<String, String> env = new HashMap<>((Map<String, String>) e[0]);
            Harness.Result r = Harness.child(env, "sizes", paths);
            t.equal(e[1], r.out, "reported sizes with " + env);
        }
        t.finish();
    }
}
