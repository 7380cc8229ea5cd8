package DICOM.DDR;

/**
 * Browses a DICOMDIR opened with FileInterface.openFile: counts the records of
 * each level and copies one record, chosen by its index from 0, into a target.
 * Every call walks the directory afresh from its root. A level is selected by
 * the exact keys of the levels above it; an index past the count leaves the
 * target untouched, and a negative index selects the first record. A handle
 * that is no DICOMDIR lists nothing; a broken series or leaf chain only cuts
 * its list short.
 *
 * <p>No native ends the process. Where one cannot deliver what was asked it
 * prints its message (or the condition stack) to standard error, raises the
 * exception its documentation names and returns; the object stays usable.
 * With KAJ_EXIT_ON_ERROR=1 in the environment the process ends with status 1
 * instead, after the same output.
 */
public class DIRInterface {
    static {
        System.loadLibrary("vadadiz");
    }

    /**
     * The number of patient records.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native int getPatientCount(long handle);

    /**
     * Fills PatientName, PatientID, BirthDate and Sex (a {@link PatientRecord}, say).
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native void setPatientAttributes(long handle, int index, Object target);

    /**
     * The number of study records under the patients with this ID.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native int getStudyCount(long handle, String patientID);

    /**
     * Fills StudyDate, StudyTime, StudyDescription, StudyInstanceUID, StudyID and AccessionNumber.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native void setStudyAttributes(long handle, String patientID, int index, Object target);

    /**
     * The number of series records under the matching studies.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native int getSeriesCount(long handle, String patientID, String studyInstanceUID);

    /**
     * Fills Modality, SeriesInstanceUID and SeriesNumber.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     */
    public static native void setSeriesAttributes(long handle, String patientID, String studyInstanceUID, int index,
            Object target);

    /**
     * The number of leaf records under the matching series.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     * @throws IllegalStateException when an IMAGE record has no readable Image
     *         Number (the condition stack printed; the message is its top condition)
     */
    public static native int getLeafCount(long handle, String patientID, String studyInstanceUID,
            String seriesInstanceUID);

    /**
     * Fills RecordType, FileID, SOPClassUID, SOPInstanceUID and TransferSyntax.
     *
     * @throws IllegalStateException when the patient or study chain names an
     *         offset at which no directory record starts ("Directory record offset
     *         names no directory record"; nothing printed)
     * @throws OutOfMemoryError when a record cannot be allocated ("Unable to
     *         allocate a directory record")
     * @throws IllegalStateException when an IMAGE record has no readable Image
     *         Number (the condition stack printed; the message is its top condition)
     */
    public static native void setLeafAttributes(long handle, String patientID, String studyInstanceUID,
            String seriesInstanceUID, int index, Object target);
}
