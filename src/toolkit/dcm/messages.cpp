/* Message texts of the DCM codes, looked up by DCM_Message and pushed by the
 * object model, decoder, encoder and file meta code with their arguments. */
#include "dicom_objects.h"

namespace {

// Maps each condition code to the format text that is pushed with it. A lookup scans the rows from
// the top and hands back a pointer to the stored text without filling in arguments, so the pushing
// routine supplies those itself. The table and its row type are private to this file, which leaves
// DCM_Message as the only way in.
struct MessageRow {
    // Compared for equality in table order, so if a code were listed twice only the first row
    // would be found.
    CONDITION cond;
    // A printf-style format whose placeholders fix the number, order and types of the arguments at
    // every push of that code. DCM_ELEMENTLENGTHERROR, for example, takes two unsigned values, two
    // longs and a string, so changing a text means checking its callers. Null is reserved for the
    // closing row.
    const char *message;
};

// DCM_STREAMCOMPLETE is returned without a push and so has no text.
const MessageRow messageVector[] = {
    {DCM_NORMAL, "Normal return from DCM routine"},
    {DCM_FILEOPENFAILED, "DCM failed to open file: %s in %s"},
    {DCM_FILEACCESSERROR, "DCM failed to access file: %s in %s"},
    {DCM_OBJECTCREATEFAILED, "DCM failed to create object in %s"},
    {DCM_NULLOBJECT, "NULL object passed to routine %s"},
    {DCM_ILLEGALOBJECT, "Illegal object passed to routine %s"},
    {DCM_ELEMENTNOTFOUND, "Requested element (%x %x) not found in %s"},
    {DCM_ILLEGALSTREAMLENGTH,
     "DCM Illegal Stream Length (%ld) (Not enough data to define a full element) in %s"},
    {DCM_ELEMENTCREATEFAILED, "DCM failed to create element in %s (%04x %04x %d)"},
    {DCM_UNRECOGNIZEDGROUP, "DCM unrecognized group: %04x in %s"},
    {DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (%04x %04x) in %s"},
    {DCM_ELEMENTOUTOFORDER, "DCM group/element out of order (%04x %04x) in %s"},
    {DCM_LISTFAILURE, "DCM routine failed on list operation in %s"},
    {DCM_ILLEGALOPTION, "DCM illegal stream option: %s"},
    {DCM_ILLEGALADD, "DCM attempt to add illegal element: %x %x in %s"},
    {DCM_GETINCOMPLETE, "DCM Get Element incomplete in %s"},
    {DCM_ILLEGALCONTEXT, "DCM Illegal context value in %s"},
    {DCM_ILLEGALREPRESENTATION,
     "DCM Caller specified illegal representation for element (%04x %04x) in %s"},
    {DCM_UNEVENELEMENTLENGTH,
     "DCM attempt to add data element (%x %x) with uneven length (%ld)  in %s"},
    {DCM_ELEMENTLENGTHERROR,
     "DCM Data Element (%04x %04x) longer (%ld) than remaining length (%ld) of data in "
     "stream or file in %s"},
    {DCM_GROUPNOTFOUND, "Requested group (%x) not found in %s"},
    {DCM_FILECREATEFAILED, "DCM failed to create file %s (%s)"},
    {DCM_FILEIOERROR, "DCM io error on file %s (%s)"},
    {DCM_INSERTFAILED, "DCM failed to insert new element (%04x %04x) in %s"},
    {DCM_CANNOTGETSEQUENCEVALUE,
     "DCM Cannot retrieve value of element with SQ representation (%08x) in (%s)"},
    {DCM_FILEDELETEFAILED, "DCM Failed to delete file %s in %s"},
    {DCM_MALLOCFAILURE, "DCM Failed to malloc %ld bytes in %s"},
    {DCM_NULLADDRESS, "DCM NULL address passed to routine %s"},
    {DCM_UNEXPECTEDREPRESENTATION,
     "DCM Routine %s expected %s representation for element %04x %04x"},
    {DCM_BADELEMENTINGROUP, "DCM Bad element (%04x %04x) found in group %04x in %s"},
    {DCM_CALLBACKABORTED, "DCM Callback aborted by user in %s"},
    {DCM_READSTREAMFAILED, "DCM Failed to read stream in %s"},
    {DCM_UNRECOGNIZEDVRCODE, "DCM Unrecognized VR code (%s) in %s"},
    {DCM_VRMISMATCH, "DCM Incorrect VR (%s) for attribute with tag %08x"},
    {DCM_EXPORTBUFFERTOOSMALL, "DCM Caller's export buffer length (%d) is too short in %s"},
    {DCM_BADOFFSET, "DCM Offset value (%d) larger than attribute length (%d) in %s"},
    {DCM_BADLENGTH,
     "DCM Combination of offset, length (%d %d) is longer than element length (%d) in %s"},
    {DCM_FRAMENOTFOUND, "DCM Frame %d not found among the %d frames of the pixel data in %s"},
    {DCM_UNSUPPORTEDCOMPRESSION, "DCM Frames of transfer syntax %s (%s) are not decoded in %s"},
    {DCM_BADFRAME, "DCM Frame %d cannot be read: %s in %s"},
    {0, nullptr},
};

}  // namespace

// The result points to a string literal, and the const is cast away only to fit the return type;
// callers must neither write to it nor free it.
char *DCM_Message(CONDITION condition)
{
    // The null message ends the scan, not the code 0 beside it, so the closing row has to stay
    // last and new rows go above it.
    for (const MessageRow *row = messageVector; row->message != nullptr; row++) {
        if (row->cond == condition)
            return const_cast<char *>(row->message);
    }
    // Reached for a code without a row, such as DCM_STREAMCOMPLETE; a caller passing on a code
    // that may be unlisted has to allow for null.
    return nullptr;
}
