package DICOM.DDR;

/** A series record of a DICOMDIR. */
public class SeriesRecord {
    public String Modality = "";
    public String SeriesInstanceUID = "";
    public String SeriesNumber = "";
}
