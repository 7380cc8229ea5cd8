// The records of a DICOMDIR as a tree of patients, studies, series and the
// files they list, read level by level through the directory natives.
package kajview;

import DICOM.DDR.DIRInterface;
import DICOM.DDR.LeafRecord;
import DICOM.DDR.PatientRecord;
import DICOM.DDR.SeriesRecord;
import DICOM.DDR.StudyRecord;
import javax.swing.tree.DefaultMutableTreeNode;

final class DirectoryTree {
    /** A leaf of the tree: one referenced file. */
    static final class Leaf {
        final LeafRecord record;

        Leaf(LeafRecord record) {
            this.record = record;
        }

        /** The type and the file's own name; the levels above are the tree's branches. */
        @Override
        public String toString() {
            String id = record.FileID;
            return record.RecordType + "  " + id.substring(id.lastIndexOf('\\') + 1);
        }
    }

    private DirectoryTree() {
    }

    /** The whole tree under a root that names the DICOMDIR. */
    static DefaultMutableTreeNode read(OpenedFile dir) throws CannotShow {
        return CannotShow.guard("Reading the DICOMDIR", () -> {
            long h = dir.handle();
            DefaultMutableTreeNode root = new DefaultMutableTreeNode(dir.path.toString());
            int patients = DIRInterface.getPatientCount(h);
            for (int p = 0; p < patients; p++) {
                PatientRecord patient = new PatientRecord();
                DIRInterface.setPatientAttributes(h, p, patient);
                DefaultMutableTreeNode pn = node(patient.PatientName + " (" + patient.PatientID + ")");
                root.add(pn);
                studies(h, patient.PatientID, pn);
            }
            return root;
        });
    }

    private static void studies(long h, String patientId, DefaultMutableTreeNode parent) {
        int count = DIRInterface.getStudyCount(h, patientId);
        for (int s = 0; s < count; s++) {
            StudyRecord study = new StudyRecord();
            DIRInterface.setStudyAttributes(h, patientId, s, study);
            DefaultMutableTreeNode sn = node(join(study.StudyDate, study.StudyDescription, "study " + study.StudyID));
            parent.add(sn);
            series(h, patientId, study.StudyInstanceUID, sn);
        }
    }

    private static void series(long h, String patientId, String studyUid, DefaultMutableTreeNode parent) {
        int count = DIRInterface.getSeriesCount(h, patientId, studyUid);
        for (int s = 0; s < count; s++) {
            SeriesRecord series = new SeriesRecord();
            DIRInterface.setSeriesAttributes(h, patientId, studyUid, s, series);
            DefaultMutableTreeNode sn = node(join(series.Modality, "series " + series.SeriesNumber, ""));
            parent.add(sn);
            int leaves = DIRInterface.getLeafCount(h, patientId, studyUid, series.SeriesInstanceUID);
            for (int l = 0; l < leaves; l++) {
                LeafRecord leaf = new LeafRecord();
                DIRInterface.setLeafAttributes(h, patientId, studyUid, series.SeriesInstanceUID, l, leaf);
                sn.add(new DefaultMutableTreeNode(new Leaf(leaf), false));
            }
        }
    }

    private static DefaultMutableTreeNode node(String label) {
        return new DefaultMutableTreeNode(label.isBlank() ? "(unnamed)" : label.trim());
    }

    private static String join(String a, String b, String c) {
        StringBuilder s = new StringBuilder();
        for (String part : new String[] {a, b, c})
            if (part != null && !part.isBlank())
                s.append(s.length() == 0 ? "" : "  ").append(part.trim());
        return s.toString();
    }
}
