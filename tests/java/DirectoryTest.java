// DICOM.DDR.DIRInterface: counts and records of every level of a DICOMDIR
// written here and of pydicom's, selection by index and key, bad arguments.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import DICOM.DDR.DIRInterface;
import DICOM.DDR.LeafRecord;
import DICOM.DDR.PatientRecord;
import DICOM.DDR.SeriesRecord;
import DICOM.DDR.StudyRecord;
import DICOM.FileInterface;

public final class DirectoryTest {
    /** A directory record, linked to its next sibling and its first child. */
    static final class Record {
        final Dataset attributes;
        Record next;
        Record lower;
        int offset;

        Record(Dataset attributes) {
            this.attributes = attributes;
        }
    }

    /** A DICOMDIR whose records are written in the order they were made. */
    static final class Directory {
        final List<Record> records = new ArrayList<>();
        Record root;
        String characterSet; // (0004,1142), or none

        Record record(String type, Dataset attributes) {
            Record r = new Record(attributes.text(0x0004, 0x1430, type));
            records.add(r);
            return r;
        }

        /** Makes the children a chain below parent (the root chain when parent is null). */
        void chain(Record parent, Record... children) {
            if (parent == null)
                root = children[0];
            else
                parent.lower = children[0];
            for (int i = 0; i + 1 < children.length; i++)
                children[i].next = children[i + 1];
        }

        byte[] encode() {
            // The links are fixed-size, so one pass with zeros places every record.
            link();
            Dataset top = top();
            int position = top.valueOffset(0x0004, 0x1220);
            for (Record r : records) {
                r.offset = position;
                position += 8 + r.attributes.encode().length;
            }
            link();
            return top().encode();
        }

        private void link() {
            for (Record r : records)
                r.attributes.ul(0x0004, 0x1400, r.next == null ? 0 : r.next.offset)
                        .ul(0x0004, 0x1420, r.lower == null ? 0 : r.lower.offset);
        }

        private Dataset top() {
            List<Dataset> items = new ArrayList<>();
            for (Record r : records)
                items.add(r.attributes);
            Dataset top = new Dataset().text(0x0004, 0x1130, "FILESET");
            if (characterSet != null)
                top.text(0x0004, 0x1142, characterSet);
            return top.ul(0x0004, 0x1200, root == null ? 0 : root.offset).sequence(0x0004, 0x1220, items);
        }
    }

    /** A patient target without Sex. */
    static final class NoSex {
        public String PatientName = "x";
        public String PatientID = "x";
        public String BirthDate = "x";
    }

    static PatientRecord patient(long h, int index) {
        PatientRecord p = new PatientRecord();
        p.PatientName = "untouched";
        DIRInterface.setPatientAttributes(h, index, p);
        return p;
    }

    static String describe(PatientRecord p) {
        return p.PatientName + "|" + p.PatientID + "|" + p.BirthDate + "|" + p.Sex;
    }

    static String describe(StudyRecord s) {
        return s.StudyDate + "|" + s.StudyTime + "|" + s.StudyDescription + "|" + s.StudyInstanceUID + "|" + s.StudyID
                + "|" + s.AccessionNumber;
    }

    static String describe(SeriesRecord s) {
        return s.Modality + "|" + s.SeriesInstanceUID + "|" + s.SeriesNumber;
    }

    static String describe(LeafRecord l) {
        return l.RecordType + "|" + l.FileID + "|" + l.SOPClassUID + "|" + l.SOPInstanceUID + "|" + l.TransferSyntax;
    }

    static Dataset study(String uid, String description) {
        return new Dataset().text(0x0008, 0x0020, "20010101").text(0x0008, 0x0030, "120000")
                .text(0x0008, 0x0050, "A12").text(0x0008, 0x1030, description).text(0x0020, 0x000D, uid)
                .text(0x0020, 0x0010, "7");
    }

