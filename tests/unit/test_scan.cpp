// Tests of the bulk operations over objects: value lists, the addition of a
// joined list, the scan with its parse vector, bulk replacement and comparison.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// Copies the node texts out in list order, so the result stays valid after freeNodes has released
// the nodes. An empty list gives an empty vector.
std::vector<std::string> texts(LST_HEAD **list)
{
    std::vector<std::string> out;
    // LST_Position makes this node the current one and LST_Next steps on from there. If the node
    // cannot be made current, the loop ends instead of stepping from some other place.
    for (auto *node = static_cast<TextNode *>(LST_Head(list)); node != nullptr;
         node = static_cast<TextNode *>(LST_Position(list, node) ? LST_Next(list) : nullptr))
        out.push_back(node->text);
    return out;
}

// Adds to the object that ObjectTest provides a node list that is new for each test. The helpers
// work on the fixture's object unless a test passes the address of another one.
class Scan : public ObjectTest {
protected:
    // Handed to the list routines by address. A test may leave nodes in it, because TearDown frees
    // them.
    LST_HEAD *list = nullptr;

    void SetUp() override
    {
        ObjectTest::SetUp();
        list = LST_Create();
    }
    void TearDown() override
    {
        ObjectTest::TearDown();
        // The nodes have to go before the list head, since they can be reached only through it.
        freeNodes(&list);
        LST_Destroy(&list);
    }

    // The length passed on is the plain character count without a terminator, so odd lengths occur
    // too, such as 5 for "1.2.3". A failed ASSERT_EQ leaves just this helper: the test is marked
    // as failed but runs on.
    void addText(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const std::string &value, DCM_OBJECT **target = nullptr)
    {
        ASSERT_EQ(addElement(target ? target : &object, tag, vr, value.data(), (U32)value.size()), DCM_NORMAL)
            << topText();
    }
    void addUS(DCM_TAG tag, U16 value, DCM_OBJECT **target = nullptr)
    {
        ASSERT_EQ(addElement(target ? target : &object, tag, DCM_US, &value, 2), DCM_NORMAL) << topText();
    }
    // Reads a text back through DCM_GetElementValue. The result is built from the reported length,
    // not from a terminator, so stored trailing blanks stay visible: a stored "F " comes back as
    // "F ".
    std::string valueOf(DCM_TAG tag)
    {
        char buffer[128] = {};
        DCM_ELEMENT e{};
        e.tag = tag;
        // One byte less than the buffer holds, so values of up to 127 characters can be read and
        // the last zero byte stays out of reach.
        e.length = sizeof buffer - 1;
        e.d.string = buffer;
        U32 n = 0;
        void *ctx = nullptr;
        EXPECT_EQ(DCM_GetElementValue(&object, &e, &n, &ctx), DCM_NORMAL) << topText();
        return std::string(buffer, n);
    }
};

