// DICOM.FileInterface: opening in both forms, closing, and single attributes
// read as integers, decimal numbers and texts.
import java.util.Map;

import DICOM.FileInterface;

public final class FileInterfaceTest {
    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        Fixture image = Fixture.image(2, 3, 16, 1, 1, 2, 3, 4, 5, 6)
                .us(0x0040, 0xA0B0, 0xFFFE)
                .ul(0x0040, 0xA132, 0x80000001)
                .text(0x0020, 0x0013, "IS", "7")
                .text(0x0028, 0x1050, "DS", "1.5\\2.5")
                .text(0x0040, 0xA138, "DS", " 3.25")
                .text(0x0010, 0x0010, "PN", "Doe^Jane  ");
        String implicit = Fixture.write(t.dir, "implicit.dcm", image.implicitLittle());
        String little = Fixture.write(t.dir, "little.dcm", image.part10(Fixture.EXPLICIT_LITTLE));
        String big = Fixture.write(t.dir, "big.dcm", image.part10(Fixture.EXPLICIT_BIG));
        String part10Implicit = Fixture.write(t.dir, "p10implicit.dcm", image.part10(Fixture.IMPLICIT_LITTLE));
        String missing = t.dir.resolve("missing.dcm").toString();

        // Every form opens without a word; a missing file reports both attempts.
        Harness.Result r = Harness.child(Harness.NO_ENV, "open", implicit, little, big, part10Implicit);
        t.equal("opened\nopened\nopened\nopened\n", r.out, "all four encodings open");
        t.equal("", r.err, "opening prints nothing");
        r = Harness.child(Harness.NO_ENV, "open", missing);
        t.equal("0\n", r.out, "a missing file gives 0");
        String failed = Harness.condition(0x00020092, "DCM failed to open file: " + missing + " in DCM_OpenFile");
        t.equal(failed + failed, r.err, "both attempts' conditions are printed");

        for (String path : new String[] {implicit, little, big}) {
            long h = FileInterface.openFile(path);
            t.equal(2, FileInterface.getInt(h, (short) 0x0028, (short) 0x0010), "getInt rows " + path);
            t.equal(-2, FileInterface.getInt(h, (short) 0x0040, (short) 0xA0B0), "US top bit set is sign-extended");
            t.equal(0x80000001, FileInterface.getInt(h, (short) 0x0040, (short) 0xA132), "UL top bit set");
            t.equal(0, FileInterface.getInt(h, (short) 0x0020, (short) 0x0013), "getInt of IS is 0");
            t.equal(1.5f, FileInterface.getFloat(h, (short) 0x0028, (short) 0x1050), "first of a multi-valued DS");
            t.equal(7.0f, FileInterface.getFloat(h, (short) 0x0020, (short) 0x0013), "getFloat of IS");
            t.equal(3.25f, FileInterface.getFloat(h, (short) 0x0040, (short) 0xA138), "leading blank, negative element");
            t.equal(0.0f, FileInterface.getFloat(h, (short) 0x0028, (short) 0x1051), "absent DS is 0.0");
            t.equal("Doe^Jane", FileInterface.getString(h, (short) 0x0010, (short) 0x0010), "trailing blanks go");
            t.equal("MONOCHROME2", FileInterface.getString(h, (short) 0x0028, (short) 0x0004), "getString CS");
            t.equal("", FileInterface.getString(h, (short) 0x0010, (short) 0x1000), "absent text is empty");
            FileInterface.closeFile(h);
        }

        // Texts on both sides of the local buffer, and longer than getFloat's buffer.
        String[] comments = {"a".repeat(126), "b".repeat(127), "c".repeat(128), "d".repeat(1000)};
        for (String comment : comments) {
            String path = Fixture.write(t.dir, "comment.dcm",
                    Fixture.image(2, 3, 16, 1).text(0x0020, 0x4000, "LT", comment).implicitLittle());
            long h = FileInterface.openFile(path);
            t.equal(comment, FileInterface.getString(h, (short) 0x0020, (short) 0x4000),
                    "getString of " + comment.length() + " characters");
            FileInterface.closeFile(h);
        }
        String longDecimal = "1.5" + "\\2.5".repeat(100);
        long h = FileInterface.openFile(Fixture.write(t.dir, "longds.dcm",
                Fixture.image(2, 3, 16, 1).text(0x0028, 0x1050, "DS", longDecimal).implicitLittle()));
        t.equal(1.5f, FileInterface.getFloat(h, (short) 0x0028, (short) 0x1050), "DS longer than 256 characters");
        FileInterface.closeFile(h);

        // getFloat of an attribute that is not a decimal or integer string is the caller's mistake.
        t.raises("getFloat of US", env -> Harness.child(env, "getFloat", implicit, "0028", "0010"), Harness.ARGUMENT,
                "Cannot get decimal value for: 0028 0010 IMG Rows", "Cannot get decimal value for: 0028 0010 IMG Rows\n");
        t.raises("getFloat of an unknown tag", env -> Harness.child(env, "getFloat", implicit, "0009", "0010"),
                Harness.ARGUMENT, "Cannot get decimal value for: 0009 0010 ", "Cannot get decimal value for: 0009 0010 \n");

        // Zero and stale handles give conditions, not crashes.
        r = Harness.child(Harness.NO_ENV, "badHandles", implicit);
        t.equal("alive\n", r.out, "bad handles survive: " + r);
        t.equal(Harness.condition(0x00050092, "NULL object passed to routine DCM_GetElementValue")
                        + Harness.condition(0x00050092, "NULL object passed to routine DCM_CloseObject")
                        + Harness.condition(0x00060092, "Illegal object passed to routine DCM_GetElementValue")
                        + Harness.condition(0x00060092, "Illegal object passed to routine DCM_CloseObject"),
                r.err, "bad handle conditions");
        t.equal(0, FileInterface.getInt(0, (short) 0x0028, (short) 0x0010), "getInt of no object");
        t.equal(0.0f, FileInterface.getFloat(0, (short) 0x0028, (short) 0x1050), "getFloat of no object");
        t.equal("", FileInterface.getString(0, (short) 0x0010, (short) 0x0010), "getString of no object");
        t.equal(0L, FileInterface.openFile(null), "a null path opens nothing");

        // DCM_VERBOSE, even empty, makes every close announce itself twice and turns debug traces on.
        r = Harness.child(Map.of("DCM_VERBOSE", ""), "openclose", implicit);
        t.equal("Closing DICOM object\n".repeat(4), r.out, "verbose closes");
        t.check(r.err.length() > 0, "debug traces follow the first verbose close");
        r = Harness.child(Harness.NO_ENV, "openclose", implicit);
        t.equal("", r.out + r.err, "quiet without DCM_VERBOSE");
        t.finish();
    }
}
