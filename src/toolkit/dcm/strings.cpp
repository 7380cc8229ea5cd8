// Text representations and the joining of a list of strings into one
// backslash-separated multi-valued text.
#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"

// The answer decides how a value is finished after it has been read: DCM_ParseObject passes the
// bytes of these representations to terminateText and leaves all others as they arrived. A
// representation missing from the list counts as binary, so its value gets no terminating NUL.
KAJBOOLEAN DCM_IsString(DCM_VALUEREPRESENTATION representation)
{
    switch (representation) {
    case DCM_AE:
    case DCM_AS:
    case DCM_CS:
    case DCM_DA:
    case DCM_DS:
    case DCM_DT:
    case DCM_IS:
    case DCM_LO:
    case DCM_LT:
    case DCM_PN:
    case DCM_SH:
    case DCM_ST:
    case DCM_TM:
    case DCM_UI:
    case DCM_UT:
    case DCM_UC:
    case DCM_UR:
        return TRUE;
    default:
        return FALSE;
    }
}

// Two walks so that the result is allocated once, at its exact size.
CONDITION DCM_ListToString(LST_HEAD *list, long offset, char **string)
{
    if (string == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ListToString");
    *string = nullptr;
    // A null or empty list is no error: the result is DCM_NORMAL with *string still null, so a
    // caller must test the pointer as well as the condition.
    if (list == nullptr)
        return DCM_NORMAL;
    char *node = static_cast<char *>(LST_Head(&list));
    if (node == nullptr)
        return DCM_NORMAL;

    // Each text counts one extra byte, for the backslash after it or, for the last, the NUL. "AB"
    // and "C" need 3 + 2 = 5 bytes.
    size_t length = 0;
    for (LST_Position(&list, node); node != nullptr; node = static_cast<char *>(LST_Next(&list)))
        length += std::strlen(node + offset) + 1;

    char *text = static_cast<char *>(std::malloc(length));
    if (text == nullptr)
        return COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE), (long)length,
                                  "DCM_ListToString");
    *string = text;

    node = static_cast<char *>(LST_Head(&list));
    if (node == nullptr)
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_ListToString");
    char *end = text;
    for (LST_Position(&list, node); node != nullptr; node = static_cast<char *>(LST_Next(&list))) {
        size_t n = std::strlen(node + offset);
        std::memcpy(end, node + offset, n);
        end += n;
        *end++ = '\\';
    }
    // The loop ran at least once, so the byte before end is the last backslash, which becomes the
    // NUL. The caller owns the block and releases it with free.
    end[-1] = '\0';
    return DCM_NORMAL;
}