// The element passed in supplies tag and representation, while value and length come from the
// list. The three texts of 8, 7 and 5 characters plus two backslashes make 22 characters, not the
// 3 given in the element.
TEST_F(Scan, AddElementListStoresTheJoinedValue)
{
    for (const char *value : {"ORIGINAL", "PRIMARY", "AXIAL"}) {
        // The list takes over the node, and TearDown releases it. The list is still full when the
        // last call of this test uses it again.
        auto *node = static_cast<TextNode *>(calloc(1, sizeof(TextNode)));
        strcpy(node->text, value);
        LST_Enqueue(&list, node);
    }
    DCM_ELEMENT e{};
    e.tag = DCM_MAKETAG(0x0008, 0x0008);
    e.representation = DCM_CS;
    e.length = 3;  // replaced by the joined length
    e.d.string = const_cast<char *>("ignored");
    ASSERT_EQ(DCM_AddElementList(&object, &e, list, textOffset), DCM_NORMAL) << topText();
    EXPECT_EQ(valueOf(e.tag), "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_STREQ(e.d.string, "ignored") << "the caller's element is not changed";

    // An empty list is no error: the element is added with a value of length zero.
    LST_HEAD *empty = LST_Create();
    e.tag = DCM_MAKETAG(0x0008, 0x0060);
    ASSERT_EQ(DCM_AddElementList(&object, &e, empty, textOffset), DCM_NORMAL) << topText();
    // Starts at a value that cannot be the answer, so the later 0 shows that the size was really
    // written.
    U32 size = 99;
    EXPECT_EQ(DCM_GetElementSize(&object, e.tag, &size), DCM_NORMAL);
    EXPECT_EQ(size, 0u);
    LST_Destroy(&empty);

    // the add's own failure is what the caller sees
    e.tag = DCM_MAKETAG(0x0028, 0x0010);
    // The representation is still CS, while the dictionary has US for this tag.
    EXPECT_EQ(DCM_AddElementList(&object, &e, list, textOffset), DCM_ILLEGALREPRESENTATION);
}

TEST_F(Scan, ValueListSplitting)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The characters that fit a node: its size less the offset of the text and one byte for the
    // terminator.
    const size_t room = sizeof(TextNode) - textOffset - 1;
    struct Case {
        const char *name;
        std::string value;
        // The node texts expected, in order. An empty vector means that the call succeeds and
        // appends nothing.
        std::vector<std::string> values;
    } cases[] = {
        {"pad blank dropped", "DERIVED\\SECONDARY\\AXIAL ", {"DERIVED", "SECONDARY", "AXIAL"}},
        {"leading blanks dropped, inner and trailing kept", " A \\ B ", {"A ", "B"}},
        {"only separators and blanks", "  \\ \\\\  ", {}},
        {"empty value", "", {}},
        {"a final backslash is a character", "A\\", {"A\\"}},
        {"empty values between separators vanish", "A\\\\B", {"A", "B"}},
        {"only one trailing blank goes", "AB  ", {"AB "}},
        {"single character", "X", {"X"}},
        {"single trailing blank after a separator", "A\\ ", {"A"}},
        {"long values are cut to the node's room", alphabet + "\\Q", {alphabet.substr(0, room), "Q"}},
    };
    // Every case gets an element of its own, so that no stored value meets an earlier one: the ten
    // cases take 0010 to 0019 of group 0009.
    U16 element = 0x0010;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DCM_TAG tag = DCM_MAKETAG(0x0009, element++);
        addText(tag, DCM_LO, c.value);
        EXPECT_EQ(DCM_GetElementValueList(&object, tag, sizeof(TextNode), textOffset, &list), DCM_NORMAL)
            << topText();
        EXPECT_EQ(texts(&list), c.values);
        // The split appends to the list, so nodes left here would turn up in the next case.
        freeNodes(&list);
    }
    // a UI value of odd length keeps its NUL pad out of the value
    addText(DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "1.2.3");
    EXPECT_EQ(DCM_GetElementValueList(&object, DCM_MAKETAG(0x0008, 0x0016), sizeof(TextNode), textOffset, &list),
              DCM_NORMAL);
    EXPECT_EQ(texts(&list), std::vector<std::string>{"1.2.3"});
    // With FALSE a single condition is taken off the stack, and COND_NORMAL means there was none.
    // So none of the splits above, those without values included, has left a condition behind.
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

// The caller's own node stays in front and the new values follow in the order of the text, so a
// caller can gather several elements in one list.
TEST_F(Scan, ValueListAppendsToWhatTheListHolds)
{
    auto *mine = static_cast<TextNode *>(calloc(1, sizeof(TextNode)));
    strcpy(mine->text, "MINE");
    LST_Enqueue(&list, mine);
    addText(DCM_MAKETAG(0x0008, 0x0008), DCM_CS, "ORIGINAL\\PRIMARY");
    EXPECT_EQ(DCM_GetElementValueList(&object, DCM_MAKETAG(0x0008, 0x0008), sizeof(TextNode), textOffset, &list),
              DCM_NORMAL);
    EXPECT_EQ(texts(&list), (std::vector<std::string>{"MINE", "ORIGINAL", "PRIMARY"}));
}

