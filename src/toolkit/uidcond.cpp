/* Message texts of the UID codes, looked up by UID_Message and pushed by
 * the uid module with its arguments. */
#include "dicom_uids.h"

namespace {

struct MessageRow {
    CONDITION cond;
    const char *message;
};

// UID_Message stops at the row whose message is null, so a new row goes above that last one; a
// null message placed earlier would hide every row after it.
const MessageRow messageVector[] = {
    {UID_NORMAL, "UID Normal return from UID routine"},
    {UID_NOUIDFILENAME, "UID No environment variable (UIDFILE) defined"},
    {UID_GENERATEFAILED, "UID Failed to generate a uniqe identifier"},
    {UID_FILEOPENFAILURE, "UID Failed to open file (%s) for read"},
    {UID_FILECREATEFAILURE, "UID Failed to create file (%s) for write"},
    {UID_ILLEGALROOT, "UID Illegal root in line: %s"},
    {UID_ILLEGALNUMERIC, "UID Illegal numeric in line: %s"},
    {UID_NODEVICETYPE, "UID No device type specified in file (%s)"},
    {UID_NOROOT, "UID No root value specified in file (%s)"},
    {UID_UIDNOTFOUND, "UID Could not find UID %s in %s"},
    {0, nullptr},
};

}  // namespace

// The first row with this code wins, and a code without a row gives null. The text is a string
// literal despite the non-const return type, so it must not be written to.
char *UID_Message(CONDITION condition)
{
    for (const MessageRow *row = messageVector; row->message != nullptr; row++) {
        if (row->cond == condition)
            return const_cast<char *>(row->message);
    }
    return nullptr;
}