    static Dataset leaf(String fileID, String instance) {
        return new Dataset().text(0x0004, 0x1500, fileID).text(0x0004, 0x1510, "1.2.840.10008.5.1.4.1.1.2")
                .text(0x0004, 0x1511, instance).text(0x0004, 0x1512, "1.2.840.10008.1.2.1");
    }

    /** Three patients; the first has two studies, its first study two series, its first series two leaves. */
    static byte[] sample() {
        Directory d = new Directory();
        Record p1 = d.record("PATIENT", new Dataset().text(0x0010, 0x0010, "Doe^Al").text(0x0010, 0x0020, "P1")
                .text(0x0010, 0x0030, "19700101").text(0x0010, 0x0040, "F"));
        Record p2 = d.record("PATIENT", new Dataset().text(0x0010, 0x0010, "Doe^Bea").text(0x0010, 0x0020, "P2"));
        Record p3 = d.record("PATIENT", new Dataset().text(0x0010, 0x0010, "Roe^Cy").text(0x0010, 0x0020, "P3"));
        Record s1 = d.record("STUDY", study("1.2.1", "Head "));
        Record s2 = d.record("STUDY", study("1.2.2", "Chest"));
        Record se1 = d.record("SERIES", new Dataset().text(0x0008, 0x0060, "CT").text(0x0020, 0x000E, "1.2.1.1")
                .text(0x0020, 0x0011, "1"));
        Record se2 = d.record("SERIES", new Dataset().text(0x0008, 0x0060, "MR").text(0x0020, 0x000E, "1.2.1.2")
                .text(0x0020, 0x0011, "2"));
        Record image = d.record("IMAGE", leaf("DIR\\IMG1", "1.2.1.1.1").text(0x0020, 0x0013, "1"));
        Record report = d.record("SR DOCUMENT", leaf("DIR\\SR1", "1.2.1.1.2"));
        d.chain(null, p1, p2, p3);
        d.chain(p1, s1, s2);
        d.chain(s1, se1, se2);
        d.chain(se1, image, report);
        return d.encode();
    }

    /** A DICOMDIR's records are read in the set its (0004,1142) names. */
    static void characterSet(Harness t) throws Exception {
        Directory d = new Directory();
        d.characterSet = "ISO_IR 192";
        String name = "Müller^Jörg=王^小東";
        String stored = new String(name.getBytes(StandardCharsets.UTF_8), StandardCharsets.ISO_8859_1);
        Record p = d.record("PATIENT", new Dataset().text(0x0010, 0x0010, stored).text(0x0010, 0x0020, "P1"));
        d.chain(null, p);
        long h = FileInterface.openFile(Fixture.write(t.dir, "DICOMDIR-utf8", d.encode()));
        t.check(h != 0, "the UTF-8 DICOMDIR opens");
        t.equal(name, patient(h, 0).PatientName, "patient name in the directory's character set");
        FileInterface.closeFile(h);
    }