// Every case must return its code, leave its message on top of the stack and add no node. The
// routine named in a message is the one that noticed the failure, which is not always the one
// called here.
TEST_F(Scan, ValueListFailures)
{
    DCM_OBJECT *sparse = nullptr;
    // Without group lengths the element added next is the only one in its group. Removing it
    // leaves a group 0010 with no element at all, which is reported differently from a group that
    // does not exist.
    ASSERT_EQ(DCM_CreateObject(&sparse, DCM_DROPGROUPLENGTHS), DCM_NORMAL);
    addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID", &sparse);
    ASSERT_EQ(DCM_RemoveElement(&sparse, DCM_MAKETAG(0x0010, 0x0020)), DCM_NORMAL);
    addUS(DCM_MAKETAG(0x0028, 0x0010), 512);
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^J");
    // A zeroed record is not null but was never set up by DCM_CreateObject, so it has to be
    // refused as illegal. For the same reason it is given back with free and not with
    // DCM_CloseObject.
    DCM_OBJECT *bad = reinterpret_cast<DCM_OBJECT *>(calloc(1, sizeof(DCM_OBJECT_RECORD)));
    DCM_OBJECT *none = nullptr;

    struct Case {
        // The address of the object pointer, as the routine takes it, so that a null object can be
        // told from a null address.
        DCM_OBJECT **object;
        DCM_TAG tag;
        U32 size;
        long offset;
        CONDITION code;
        const char *message;
    } cases[] = {
        {&object, DCM_MAKETAG(0x0028, 0x0010), sizeof(TextNode), textOffset, DCM_UNEXPECTEDREPRESENTATION,
         "DCM Routine DCM_GetElementValueList expected string representation for element 0028 0010"},
        {&object, DCM_MAKETAG(0x0020, 0x000D), sizeof(TextNode), textOffset, DCM_ELEMENTNOTFOUND,
         "Requested element (20 d) not found in DCM_GetSequenceList"},
        {&object, DCM_MAKETAG(0x0010, 0x0030), sizeof(TextNode), textOffset, DCM_ELEMENTNOTFOUND,
         "Requested element (10 30) not found in DCM_GetElementValueList"},
        {&sparse, DCM_MAKETAG(0x0010, 0x0020), sizeof(TextNode), textOffset, DCM_ELEMENTNOTFOUND,
         "Requested element (10 10) not found in DCM_GetSequenceTag"},
        {&none, DCM_MAKETAG(0x0010, 0x0010), sizeof(TextNode), textOffset, DCM_NULLOBJECT,
         "NULL object passed to routine DCM_GetSequenceList"},
        {&bad, DCM_MAKETAG(0x0010, 0x0010), sizeof(TextNode), textOffset, DCM_ILLEGALOBJECT,
         "Illegal object passed to routine DCM_GetSequenceList"},
        // node layouts that would put the text outside the node or over its links
        {&object, DCM_MAKETAG(0x0010, 0x0010), 16, 16, DCM_BADOFFSET,
         "DCM Offset value (16) larger than attribute length (16) in DCM_GetElementValueList"},
        {&object, DCM_MAKETAG(0x0010, 0x0010), 8, 20, DCM_BADOFFSET,
         "DCM Offset value (20) larger than attribute length (8) in DCM_GetElementValueList"},
        {&object, DCM_MAKETAG(0x0010, 0x0010), sizeof(TextNode), 0, DCM_BADOFFSET,
         "DCM Offset value (0) larger than attribute length (40) in DCM_GetElementValueList"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Empties the stack, so that the message read below comes from this call and not from the
        // case before.
        COND_PopCondition(TRUE);
        EXPECT_EQ(DCM_GetElementValueList(c.object, c.tag, c.size, c.offset, &list), c.code);
        EXPECT_EQ(topText(), c.message);
        EXPECT_EQ(LST_Count(&list), 0u);
    }

    // the smallest node that holds a text keeps only its terminator
    EXPECT_EQ(DCM_GetElementValueList(&object, DCM_MAKETAG(0x0010, 0x0010), 17, 16, &list), DCM_NORMAL);
    ASSERT_EQ(LST_Count(&list), 1u);
    EXPECT_EQ(static_cast<char *>(LST_Head(&list))[16], '\0');

    free(bad);
    DCM_CloseObject(&sparse);
}

// Entries of the plain vector are all applied, flagged entries only if their flag shares a bit
// with the word at flagAddress. Here that makes two plain entries and one flagged entry, hence a
// count of 3. An element that is not in the object yet is added and counted like a replaced one.
TEST_F(Scan, ModifyReplacesAndCounts)
{
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "OLD^NAME");
    addText(DCM_MAKETAG(0x0010, 0x0040), DCM_CS, "F ");

    char name[] = "NEW^NAME";
    char id[] = "ID42";
    U16 rows = 256;
    DCM_ELEMENT vector[2] = {};
    vector[0].tag = DCM_MAKETAG(0x0010, 0x0010);
    vector[0].representation = DCM_PN;
    vector[0].length = 999;  // texts count their own length
    vector[0].d.string = name;
    vector[1].tag = DCM_MAKETAG(0x0010, 0x0020);  // not yet present
    vector[1].representation = DCM_LO;
    // The length of this entry stays 0 from the initialisation. As it is a text, "ID42" is still
    // stored in full.
    vector[1].d.string = id;

    // The word that both flagged entries are tested against: 0x1 & 0x4 is 0, so the first is
    // skipped, and 0x6 & 0x4 is 0x4, so the second is applied. One common bit is enough, not all
    // bits of the flag need to be set.
    S32 flags = 0x4;
    char sex[] = "M";
    DCM_FLAGGED_ELEMENT flagged[2] = {};
    flagged[0].e.tag = DCM_MAKETAG(0x0010, 0x0040);
    flagged[0].e.representation = DCM_CS;
    flagged[0].e.d.string = sex;
    flagged[0].flag = 0x1;  // clear in the word: skipped
    flagged[0].flagAddress = &flags;
    flagged[1].e.tag = DCM_MAKETAG(0x0028, 0x0010);
    flagged[1].e.representation = DCM_US;
    // A binary value needs its length in bytes, unlike the texts above, which are measured by the
    // routine.
    flagged[1].e.length = 2;
    flagged[1].e.d.us = &rows;
    flagged[1].flag = 0x6;
    flagged[1].flagAddress = &flags;

    int updated = -1;
    EXPECT_EQ(DCM_ModifyElements(&object, vector, 2, flagged, 2, &updated), DCM_NORMAL) << topText();
    EXPECT_EQ(updated, 3);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL) << "missing elements leave no condition";
    EXPECT_EQ(valueOf(DCM_MAKETAG(0x0010, 0x0010)), "NEW^NAME");
    EXPECT_EQ(valueOf(DCM_MAKETAG(0x0010, 0x0020)), "ID42");
    EXPECT_EQ(valueOf(DCM_MAKETAG(0x0010, 0x0040)), "F ");
    U16 stored = 0;
    DCM_ELEMENT read{};
    read.tag = DCM_MAKETAG(0x0028, 0x0010);
    read.length = 2;
    read.d.us = &stored;
    U32 n;
    void *ctx = nullptr;
    EXPECT_EQ(DCM_GetElementValue(&object, &read, &n, &ctx), DCM_NORMAL);
    EXPECT_EQ(stored, 256);

    // replaced, not added beside: the group holds its length and three elements
    int seen = 0;
    // Comparing the object with itself serves as a walk over its elements, one call for each. The
    // callback is a plain function pointer, so the lambda cannot capture and gets the counter
    // through ctx.
    DCM_CompareAttributes(&object, &object, [](DCM_ELEMENT *a, DCM_ELEMENT *, void *ctx) {
        if (DCM_TAG_GROUP(a->tag) == 0x0010) ++*static_cast<int *>(ctx);
    }, &seen);
    EXPECT_EQ(seen, 4);

    // without flagged elements or a count pointer
    EXPECT_EQ(DCM_ModifyElements(&object, vector, 1, nullptr, 0, nullptr), DCM_NORMAL);
}

