// The data dictionary: value representation and description of every known
// tag, the look-up by tag and the enumerations of known groups and elements.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"

namespace {

// A group's rows: their slots in dictionary_rows, in the group's own row order, which
// the enumerations walk (groups 0000 and 003A hold rows out of element order). The
// look-up finds a tag's one possible slot instead (dictionaryRow, private.h); a tag
// appears once, so the row it finds is the one a scan from the first row would find.
struct DCM_GROUP_DICT {
    U16 group;
    U32 entries;
    const U16 *slots;
};

struct DCM_GROUP_NAME {
    U16 group;
    const char *description;
};

} // namespace

// The rows by slot have the linkage private.h declares; the group tables are the
// file's own.
#include "dcm/dictionary_table.inc"

namespace {

// The groups that carry a name; the pad and delimiter groups have none.
const DCM_GROUP_NAME groupTable[] = {
    {0x0000, "Command"},
    {0x0002, "File Meta"},
    {0x0004, "Basic Directory Information"},
    {0x0008, "Identifying"},
    {0x0010, "Patient Information"},
    {0x0018, "Acquisition"},
    {0x0020, "Relationship"},
    {0x0028, "Image"},
    {0x0032, "Study"},
    {0x0038, "Visit"},
    {0x003A, "Waveform"},
    {0x0040, "Procedure Step"},
    {0x0050, "Device"},
    {0x0054, "NM Image"},
    {0x0088, "Media"},
    {0x2000, "Basic Film Session"},
    {0x2010, "Basic Film Box"},
    {0x2020, "Basic Image Box"},
    {0x2030, "Basic Annotation Box"},
    {0x2040, "Basic Image Overlay Box"},
    {0x2100, "Print Job"},
    {0x2110, "Printer"},
    {0x3002, "RT"},
    {0x3004, "Dose Volume Histogram"},
    {0x3006, "Structure Set"},
    {0x300A, "300a"},
    {0x300C, "300c"},
    {0x300E, "300e"},
    {0x4008, "Results"},
    {0x5000, "Curve"},
    {0x6000, "Overlay"},
    {0x7FE0, "Pixel"},
};

constexpr U16 ALL = 0xFFFF;

// Whether the group has rows: a binary search of the ascending groups.
bool knownGroup(U16 group)
{
    const DCM_GROUP_DICT *end = std::end(group_dictionary);
    const DCM_GROUP_DICT *row = std::lower_bound(std::begin(group_dictionary), end, group,
                                                 [](const DCM_GROUP_DICT &r, U16 g) { return r.group < g; });
    return row != end && row->group == group;
}

constexpr char groupLengthDescription[48] = "Unknown group length";

} // namespace

const char noDescription[48] = "";

DICTIONARY_ROW dictionaryRowMissing(DCM_TAG tag)
{
    if (knownGroup(DCM_TAG_GROUP(tag)))
        return {DCM_UNKNOWN, noDescription, DCM_UNRECOGNIZEDELEMENT};
    // Any group may carry a group length, known or not.
    if (DCM_TAG_ELEMENT(tag) != 0x0000)
        return {DCM_UNKNOWN, noDescription, DCM_UNRECOGNIZEDGROUP};
    return {DCM_UL, groupLengthDescription, DCM_NORMAL};
}

CONDITION dictionaryLookup(DCM_ELEMENT *element)
{
    const DICTIONARY_ROW row = dictionaryRow(element->tag);
    element->representation = row.representation;
    // A row's text fills the field; the others are copied to their NUL only.
    if (row.description == noDescription || row.description == groupLengthDescription)
        std::strcpy(element->description, row.description);
    else
        std::memcpy(element->description, row.description, sizeof element->description);
    return row.found;
}

CONDITION pushLookupFailure(DCM_TAG tag, CONDITION failure)
{
    const unsigned group = DCM_TAG_GROUP(tag);
    if (failure == DCM_UNRECOGNIZEDGROUP)
        return COND_PushCondition(DCM_UNRECOGNIZEDGROUP, DCM_Message(DCM_UNRECOGNIZEDGROUP), group,
                                  "DCM_LookupElement");
    return COND_PushCondition(DCM_UNRECOGNIZEDELEMENT, DCM_Message(DCM_UNRECOGNIZEDELEMENT), group,
                              static_cast<unsigned>(DCM_TAG_ELEMENT(tag)), "DCM_LookupElement");
}

CONDITION DCM_LookupElement(DCM_ELEMENT *element)
{
    if (element == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_LookupElement");
    const CONDITION cond = dictionaryLookup(element);
    return cond == DCM_NORMAL ? cond : pushLookupFailure(element->tag, cond);
}

CONDITION DCM_GroupDictionary(unsigned short group, void *ctx,
                              void (*callback)(unsigned short group, char *description, void *ctx))
{
    if (callback == nullptr)
        return DCM_NORMAL;
    for (const DCM_GROUP_NAME &row : groupTable) {
        if (group == ALL || group == row.group)
            callback(row.group, const_cast<char *>(row.description), ctx);
    }
    return DCM_NORMAL;
}

CONDITION DCM_ElementDictionary(DCM_TAG tag, void *ctx,
                                void (*callback)(DCM_TAG tag, char *description,
                                                 DCM_VALUEREPRESENTATION representation, void *ctx))
{
    if (callback == nullptr)
        return DCM_NORMAL;
    const U16 group = DCM_TAG_GROUP(tag);
    const U16 number = DCM_TAG_ELEMENT(tag);
    for (const DCM_GROUP_DICT &groupRow : group_dictionary) {
        if (group != ALL && group != groupRow.group)
            continue;
        for (U32 i = 0; i < groupRow.entries; i++) {
            const DCM_DICT_ENTRY &entry = dictionary_rows[groupRow.slots[i]];
            if (number == ALL || number == DCM_TAG_ELEMENT(entry.tag))
                callback(entry.tag, const_cast<char *>(entry.description), entry.representation, ctx);
        }
    }
    return DCM_NORMAL;
}