    static void written(Harness t) throws Exception {
        long h = FileInterface.openFile(Fixture.write(t.dir, "DICOMDIR", sample()));
        t.check(h != 0, "the written DICOMDIR opens");

        t.equal(3, DIRInterface.getPatientCount(h), "patients");
        String[][] patients = {
            {"0", "Doe^Al|P1|19700101|F"}, {"1", "Doe^Bea|P2||"}, {"2", "Roe^Cy|P3||"},
            {"-1", "Doe^Al|P1|19700101|F"}, {"3", "untouched|||"},
        };
        for (String[] c : patients)
            t.equal(c[1], describe(patient(h, Integer.parseInt(c[0]))), "patient index " + c[0]);

        String[][] studyCounts = {{"P1", "2"}, {"P2", "0"}, {"P1 ", "0"}, {"nobody", "0"}, {"", "0"}};
        for (String[] c : studyCounts)
            t.equal(Integer.parseInt(c[1]), DIRInterface.getStudyCount(h, c[0]), "studies of \"" + c[0] + "\"");
        StudyRecord study = new StudyRecord();
        DIRInterface.setStudyAttributes(h, "P1", 1, study);
        t.equal("20010101|120000|Chest|1.2.2|7|A12", describe(study), "second study");
        DIRInterface.setStudyAttributes(h, "P1", 0, study);
        t.equal("20010101|120000|Head|1.2.1|7|A12", describe(study), "first study, trailing blank gone");

        t.equal(2, DIRInterface.getSeriesCount(h, "P1", "1.2.1"), "series of the first study");
        t.equal(0, DIRInterface.getSeriesCount(h, "P1", "1.2.2"), "series of the second study");
        t.equal(0, DIRInterface.getSeriesCount(h, "P2", "1.2.1"), "series under another patient");
        SeriesRecord series = new SeriesRecord();
        DIRInterface.setSeriesAttributes(h, "P1", "1.2.1", 1, series);
        t.equal("MR|1.2.1.2|2", describe(series), "second series");

        t.equal(2, DIRInterface.getLeafCount(h, "P1", "1.2.1", "1.2.1.1"), "leaves");
        t.equal(0, DIRInterface.getLeafCount(h, "P1", "1.2.1", "1.2.1.2"), "leaves of an empty series");
        LeafRecord leaf = new LeafRecord();
        DIRInterface.setLeafAttributes(h, "P1", "1.2.1", "1.2.1.1", 0, leaf);
        t.equal("IMAGE|DIR\\IMG1|1.2.840.10008.5.1.4.1.1.2|1.2.1.1.1|1.2.840.10008.1.2.1", describe(leaf),
                "image leaf");
        DIRInterface.setLeafAttributes(h, "P1", "1.2.1", "1.2.1.1", 1, leaf);
        t.equal("SR DOCUMENT|DIR\\SR1|1.2.840.10008.5.1.4.1.1.2|1.2.1.1.2|1.2.840.10008.1.2.1", describe(leaf),
                "other leaf");
        LeafRecord past = new LeafRecord();
        DIRInterface.setLeafAttributes(h, "P1", "1.2.1", "1.2.1.1", 2, past);
        t.equal("||||", describe(past), "a leaf index past the count leaves the target");

        // A target lacking a field: the fields before it are set, the VM's exception reaches Java.
        NoSex noSex = new NoSex();
        t.throwsNoSuchField(() -> DIRInterface.setPatientAttributes(h, 0, noSex), "patient target without Sex");
        t.equal("Doe^Al P1 19700101", noSex.PatientName + " " + noSex.PatientID + " " + noSex.BirthDate,
                "fields before Sex are set");
        t.throwsNoSuchField(() -> DIRInterface.setLeafAttributes(h, "P1", "1.2.1", "1.2.1.1", 0, new PatientRecord()),
                "leaf into a patient target");

        // Null keys and targets list and set nothing.
        t.equal(0, DIRInterface.getStudyCount(h, null), "null patient ID");
        t.equal(0, DIRInterface.getLeafCount(h, "P1", null, "1.2.1.1"), "null study UID");
        DIRInterface.setLeafAttributes(h, "P1", "1.2.1", null, 0, past);
        t.equal("||||", describe(past), "null series UID sets nothing");
        DIRInterface.setPatientAttributes(h, 0, null);
        FileInterface.closeFile(h);

        // An object that is no DICOMDIR, and no object: nothing listed.
        long plain = FileInterface.openFile(Fixture.write(t.dir, "plain.dcm", Fixture.image(2, 2, 8, 1).implicitLittle()));
        for (long handle : new long[] {plain, 0}) {
            t.equal(0, DIRInterface.getPatientCount(handle), "patients of " + handle);
            t.equal(0, DIRInterface.getLeafCount(handle, "P1", "1.2.1", "1.2.1.1"), "leaves of " + handle);
            t.equal("untouched|||", describe(patient(handle, 0)), "patient of " + handle);
        }
        FileInterface.closeFile(plain);
    }

