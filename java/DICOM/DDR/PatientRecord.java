package DICOM.DDR;

/** A patient record of a DICOMDIR; absent birth date and sex are empty. */
public class PatientRecord {
    public String PatientName = "";
    public String PatientID = "";
    public String BirthDate = "";
    public String Sex = "";
}