// There is no way back after a failure: entries before the failing one stay replaced, those behind
// it are not touched, and the count is not written.
TEST_F(Scan, ModifyStopsAtTheFirstFailedAdd)
{
    char name[] = "FIRST";
    U16 rows = 1;
    DCM_ELEMENT vector[3] = {};
    vector[0].tag = DCM_MAKETAG(0x0010, 0x0010);
    vector[0].representation = DCM_PN;
    vector[0].d.string = name;
    vector[1].tag = DCM_MAKETAG(0x0028, 0x0010);
    vector[1].representation = DCM_SS;  // the dictionary says US
    vector[1].length = 2;
    vector[1].d.us = &rows;
    // Has to stand behind the failing entry. That its tag is missing afterwards shows that the
    // loop ended there.
    vector[2] = vector[0];
    vector[2].tag = DCM_MAKETAG(0x0010, 0x0020);

    int updated = -1;
    EXPECT_EQ(DCM_ModifyElements(&object, vector, 3, nullptr, 0, &updated), DCM_ILLEGALREPRESENTATION);
    EXPECT_EQ(updated, -1);
    EXPECT_EQ(topText(), "DCM Caller specified illegal representation for element (0028 0010) in DCM_AddElement");
    EXPECT_EQ(valueOf(DCM_MAKETAG(0x0010, 0x0010)), "FIRST");
    U32 size;
    EXPECT_EQ(DCM_GetElementSize(&object, DCM_MAKETAG(0x0010, 0x0020), &size), DCM_ELEMENTNOTFOUND);

    COND_PopCondition(TRUE);
    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_ModifyElements(&none, vector, 1, nullptr, 0, &updated), DCM_NULLOBJECT);
    EXPECT_EQ(topText(), "NULL object passed to routine DCM_ModifyElement");

    // a count without its vector is refused before anything is replaced
    strcpy(name, "OTHER");
    COND_PopCondition(TRUE);
    EXPECT_EQ(DCM_ModifyElements(&object, vector, 1, nullptr, 1, &updated), DCM_NULLADDRESS);
    EXPECT_EQ(DCM_ModifyElements(&object, nullptr, 1, nullptr, 0, &updated), DCM_NULLADDRESS);
    EXPECT_EQ(topText(), "DCM NULL address passed to routine DCM_ModifyElement");
    // Each refused call leaves exactly one condition, so after two have been taken off the stack
    // must be empty.
    EXPECT_EQ(COND_PopCondition(FALSE), DCM_NULLADDRESS);
    EXPECT_EQ(COND_PopCondition(FALSE), DCM_NULLADDRESS);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
    EXPECT_EQ(updated, -1);
    EXPECT_EQ(valueOf(DCM_MAKETAG(0x0010, 0x0010)), "FIRST");
}

