/* Tests of the object model: adding and removing elements and groups, group
 * lengths and object size, padding, handle checks, debug lines and closing. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// The macros have to work on plain numbers here, without any object. The selector checks show that
// the bits 0x6000 and 0x0080 lie outside DCM_ORDERMASK, so other options can share the word with
// the byte order.
TEST(PublicTypes, TagHalvesAndOptionSelector)
{
    DCM_TAG tag = DCM_MAKETAG(0x0028, 0x0010);
    EXPECT_EQ(tag, 0x00280010u);
    EXPECT_EQ(DCM_TAG_GROUP(tag), 0x0028);
    EXPECT_EQ(DCM_TAG_ELEMENT(tag), 0x0010);
    EXPECT_EQ(DCM_MAKETAG(0xFFFE, 0x1E000), 0xFFFEE000u);  // an element number keeps only its 16 bits
    EXPECT_EQ(0x6002u & DCM_ORDERMASK, DCM_ORDERLITTLE);
    EXPECT_EQ(0x6080u & DCM_ORDERMASK, 0u);
    DCM_ELEMENT e;
    EXPECT_EQ(sizeof e.description, 48u);
    // The value members share the space of one pointer, so d.string, d.ul, d.ot and d.sq are views
    // of the same address. Writing one of them replaces the others.
    EXPECT_EQ(sizeof e.d, sizeof(void *));
}

class ObjectModel : public ObjectTest {
protected:
    // The base class goes first and closes the object. Debug output is a process-wide switch, so
    // it is turned off here too, or an ASSERT that leaves a debug test early would keep it on for
    // the tests that follow.
    void TearDown() override
    {
        ObjectTest::TearDown();
        DCM_Debug(FALSE);
    }

    // Hands the condition back unchecked, so that a test can expect a refusal as well as success.
    // The length is passed on as given, odd or not.
    CONDITION add(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value, U32 length)
    {
        return addElement(&object, tag, vr, value, length);
    }
    CONDITION addText(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        // The leading :: is needed: the plain name would find this member, which takes no object
        // argument, and the call would not compile.
        return ::addText(&object, tag, vr, text);
    }
    // Reads the stored value of element (group,0000), not the count in the group record. A missing
    // element gives 0xDEADBEEF, because 0 is a real result for a group that has been emptied.
    U32 groupLength(U16 group)
    {
        DCM_ELEMENT_ITEM *item = locateElement(&object, DCM_MAKETAG(group, 0));
        return item == nullptr ? 0xDEADBEEF : *item->element.d.ul;
    }
    // Reads the running count in the group record, which exists even when the object holds no
    // group length element. A missing group gives -1.
    S32 implicitLength(U16 group)
    {
        DCM_GROUP_ITEM *g = locateGroup(&object, group);
        return g == nullptr ? -1 : g->implicitLength;
    }
    // The tags of the object in list order.
    std::vector<DCM_TAG> tags()
    {
        // The walk follows reserved[0], the link to the next node, instead of calling the list
        // routines, so it leaves the current position of the lists alone. Group length elements
        // appear in the result like the others.
        std::vector<DCM_TAG> result;
        for (auto *g = reinterpret_cast<DCM_GROUP_ITEM *>(object->groupList->head); g != nullptr;
                g = reinterpret_cast<DCM_GROUP_ITEM *>(g->reserved[0]))
            for (auto *e = reinterpret_cast<DCM_ELEMENT_ITEM *>(g->elementList->head); e != nullptr;
                    e = reinterpret_cast<DCM_ELEMENT_ITEM *>(e->reserved[0]))
                result.push_back(e->element.tag);
        return result;
    }
};

TEST_F(ObjectModel, NewObjectHasDescribedInitialState)
{
    EXPECT_STREQ(object->objectKey, "KEY ACR NEMA V3 OBJECT");
    EXPECT_EQ(object->objectType, DCM_OBJECTUNKNOWN);
    EXPECT_EQ(object->keepGroupLengths, TRUE);
    EXPECT_EQ(object->objectSize, 0);
    // The field holds 0xFFFF until an element (0028,0103) is added, which keeps "not given" apart
    // from the real values 0 and 1.
    EXPECT_EQ(object->pixelRepresentation, 0xFFFF);
    EXPECT_EQ(object->fd, -1);
    EXPECT_EQ(object->metaGroupLength, -1);
    EXPECT_EQ(object->metaTransferSyntax, 0u);
    EXPECT_EQ(LST_Count(&object->groupList), 0u);

    DCM_OBJECT *dropping = nullptr;
    // The group length option and the byte order are passed together in one word.
    ASSERT_EQ(DCM_CreateObject(&dropping, DCM_DROPGROUPLENGTHS | DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(dropping->keepGroupLengths, FALSE);
    EXPECT_EQ(DCM_CloseObject(&dropping), DCM_NORMAL);
    EXPECT_EQ(dropping, nullptr);
}

TEST_F(ObjectModel, OddTextIsPaddedAndCountedInGroupLengthAndSize)
{
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH"), DCM_NORMAL);
    DCM_ELEMENT_ITEM *item = locateElement(&object, DCM_MAKETAG(0x0010, 0x0010));
    ASSERT_NE(item, nullptr);
    // The item keeps two lengths: element.length stays at the caller's 5, while evenLength and
    // storageLength hold the padded 6. Group lengths and object size are built from the padded
    // one.
    EXPECT_EQ(item->element.length, 5u);
    EXPECT_EQ(item->evenLength, 6u);
    EXPECT_EQ(item->storageLength, 6u);
    // The value is a copy in storage that belongs to the item, so the caller's buffer may go away
    // after the add.
    EXPECT_EQ(item->element.d.ot, itemStorage(item));
    EXPECT_EQ(std::string(item->element.d.string, 6), "SMITH ");
    EXPECT_EQ(item->element.representation, DCM_PN);
    EXPECT_STREQ(item->element.description, "PAT Patient Name");
    // An element counts 8 bytes of header plus its padded value: 8 + 6 = 14. The group length
    // element does not count itself.
    EXPECT_EQ(groupLength(0x0010), 14u);
    EXPECT_EQ(implicitLength(0x0010), 14);
    unsigned long size = 0;
    EXPECT_EQ(DCM_GetObjectSize(&object, &size), DCM_NORMAL);
    // The object size does include the group length element: 8 + 4 for it and 14 for the name make
    // 26.
    EXPECT_EQ(size, 26u);

    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID42"), DCM_NORMAL);
    // The second element adds 8 + 4 = 12 to both totals: 14 becomes 26 for the group and 26
    // becomes 38 for the object. The group length element is already there, so it is not counted
    // again.
    EXPECT_EQ(groupLength(0x0010), 26u);
    EXPECT_EQ(object->objectSize, 38);
    EXPECT_TRUE(conditions().empty());
}

TEST_F(ObjectModel, OddLengthsPadByRepresentationOrFail)
{
    // UI is filled up with a NUL, CS and IS with a space. The remaining representations, DT among
    // them, take no pad, and an odd length makes the add fail.
    struct Case {
        DCM_TAG tag;
        DCM_VALUEREPRESENTATION vr;
        int pad;  // -1: refused
    } cases[] = {
        {DCM_MAKETAG(0x0008, 0x0018), DCM_UI, '\0'},
        {DCM_MAKETAG(0x0008, 0x0060), DCM_CS, ' '},
        {DCM_MAKETAG(0x0020, 0x0013), DCM_IS, ' '},
        {DCM_MAKETAG(0x0028, 0x0010), DCM_US, -1},
        {DCM_MAKETAG(0x0009, 0x1001), DCM_OB, -1},
        {DCM_MAKETAG(0x0009, 0x1002), DCM_DT, -1},
        {DCM_MAKETAG(0x0009, 0x1003), DCM_UNKNOWN, -1},
    };
    const char value[] = "123";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vr);
        // Empties the condition stack, so that the exact count of two below covers this case
        // alone.
        COND_PopCondition(TRUE);
        CONDITION cond = add(c.tag, c.vr, value, 3);
        if (c.pad >= 0) {
            ASSERT_EQ(cond, DCM_NORMAL);
            DCM_ELEMENT_ITEM *item = locateElement(&object, c.tag);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->element.length, 3u);
            EXPECT_EQ(item->evenLength, 4u);
            // Index 3 is the byte behind the three characters given, so it holds the pad itself.
            EXPECT_EQ(item->element.d.string[3], static_cast<char>(c.pad));
            continue;
        }
        // A refused element must leave no trace in the object, and the outer routine reports its
        // own condition, not the inner one.
        EXPECT_EQ(cond, DCM_INSERTFAILED);
        EXPECT_EQ(locateElement(&object, c.tag), nullptr);
        char expected[2][200];
        // The two messages format the tag differently: (0028,0010) reads "0028 0010" in the outer
        // one and "28 10" in the inner one. The double space before "in" belongs to the text.
        snprintf(expected[0], sizeof expected[0], "DCM failed to insert new element (%04x %04x) in DCM_AddElement",
                DCM_TAG_GROUP(c.tag), DCM_TAG_ELEMENT(c.tag));
        snprintf(expected[1], sizeof expected[1],
                "DCM attempt to add data element (%x %x) with uneven length (3)  in insertNewElement",
                DCM_TAG_GROUP(c.tag), DCM_TAG_ELEMENT(c.tag));
        // The newest condition comes first, so the outer routine's report stands before the cause
        // it was given by insertNewElement.
        Stack stack = conditions();
        ASSERT_EQ(stack.size(), 2u);
        EXPECT_EQ(stack[0], std::make_pair(DCM_INSERTFAILED, std::string(expected[0])));
        EXPECT_EQ(stack[1], std::make_pair(DCM_UNEVENELEMENTLENGTH, std::string(expected[1])));
    }
}

TEST_F(ObjectModel, RepresentationComesFromDictionaryOrCaller)
{
    U16 rows = 512;
    // With DCM_UNKNOWN the caller leaves the choice to the dictionary, which supplies US for this
    // tag.
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0010), DCM_UNKNOWN, &rows, 2), DCM_NORMAL);
    EXPECT_EQ(locateElement(&object, DCM_MAKETAG(0x0028, 0x0010))->element.representation, DCM_US);

    // the dictionary's OT lets the caller say which word size the pixels have
    U16 pixels[2] = {1, 2};
    ASSERT_EQ(add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, 4), DCM_NORMAL);
    EXPECT_EQ(locateElement(&object, DCM_MAKETAG(0x7FE0, 0x0010))->element.representation, DCM_OW);

    // a tag the dictionary lacks keeps what the caller said, and its failed look-up is not left behind
    DCM_ELEMENT priv = makeElement(DCM_MAKETAG(0x0009, 0x0010), DCM_LO, "ACME", 4);
    // With no dictionary entry to supply a description, the caller's own text must survive the
    // add.
    strcpy(priv.description, "Private creator");
    ASSERT_EQ(DCM_AddElement(&object, &priv), DCM_NORMAL);
    DCM_ELEMENT_ITEM *item = locateElement(&object, priv.tag);
    EXPECT_EQ(item->element.representation, DCM_LO);
    EXPECT_STREQ(item->element.description, "Private creator");
    EXPECT_TRUE(conditions().empty());

    // The dictionary knows this tag with another representation, so SS is refused. Only one
    // condition is expected because the add stops before insertNewElement is reached.
    EXPECT_EQ(add(DCM_MAKETAG(0x0028, 0x0011), DCM_SS, &rows, 2), DCM_ILLEGALREPRESENTATION);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second,
            "DCM Caller specified illegal representation for element (0028 0011) in DCM_AddElement");
    EXPECT_EQ(locateElement(&object, DCM_MAKETAG(0x0028, 0x0011)), nullptr);
}

// The object maintains the (gggg,0000) elements itself, so a caller's value could contradict its
// counts. The refusal comes before a group is created, which is why the group list is still empty
// afterwards.
TEST_F(ObjectModel, GroupLengthElementsCannotBeAdded)
{
    U32 value = 0;
    EXPECT_EQ(add(DCM_MAKETAG(0x0008, 0x0000), DCM_UL, &value, 4), DCM_ILLEGALADD);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, "DCM attempt to add illegal element: 8 0 in DCM_AddElement");
    EXPECT_EQ(LST_Count(&object->groupList), 0u);
}

TEST_F(ObjectModel, ElementsAndGroupsStayInTagOrderWithDuplicatesBehind)
{
    // The tags go in out of order on purpose, both between groups and within them, so that plain
    // appending would not pass.
    ASSERT_EQ(addText(DCM_MAKETAG(0x0020, 0x000D), DCM_UI, "1.2"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "A1"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "X^Y"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0008, 0x0020), DCM_DA, "20240101"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR"), DCM_NORMAL);
    // The three tags ending in 0000 were not added by the test: each is the group length element
    // that comes with a new group. The repeated 0x00080060 shows that an equal tag is kept, not
    // replaced.
    std::vector<DCM_TAG> expected = {0x00080000, 0x00080020, 0x00080060, 0x00080060, 0x00100000, 0x00100010,
            0x00100020, 0x00200000, 0x0020000D};
    EXPECT_EQ(tags(), expected);
    // For a repeated tag the look-up returns the earliest one added. The later one is reached only
    // through the link to the next element.
    DCM_ELEMENT_ITEM *first = locateElement(&object, DCM_MAKETAG(0x0008, 0x0060));
    EXPECT_EQ(std::string(first->element.d.string, 2), "CT");
    auto *second = reinterpret_cast<DCM_ELEMENT_ITEM *>(first->reserved[0]);
    EXPECT_EQ(std::string(second->element.d.string, 2), "MR");
    // three group length elements (12 each) and six elements
    EXPECT_EQ(groupLength(0x0008), 8u + 8 + 2 + 8 + 2 + 8);
    // The terms follow the order of the calls, with "1.2" and "X^Y" padded from 3 to 4 bytes: 36 +
    // 12 + 10 + 10 + 12 + 16 + 10 = 106.
    EXPECT_EQ(object->objectSize, 3 * 12 + (4 + 8) + (2 + 8) + (2 + 8) + (4 + 8) + (8 + 8) + (2 + 8));
}

TEST_F(ObjectModel, DroppedGroupLengthsLeaveOnlyTheElements)
{
    DCM_OBJECT *dropping = nullptr;
    ASSERT_EQ(DCM_CreateObject(&dropping, DCM_DROPGROUPLENGTHS), DCM_NORMAL);
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH", 5);
    ASSERT_EQ(DCM_AddElement(&dropping, &e), DCM_NORMAL);
    e = makeElement(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT", 2);
    ASSERT_EQ(DCM_AddElement(&dropping, &e), DCM_NORMAL);
    EXPECT_EQ(locateElement(&dropping, DCM_MAKETAG(0x0010, 0x0000)), nullptr);
    EXPECT_EQ(locateElement(&dropping, DCM_MAKETAG(0x0008, 0x0000)), nullptr);
    // Without group length elements only the values and their headers count: 8 + 6 for the name
    // and 8 + 2 for the modality.
    EXPECT_EQ(dropping->objectSize, 14 + 10);
    // The option drops the element only. The group record still keeps its running length.
    EXPECT_EQ(locateGroup(&dropping, 0x0010)->implicitLength, 14);
    EXPECT_EQ(DCM_CloseObject(&dropping), DCM_NORMAL);
}

// Group 0000 alone makes a command object, and the first element of another group turns it into an
// element list. That step is one way: a later command element does not turn it back.
TEST_F(ObjectModel, ObjectTypeFollowsTheGroupsAdded)
{
    U16 command = 1;
    ASSERT_EQ(add(DCM_MAKETAG(0x0000, 0x0100), DCM_US, &command, 2), DCM_NORMAL);
    EXPECT_EQ(object->objectType, DCM_OBJECTCOMMAND);
    ASSERT_EQ(add(DCM_MAKETAG(0x0000, 0x0110), DCM_US, &command, 2), DCM_NORMAL);
    EXPECT_EQ(object->objectType, DCM_OBJECTCOMMAND);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT"), DCM_NORMAL);
    EXPECT_EQ(object->objectType, DCM_OBJECTELEMENTLIST);
    ASSERT_EQ(add(DCM_MAKETAG(0x0000, 0x0120), DCM_US, &command, 2), DCM_NORMAL);
    EXPECT_EQ(object->objectType, DCM_OBJECTELEMENTLIST);

    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0000, 0x0100), DCM_US, &command, 2);
    // The type is set by hand and the update called directly, to show that a more specific type is
    // not overwritten by a command element.
    object->objectType = DCM_OBJECTIMAGE;
    EXPECT_EQ(updateObjectType(&object, &e), DCM_NORMAL);
    EXPECT_EQ(object->objectType, DCM_OBJECTIMAGE);
}

TEST_F(ObjectModel, SpecialElementsUpdateTheObject)
{
    // Each add of (0002,0010) leaves another duplicate in the list, but the object's field is
    // updated from the element just added, not from the first one found.
    ASSERT_EQ(addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.1"), DCM_NORMAL);
    EXPECT_EQ(object->metaTransferSyntax, DCM_ORDERLITTLEEXPLICIT);
    // a UID with its NUL pad counted in the length still names the syntax
    ASSERT_EQ(add(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.2", 20), DCM_NORMAL);
    // The UID has 19 characters, so the length of 20 takes in the terminating NUL. The comparison
    // must not treat that byte as part of the name.
    EXPECT_EQ(object->metaTransferSyntax, DCM_ORDERBIGEXPLICIT);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2"), DCM_NORMAL);
    EXPECT_EQ(object->metaTransferSyntax, DCM_ORDERLITTLE);
    // This UID names none of the three syntaxes above. The field reads DCM_ORDERLITTLE afterwards,
    // the same as before the add.
    ASSERT_EQ(addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.4.50"), DCM_NORMAL);
    EXPECT_EQ(object->metaTransferSyntax, DCM_ORDERLITTLE);

    U16 bits = 16, representation = 1;
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bits, 2), DCM_NORMAL);
    ASSERT_EQ(add(DCM_MAKETAG(0x0028, 0x0103), DCM_US, &representation, 2), DCM_NORMAL);
    EXPECT_EQ(object->bitsAllocated, 16);
    EXPECT_EQ(object->pixelRepresentation, 1);

    // The trailing spaces are padding and must not reach the object's copy, or a comparison with
    // "SS" would fail.
    ASSERT_EQ(addText(DCM_MAKETAG(0x003A, 0x0103), DCM_CS, "SS  "), DCM_NORMAL);
    EXPECT_STREQ(object->waveformDataVR, "SS");
    // The value has 24 letters and the copy stops after the 19th, S, still ending in a NUL. A
    // longer value is cut, not refused.
    ASSERT_EQ(addText(DCM_MAKETAG(0x003A, 0x0103), DCM_CS, "ABCDEFGHIJKLMNOPQRSTUVWX"), DCM_NORMAL);
    EXPECT_STREQ(object->waveformDataVR, "ABCDEFGHIJKLMNOPQRS");

    // the meta group length the caller cannot add is still taken from decoded items
    DCM_OBJECT *meta = nullptr;
    // A fresh object is used because the fixture's object already holds meta elements from the
    // steps above.
    ASSERT_EQ(DCM_CreateObject(&meta, 0), DCM_NORMAL);
    U32 length = 190;
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0002, 0x0000), DCM_UL, &length, 4);
    DCM_ELEMENT_ITEM *item = nullptr;
    ASSERT_EQ(newElementItem(&e, TRUE, &item), DCM_NORMAL);
    // The value is written into the item's own storage, since updateSpecialElements reads it from
    // the item and not from the element e.
    memcpy(item->element.d.ul, &length, 4);
    EXPECT_EQ(updateSpecialElements(&meta, item), DCM_NORMAL);
    EXPECT_EQ(meta->metaGroupLength, 190);
    // The item was never put in a list, so closing the object would not release it. Header and
    // value share one allocation, so a single free is enough.
    free(item);
    EXPECT_EQ(DCM_CloseObject(&meta), DCM_NORMAL);
}

TEST_F(ObjectModel, RemovingElementsKeepsLengthsAndSize)
{
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH"), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID42"), DCM_NORMAL);
    U16 pixels[2] = {0, 0};
    ASSERT_EQ(add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, 4), DCM_NORMAL);
    // Elements such as OW, OB and SQ take a longer header in explicit encoding. They are counted
    // apart, while objectSize still uses 8 bytes of header for each of them.
    EXPECT_EQ(object->longHeaderCount, 1);
    // In list order: group length 12, name 8 + 6, ID 8 + 4, group length 12, pixels 8 + 4, which
    // makes 62.
    EXPECT_EQ(object->objectSize, 12 + 14 + 12 + 12 + 12);

    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0010, 0x0010)), DCM_NORMAL);
    // Removing the name takes its 14 bytes out of the stored group length, 26 - 14 = 12, and out
    // of the object size, 62 - 14 = 48.
    EXPECT_EQ(groupLength(0x0010), 12u);
    EXPECT_EQ(object->objectSize, 12 + 12 + 12 + 12);
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x7FE0, 0x0010)), DCM_NORMAL);
    EXPECT_EQ(object->longHeaderCount, 0);
    EXPECT_EQ(locateGroup(&object, 0x7FE0)->longHeaderCount, 0);
    EXPECT_EQ(groupLength(0x7FE0), 0u);  // the emptied group stays
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0010, 0x0020)), DCM_NORMAL);
    // Both groups are now empty but still present, and their two length elements of 12 bytes make
    // up the 24.
    EXPECT_EQ(object->objectSize, 24);
    EXPECT_TRUE(conditions().empty());

    // A missing element and a missing group give the same condition here. Only DCM_RemoveGroup
    // answers with DCM_GROUPNOTFOUND.
    EXPECT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0010, 0x0030)), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0042, 0x0010)), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(DCM_RemoveGroup(&object, 0x0042), DCM_GROUPNOTFOUND);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0].second, "Requested group (42) not found in DCM_RemoveGroup");
    EXPECT_EQ(stack[1].second, "Requested element (42 10) not found in DCM_RemoveElement");
    EXPECT_EQ(stack[2].second, "Requested element (10 30) not found in DCM_RemoveElement");
}

TEST_F(ObjectModel, RemovingTheGroupLengthElementLeavesTheGroupsLengthAlone)
{
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH"), DCM_NORMAL);
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0010, 0x0000)), DCM_NORMAL);
    // The group length never counted its own element, so it stays at 14. The object size did count
    // it and drops from 26 to 14.
    EXPECT_EQ(implicitLength(0x0010), 14);
    EXPECT_EQ(object->objectSize, 14);
    // The group already exists, so this add does not bring the removed length element back. The
    // count in the group record goes on from 14 to 14 + 8 + 2 = 24.
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID"), DCM_NORMAL);
    EXPECT_EQ(implicitLength(0x0010), 24);
    EXPECT_EQ((std::vector<DCM_TAG>{0x00100010, 0x00100020}), tags());
}

// Unlike DCM_RemoveElement, removing a whole group does not touch the object's totals. The size
// stays at 70 although the elements left add up to 46, and the OB element removed is still in
// longHeaderCount.
TEST_F(ObjectModel, RemovingAGroupLeavesSizeAndCountsAsTheyWere)
{
    ASSERT_EQ(addText(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT"), DCM_NORMAL);
    U16 pixels[2] = {0, 0};
    ASSERT_EQ(add(DCM_MAKETAG(0x0009, 0x1010), DCM_OB, pixels, 4), DCM_NORMAL);
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "X^Y"), DCM_NORMAL);
    S32 size = object->objectSize;
    ASSERT_EQ(DCM_RemoveGroup(&object, 0x0009), DCM_NORMAL);
    EXPECT_EQ(locateGroup(&object, 0x0009), nullptr);
    EXPECT_EQ((std::vector<DCM_TAG>{0x00080000, 0x00080060, 0x00100000, 0x00100010}), tags());
    EXPECT_EQ(object->objectSize, size);
    EXPECT_EQ(object->longHeaderCount, 1);
}

// A sequence of count item objects, each holding one element.
LST_HEAD *makeSequence(int count, std::vector<DCM_OBJECT *> *items)
{
    LST_HEAD *list = LST_Create();
    for (int i = 0; i < count; i++) {
        // The item is allocated with calloc because it passes to the list, and is later released
        // by the library together with the element that holds the list.
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
        EXPECT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
        DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0008, 0x1150), DCM_UI, "1.2.3", 5);
        EXPECT_EQ(DCM_AddElement(&item->object, &e), DCM_NORMAL);
        // The handles are noted so that a test can still ask about these objects after the library
        // has closed them.
        items->push_back(item->object);
        LST_Enqueue(&list, item);
    }
    return list;
}

TEST_F(ObjectModel, SequenceItemsAreClosedWithTheirElementOrGroup)
{
    std::vector<DCM_OBJECT *> items;
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_SQ, nullptr, 0xFFFFFFFF);
    // The list is set afterwards because makeElement was given no value. The length 0xFFFFFFFF is
    // the DICOM mark for a sequence of undefined length.
    e.d.sq = makeSequence(2, &items);
    ASSERT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
    EXPECT_EQ(object->longHeaderCount, 1);
    LST_HEAD *list = nullptr;
    ASSERT_EQ(DCM_GetSequenceList(&object, e.tag, &list), DCM_NORMAL);
    // The object holds the very list it was given, not a copy. Adding the element therefore hands
    // over the list, and the caller must not release it.
    EXPECT_EQ(list, e.d.sq);
    ASSERT_EQ(DCM_RemoveElement(&object, e.tag), DCM_NORMAL);
    EXPECT_EQ(object->longHeaderCount, 0);
    // The handles now point at released records. The call is used only for its handle check, which
    // must answer DCM_ILLEGALOBJECT for each of them.
    for (DCM_OBJECT *item : items)
        EXPECT_EQ(DCM_DumpElements(&item, 1), DCM_ILLEGALOBJECT);

    items.clear();
    // A new list is needed: the first one was released along with the element that was removed.
    e.d.sq = makeSequence(3, &items);
    ASSERT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
    ASSERT_EQ(DCM_RemoveGroup(&object, 0x0008), DCM_NORMAL);
    for (DCM_OBJECT *item : items)
        EXPECT_EQ(DCM_DumpElements(&item, 1), DCM_ILLEGALOBJECT);

    // an item without an object is still handed to the close, which refuses it
    COND_PopCondition(TRUE);
    e.d.sq = LST_Create();
    LST_Enqueue(&e.d.sq, calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
    ASSERT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
    // The removal still succeeds. The refused close of the empty item shows only on the condition
    // stack.
    ASSERT_EQ(DCM_RemoveElement(&object, e.tag), DCM_NORMAL);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, "NULL object passed to routine DCM_CloseObject");

    items.clear();
    e.d.sq = makeSequence(1, &items);
    ASSERT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
    // the TearDown close releases this one (leak checks watch it)
}

TEST_F(ObjectModel, HandleChecksRefuseNullForeignAndClosedHandles)
{
    EXPECT_EQ(DCM_RemoveGroup(nullptr, 8), DCM_NULLOBJECT);
    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_CloseObject(&none), DCM_NULLOBJECT);

    // a record that was never created is refused without being read or freed
    alignas(DCM_OBJECT_RECORD) static unsigned char foreign[sizeof(DCM_OBJECT_RECORD)];
    // The fill pattern makes sure that the record holds no valid key by chance.
    memset(foreign, 0xA5, sizeof foreign);
    auto *fake = reinterpret_cast<DCM_OBJECT *>(foreign);
    EXPECT_EQ(DCM_CloseObject(&fake), DCM_ILLEGALOBJECT);
    // A refused close leaves the caller's handle as it was. It is set to null only when the object
    // is really released.
    EXPECT_EQ(fake, reinterpret_cast<DCM_OBJECT *>(foreign));
    // Now the key is right, yet the handle is still refused: the key alone does not make a record
    // known to the library.
    strcpy(reinterpret_cast<char *>(foreign), DCM_OBJECTKEY);
    EXPECT_EQ(DCM_CloseObject(&fake), DCM_ILLEGALOBJECT);

    // a live record whose key was overwritten
    object->objectKey[0] = 'k';
    // Both arguments are bad here. The answer shows that the handle is checked before the element,
    // which alone would give DCM_NULLADDRESS.
    EXPECT_EQ(DCM_AddElement(&object, nullptr), DCM_ILLEGALOBJECT);
    // The key must be put back, or the close below would refuse the object and it would leak.
    object->objectKey[0] = 'K';

    // Closing clears only the handle it is given, so this second one keeps the old address and
    // plays the stale handle.
    DCM_OBJECT *copy = object;
    ASSERT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
    EXPECT_EQ(object, nullptr);
    unsigned long size;
    EXPECT_EQ(DCM_GetObjectSize(&copy, &size), DCM_ILLEGALOBJECT);
    EXPECT_EQ(DCM_CloseObject(&copy), DCM_ILLEGALOBJECT);

    Stack stack = conditions();
    // One condition for each refused call, newest first. Entries 3 and 4, not compared below, come
    // from the two tries with the foreign record.
    ASSERT_EQ(stack.size(), 7u);
    EXPECT_EQ(stack[0].second, "Illegal object passed to routine DCM_CloseObject");
    EXPECT_EQ(stack[1].second, "Illegal object passed to routine DCM_GetObjectSize");
    EXPECT_EQ(stack[2].second, "Illegal object passed to routine DCM_AddElement");
    EXPECT_EQ(stack[5].first, DCM_NULLOBJECT);
    EXPECT_EQ(stack[5].second, "NULL object passed to routine DCM_CloseObject");
    EXPECT_EQ(stack[6].second, "NULL object passed to routine DCM_RemoveGroup");
}

TEST_F(ObjectModel, NullArgumentsAreRefused)
{
    EXPECT_EQ(DCM_CreateObject(nullptr, 0), DCM_OBJECTCREATEFAILED);
    EXPECT_EQ(DCM_AddElement(&object, nullptr), DCM_NULLADDRESS);
    EXPECT_EQ(DCM_GetObjectSize(&object, nullptr), DCM_NULLADDRESS);
    // The length 4 is even, so the failure can come only from the missing address and not from the
    // padding rule.
    EXPECT_EQ(add(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, nullptr, 4), DCM_INSERTFAILED);
    Stack stack = conditions();
    // Four refused calls leave six conditions, because creating and inserting each report twice:
    // the cause first, then the outer failure on top of it.
    ASSERT_EQ(stack.size(), 6u);
    EXPECT_EQ(stack[0].second, "DCM failed to insert new element (0010 0010) in DCM_AddElement");
    EXPECT_EQ(stack[1].second, "DCM NULL address passed to routine insertNewElement");
    EXPECT_EQ(stack[2].second, "DCM NULL address passed to routine DCM_GetObjectSize");
    EXPECT_EQ(stack[3].second, "DCM NULL address passed to routine DCM_AddElement");
    EXPECT_EQ(stack[4].second, "DCM failed to create object in DCM_CreateObject");
    EXPECT_EQ(stack[5].second, "DCM NULL address passed to routine DCM_CreateObject");
    // a value of length 0 needs no address
    EXPECT_EQ(add(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, nullptr, 0), DCM_NORMAL);
}

TEST_F(ObjectModel, ManyLiveObjectsStayDistinguishableFromClosedOnes)
{
    std::vector<DCM_OBJECT *> objects(3000, nullptr);
    for (DCM_OBJECT *&o : objects)
        ASSERT_EQ(DCM_CreateObject(&o, 0), DCM_NORMAL);
    std::vector<DCM_OBJECT *> closed;
    // Closing every third object leaves 2000 live ones scattered among 1000 closed ones, so the
    // check has to tell neighbours apart.
    for (size_t i = 0; i < objects.size(); i += 3) {
        closed.push_back(objects[i]);
        ASSERT_EQ(DCM_CloseObject(&objects[i]), DCM_NORMAL);
    }
    // DCM_GROUPNOTFOUND is the good answer here: the call got past the handle check and looked for
    // the group.
    for (DCM_OBJECT *&o : objects)
        if (o != nullptr)
            EXPECT_EQ(DCM_RemoveGroup(&o, 1), DCM_GROUPNOTFOUND);
    // The loop above has left a condition for each live object, and they are not wanted any more.
    COND_PopCondition(TRUE);
    // freed addresses may be reused by the allocator; only the ones not reused are stale
    for (DCM_OBJECT *&o : objects)
        if (o != nullptr)
            ASSERT_EQ(DCM_CloseObject(&o), DCM_NORMAL);
    // The rest of the vector is closed by now, so none of these addresses can belong to a live
    // object, even if one had been handed out twice.
    for (DCM_OBJECT *stale : closed) {
        DCM_OBJECT *copy = stale;
        EXPECT_EQ(DCM_CloseObject(&copy), DCM_ILLEGALOBJECT);
    }
}

TEST_F(ObjectModel, ClosingDeletesTheFileWhenAsked)
{
    char name[] = "/tmp/kajobjectXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The descriptor passes to the object, and closing the object must close it. The test does not
    // do so itself.
    object->fd = fd;
    object->deleteOnClose = TRUE;
    strcpy(object->fileName, name);
    ASSERT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
    EXPECT_NE(access(name, F_OK), 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor was closed

    // The second object names the file that has just been deleted and has no descriptor, so only
    // the delete step can fail.
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    object->deleteOnClose = TRUE;
    strcpy(object->fileName, name);
    EXPECT_EQ(DCM_CloseObject(&object), DCM_FILEDELETEFAILED);
    // A failed delete is reported, but the object is released all the same and the handle cleared,
    // so the close must not be tried again.
    EXPECT_EQ(object, nullptr);
    Stack stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, std::string("DCM Failed to delete file ") + name + " in " + strerror(ENOENT));
}

// Gives an address as the debug lines print it: the low 32 bits in hex, filled with spaces to
// eight places. An address 0x1234 becomes four spaces and "1234".
std::string hex8(const void *p)
{
    char text[16];
    snprintf(text, sizeof text, "%8x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

TEST_F(ObjectModel, DebugLinesTraceAllocationAndClosing)
{
    DCM_Debug(TRUE);
    testing::internal::CaptureStderr();
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH"), DCM_NORMAL);
    std::string adding = testing::internal::GetCapturedStderr();
    // The addresses are taken while the object is open, because closing frees the items and they
    // could not be looked up any more.
    DCM_ELEMENT_ITEM *length = locateElement(&object, DCM_MAKETAG(0x0010, 0x0000));
    DCM_ELEMENT_ITEM *name = locateElement(&object, DCM_MAKETAG(0x0010, 0x0010));
    char sizes[2][64];
    // One add makes two items when the group is new, the group length element with 4 bytes first
    // and then the name with its padded 6. The second number is the whole block, item and value
    // together.
    snprintf(sizes[0], sizeof sizes[0], "newElementItem: malloc %8d %8d ", 4, static_cast<int>(sizeof(DCM_ELEMENT_ITEM) + 4));
    snprintf(sizes[1], sizeof sizes[1], "newElementItem: malloc %8d %8d ", 6, static_cast<int>(sizeof(DCM_ELEMENT_ITEM) + 6));
    EXPECT_EQ(adding, std::string(sizes[0]) + hex8(length) + "\n" + sizes[1] + hex8(name) + "\n");

    testing::internal::CaptureStderr();
    ASSERT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
    std::string closing = testing::internal::GetCapturedStderr();
    // Elements are released in list order, so the group length element comes before the name.
    EXPECT_EQ(closing, "Starting DCM_CloseObject\n"
                       "DCM_CloseObject: Legal object and file closed\n"
                       "DCM_CloseObject: group 0010\n"
                       "DCM_CloseObject: Element 00100000\n"
                       "DCM_CloseObject: free " + hex8(length) + "\n"
                       "DCM_CloseObject: Element 00100010\n"
                       "DCM_CloseObject: free " + hex8(name) + "\n");

    DCM_Debug(FALSE);
    // The fixture's object was closed above, so a new one is needed to show that the same add
    // prints nothing once debugging is off.
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    testing::internal::CaptureStderr();
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH"), DCM_NORMAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ObjectModel, DebugLinesNameSequenceLists)
{
    std::vector<DCM_OBJECT *> items;
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_SQ, nullptr, 0);
    e.d.sq = makeSequence(1, &items);
    DCM_OBJECT *dropping = nullptr;
    // Without a group length element the outer object has a single element. The object in the
    // sequence was made with the default and has two.
    ASSERT_EQ(DCM_CreateObject(&dropping, DCM_DROPGROUPLENGTHS), DCM_NORMAL);
    ASSERT_EQ(DCM_AddElement(&dropping, &e), DCM_NORMAL);
    DCM_ELEMENT_ITEM *sequence = locateElement(&dropping, e.tag);
    DCM_ELEMENT_ITEM *inner = locateElement(&items[0], DCM_MAKETAG(0x0008, 0x1150));
    DCM_ELEMENT_ITEM *innerLength = locateElement(&items[0], DCM_MAKETAG(0x0008, 0x0000));
    // Debugging starts only after the objects are built, so no allocation lines get mixed into the
    // closing lines.
    DCM_Debug(TRUE);
    testing::internal::CaptureStderr();
    ASSERT_EQ(DCM_CloseObject(&dropping), DCM_NORMAL);
    std::string closing = testing::internal::GetCapturedStderr();
    char address[32];
    // The list address is printed without a width, so hex8, which fills with spaces, would not
    // match a short address.
    snprintf(address, sizeof address, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.d.sq)));
    // The item's object is closed by a nested DCM_CloseObject. Its lines stand between the address
    // of the list and the free of the sequence element, which goes last.
    EXPECT_EQ(closing, "Starting DCM_CloseObject\n"
                       "DCM_CloseObject: Legal object and file closed\n"
                       "DCM_CloseObject: group 0008\n"
                       "DCM_CloseObject: Element 00081140\n"
                       "Sequence List Address: " + std::string(address) + "\n"
                       "Starting DCM_CloseObject\n"
                       "DCM_CloseObject: Legal object and file closed\n"
                       "DCM_CloseObject: group 0008\n"
                       "DCM_CloseObject: Element 00080000\n"
                       "DCM_CloseObject: free " + hex8(innerLength) + "\n"
                       "DCM_CloseObject: Element 00081150\n"
                       "DCM_CloseObject: free " + hex8(inner) + "\n"
                       "DCM_CloseObject: free " + hex8(sequence) + "\n");
}

TEST_F(ObjectModel, InsertionRefusesABrokenGroupList)
{
    ASSERT_EQ(addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "X^Y"), DCM_NORMAL);
    DCM_ELEMENT_ITEM *name = locateElement(&object, DCM_MAKETAG(0x0010, 0x0010));
    // Changing the tag in place leaves an element of group 0011 inside group 0010, a state the add
    // routines do not produce.
    name->element.tag = DCM_MAKETAG(0x0011, 0x0010);
    DCM_GROUP_ITEM *group = nullptr;
    // insertNewElement takes no group argument, so the test first makes the group the current one
    // of the list. The existing group is found and no second one is created.
    ASSERT_EQ(findCreateGroup(&object, 0x0010, &group), DCM_NORMAL);
    EXPECT_EQ(LST_Current(&object->groupList), group);
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID", 2);
    EXPECT_EQ(insertNewElement(&object, &e), DCM_BADELEMENTINGROUP);
    Stack stack = conditions();
    // Only one condition is expected, because insertNewElement is called directly and
    // DCM_AddElement is not there to add its own.
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].second, "DCM Bad element (0011 0010) found in group 0010 in insertNewElement");
    // Puts the tag right again, so that the object is consistent when TearDown closes it.
    name->element.tag = DCM_MAKETAG(0x0010, 0x0010);
}

}  // namespace