    /** Every record of the directory, level by level, as the natives list them. */
    static String tree(long h, int[] totals) {
        StringBuilder out = new StringBuilder();
        int patients = DIRInterface.getPatientCount(h);
        for (int p = 0; p < patients; p++) {
            PatientRecord patient = patient(h, p);
            out.append(describe(patient)).append('\n');
            totals[0]++;
            int studies = DIRInterface.getStudyCount(h, patient.PatientID);
            for (int s = 0; s < studies; s++) {
                StudyRecord study = new StudyRecord();
                DIRInterface.setStudyAttributes(h, patient.PatientID, s, study);
                out.append("  ").append(describe(study)).append('\n');
                totals[1]++;
                int series = DIRInterface.getSeriesCount(h, patient.PatientID, study.StudyInstanceUID);
                for (int e = 0; e < series; e++) {
                    SeriesRecord se = new SeriesRecord();
                    DIRInterface.setSeriesAttributes(h, patient.PatientID, study.StudyInstanceUID, e, se);
                    out.append("    ").append(describe(se)).append('\n');
                    totals[2]++;
                    int leaves = DIRInterface.getLeafCount(h, patient.PatientID, study.StudyInstanceUID,
                            se.SeriesInstanceUID);
                    for (int l = 0; l < leaves; l++) {
                        LeafRecord leaf = new LeafRecord();
                        DIRInterface.setLeafAttributes(h, patient.PatientID, study.StudyInstanceUID,
                                se.SeriesInstanceUID, l, leaf);
                        out.append("      ").append(describe(leaf)).append('\n');
                        totals[3]++;
                    }
                }
            }
        }
        return out.toString();
    }

    static void corpus(Harness t) {
        Path dir = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests");
        if (!Files.isDirectory(dir)) {
            System.out.println("pydicom's DICOMDIRs are not installed: corpus part skipped");
            return;
        }
        // The same directory in three encodings and in another record order, a
        // larger one, and three without records (one of them too short to open:
        // its handle 0 lists nothing).
        String[][] files = {
            {"DICOMDIR", "2 6 13 31"}, {"DICOMDIR-implicit", "2 6 13 31"}, {"DICOMDIR-bigEnd", "2 6 13 31"},
            {"DICOMDIR-reordered", "2 6 13 31"}, {"TINY_ALPHA/DICOMDIR", "1 1 1 50"},
            {"DICOMDIR-nooffset", "0 0 0 0"}, {"DICOMDIR-nopatient", "0 0 0 0"}, {"DICOMDIR-empty.dcm", "0 0 0 0"},
        };
        String first = null;
        for (String[] file : files) {
            String name = file[0];
            long h = FileInterface.openFile(dir.resolve(name).toString());
            t.check(h != 0 || name.equals("DICOMDIR-nooffset"), name + " opens");
            int[] totals = new int[4];
            String tree = tree(h, totals);
            if (h != 0)
                FileInterface.closeFile(h);
            t.equal(file[1], totals[0] + " " + totals[1] + " " + totals[2] + " " + totals[3], name + " records");
            if (first == null) {
                first = tree;
                t.check(tree.startsWith("Doe^Archibald|77654033||\n  20010101|000000|XR C Spine Comp Min 4 Views|"
                        + "1.3.6.1.4.1.5962.1.1.0.0.0.1196527414.5534.0.1|2|2\n    CR|"
                        + "1.3.6.1.4.1.5962.1.1.0.0.0.1196527414.5534.0.10|1\n      IMAGE|77654033\\CR1\\6154|"
                        + "1.2.840.10008.5.1.4.1.1.1|1.3.6.1.4.1.5962.1.1.0.0.0.1196527414.5534.0.11|1.2.840.10008.1.2.1\n"),
                        name + " begins with its first patient's first image: " + tree.substring(0, 200));
            } else if (file[1].equals("2 6 13 31")) {
                t.equal(first, tree, name + " lists what DICOMDIR lists");
            }
        }
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        written(t);
        characterSet(t);
        corpus(t);
        t.finish();
    }
}
