// Tests of the data dictionary: the rows other modules rely on, unknown tags
// and the messages they leave, and the group and element enumerations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "support.h"

namespace {

// Checks the data dictionary from two sides: DCM_LookupElement, which fills in an element from its
// tag, and the two enumerators, which hand rows to a callback. Look-ups start from elementFor,
// whose stale values show what was overwritten and what was left alone. The collect functions
// append to a vector passed through the context pointer, and enumerate wraps this for element
// rows. Fixed expectations such as namedRows pin single rows and counts, while scan is a simple
// model built on the enumerated rows that the look-up must agree with, tag by tag.
struct Row {
    DCM_TAG tag;
    DCM_VALUEREPRESENTATION representation;
    const char *description;  // null: the wording is free, only the VR is fixed
};

// Rows whose VR and wording the object model, decoder, file meta, DICOMDIR
// and bridge code depend on.
const Row namedRows[] = {
    {DCM_MAKETAG(0x0002, 0x0000), DCM_UL, "META Group Length"},
    {DCM_MAKETAG(0x0002, 0x0001), DCM_OB, "META File Meta Information Version"},
    {DCM_MAKETAG(0x0002, 0x0002), DCM_UI, "META Media Stored SOP Class UID"},
    {DCM_MAKETAG(0x0002, 0x0003), DCM_UI, "META Media Stored SOP Instance UID"},
    {DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "META Transfer Syntax UID"},
    {DCM_MAKETAG(0x0002, 0x0012), DCM_UI, "META Implementation Class UID"},
    {DCM_MAKETAG(0x0002, 0x0013), DCM_SH, "META Implementation Version Name"},
    {DCM_MAKETAG(0x0002, 0x0016), DCM_AE, "META Source Application Entity Title"},
    {DCM_MAKETAG(0x0002, 0x0100), DCM_UI, "META Private Information Creator"},
    {DCM_MAKETAG(0x0004, 0x1130), DCM_CS, "DIR File-set ID"},
    {DCM_MAKETAG(0x0004, 0x1141), DCM_CS, "DIR File-set descriptor ID"},
    {DCM_MAKETAG(0x0004, 0x1142), DCM_CS, "DIR Specific character set"},
    {DCM_MAKETAG(0x0004, 0x1200), DCM_UL, "DIR Offset of the first dir of root dir entity"},
    {DCM_MAKETAG(0x0004, 0x1220), DCM_SQ, "DIR Directory record sequence"},
    {DCM_MAKETAG(0x0004, 0x1400), DCM_UL, "DIR Offset of next directory record"},
    {DCM_MAKETAG(0x0004, 0x1420), DCM_UL, "DIR Offset of referenced lower-level dir entity"},
    {DCM_MAKETAG(0x0004, 0x1430), DCM_CS, "DIR Directory Record Type"},
    {DCM_MAKETAG(0x0004, 0x1500), DCM_CS, "DIR Referenced File ID"},
    {DCM_MAKETAG(0x0004, 0x1510), DCM_UI, "DIR Referenced SOP Class UID in File"},
    {DCM_MAKETAG(0x0004, 0x1511), DCM_UI, "DIR Referenced SOP Instance UID in File"},
    {DCM_MAKETAG(0x0004, 0x1512), DCM_UI, "DIR Referenced Transfer Syntax in File"},
    {DCM_MAKETAG(0x0008, 0x0001), DCM_UL, "ID Length to End (RET)"},
    {DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "ID SOP Class UID"},
    {DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "ID SOP Instance UID"},
    {DCM_MAKETAG(0x0008, 0x0020), DCM_DA, "ID Study Date"},
    {DCM_MAKETAG(0x0008, 0x0030), DCM_TM, "ID Study Time"},
    {DCM_MAKETAG(0x0008, 0x0050), DCM_SH, "ID Accession Number"},
    {DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "ID Modality"},
    {DCM_MAKETAG(0x0008, 0x0100), DCM_SH, "ID Code Value"},
    {DCM_MAKETAG(0x0008, 0x0102), DCM_SH, "ID Coding Scheme Designator"},
    {DCM_MAKETAG(0x0008, 0x0103), DCM_SH, "ID Coding Scheme Version"},
    {DCM_MAKETAG(0x0008, 0x0104), DCM_LO, "ID Code Meaning"},
    {DCM_MAKETAG(0x0008, 0x0105), DCM_CS, "ID Mapping Resource"},
    {DCM_MAKETAG(0x0008, 0x0106), DCM_DT, "ID Context Group Version"},
    {DCM_MAKETAG(0x0008, 0x010F), DCM_CS, "ID Context Identifier"},
    {DCM_MAKETAG(0x0008, 0x1030), DCM_LO, "ID Study Description"},
    {DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "PAT Patient Name"},
    {DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "PAT Patient ID"},
    {DCM_MAKETAG(0x0010, 0x0030), DCM_DA, "PAT Patient Birthdate"},
    {DCM_MAKETAG(0x0010, 0x0040), DCM_CS, "PAT Patient Sex"},
    {DCM_MAKETAG(0x0020, 0x000D), DCM_UI, "REL Study Instance UID"},
    {DCM_MAKETAG(0x0020, 0x000E), DCM_UI, "REL Series Instance UID"},
    {DCM_MAKETAG(0x0020, 0x0010), DCM_SH, "REL Study ID"},
    {DCM_MAKETAG(0x0020, 0x0011), DCM_IS, "REL Series Number"},
    {DCM_MAKETAG(0x0020, 0x0013), DCM_IS, "REL Image Number"},
    {DCM_MAKETAG(0x0028, 0x0002), DCM_US, "IMG Samples Per Pixel"},
    {DCM_MAKETAG(0x0028, 0x0004), DCM_CS, "IMG Photometric Interpretation"},
    {DCM_MAKETAG(0x0028, 0x0008), DCM_IS, "IMG Number of Frames"},
    {DCM_MAKETAG(0x0028, 0x0010), DCM_US, "IMG Rows"},
    {DCM_MAKETAG(0x0028, 0x0011), DCM_US, "IMG Columns"},
    {DCM_MAKETAG(0x0028, 0x0100), DCM_US, "IMG Bits Allocated"},
    {DCM_MAKETAG(0x0028, 0x0101), DCM_US, "IMG Bits Stored"},
    {DCM_MAKETAG(0x0028, 0x0102), DCM_US, "IMG High Bit"},
    {DCM_MAKETAG(0x0028, 0x0103), DCM_US, "IMG Pixel Representation"},
    {DCM_MAKETAG(0x0028, 0x0106), DCM_CTX, "IMG Smallest Image Pixel Value"},
    {DCM_MAKETAG(0x0028, 0x0107), DCM_CTX, "IMG Largest Image Pixel Value"},
    {DCM_MAKETAG(0x0028, 0x0108), DCM_CTX, "IMG Smallest Pixel Value in Series"},
    {DCM_MAKETAG(0x0028, 0x0109), DCM_CTX, "IMG Largest Pixel Value in Series"},
    {DCM_MAKETAG(0x0028, 0x0110), DCM_CTX, "IMG Smallest Pixel Value in Plane"},
    {DCM_MAKETAG(0x0028, 0x0111), DCM_CTX, "IMG Largest Pixel Value in Plane"},
    {DCM_MAKETAG(0x0028, 0x0120), DCM_CTX, "IMG Pixel Padding Value"},
    {DCM_MAKETAG(0x0028, 0x0122), DCM_CTX, "IMG Waveform Padding Value"},
    {DCM_MAKETAG(0x0028, 0x1050), DCM_DS, "IMG Window Center"},
    {DCM_MAKETAG(0x0028, 0x1051), DCM_DS, "IMG Window Width"},
    {DCM_MAKETAG(0x0028, 0x1052), DCM_DS, "IMG Rescale Intercept"},
    {DCM_MAKETAG(0x0028, 0x1053), DCM_DS, "IMG Rescale Slope"},
    {DCM_MAKETAG(0x0028, 0x1101), DCM_US, "IMG Lookup Table Desc-Red"},
    {DCM_MAKETAG(0x0028, 0x1102), DCM_US, "IMG Lookup Table Desc-Green"},
    {DCM_MAKETAG(0x0028, 0x1103), DCM_US, "IMG Lookup Table Desc-Blue"},
    {DCM_MAKETAG(0x0028, 0x1201), DCM_CTX, "IMG Lookup Data-Red"},
    {DCM_MAKETAG(0x0028, 0x1202), DCM_CTX, "IMG Lookup Data-Green"},
    {DCM_MAKETAG(0x0028, 0x1203), DCM_CTX, "IMG Lookup Data-Blue"},
    {DCM_MAKETAG(0x0028, 0x3002), DCM_CTX, "IMG LUT Descriptor"},
    {DCM_MAKETAG(0x0028, 0x3006), DCM_CTX, "IMG LUT Data"},
    {DCM_MAKETAG(0x003A, 0x0002), DCM_SQ, "WAV Waveform Sequence"},
    {DCM_MAKETAG(0x003A, 0x0005), DCM_US, "WAV Number of Channels"},
    {DCM_MAKETAG(0x003A, 0x0010), DCM_UL, "WAV Number of Samples"},
    {DCM_MAKETAG(0x003A, 0x001A), DCM_DS, "WAV Sampling Frequency"},
    {DCM_MAKETAG(0x003A, 0x0020), DCM_SH, "WAV Group Label"},
    {DCM_MAKETAG(0x003A, 0x0103), DCM_CS, "WAV Data Value Representation"},
    {DCM_MAKETAG(0x003A, 0x0200), DCM_SQ, "WAV Channel Definition"},
    {DCM_MAKETAG(0x003A, 0x0202), DCM_IS, "WAV Channel Number"},
    {DCM_MAKETAG(0x003A, 0x0203), DCM_SH, "WAV Channel Label"},
    {DCM_MAKETAG(0x003A, 0x0205), DCM_CS, "WAV Channel Status"},
    {DCM_MAKETAG(0x003A, 0x0208), DCM_SQ, "WAV Waveform Source"},
    {DCM_MAKETAG(0x003A, 0x0210), DCM_DS, "WAV Channel Sensitivity"},
    {DCM_MAKETAG(0x003A, 0x0211), DCM_SQ, "WAV Channel Sensitivity Units"},
    {DCM_MAKETAG(0x003A, 0x0212), DCM_DS, "WAV Channel Sensitivity Correction Factor"},
    {DCM_MAKETAG(0x003A, 0x0213), DCM_DS, "WAV Channel Baseline"},
    {DCM_MAKETAG(0x003A, 0x0216), DCM_CTX, "WAV Channel Minimum Value"},
    {DCM_MAKETAG(0x003A, 0x0217), DCM_CTX, "WAV Channel Maximum Value"},
    {DCM_MAKETAG(0x003A, 0x021A), DCM_US, "WAV Bits Per Sample"},
    {DCM_MAKETAG(0x003A, 0x1000), DCM_CTX, "WAV Waveform Data"},
    {DCM_MAKETAG(0x7FE0, 0x0000), DCM_UL, "PXL Group Length"},
    {DCM_MAKETAG(0x7FE0, 0x0010), DCM_OT, "PXL Pixel Data"},
    {DCM_MAKETAG(0xFFFC, 0xFFFC), DCM_OB, "Pad item"},
    {DCM_MAKETAG(0xFFFE, 0xE000), DCM_DLM, "DELIMITER Item"},
    {DCM_MAKETAG(0xFFFE, 0xE00D), DCM_DLM, "DELIMITER Item Delimitation Item"},
    {DCM_MAKETAG(0xFFFE, 0xE0DD), DCM_DLM, "DELIMITER Sequence Delimitation Item"},
    // VR only; the last two sit out of ascending element order in their groups
    {DCM_MAKETAG(0x0018, 0x1075), DCM_DS, nullptr},
    {DCM_MAKETAG(0x0018, 0x0030), DCM_LO, nullptr},
    {DCM_MAKETAG(0x6000, 0x3000), DCM_OW, nullptr},
    {DCM_MAKETAG(0x0008, 0x0010), DCM_RET, nullptr},
    {DCM_MAKETAG(0x0000, 0x1005), DCM_AT, nullptr},
    {DCM_MAKETAG(0x003A, 0x0216), DCM_CTX, nullptr},
};

// The tests pop the condition stack to prove that a call pushed one condition or none, so it has
// to be empty when they start.
class Dictionary : public ::testing::Test {
protected:
    void SetUp() override { COND_PopCondition(TRUE); }
    void TearDown() override { COND_PopCondition(TRUE); }
};

// An element with every member the look-up must leave alone filled in.
DCM_ELEMENT elementFor(DCM_TAG tag)
{
    DCM_ELEMENT e;
    // Clears padding and the members not set below, so that nothing in the element is
    // indeterminate.
    std::memset(&e, 0, sizeof e);
    e.tag = tag;
    // A wrong value for most tags, so a look-up that forgets to set the representation is noticed.
    // For rows that really are DCM_SQ the stale description does that job.
    e.representation = DCM_SQ;
    std::strcpy(e.description, "stale");
    e.multiplicity = 7;
    e.length = 1234;
    // Points at a string literal: the element doesn't own it, and code given this element must
    // neither write to it nor free it.
    e.d.string = const_cast<char *>("value");
    return e;
}

TEST_F(Dictionary, NamedRowsHaveTheirRepresentationAndDescription)
{
    for (const Row &row : namedRows) {
        // Names the tag in a failure message, since the loop runs the same checks for the whole
        // table.
        SCOPED_TRACE(testing::Message() << std::hex << row.tag);
        DCM_ELEMENT e = elementFor(row.tag);
        EXPECT_EQ(DCM_LookupElement(&e), DCM_NORMAL);
        EXPECT_EQ(e.representation, row.representation);
        // A null description means the row fixes the representation alone.
        if (row.description != nullptr)
            EXPECT_STREQ(e.description, row.description);
        // The look-up may change the representation and description; tag, multiplicity, length and
        // value have to come back as elementFor set them.
        EXPECT_EQ(e.tag, row.tag);
        EXPECT_EQ(e.multiplicity, 7u);
        EXPECT_EQ(e.length, 1234u);
        EXPECT_STREQ(e.d.string, "value");
    }
    // One pop after the loop is enough: a condition pushed by an earlier row would still be on the
    // stack.
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

// Element 0x0000 is accepted in a group the dictionary doesn't know, with DCM_UL and a stock
// description. This holds for unknown groups only: a known group without such a row, like 0x0004,
// reports an unrecognized element in the next test.
TEST_F(Dictionary, GroupLengthOfAnUnknownGroupIsAcceptedSilently)
{
    for (U16 group : {0x0009, 0x6002, 0x7FE1, 0xFFFF}) {
        DCM_ELEMENT e = elementFor(DCM_MAKETAG(group, 0x0000));
        EXPECT_EQ(DCM_LookupElement(&e), DCM_NORMAL);
        EXPECT_EQ(e.representation, DCM_UL);
        EXPECT_STREQ(e.description, "Unknown group length");
    }
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

// An unknown group is reported by its group number alone, an unknown element in a known group by
// the whole tag, both as four hex digits per half. Group 0x6002 counts as unknown although 0x6000
// has rows, so the look-up doesn't fold one onto the other.
TEST_F(Dictionary, UnknownTagsPushTheirConditionAndClearTheElement)
{
    struct Case {
        DCM_TAG tag;
        CONDITION code;
        const char *message;
    } cases[] = {
        {DCM_MAKETAG(0x0009, 0x0010), DCM_UNRECOGNIZEDGROUP, "DCM unrecognized group: 0009 in DCM_LookupElement"},
        {DCM_MAKETAG(0x6002, 0x3000), DCM_UNRECOGNIZEDGROUP, "DCM unrecognized group: 6002 in DCM_LookupElement"},
        {DCM_MAKETAG(0xFFFF, 0xFFFF), DCM_UNRECOGNIZEDGROUP, "DCM unrecognized group: ffff in DCM_LookupElement"},
        // groups known without a group length row
        {DCM_MAKETAG(0x0004, 0x0000), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (0004 0000) in DCM_LookupElement"},
        {DCM_MAKETAG(0x0050, 0x0000), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (0050 0000) in DCM_LookupElement"},
        {DCM_MAKETAG(0xFFFC, 0x0000), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (fffc 0000) in DCM_LookupElement"},
        {DCM_MAKETAG(0xFFFE, 0x0000), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (fffe 0000) in DCM_LookupElement"},
        {DCM_MAKETAG(0x0028, 0x0013), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (0028 0013) in DCM_LookupElement"},
        {DCM_MAKETAG(0x0010, 0x0011), DCM_UNRECOGNIZEDELEMENT, "DCM unrecognized element: (0010 0011) in DCM_LookupElement"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Drops what a failed earlier case may have left, so that one failure doesn't spread to
        // the cases after it.
        COND_PopCondition(TRUE);
        DCM_ELEMENT e = elementFor(c.tag);
        EXPECT_EQ(DCM_LookupElement(&e), c.code);
        // Failure resets the representation and description, so a caller that ignores the result
        // doesn't read stale ones; the length is kept.
        EXPECT_EQ(e.representation, DCM_UNKNOWN);
        EXPECT_STREQ(e.description, "");
        EXPECT_EQ(e.length, 1234u);
        // The text has to be read before the pop on the next line removes it.
        EXPECT_EQ(topText(), c.message);
        EXPECT_EQ(COND_PopCondition(FALSE), c.code);
        EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL) << "exactly one condition pushed";
    }
}

// A missing element or callback is refused or has nothing to call, not followed.
TEST_F(Dictionary, NullArgumentsAreSurvived)
{
    EXPECT_EQ(DCM_LookupElement(nullptr), DCM_NULLADDRESS);
    EXPECT_EQ(topText(), "DCM NULL address passed to routine DCM_LookupElement");
    COND_PopCondition(TRUE);
    // The selectors would match rows, so these calls do reach the point where a callback is due;
    // with none given they still succeed and push nothing.
    EXPECT_EQ(DCM_GroupDictionary(0xFFFF, nullptr, nullptr), DCM_NORMAL);
    EXPECT_EQ(DCM_ElementDictionary(0xFFFFFFFF, nullptr, nullptr), DCM_NORMAL);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

// Keeps its own copy of the description, so a recorded call doesn't depend on the pointer the
// callback was given.
struct GroupCall {
    unsigned short group;
    std::string description;
};

// The context must be the address of a std::vector of GroupCall; the cast can't check it.
void collectGroup(unsigned short group, char *description, void *ctx)
{
    static_cast<std::vector<GroupCall> *>(ctx)->push_back({group, description});
}

// The selector 0xFFFF means every named group. Groups 0xFFFC and 0xFFFE have element rows but no
// group name, so they are missing here and the list has 32 groups against the 34 in the element
// enumeration below.
TEST_F(Dictionary, GroupEnumerationVisitsNamedGroupsInOrder)
{
    const GroupCall expected[] = {
        {0x0000, "Command"}, {0x0002, "File Meta"}, {0x0004, "Basic Directory Information"},
        {0x0008, "Identifying"}, {0x0010, "Patient Information"}, {0x0018, "Acquisition"},
        {0x0020, "Relationship"}, {0x0028, "Image"}, {0x0032, "Study"}, {0x0038, "Visit"},
        {0x003A, "Waveform"}, {0x0040, "Procedure Step"}, {0x0050, "Device"}, {0x0054, "NM Image"},
        {0x0088, "Media"}, {0x2000, "Basic Film Session"}, {0x2010, "Basic Film Box"},
        {0x2020, "Basic Image Box"}, {0x2030, "Basic Annotation Box"},
        {0x2040, "Basic Image Overlay Box"}, {0x2100, "Print Job"}, {0x2110, "Printer"},
        {0x3002, "RT"}, {0x3004, "Dose Volume Histogram"}, {0x3006, "Structure Set"},
        {0x300A, "300a"}, {0x300C, "300c"}, {0x300E, "300e"}, {0x4008, "Results"},
        {0x5000, "Curve"}, {0x6000, "Overlay"}, {0x7FE0, "Pixel"},
    };
    std::vector<GroupCall> calls;
    EXPECT_EQ(DCM_GroupDictionary(0xFFFF, &calls, collectGroup), DCM_NORMAL);
    // Stops the test on a count mismatch, since the loop below indexes both arrays with one
    // counter.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].group, expected[i].group) << i;
        EXPECT_EQ(calls[i].description, expected[i].description) << i;
    }

    struct Selection {
        unsigned short group;
        size_t calls;
    } selections[] = {{0x0028, 1}, {0x300E, 1}, {0xFFFE, 0}, {0xFFFC, 0}, {0x0009, 0}};
    // A selector that matches nothing isn't an error: the result is DCM_NORMAL and the callback
    // just isn't called.
    for (const Selection &s : selections) {
        // collectGroup appends, so calls left from the previous selection would be counted again.
        calls.clear();
        EXPECT_EQ(DCM_GroupDictionary(s.group, &calls, collectGroup), DCM_NORMAL);
        ASSERT_EQ(calls.size(), s.calls) << std::hex << s.group;
        if (s.calls == 1)
            EXPECT_EQ(calls[0].group, s.group);
    }
    calls.clear();
    DCM_GroupDictionary(0x0028, &calls, collectGroup);
    EXPECT_EQ(calls[0].description, "Image");
}

struct ElementCall {
    DCM_TAG tag;
    std::string description;
    DCM_VALUEREPRESENTATION representation;
};

// Needs a std::vector of ElementCall as its context, which enumerate supplies.
void collectElement(DCM_TAG tag, char *description, DCM_VALUEREPRESENTATION representation, void *ctx)
{
    static_cast<std::vector<ElementCall> *>(ctx)->push_back({tag, description, representation});
}

// Collects the rows a tag selects. The two halves select separately and 0xFFFF in a half matches
// everything there: 0xFFFFFFFF gives the whole table, (0028 FFFF) one group and (FFFF 0010) one
// element number across the groups.
std::vector<ElementCall> enumerate(DCM_TAG tag)
{
    std::vector<ElementCall> calls;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be
    // used in a function that returns a vector.
    EXPECT_EQ(DCM_ElementDictionary(tag, &calls, collectElement), DCM_NORMAL);
    return calls;
}

TEST_F(Dictionary, ElementEnumerationCoversEveryRowInGroupOrder)
{
    const std::vector<ElementCall> all = enumerate(0xFFFFFFFF);
    // The sum of the row counts below. It has to hold before the loop, which indexes up to that
    // total.
    ASSERT_EQ(all.size(), 1310u);

    // groups come in ascending order, each group's rows together
    const std::vector<std::pair<U16, size_t>> groupRows = {
        {0x0000, 24}, {0x0002, 10}, {0x0004, 18}, {0x0008, 108}, {0x0010, 33}, {0x0018, 258},
        {0x0020, 51}, {0x0028, 77}, {0x0032, 26}, {0x0038, 22}, {0x003A, 30}, {0x0040, 72},
        {0x0050, 8}, {0x0054, 78}, {0x0088, 8}, {0x2000, 8}, {0x2010, 16}, {0x2020, 8},
        {0x2030, 3}, {0x2040, 9}, {0x2100, 7}, {0x2110, 5}, {0x3002, 18}, {0x3004, 23},
        {0x3006, 45}, {0x300A, 224}, {0x300C, 26}, {0x300E, 5}, {0x4008, 28}, {0x5000, 26},
        {0x6000, 30}, {0x7FE0, 2}, {0xFFFC, 1}, {0xFFFE, 3},
    };
    // Index in all of the current group's first row: 0 for group 0x0000, 24 for 0x0002 and 34 for
    // 0x0004.
    size_t position = 0;
    // A dictionary change that adds or removes a row needs its group's count and the total above
    // changed together, or the groups after it are compared at shifted positions.
    for (auto [group, rows] : groupRows) {
        SCOPED_TRACE(testing::Message() << std::hex << group);
        for (size_t i = 0; i < rows; i++)
            ASSERT_EQ(DCM_TAG_GROUP(all[position + i].tag), group) << i;
        // Selecting the group by itself has to give the same rows in the same order as its stretch
        // of the full list.
        const std::vector<ElementCall> selected = enumerate(DCM_MAKETAG(group, 0xFFFF));
        ASSERT_EQ(selected.size(), rows);
        for (size_t i = 0; i < rows; i++)
            EXPECT_EQ(selected[i].tag, all[position + i].tag);
        position += rows;
    }

    // unsorted groups enumerate in table order, not ascending element order
    EXPECT_EQ(all[13].tag, DCM_MAKETAG(0x0000, 0x1001));
    EXPECT_EQ(all[14].tag, DCM_MAKETAG(0x0000, 0x1000));
    // The last of the group's 24 rows, at index 23, has a number that isn't its highest place in
    // order but simply where the table lists it.
    EXPECT_EQ(all[23].tag, DCM_MAKETAG(0x0000, 0x1005));

    // each row is what the look-up finds for its tag, so no tag is listed twice in a group
    std::map<DCM_VALUEREPRESENTATION, int> kinds;
    for (const ElementCall &call : all) {
        DCM_ELEMENT e = elementFor(call.tag);
        // Ties the two interfaces together: what the enumerator hands out must be found by the
        // look-up with the same representation and wording.
        ASSERT_EQ(DCM_LookupElement(&e), DCM_NORMAL) << std::hex << call.tag;
        EXPECT_EQ(e.representation, call.representation) << std::hex << call.tag;
        EXPECT_EQ(e.description, call.description) << std::hex << call.tag;
        // 47 characters and the terminator fill 48 bytes.
        EXPECT_LE(call.description.size(), 47u);
        kinds[call.representation]++;
    }
    // Counts per representation catch a row whose type was changed by mistake in a place namedRows
    // doesn't cover. The 16 DCM_CTX rows are all listed there by name, as are the single DCM_OT
    // row and the three DCM_DLM rows.
    EXPECT_EQ(kinds[DCM_RET], 34);
    EXPECT_EQ(kinds[DCM_CTX], 16);
    EXPECT_EQ(kinds[DCM_OT], 1);
    EXPECT_EQ(kinds[DCM_DLM], 3);
    // Uses count because indexing the map would insert the missing key with a zero.
    EXPECT_EQ(kinds.count(DCM_DD), 0u);
    EXPECT_EQ(kinds.count(DCM_UNKNOWN), 0u);
}

// The look-up as the scans of the rows in table order: the first rows of the
// tag's group decide whether the group is known, the first of them with the tag
// is the answer. Rows are kept by group, in order, so each scan walks one group.
struct ScanResult {
    CONDITION code;
    DCM_VALUEREPRESENTATION representation;
    std::string description;
};

// Model of the look-up for one tag. It returns what DCM_LookupElement should answer and leave in
// the element, without touching the condition stack.
ScanResult scan(const std::map<U16, std::vector<ElementCall>> &groups, DCM_TAG tag)
{
    const auto group = groups.find(DCM_TAG_GROUP(tag));
    if (group == groups.end()) {
        // The group length exception applies here alone, when the group has no rows. For (0009
        // 0000) the answer is DCM_UL, for (0009 0010) an unrecognized group.
        if (DCM_TAG_ELEMENT(tag) == 0x0000)
            return {DCM_NORMAL, DCM_UL, "Unknown group length"};
        return {DCM_UNRECOGNIZEDGROUP, DCM_UNKNOWN, ""};
    }
    // The first match wins, so the rows must still be in the order in which they were enumerated.
    for (const ElementCall &row : group->second)
        if (row.tag == tag)
            return {DCM_NORMAL, row.representation, row.description};
    // The group is known but the element isn't. A missing 0x0000 row ends here too, as for (0004
    // 0000).
    return {DCM_UNRECOGNIZEDELEMENT, DCM_UNKNOWN, ""};
}

// Compares the look-up with scan on roughly 148000 tags, both known and unknown, so that a faster
// search inside the look-up can't differ from a plain walk over the rows unnoticed.
TEST_F(Dictionary, LookUpAnswersAsAScanOfTheRowsInTableOrder)
{
    const std::vector<ElementCall> rows = enumerate(0xFFFFFFFF);
    std::map<U16, std::vector<ElementCall>> groups;
    for (const ElementCall &row : rows)
        groups[DCM_TAG_GROUP(row.tag)].push_back(row);
    // every row, its neighbours in element and group, each group's ends, and the
    // whole of the two groups whose rows are out of element order
    std::vector<DCM_TAG> tags;
    // Adds 13 tags per row: a three by three block around it and four element numbers near the
    // ends of its group. Repeats are harmless, since a look-up of the same tag has the same
    // expected answer.
    for (const ElementCall &row : rows) {
        // Neighbours are computed as int and cast back to 16 bits, so they wrap at the ends: one
        // group below (0000 1005) is group FFFF, and one element below (7FE0 0000) is (7FE0 FFFF).
        const U16 group = DCM_TAG_GROUP(row.tag), number = DCM_TAG_ELEMENT(row.tag);
        for (int dg : {-1, 0, 1})
            for (int de : {-1, 0, 1})
                tags.push_back(DCM_MAKETAG(static_cast<U16>(group + dg), static_cast<U16>(number + de)));
        for (U16 end : {0x0000, 0x0001, 0xFFFE, 0xFFFF})
            tags.push_back(DCM_MAKETAG(group, end));
    }
    // The inner counter is wider than the 16-bit element number; a U16 could never exceed 0xFFFF
    // and the loop wouldn't end.
    for (U16 group : {0x0000, 0x003A})
        for (U32 number = 0; number <= 0xFFFF; number++)
            tags.push_back(DCM_MAKETAG(group, static_cast<U16>(number)));
    // Steps through 256 evenly spaced groups from 0x0000 to 0xFFFF, most of them unknown, with one
    // ordinary element number.
    for (U32 group = 0; group <= 0xFFFF; group += 0x0101)
        tags.push_back(DCM_MAKETAG(static_cast<U16>(group), 0x0010));

    for (DCM_TAG tag : tags) {
        const ScanResult expected = scan(groups, tag);
        DCM_ELEMENT e = elementFor(tag);
        // ASSERT ends the test at the first disagreement; with this many tags one wrong rule could
        // otherwise print thousands of failures.
        ASSERT_EQ(DCM_LookupElement(&e), expected.code) << std::hex << tag;
        ASSERT_EQ(e.representation, expected.representation) << std::hex << tag;
        ASSERT_EQ(e.description, expected.description) << std::hex << tag;
        // Checks the pushed condition and removes it in one call, so the stack is empty again for
        // the next tag. A successful look-up must have pushed nothing, which the pop reports as
        // COND_NORMAL.
        ASSERT_EQ(COND_PopCondition(FALSE), expected.code == DCM_NORMAL ? COND_NORMAL : expected.code)
            << std::hex << tag;
    }
}

// With 0xFFFF as the group, the rows must be those a filter over the full list finds, in the same
// order, because the vectors are compared element by element.
TEST_F(Dictionary, ElementSelectorPicksOneNumberAcrossGroups)
{
    const std::vector<ElementCall> all = enumerate(0xFFFFFFFF);
    std::vector<DCM_TAG> expected;
    for (const ElementCall &call : all)
        if (DCM_TAG_ELEMENT(call.tag) == 0x0010)
            expected.push_back(call.tag);
    std::vector<DCM_TAG> got;
    for (const ElementCall &call : enumerate(DCM_MAKETAG(0xFFFF, 0x0010)))
        got.push_back(call.tag);
    EXPECT_EQ(got, expected);
    // Without this the comparison above would also pass if both lists were empty.
    EXPECT_GT(got.size(), 20u);

    // With both halves given, the selection narrows to the one row with that tag.
    const std::vector<ElementCall> one = enumerate(DCM_MAKETAG(0x0010, 0x0010));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].description, "PAT Patient Name");
    EXPECT_EQ(one[0].representation, DCM_PN);

    // An unknown group, and on the next line an unknown element in a known group, select nothing;
    // enumerate still expects DCM_NORMAL, unlike the look-up, which reports such tags as
    // conditions.
    EXPECT_TRUE(enumerate(DCM_MAKETAG(0x0009, 0xFFFF)).empty());
    EXPECT_TRUE(enumerate(DCM_MAKETAG(0x0028, 0x0013)).empty());
}

} // namespace
