package DICOM.Misc;

/** A coded entry: a code value in a coding scheme with its meaning. */
public class CodedValue {
    public String CodeValue = "";
    public String CodingSchemeDesignator = "";
    public String CodingSchemeVersion = "";
    public String CodeMeaning = "";
    public String MappingResource = "";
    public String ContextGroupVersion = "";
    public String ContextIdentifier = "";
}
