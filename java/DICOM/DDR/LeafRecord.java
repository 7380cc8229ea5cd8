package DICOM.DDR;

/**
 * A leaf record of a series: an image or another referenced file. FileID keeps
 * its path components joined by backslashes.
 */
public class LeafRecord {
    public String RecordType = "";
    public String FileID = "";
    public String SOPClassUID = "";
    public String SOPInstanceUID = "";
    public String TransferSyntax = "";
}
