package DICOM.DDR;

/** A study record of a DICOMDIR. */
public class StudyRecord {
    public String StudyDate = "";
    public String StudyTime = "";
    public String StudyDescription = "";
    public String StudyInstanceUID = "";
    public String StudyID = "";
    public String AccessionNumber = "";
}