// One call of the compare callback, reduced to its tags. Tag 0 can stand for a missing record
// because no element in these tests has it.
struct Pair {
    DCM_TAG first;   // 0: no record on that side
    DCM_TAG second;
    // The defaulted comparison is what lets whole vectors of pairs be compared.
    bool operator==(const Pair &) const = default;
};

// Either pointer may be null, when just one object has the element, so both are checked before the
// tag is read.
void collectPair(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx)
{
    static_cast<std::vector<Pair> *>(ctx)->push_back({first ? first->tag : 0, second ? second->tag : 0});
}

// The comparison runs through both objects in tag order like a merge: equal tags come in one call,
// and a tag found on one side comes with null for the other.
TEST_F(Scan, CompareMergesBothObjectsOnce)
{
    DCM_OBJECT *other = nullptr;
    ASSERT_EQ(DCM_CreateObject(&other, 0), DCM_NORMAL);
    addText(DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "1.2");
    addText(DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.3");
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "A^B");
    addText(DCM_MAKETAG(0x0010, 0x0030), DCM_DA, "19700101");
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "C^D", &other);
    addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID", &other);
    addText(DCM_MAKETAG(0x0020, 0x000D), DCM_UI, "1.4", &other);
    addText(DCM_MAKETAG(0x0020, 0x000E), DCM_UI, "1.5", &other);

    std::vector<Pair> calls;
    EXPECT_EQ(DCM_CompareAttributes(&object, &other, collectPair, &calls), DCM_NORMAL);
    // Group 0008 exists on the left only and group 0020 on the right only. In group 0010 the
    // elements 0000 and 0010 pair up, 0020 is on the right and 0030 on the left. The group length
    // elements take part like the others, which gives 3 + 4 + 3 calls.
    const std::vector<Pair> expected = {
        {0x00080000, 0}, {0x00080016, 0}, {0x00080018, 0},
        {0x00100000, 0x00100000}, {0x00100010, 0x00100010}, {0, 0x00100020}, {0x00100030, 0},
        {0, 0x00200000}, {0, 0x0020000D}, {0, 0x0020000E},
    };
    EXPECT_EQ(calls, expected);

    // swapped sides mirror the pairs
    calls.clear();
    DCM_CompareAttributes(&other, &object, collectPair, &calls);
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ(calls[i], (Pair{expected[i].second, expected[i].first})) << i;

    // the records are the objects' own, values included
    std::string names;
    // The values carry no terminator to rely on, so the strings are built from the record's
    // length. For "A^B" that is the 3 characters given, without padding.
    DCM_CompareAttributes(&object, &other, [](DCM_ELEMENT *a, DCM_ELEMENT *b, void *ctx) {
        if (a && b && a->tag == DCM_MAKETAG(0x0010, 0x0010))
            *static_cast<std::string *>(ctx) = std::string(a->d.string, a->length) + "|" +
                                               std::string(b->d.string, b->length) + "|" + a->description;
    }, &names);
    EXPECT_EQ(names, "A^B|C^D|PAT Patient Name");

    // an object compared with itself pairs every element with itself
    calls.clear();
    DCM_CompareAttributes(&other, &other, collectPair, &calls);
    // Two groups, each with its length element and two added ones.
    ASSERT_EQ(calls.size(), 6u);
    for (const Pair &p : calls)
        EXPECT_EQ(p.first, p.second);

    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_CompareAttributes(&object, &none, collectPair, &calls), DCM_NULLOBJECT);
    EXPECT_EQ(topText(), "NULL object passed to routine DCM_CompareAttributes");
    DCM_CloseObject(&other);
}

