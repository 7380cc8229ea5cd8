/* Tests of the diagnostic dumps: the exact text of an object dump for each kind
 * of value, nested sequences, and the sequence item listing. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// Captures what DCM_DumpElements and DCM_PrintSequenceList write to standard output and compares
// it as a whole with literal text, so a change of one blank in a format shows up here. The Dump
// fixture fills the object through add and prints it through dump, while the constants below
// supply the frame and the empty description column that the expected texts share. Sizes in the
// expected texts follow from the elements added: eight header bytes each plus the value padded to
// even length.
const std::string header = "\nDCM Dump Elements\nObject type: ELEMENT LIST\n";
const std::string footer = "DCM Dump Elements Complete\n\n";
// The description column of an element that carries no dictionary text: here the private group
// 0009, the group length, and the pixel item built by hand.
const std::string noDescription = "//                               //";

// Group lengths are dropped so that the sizes and listings hold just the elements a test adds.
class Dump : public ObjectTest {
protected:
    Dump() : ObjectTest(DCM_DROPGROUPLENGTHS) {}

    void add(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value, U32 length)
    {
        // A failed ASSERT leaves only this helper; the test itself runs on and fails again at the
        // dump.
        ASSERT_EQ(addElement(&object, tag, vr, value, length), DCM_NORMAL);
    }
    std::string dump(long vm)
    {
        return stdoutOf([&] { EXPECT_EQ(DCM_DumpElements(&object, vm), DCM_NORMAL); });
    }
};

TEST_F(Dump, EmptyObjectPrintsOnlyItsFrame)
{
    // The shared header cannot be used here, because an object without elements has the type
    // UNKNOWN.
    EXPECT_EQ(dump(1), "\nDCM Dump Elements\nObject type: UNKNOWN\nObject size: 0\n" + footer);
}

TEST_F(Dump, ObjectTypeLineNamesEveryType)
{
    struct {
        int type;
        const char *line;
    } cases[] = {{DCM_OBJECTCOMMAND, "Object type: COMMAND\n"}, {DCM_OBJECTIMAGE, "Object type: IMAGE\n"},
            {DCM_OBJECTELEMENTLIST, "Object type: ELEMENT LIST\n"}, {7, "Object type: Unknown (error)\n"}};
    for (const auto &c : cases) {
        // Copies the bytes so that 7, which no case of the dump names, can be stored in the
        // enumeration as well. This relies on objectType being as wide as an int.
        memcpy(&object->objectType, &c.type, sizeof c.type);
        EXPECT_EQ(dump(1), std::string("\nDCM Dump Elements\n") + c.line + "Object size: 0\n" + footer);
    }
}

TEST_F(Dump, TextValuesPrintOnTheElementLine)
{
    DCM_OBJECT *withLengths = nullptr;
    // Created without the option of the fixture, so the dump also shows the group length element.
    // The object size is 12 + 14 = 26, while the group length counts just the 14 bytes behind it.
    // Output is captured by hand because dump() prints the fixture's object.
    ASSERT_EQ(DCM_CreateObject(&withLengths, 0), DCM_NORMAL);
    DCM_ELEMENT e = makeElement(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "SMITH ", 6);
    ASSERT_EQ(DCM_AddElement(&withLengths, &e), DCM_NORMAL);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DCM_DumpElements(&withLengths, 1), DCM_NORMAL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
            header + "Object size: 26\n"
                     "Group: 0010, Length:       14\n"
                     "0010 0000        4 " + noDescription + "       e 14\n"
                     "0010 0010        6 //               PAT Patient Name//SMITH \n" + footer);
    EXPECT_EQ(DCM_CloseObject(&withLengths), DCM_NORMAL);

    std::string longText(130, 'a');
    // Marks the last character that is printed: text is cut after 127 characters, so the z at
    // index 126 appears and the three behind it do not.
    longText[126] = 'z';
    add(DCM_MAKETAG(0x0009, 0x1010), DCM_LT, longText.c_str(), 130);
    EXPECT_EQ(dump(1), header + "Object size: 138\n"
                                "Group: 0009, Length:      138\n"
                                "0009 1010      130 " + noDescription + std::string(126, 'a') + "z\n" + footer);
}

TEST_F(Dump, NumericValuesPrintTheFirstValueThenUpToVmValues)
{
    const U16 us[3] = {1, 2, 0xFFFF};
    add(DCM_MAKETAG(0x0009, 0x1010), DCM_US, us, 6);
    const std::string prefix = header + "Object size: 14\nGroup: 0009, Length:       14\n0009 1010        6 " +
            noDescription + "   1 1\n";
    // The first value is printed on the element line in hexadecimal and decimal. A second line
    // follows when vm is above 1, with at most vm values and no more than the element holds: 10
    // still prints three. A negative vm acts like 1.
    EXPECT_EQ(dump(1), prefix + footer);
    EXPECT_EQ(dump(2), prefix + "      1       2 \n" + footer);
    EXPECT_EQ(dump(10), prefix + "      1       2   65535 \n" + footer);
    EXPECT_EQ(dump(-3), prefix + footer);
}

TEST_F(Dump, NumericKindsAndLineBreaks)
{
    const S16 ss[2] = {-2, 300};
    const S32 sl[1] = {-70000};
    // Nine values to try both sides of the line break after eight. The element of 32 bytes fills
    // one line and is followed by an empty one; the element of 36 bytes puts the ninth value on a
    // line of its own. 0xFFFFFFFF is printed as -1.
    const U32 ul[9] = {1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF, 9};
    // The dump prints the two halves of the tag as one 32-bit number. On a little-endian host that
    // is 0x00100028, or 1048616.
    const U16 at[2] = {0x0028, 0x0010};
    add(DCM_MAKETAG(0x0009, 0x1001), DCM_SS, ss, 4);
    add(DCM_MAKETAG(0x0009, 0x1002), DCM_SL, sl, 4);
    add(DCM_MAKETAG(0x0009, 0x1003), DCM_UL, ul, 32);
    add(DCM_MAKETAG(0x0009, 0x1004), DCM_UL, ul, 36);
    add(DCM_MAKETAG(0x0009, 0x1005), DCM_AT, at, 4);
    // Five headers and 4 + 4 + 32 + 36 + 4 value bytes make 120. The single SL value gets no
    // second line even with a vm of 20.
    EXPECT_EQ(dump(20), header + "Object size: 120\n"
                                 "Group: 0009, Length:      120\n"
                                 "0009 1001        4 " + noDescription + "fffffffe -2\n"
                                 "     -2     300 \n"
                                 "0009 1002        4 " + noDescription + "fffeee90 -70000\n"
                                 "0009 1003       32 " + noDescription + "       1 1\n"
                                 "      1       2       3       4       5       6       7      -1 \n"
                                 "\n"
                                 "0009 1004       36 " + noDescription + "       1 1\n"
                                 "      1       2       3       4       5       6       7      -1 \n"
                                 "      9 \n"
                                 "0009 1005        4 " + noDescription + "  100028 1048616\n" + footer);
}

TEST_F(Dump, UnprintableKindsAndValuesLeftOnDisk)
{
    const unsigned char bytes[4] = {1, 2, 3, 4};
    add(DCM_MAKETAG(0x0009, 0x1001), DCM_OB, bytes, 4);
    add(DCM_MAKETAG(0x0009, 0x1002), DCM_FD, bytes, 0);
    add(DCM_MAKETAG(0x0009, 0x1003), DCM_DLM, bytes, 0);
    add(DCM_MAKETAG(0x0009, 0x1004), static_cast<DCM_VALUEREPRESENTATION>(63), bytes, 2);
    // An element without a value pointer stands for one whose value was left in the file.
    DCM_ELEMENT pixels = makeElement(DCM_MAKETAG(0x7FE0, 0x0010), DCM_US, nullptr, 4);
    DCM_GROUP_ITEM *group = nullptr;
    ASSERT_EQ(findCreateGroup(&object, 0x7FE0, &group), DCM_NORMAL);
    DCM_ELEMENT_ITEM *item = nullptr;
    ASSERT_EQ(newElementItem(&pixels, FALSE, &item), DCM_NORMAL);
    // Queued directly, past DCM_AddElement, so neither the group length nor the object size counts
    // it: the group shows 0, and 38 is the sum of the other four elements.
    LST_Enqueue(&group->elementList, item);
    EXPECT_EQ(dump(1), header + "Object size: 38\n"
                                "Group: 0009, Length:       38\n"
                                "0009 1001        4 " + noDescription + "Unimplemented\n"
                                "0009 1002        0 " + noDescription + "Unimplemented\n"
                                "0009 1003        0 " + noDescription + "Some unimplemented logic if here\n"
                                "0009 1004        2 " + noDescription + "Some unimplemented logic if here\n"
                                "Group: 7fe0, Length:        0\n"
                                "7fe0 0010        4 " + noDescription + "Data on disk\n" + footer);
}

TEST_F(Dump, SequencesDumpTheirItemsAndListThem)
{
    LST_HEAD *list = LST_Create();
    for (U32 offset : {100u, 160u}) {
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
        ASSERT_EQ(DCM_CreateObject(&item->object, DCM_DROPGROUPLENGTHS), DCM_NORMAL);
        DCM_ELEMENT uid = makeElement(DCM_MAKETAG(0x0008, 0x1150), DCM_UI, "1.2", 3);
        ASSERT_EQ(DCM_AddElement(&item->object, &uid), DCM_NORMAL);
        // Set by hand, as these items were not read from a file. The listing below prints the
        // offsets back in list order.
        item->object->itemOffset = offset;
        LST_Enqueue(&list, item);
    }
    DCM_ELEMENT sequence = makeElement(DCM_MAKETAG(0x0008, 0x1140), DCM_SQ, nullptr, 0xFFFFFFFF);
    sequence.d.sq = list;
    ASSERT_EQ(DCM_AddElement(&object, &sequence), DCM_NORMAL);

    // The UID is shown with its length of 3 but counted with its padding, 8 + 4 = 12.
    const std::string item = header + "Object size: 12\n"
                                      "Group: 0008, Length:       12\n"
                                      "0008 1150        3 //    ID Referenced SOP Class UID//1.2\n" + footer;
    // The undefined length takes part in the sum as -1, hence 8 - 1 = 7 for the object and its
    // group. Each item is printed as a complete dump with its own header and footer.
    EXPECT_EQ(dump(1), header + "Object size: 7\n"
                                "Group: 0008, Length:        7\n"
                                "0008 1140       -1 //   ID Referenced Image Sequence//SEQUENCE\n"
                                "DCM Dump Sequence\n" + item + item + "DCM Dump Sequence Complete\n" + footer);

    testing::internal::CaptureStdout();
    EXPECT_EQ(DCM_PrintSequenceList(&object, sequence.tag), DCM_NORMAL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "size:     12 offset:    100, pixel offset:      0\n"
                                                      "size:     12 offset:    160, pixel offset:      0\n");
}

TEST_F(Dump, FailuresPrintNothing)
{
    DCM_OBJECT *none = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DCM_DumpElements(&none, 1), DCM_NULLOBJECT);
    EXPECT_EQ(DCM_PrintSequenceList(&object, DCM_MAKETAG(0x0008, 0x1140)), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The latest failure is on top of the condition stack. Popping one entry with FALSE uncovers
    // the earlier one, so the texts are checked in the reverse order of the calls.
    EXPECT_EQ(topText(), "Requested element (8 1140) not found in DCM_PrintSequenceList");
    COND_PopCondition(FALSE);
    EXPECT_EQ(topText(), "NULL object passed to routine DCM_DumpElements");
}

}  // namespace
