package DICOM.DDR;

/**
 * Browses a DICOMDIR opened with FileInterface.openFile: counts the records of
 * each level and copies one record, chosen by its index from 0, into a target.
 * Every call walks the directory afresh from its root. A level is selected by
 * the exact keys of the levels above it; an index past the count leaves the
 * target untouched, and a negative index selects the first record.
 */
public class DIRInterface {
    static {
        System.loadLibrary("vadadiz");
    }

    public static native int getPatientCount(long handle);

    /** Fills PatientName, PatientID, BirthDate and Sex (a {@link PatientRecord}, say). */
    public static native void setPatientAttributes(long handle, int index, Object target);

    public static native int getStudyCount(long handle, String patientID);

    /** Fills StudyDate, StudyTime, StudyDescription, StudyInstanceUID, StudyID and AccessionNumber. */
    public static native void setStudyAttributes(long handle, String patientID, int index, Object target);

    public static native int getSeriesCount(long handle, String patientID, String studyInstanceUID);

    /** Fills Modality, SeriesInstanceUID and SeriesNumber. */
    public static native void setSeriesAttributes(long handle, String patientID, String studyInstanceUID, int index,
            Object target);

    public static native int getLeafCount(long handle, String patientID, String studyInstanceUID,
            String seriesInstanceUID);

    /** Fills RecordType, FileID, SOPClassUID, SOPInstanceUID and TransferSyntax. */
    public static native void setLeafAttributes(long handle, String patientID, String studyInstanceUID,
            String seriesInstanceUID, int index, Object target);
}