// What the scan handed to the callback. Both vectors grow together, so entry i of each belongs to
// call i.
struct ScanLog {
    std::vector<DCM_TAG> tags;
    std::vector<bool> hasValue;
    int stopAfter = -1;  // calls before the callback asks to stop; -1: never
};

// Asks for the end of the scan on call number stopAfter. After the push the count is at least 1,
// so the default of -1 is not reached. A null value pointer means that the element came without
// its value in memory.
CONDITION logElement(DCM_ELEMENT *element, void *ctx)
{
    auto *log = static_cast<ScanLog *>(ctx);
    log->tags.push_back(element->tag);
    log->hasValue.push_back(element->d.ot != nullptr);
    return (int)log->tags.size() == log->stopAfter ? DCM_CALLBACKABORTED : DCM_NORMAL;
}

// An element named in the vector is copied to its buffer and its flag is set in the word at
// flagAddress, and the callback does not see it. Elements not named there go to the callback.
TEST_F(Scan, ScanCopiesListedElementsAndHandsOverTheRest)
{
    addText(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN  ");
    addText(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ABCDEFGH");
    addUS(DCM_MAKETAG(0x0028, 0x0010), 512);

    char name[65];
    // Room for four characters and the terminator, so "ABCDEFGH" arrives as "ABCD".
    char shortId[5];
    U16 rows = 0;
    char absent[9] = "unused";
    S32 flags = 0;
    DCM_FLAGGED_ELEMENT vector[4] = {};
    // Here length is the capacity of the buffer, not the size of a value. All entries share one
    // word, so every flag needs a bit of its own.
    auto want = [&](int i, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, void *buffer, U32 capacity, S32 flag) {
        vector[i].e.tag = tag;
        vector[i].e.representation = vr;
        vector[i].e.length = capacity;
        vector[i].e.d.ot = buffer;
        vector[i].flag = flag;
        vector[i].flagAddress = &flags;
    };
    want(0, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, name, sizeof name, 0x1);
    want(1, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, sizeof rows, 0x2);
    want(2, DCM_MAKETAG(0x0018, 0x0050), DCM_DS, absent, sizeof absent, 0x4);
    want(3, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, shortId, sizeof shortId, 0x8);

    ScanLog log;
    EXPECT_EQ(DCM_ScanParseObject(&object, nullptr, 0, vector, 4, logElement, &log), DCM_NORMAL);
    // 0x1 | 0x2 | 0x8. The bit 0x4 stays clear because the object has no element 0018 0050, and
    // the buffer of that entry is left as it was.
    EXPECT_EQ(flags, 0xB);
    EXPECT_STREQ(name, "DOE^JOHN");
    EXPECT_STREQ(shortId, "ABCD") << "a text that fills the buffer loses its last character";
    EXPECT_EQ(rows, 512);
    EXPECT_STREQ(absent, "unused");
    // The vector does not name the group length elements, so they reach the callback together with
    // 0008 0060.
    EXPECT_EQ(log.tags, (std::vector<DCM_TAG>{0x00080000, 0x00080060, 0x00100000, 0x00280000}));
    EXPECT_EQ(log.hasValue, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);

    // a non-normal result ends the scan after that element
    flags = 0;
    ScanLog stopping;
    // The first element, 0008 0000, is not listed and goes to the callback, which stops at once.
    // The scan still returns DCM_NORMAL, so a caller cannot tell from the result that it ended
    // early.
    stopping.stopAfter = 1;
    EXPECT_EQ(DCM_ScanParseObject(&object, nullptr, 0, vector, 4, logElement, &stopping), DCM_NORMAL);
    EXPECT_EQ(stopping.tags, std::vector<DCM_TAG>{0x00080000});
    EXPECT_EQ(flags, 0) << "listed elements behind the stop are not copied";

    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_ScanParseObject(&none, nullptr, 0, vector, 4, logElement, &log), DCM_NULLOBJECT);
    EXPECT_EQ(topText(), "NULL object passed to routine DCM_ScanParseObject");
}

// Asking for a sequence as text fails for that element only. The scan returns DCM_NORMAL, the flag
// is set all the same and the buffer becomes an empty text, so the condition on the stack is the
// one sign of the failure.
TEST_F(Scan, ScanOfASequenceLeavesItsConditionAndGoesOn)
{
    DCM_ELEMENT sq{};
    sq.tag = DCM_MAKETAG(0x0008, 0x1115);
    sq.representation = DCM_SQ;
    sq.d.sq = LST_Create();
    ASSERT_EQ(DCM_AddElement(&object, &sq), DCM_NORMAL) << topText();
    addText(DCM_MAKETAG(0x0008, 0x1030), DCM_LO, "HEAD");

    // Filled beforehand, so that the empty text expected below shows that the scan wrote its
    // terminator.
    char text[16] = "untouched";
    char study[16];
    S32 flags = 0;
    DCM_FLAGGED_ELEMENT vector[2] = {};
    vector[0].e = {DCM_MAKETAG(0x0008, 0x1115), DCM_LO, "", 1, sizeof text, {text}};
    vector[0].flag = 1;
    vector[0].flagAddress = &flags;
    vector[1].e = {DCM_MAKETAG(0x0008, 0x1030), DCM_LO, "", 1, sizeof study, {study}};
    vector[1].flag = 2;
    vector[1].flagAddress = &flags;
    ScanLog log;
    EXPECT_EQ(DCM_ScanParseObject(&object, nullptr, 0, vector, 2, logElement, &log), DCM_NORMAL);
    EXPECT_EQ(topText(), "DCM Cannot retrieve value of element with SQ representation (00081115) in (copyData (DCM internal))");
    EXPECT_EQ(flags, 3);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(study, "HEAD");
}

// Puts a US element whose four value bytes stay at offset 6 of the source,
// in the opposite byte order.
void leaveInSource(DCM_OBJECT **object)
{
    // Two values in 4 bytes, with a null pointer for the data: nothing of the value is in memory.
    DCM_ELEMENT e{DCM_MAKETAG(0x0028, 0x1101), DCM_US, "", 2, 4, {nullptr}};
    DCM_ELEMENT_ITEM *item = nullptr;
    ASSERT_EQ(newElementItem(&e, FALSE, &item), DCM_NORMAL);
    // On a little-endian host the bytes 12 34 load as 0x3412, and swapping them gives the 0x1234
    // that the scan must deliver.
    item->byteOrder = ORDER_SWAPPED;
    item->valueOffset = 6;
    DCM_GROUP_ITEM *group = nullptr;
    // Creating the group also gives it a length element, which is why a scan of this object
    // reports 0028 0000 as well.
    ASSERT_EQ(findCreateGroup(object, 0x0028, &group), DCM_NORMAL);
    ASSERT_EQ(LST_Enqueue(&group->elementList, item), LST_NORMAL);
}

// Both objects describe the same bytes, one through a file descriptor and one through seek and
// read callbacks, so every check runs on either way of reading.
TEST_F(Scan, ScanReadsValuesLeftInTheFileOrStream)
{
    // Six filler bytes put the value at offsets 6 to 9, where leaveInSource says it is.
    const unsigned char source[] = {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    const std::string path = temporaryFile(source, sizeof source);
    ASSERT_FALSE(path.empty());
    // kept writable, so that the source can be cut short under the object
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    leaveInSource(&object);
    object->fd = fd;
    // The name appears in the message about a failed read, which is checked further down for both
    // objects.
    strcpy(object->fileName, path.c_str());

    DCM_OBJECT *streamed = nullptr;
    ASSERT_EQ(DCM_CreateObject(&streamed, 0), DCM_NORMAL);
    leaveInSource(&streamed);
    MemoryStream stream{{source, source + sizeof source}};
    // The object keeps a pointer to the local stream and no copy of it. Shortening stream.bytes
    // later therefore shortens what the object reads.
    streamed->userContext = &stream;
    streamed->seekCallback = seekStream;
    streamed->readCallback = readStream;
    strcpy(streamed->fileName, "stream");

    for (DCM_OBJECT **target : {&object, &streamed}) {
        U16 value[2] = {};
        S32 flags = 0;
        DCM_FLAGGED_ELEMENT vector{{DCM_MAKETAG(0x0028, 0x1101), DCM_US, "", 2, sizeof value, {}}, 1, &flags};
        vector.e.d.us = value;
        ScanLog skipped;
        EXPECT_EQ(DCM_ScanParseObject(target, nullptr, 0, &vector, 1, logElement, &skipped), DCM_NORMAL);
        EXPECT_EQ(value[0], 0x1234);
        EXPECT_EQ(value[1], 0x5678);
        EXPECT_EQ(flags, 1);

        ScanLog log;
        // Without a vector the element itself goes to the callback. Its value is not loaded for
        // that, so the value pointer is null, while the group length is in memory.
        EXPECT_EQ(DCM_ScanParseObject(target, nullptr, 0, nullptr, 0, logElement, &log), DCM_NORMAL);
        EXPECT_EQ(log.tags, (std::vector<DCM_TAG>{0x00280000, 0x00281101}));
        EXPECT_EQ(log.hasValue, (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);

    // a source cut short
    ASSERT_EQ(ftruncate(fd, 8), 0);
    // Both sources now end after 8 bytes, so the 4-byte value at offset 6 has just two bytes left
    // and the read comes up short.
    stream.bytes.resize(8);
    for (DCM_OBJECT **target : {&object, &streamed}) {
        COND_PopCondition(TRUE);
        U16 value[2] = {};
        // An entry may go without a flag word. The null address is accepted.
        DCM_FLAGGED_ELEMENT vector{{DCM_MAKETAG(0x0028, 0x1101), DCM_US, "", 2, sizeof value, {}}, 1, nullptr};
        vector.e.d.us = value;
        ScanLog skipped;
        // A value that cannot be read does not make the scan fail: the result is DCM_NORMAL, and
        // the condition on the stack tells of it.
        EXPECT_EQ(DCM_ScanParseObject(target, nullptr, 0, &vector, 1, logElement, &skipped), DCM_NORMAL);
        EXPECT_EQ(topText(), std::string("DCM failed to access file: ") + (*target)->fileName +
                                 " in copyData (DCM internal)");

        // asked for as text, a value that could not be read leaves an empty text, not the buffer's old bytes
        char text[8];
        memset(text, 'x', sizeof text);
        DCM_FLAGGED_ELEMENT asText{{DCM_MAKETAG(0x0028, 0x1101), DCM_LO, "", 1, sizeof text, {}}, 1, nullptr};
        asText.e.d.string = text;
        EXPECT_EQ(DCM_ScanParseObject(target, nullptr, 0, &asText, 1, logElement, &skipped), DCM_NORMAL);
        EXPECT_STREQ(text, "");
    }
    DCM_CloseObject(&streamed);
    // Removing the name does not disturb a descriptor that is still open, as POSIX keeps the data
    // until the last one is closed.
    unlink(path.c_str());
}

} // namespace
