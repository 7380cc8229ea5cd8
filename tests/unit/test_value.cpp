/* Tests of element value access: reads in pieces and at offsets from storage,
 * files and streams, byte-order conversion, parse lists and sequences. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byteorder.h"
#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// The context pointer of DCM_GetElementValue is not an address: it carries the number of value
// bytes already read, with null as the start.
U32 positionOf(void *ctx)
{
    return static_cast<U32>(reinterpret_cast<uintptr_t>(ctx));
}

// Fixture for tests that read values back from the inherited object. A value can be held in memory
// through add, or left outside and described only by offset and length through addLeftBehind, with
// attachFile or stream callbacks supplying the bytes.
class ValueAccess : public ObjectTest {
protected:
    // Stays empty unless attachFile has made a file, which is how TearDown knows whether there is
    // one to delete.
    std::string fileName;

    void TearDown() override
    {
        ObjectTest::TearDown();
        if (!fileName.empty())
            unlink(fileName.c_str());
    }

    CONDITION add(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value, U32 length)
    {
        return addElement(&object, tag, vr, value, length);
    }

    // An element whose value stayed in the object's file or stream, as the decoder leaves pixel data.
    DCM_ELEMENT_ITEM *addLeftBehind(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, U32 valueOffset, U32 length)
    {
        // The element declares its full length although it has no value pointer, so a read has to
        // go to the file or stream for the bytes.
        DCM_ELEMENT e = makeElement(tag, vr, nullptr, length);
        DCM_GROUP_ITEM *group = nullptr;
        // This helper returns a value, and the fatal ASSERT macros of GoogleTest work only in
        // functions returning void, so the checks here are EXPECT.
        EXPECT_EQ(findCreateGroup(&object, DCM_TAG_GROUP(tag), &group), DCM_NORMAL);
        DCM_ELEMENT_ITEM *item = nullptr;
        EXPECT_EQ(newElementItem(&e, FALSE, &item), DCM_NORMAL);
        item->valueOffset = valueOffset;
        // The item is queued directly in its group, without DCM_AddElement, and is returned so
        // that a test can still change its byte order or representation.
        LST_Enqueue(&group->elementList, item);
        return item;
    }

    // Opens a file holding bytes as the object's file.
    void attachFile(const std::vector<unsigned char> &bytes)
    {
        fileName = temporaryFile(bytes);
        ASSERT_FALSE(fileName.empty());
        // kept writable, so that a test can shrink the file under the object
        object->fd = open(fileName.c_str(), O_RDWR);
        ASSERT_GE(object->fd, 0);
        // The name is part of the text of file access errors, which the tests compare in full.
        strcpy(object->fileName, fileName.c_str());
    }
};

TEST_F(ValueAccess, LongValueIsReadInPiecesUpToItsEnd)
{
    // Ten bytes read through a buffer of four arrive as 4, 4 and 2. DCM_GETINCOMPLETE means that
    // more remains, and one more call at the end succeeds with no bytes.
    const char value[] = "0123456789";
    ASSERT_EQ(add(DCM_MAKETAG(0x0008, 0x0080), DCM_LO, value, 10), DCM_NORMAL);
    char buffer[4];
    DCM_ELEMENT request = makeElement(DCM_MAKETAG(0x0008, 0x0080), DCM_LO, buffer, sizeof buffer);
    void *ctx = nullptr;
    struct Step {
        CONDITION result;
        U32 returned;
        const char *bytes;
    } steps[] = {{DCM_GETINCOMPLETE, 4, "0123"}, {DCM_GETINCOMPLETE, 4, "4567"}, {DCM_NORMAL, 2, "89"},
            {DCM_NORMAL, 0, ""}};
    U32 position = 0;
    for (const Step &step : steps) {
        // Starting from 99 reveals a call that leaves the count unset, above all in the last step,
        // where 0 is expected.
        U32 returned = 99;
        EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), step.result);
        ASSERT_EQ(returned, step.returned);
        EXPECT_EQ(std::string(buffer, returned), step.bytes);
        position += returned;
        EXPECT_EQ(positionOf(ctx), position);
    }
    EXPECT_TRUE(conditions().empty());

    // Position 10 is the end of the value and still legal, as the fourth step shows; 11 is the
    // first one refused. The context is left as it was on refusal.
    ctx = reinterpret_cast<void *>(uintptr_t{11});
    U32 returned;
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_ILLEGALCONTEXT);
    EXPECT_EQ(topText(), "DCM Illegal context value in DCM_GetElementValue");
    EXPECT_EQ(positionOf(ctx), 11u);

    U16 none = 0;
    // An empty value is complete at the first call, with success and no bytes.
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &none, 0), DCM_NORMAL);
    request = makeElement(DCM_MAKETAG(0x0028, 0x0010), DCM_US, buffer, sizeof buffer);
    ctx = nullptr;
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_NORMAL);
    EXPECT_EQ(returned, 0u);
}

TEST_F(ValueAccess, MissingElementsAndSequencesAreRefusedWithTheirRoutineNames)
{
    DCM_OBJECT *dropping = nullptr;
    ASSERT_EQ(DCM_CreateObject(&dropping, DCM_DROPGROUPLENGTHS), DCM_NORMAL);
    DCM_ELEMENT id = makeElement(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, const_cast<char *>("ID"), 2);
    ASSERT_EQ(DCM_AddElement(&dropping, &id), DCM_NORMAL);
    // Removing the only element leaves a group without elements, so element (0010,0010) is missing
    // from a present group, while for (0020,000D) the group itself is absent. The two situations
    // are tested separately because their error texts can differ.
    ASSERT_EQ(DCM_RemoveElement(&dropping, id.tag), DCM_NORMAL);  // group 0010 stays, empty
    LST_HEAD *items = LST_Create();
    DCM_ELEMENT sequence = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_SQ, nullptr, 0xFFFFFFFF);
    sequence.d.sq = items;
    ASSERT_EQ(DCM_AddElement(&dropping, &sequence), DCM_NORMAL);

    char buffer[8];
    U32 returned, size;
    void *ctx = nullptr;
    LST_HEAD *list;
    DCM_ELEMENT request = makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, buffer, sizeof buffer);
    DCM_ELEMENT inMissingGroup = makeElement(DCM_MAKETAG(0x0020, 0x000D), DCM_UI, buffer, sizeof buffer);
    DCM_ELEMENT asSequence = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_UNKNOWN, buffer, sizeof buffer);
    // The calls run while the table is being built, and a braced list is evaluated from left to
    // right, so the conditions are pushed in table order. The call that passes dropping as its own
    // output relies on the failure leaving that pointer alone; the calls after it still use it.
    struct Case {
        CONDITION result;
        CONDITION expected;
        const char *text;
    } cases[] = {
        {DCM_GetElementValue(&dropping, &request, &returned, &ctx), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_GetElementValue"},
        {DCM_GetElementValue(&dropping, &inMissingGroup, &returned, &ctx), DCM_ELEMENTNOTFOUND,
                "Requested element (20 d) not found in DCM_GetElementValue"},
        {DCM_GetSequenceList(&dropping, request.tag, &list), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_GetSequenceTag"},
        {DCM_GetSequenceList(&dropping, inMissingGroup.tag, &list), DCM_ELEMENTNOTFOUND,
                "Requested element (20 d) not found in DCM_GetSequenceList"},
        {DCM_GetElementValueOffset(&dropping, &request, 0), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_GetElementValueOffset"},
        {DCM_GetElementSize(&dropping, request.tag, &size), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_GetElementSize"},
        {DCM_GetElement(&dropping, request.tag, &request), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_GetElementVM"},
        {DCM_GetSequenceByOffset(&dropping, request.tag, 0, &dropping), DCM_ELEMENTNOTFOUND,
                "Requested element (10 10) not found in DCM_PrintSequenceList"},
        {DCM_GetElementValue(&dropping, &asSequence, &returned, &ctx), DCM_CANNOTGETSEQUENCEVALUE,
                "DCM Cannot retrieve value of element with SQ representation (00081140) in (DCM_GetElementValue)"},
        {DCM_GetElementValueOffset(&dropping, &asSequence, 0), DCM_CANNOTGETSEQUENCEVALUE,
                "DCM Cannot retrieve value of element with SQ representation (00081140) in "
                "(DCM_GetElementValueOffset)"},
    };
    // Every call must have pushed exactly one condition, or the pairing by index below would
    // shift.
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(cases[i].result, cases[i].expected) << i;
        // The newest condition comes first in the stack, so the text of case 0 is at the last
        // index and that of the last case at index 0.
        EXPECT_EQ(stack[std::size(cases) - 1 - i].second, cases[i].text);
    }

    // the request's own SQ is refused as well
    COND_PopCondition(TRUE);
    ASSERT_EQ(DCM_AddElement(&dropping, &id), DCM_NORMAL);
    // The stored element is DCM_LO and only the request says DCM_SQ, so the refusal has to come
    // from the request's representation.
    id.representation = DCM_SQ;
    id.d.ot = buffer;
    EXPECT_EQ(DCM_GetElementValue(&dropping, &id, &returned, &ctx), DCM_CANNOTGETSEQUENCEVALUE);
    EXPECT_EQ(DCM_GetElementSize(&dropping, sequence.tag, &size), DCM_NORMAL);
    // The undefined length of the sequence is reported as it was stored, not replaced by a
    // computed size, so callers must not allocate by it.
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_EQ(DCM_CloseObject(&dropping), DCM_NORMAL);
}

TEST_F(ValueAccess, ElementRecordIsCopiedWithoutItsValue)
{
    U16 rows = 256;
    // Added with an unknown representation, the element comes back as DCM_US with a description
    // and a multiplicity, none of which was given here.
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0010), DCM_UNKNOWN, &rows, 2), DCM_NORMAL);
    DCM_ELEMENT e;
    // The pattern makes a field that was not filled in visible, and it proves that the null value
    // pointer at the end was really written.
    memset(&e, 0x5A, sizeof e);
    ASSERT_EQ(DCM_GetElement(&object, DCM_MAKETAG(0x0028, 0x0010), &e), DCM_NORMAL);
    EXPECT_EQ(e.tag, DCM_MAKETAG(0x0028, 0x0010));
    EXPECT_EQ(e.representation, DCM_US);
    EXPECT_STREQ(e.description, "IMG Rows");
    EXPECT_EQ(e.multiplicity, 1u);
    EXPECT_EQ(e.length, 2u);
    EXPECT_EQ(e.d.ot, nullptr);
}

TEST_F(ValueAccess, OffsetReadsCheckBothEndsOfTheValue)
{
    const unsigned char value[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(add(DCM_MAKETAG(0x0009, 0x1010), DCM_OB, value, 6), DCM_NORMAL);
    unsigned char buffer[8] = {};
    DCM_ELEMENT request = makeElement(DCM_MAKETAG(0x0009, 0x1010), DCM_OB, buffer, 3);
    // Offset 2 with length 3 takes the third to fifth bytes, 3, 4 and 5.
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 2), DCM_NORMAL);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 3), (std::vector<unsigned char>{3, 4, 5}));
    // An offset equal to the length is allowed as long as no bytes are asked for; only an offset
    // beyond it, 7 here, is a bad offset.
    request.length = 0;
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 6), DCM_NORMAL);
    EXPECT_TRUE(conditions().empty());

    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 7), DCM_BADOFFSET);
    EXPECT_EQ(topText(), "DCM Offset value (7) larger than attribute length (6) in DCM_GetElementValueLength");
    // The offset alone is fine this time, but 2 + 5 = 7 passes the length of 6, which is reported
    // as a bad length instead.
    request.length = 5;
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 2), DCM_BADLENGTH);
    EXPECT_EQ(topText(),
            "DCM Combination of offset, length (2 5) is longer than element length (6) in DCM_GetElementValueLength");
    // In 32 bits, 2 + 0xFFFFFFFF wraps to 1, which would pass a simple check against 6 and start a
    // copy of nearly 4 GB.
    request.length = 0xFFFFFFFF;  // offset + length must not wrap around
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 2), DCM_BADLENGTH);
}

TEST_F(ValueAccess, FileValuesAreFetchedAtTheirOffsetAndConvertedWhenSwapped)
{
    // Two filler bytes come before the value, so a read that ignored valueOffset would return
    // 0xEE.
    std::vector<unsigned char> file = {0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    attachFile(file);
    // The swap of pixel data in DCM_OW depends on this field, so it has to be set before the
    // reads.
    object->bitsAllocated = 16;
    DCM_ELEMENT_ITEM *pixels = addLeftBehind(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, 2, 8);
    pixels->byteOrder = ORDER_SWAPPED;

    unsigned char buffer[8] = {};
    DCM_ELEMENT request = makeElement(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, buffer, 6);
    void *ctx = nullptr;
    U32 returned = 0;
    // Six of the eight bytes arrive with each pair exchanged, and the next call continues at byte
    // 6. The pieces have an even length, so no 16-bit number is split between two calls.
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_GETINCOMPLETE);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 6), (std::vector<unsigned char>{2, 1, 4, 3, 6, 5}));
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_NORMAL);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 2), (std::vector<unsigned char>{8, 7}));

    request.length = 4;
    // Offset 4 in the value is offset 6 in the file, where 5, 6, 7, 8 lie; after the swap they
    // read 6, 5, 8, 7.
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 4), DCM_NORMAL);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), (std::vector<unsigned char>{6, 5, 8, 7}));

    // 8-bit pixels in OB arrive as they lie in the file
    object->bitsAllocated = 8;
    // The byte order is still marked as swapped, so the unchanged bytes result from the
    // representation and the bit depth alone.
    pixels->element.representation = DCM_OB;
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 0), DCM_NORMAL);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_TRUE(conditions().empty());

    // a file that shrank after decoding
    ASSERT_EQ(ftruncate(object->fd, 7), 0);
    ctx = nullptr;
    request.length = 8;
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_FILEACCESSERROR);
    // A failed read does not advance the context, so the position still tells how much was really
    // delivered.
    EXPECT_EQ(positionOf(ctx), 0u);
    EXPECT_EQ(topText(), "DCM failed to access file: " + fileName + " in DCM_GetElementValue");
    // These two bytes would lie at file offsets 6 and 7, and only the first of them still exists.
    request.length = 2;
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 4), DCM_FILEACCESSERROR);
    EXPECT_EQ(topText(), "DCM failed to access file: " + fileName + " in DCM_GetElementValueValue");
}

TEST_F(ValueAccess, StreamValuesAreFetchedThroughTheCallbacks)
{
    MemoryStream stream;
    // The value begins after five filler bytes, matching the value offset of 5 given below.
    stream.bytes = {9, 9, 9, 9, 9, 'a', 'b', 'c', 'd', 'e', 'f'};
    object->userContext = &stream;
    object->seekCallback = seekStream;
    object->readCallback = readStream;
    // There is no file behind this name; it only identifies the stream in the error text.
    strcpy(object->fileName, "stream");
    addLeftBehind(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, 5, 6);

    char buffer[4];
    DCM_ELEMENT request = makeElement(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, buffer, 4);
    void *ctx = nullptr;
    U32 returned = 0;
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_GETINCOMPLETE);
    EXPECT_EQ(std::string(buffer, returned), "abcd");
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_NORMAL);
    EXPECT_EQ(std::string(buffer, returned), "ef");
    // at the value's end the stream is still asked, for no bytes
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_NORMAL);
    EXPECT_EQ(returned, 0u);
    // Each seek goes to an absolute position, the value's offset plus the bytes already read: 5 +
    // 0, 5 + 4 and 5 + 6. No read depends on where the previous one left the stream.
    EXPECT_EQ(stream.seeks, (std::vector<S32>{5, 9, 11}));
    EXPECT_EQ(stream.reads, (std::vector<U32>{4, 2, 0}));

    // only fewer bytes than asked for is a failure
    stream.overstated = 1;
    EXPECT_EQ(DCM_GetElementValueOffset(&object, &request, 1), DCM_NORMAL);
    EXPECT_EQ(std::string(buffer, 4), "bcde");
    stream.overstated = 0;
    EXPECT_TRUE(conditions().empty());

    // One byte of the value is cut off. The first piece, at 5 to 8, is still whole, but the second
    // asks for two bytes at 9 and only one is there.
    stream.bytes.resize(10);
    ctx = nullptr;
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_GETINCOMPLETE);
    EXPECT_EQ(DCM_GetElementValue(&object, &request, &returned, &ctx), DCM_FILEACCESSERROR);
    EXPECT_EQ(topText(), "DCM failed to access file: stream in DCM_GetElementValue");
}

TEST_F(ValueAccess, SwapConvertsWholeUnitsByRepresentation)
{
    // All seven bytes differ, so any misplaced exchange shows. Bytes beyond the element's length
    // have to keep their places as well.
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        DCM_TAG tag;
        DCM_VALUEREPRESENTATION vr;
        // This matters only for the pixel data element: (7FE0,0010) in DCM_OW is swapped at 16
        // bits but not at 8 or 12, while (0009,1010) in DCM_OW is swapped even at 8.
        U16 bitsAllocated;
        // Only whole units inside this length are converted. DCM_US with 7 bytes swaps three pairs
        // and leaves the last byte; DCM_UL with 6 reverses one group of four and leaves two.
        U32 length;
        std::vector<unsigned char> expected;
    } cases[] = {
        {DCM_MAKETAG(0x0028, 0x0010), DCM_US, 0, 7, {2, 1, 4, 3, 6, 5, 7}},
        {DCM_MAKETAG(0x0028, 0x0106), DCM_SS, 0, 4, {2, 1, 4, 3, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1010), DCM_OW, 8, 6, {2, 1, 4, 3, 6, 5, 7}},
        // a tag is two 16-bit numbers, not one 32-bit word
        {DCM_MAKETAG(0x0028, 0x0009), DCM_AT, 0, 4, {2, 1, 4, 3, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1011), DCM_UL, 0, 6, {4, 3, 2, 1, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1012), DCM_SL, 0, 7, {4, 3, 2, 1, 5, 6, 7}},
        {DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, 16, 4, {2, 1, 4, 3, 5, 6, 7}},
        {DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, 8, 4, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, 12, 4, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1013), DCM_FL, 0, 4, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1014), DCM_FD, 0, 7, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1015), DCM_OB, 16, 7, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1016), DCM_LO, 0, 7, {1, 2, 3, 4, 5, 6, 7}},
        {DCM_MAKETAG(0x0009, 0x1017), DCM_UNKNOWN, 0, 7, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vr << " bits " << c.bitsAllocated);
        std::vector<unsigned char> data = bytes;
        object->bitsAllocated = c.bitsAllocated;
        DCM_ELEMENT e = makeElement(c.tag, c.vr, data.data(), c.length);
        swapInPlace(&object, &e);
        EXPECT_EQ(data, c.expected);
        // Swapping is its own inverse, so a second pass must restore the original bytes, including
        // any remainder left alone.
        swapInPlace(&object, &e);
        EXPECT_EQ(data, bytes);
    }
}

TEST_F(ValueAccess, ParseObjectFillsRequiredAndFlaggedElements)
{
    U16 rows = 512;
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2), DCM_NORMAL);
    // The trailing blanks are padding that the parse must strip; the identifier below consists of
    // nothing else and has to come out as an empty text.
    ASSERT_EQ(add(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT  ", 4), DCM_NORMAL);
    ASSERT_EQ(add(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN", 8), DCM_NORMAL);
    ASSERT_EQ(add(DCM_MAKETAG(0x0008, 0x0020), DCM_DA, "20240101", 8), DCM_NORMAL);
    ASSERT_EQ(add(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "  ", 2), DCM_NORMAL);

    U16 parsedRows = 0;
    char modality[8], name[8], date[9], id[8];
    // Without the filler, a missing terminator after "CT" could go unnoticed if the memory
    // happened to hold zeros.
    memset(modality, 'x', sizeof modality);
    DCM_ELEMENT required[] = {
        makeElement(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &parsedRows, 2),
        makeElement(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, modality, sizeof modality),
        makeElement(DCM_MAKETAG(0x0008, 0x0020), DCM_DA, date, sizeof date),
        makeElement(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, id, sizeof id),
    };
    // A bit set beforehand shows that flags are added to the word and do not replace it: 0x100
    // with 0x2 gives 0x102.
    S32 flags = 0x100;
    DCM_FLAGGED_ELEMENT optional[2] = {};
    // This element is not in the object, so its flag 0x1 must stay clear and the date already
    // parsed into the shared buffer must survive.
    optional[0].e = makeElement(DCM_MAKETAG(0x0010, 0x0030), DCM_DA, date, sizeof date);
    optional[0].flag = 0x1;
    optional[0].flagAddress = &flags;
    // a value that fills the whole buffer loses its last character to the terminator
    optional[1].e = makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, name, sizeof name);
    optional[1].flag = 0x2;
    optional[1].flagAddress = &flags;
    int count = -1;
    ASSERT_EQ(DCM_ParseObject(&object, required, 4, optional, 2, &count), DCM_NORMAL);
    // Four required elements and the one optional element that was found; the absent one is not
    // counted.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(parsedRows, 512);
    EXPECT_STREQ(modality, "CT");
    EXPECT_STREQ(date, "20240101");
    EXPECT_STREQ(id, "");
    // Eight characters meet a buffer of eight bytes, so seven are kept and the last byte holds the
    // terminator. This still counts as a complete value.
    EXPECT_STREQ(name, "DOE^JOH");
    EXPECT_EQ(flags, 0x102);
    EXPECT_TRUE(conditions().empty());

    // A caller without optional elements or interest in the count may pass null for both.
    EXPECT_EQ(DCM_ParseObject(&object, required, 1, nullptr, 0, nullptr), DCM_NORMAL);

    // a missing required element ends the parse at once and leaves the count alone
    DCM_ELEMENT missing[] = {required[0], makeElement(DCM_MAKETAG(0x0020, 0x0013), DCM_IS, id, sizeof id), required[1]};
    count = -1;
    EXPECT_EQ(DCM_ParseObject(&object, missing, 3, optional, 2, &count), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(count, -1);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, "Requested element (20 13) not found in DCM_GetElementValue");

    // a value longer than its buffer is not complete
    COND_PopCondition(TRUE);
    // Eight characters do not fit into four bytes. For a required element the incomplete read
    // becomes the result of the whole parse, but no condition is pushed.
    DCM_ELEMENT tooSmall[] = {makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, name, 4)};
    EXPECT_EQ(DCM_ParseObject(&object, tooSmall, 1, nullptr, 0, &count), DCM_GETINCOMPLETE);
    EXPECT_TRUE(conditions().empty());

    // an optional value too long for its buffer pushes nothing, so the parse
    // must not pop a condition the caller already had
    COND_PushCondition(DCM_NULLOBJECT, DCM_Message(DCM_NULLOBJECT), "caller");
    DCM_FLAGGED_ELEMENT longOptional = {};
    longOptional.e = makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, name, 4);
    longOptional.flag = 0x4;
    longOptional.flagAddress = &flags;
    // For an optional element the same short buffer is no error: the parse succeeds and the
    // element is simply not counted.
    EXPECT_EQ(DCM_ParseObject(&object, nullptr, 0, &longOptional, 1, &count), DCM_NORMAL);
    EXPECT_EQ(count, 0);
    stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, "NULL object passed to routine caller");
}

TEST_F(ValueAccess, SequenceItemsAreFoundByTheirStreamOffset)
{
    LST_HEAD *list = LST_Create();
    DCM_OBJECT *items[3] = {};
    for (int i = 0; i < 3; i++) {
        // Zeroed memory leaves the fields of the item that are not set here in a defined state
        // before it is queued.
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
        ASSERT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
        // The three items get the offsets 100, 150 and 200, set by hand because no stream was
        // decoded.
        item->object->itemOffset = 100 + 50 * i;
        items[i] = item->object;
        LST_Enqueue(&list, item);
    }
    DCM_ELEMENT sequence = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_SQ, nullptr, 0xFFFFFFFF);
    sequence.d.sq = list;
    ASSERT_EQ(DCM_AddElement(&object, &sequence), DCM_NORMAL);

    DCM_OBJECT *found = nullptr;
    EXPECT_EQ(DCM_GetSequenceByOffset(&object, sequence.tag, 150, &found), DCM_NORMAL);
    EXPECT_EQ(found, items[1]);
    // This address serves only as a recognisable non-null value and must not be dereferenced; it
    // shows whether a failed search writes to its output.
    DCM_OBJECT *untouched = reinterpret_cast<DCM_OBJECT *>(&found);
    found = untouched;
    // The offset must match exactly: 151 lies between the second and third items and finds
    // neither. The result is then 0, neither DCM_NORMAL nor an error code, and no condition is
    // pushed, so callers have to test for DCM_NORMAL before using the output.
    EXPECT_EQ(DCM_GetSequenceByOffset(&object, sequence.tag, 151, &found), 0u);
    EXPECT_EQ(found, untouched);
    EXPECT_TRUE(conditions().empty());

    // a value that is not a sequence has no items
    U16 rows = 1;
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2), DCM_NORMAL);
    // The tag exists, so this is not DCM_ELEMENTNOTFOUND; it ends like a search that found no
    // item.
    EXPECT_EQ(DCM_GetSequenceByOffset(&object, DCM_MAKETAG(0x0028, 0x0010), 0, &found), 0u);
}

}  // namespace
