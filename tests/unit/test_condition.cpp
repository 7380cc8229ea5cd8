/* Tests of the condition stack (push, read, walk, dump, overflow, copy, one
 * stack per thread) and of the three message tables. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "dicom_uids.h"
#include "lst.h"
#include "support.h"

namespace {

// Drives the COND_ routines through one fixture: codes and texts are pushed, then read back by
// top, pop, walk, dump or copy and compared with exact strings. The stack belongs to the calling
// thread and the callback is shared by the threads, so both outlive a test; SetUp and TearDown
// therefore unregister the callback and empty the stack. The callbacks are plain functions without
// a context argument, so they leave what they saw in the globals seen and pushingThreads, which a
// test has to clear before use. The MessageTables tests need no stack and stand outside the
// fixture.
class ConditionStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        COND_EstablishCallback(nullptr);
        COND_PopCondition(TRUE);
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, so a test that returned early with a callback registered
        // doesn't disturb the next one.
        COND_EstablishCallback(nullptr);
        COND_PopCondition(TRUE);
    }
};

// Texts are copied into a std::string, so an entry stays valid after the stack it came from is
// popped.
std::vector<std::pair<CONDITION, std::string>> seen;

// Visitor for COND_ExtractConditions; the non-zero result asks for the next older entry.
CONDITION collect(CONDITION code, char *text)
{
    seen.emplace_back(code, text);
    return 1;
}

// Records as collect does, but its zero result ends the walk after one entry.
CONDITION collectOnce(CONDITION code, char *text)
{
    seen.emplace_back(code, text);
    return 0;
}

void recordPush(CONDITION code, char *text)
{
    seen.emplace_back(code, text);
}

TEST_F(ConditionStack, EmptyStackReadsNormal)
{
    // The out parameters start with other values so that the test can tell the empty case really
    // writes COND_NORMAL and an empty string.
    CONDITION code = 0;
    char text[16] = "junk";
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), COND_NORMAL);
    EXPECT_EQ(code, COND_NORMAL);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
    seen.clear();
    EXPECT_EQ(COND_ExtractConditions(collect), COND_NORMAL);
    EXPECT_TRUE(seen.empty());
    char copy[8] = "junk";
    COND_CopyText(copy, sizeof copy);
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(stderrOf(COND_DumpConditions), "");
    // A pop on the empty stack must not push the index below empty.
    COND_PushCondition(DCM_NORMAL, (char *)"x");
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), DCM_NORMAL);
}

// Arguments follow the control string as in printf, and the numbers come out as unpadded hex: 0x10
// and 0x20 give (10 20).
TEST_F(ConditionStack, PushFormatsAndReturnsCode)
{
    EXPECT_EQ(COND_PushCondition(DCM_ELEMENTNOTFOUND, DCM_Message(DCM_ELEMENTNOTFOUND), 0x10u,
                                 0x20u, "DCM_GetElement"),
              DCM_ELEMENTNOTFOUND);
    CONDITION code;
    char text[256];
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(code, DCM_ELEMENTNOTFOUND);
    EXPECT_STREQ(text, "Requested element (10 20) not found in DCM_GetElement");
}

// DCM_Message has no row for DCM_STREAMCOMPLETE and returns null, so this push passes a null
// control string and a fixed notice is stored in its place. The expected text must match it byte
// for byte, spelling included.
TEST_F(ConditionStack, NullControlStringAndUnknownCodeStoreNotice)
{
    COND_PushCondition(DCM_STREAMCOMPLETE, DCM_Message(DCM_STREAMCOMPLETE));
    CONDITION code;
    char text[256];
    COND_TopCondition(&code, text, sizeof text);
    EXPECT_STREQ(text, "NULL Control string passedto PushCondition");
}

TEST_F(ConditionStack, LongTextsAreCut)
{
    // A stored text keeps at most 255 characters: 600 come back as 255 although the 512-byte
    // buffer has room for more.
    std::string longText(600, 'a');
    COND_PushCondition(UID_NORMAL, (char *)"%s", longText.c_str());
    CONDITION code;
    char text[512];
    COND_TopCondition(&code, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(255, 'a'));

    // A formatted result beyond the work buffer is bounded, not overrun.
    std::string huge(5000, 'b');
    COND_PushCondition(UID_NORMAL, (char *)"%s", huge.c_str());
    COND_TopCondition(&code, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(255, 'b'));

    // The reader's buffer is a second limit: ten bytes take nine characters and the terminator,
    // one byte takes just the terminator.
    char small[10];
    memset(small, 'z', sizeof small);
    COND_TopCondition(&code, small, sizeof small);
    EXPECT_STREQ(small, "bbbbbbbbb");
    char one[1] = {'z'};
    COND_TopCondition(&code, one, 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(ConditionStack, PopOneOrAll)
{
    COND_PushCondition(DCM_NULLOBJECT, (char *)"first");
    COND_PushCondition(DCM_ILLEGALOBJECT, (char *)"second");
    EXPECT_EQ(COND_PopCondition(FALSE), DCM_ILLEGALOBJECT);
    EXPECT_EQ(COND_PopCondition(FALSE), DCM_NULLOBJECT);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);

    COND_PushCondition(DCM_NULLOBJECT, (char *)"first");
    COND_PushCondition(DCM_ILLEGALOBJECT, (char *)"second");
    // The result is still the newest code, but the older entry goes as well, as the next pop
    // shows.
    EXPECT_EQ(COND_PopCondition(TRUE), DCM_ILLEGALOBJECT);
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

TEST_F(ConditionStack, ExtractWalksNewestFirstUntilZero)
{
    COND_PushCondition(DCM_NULLOBJECT, (char *)"old");
    COND_PushCondition(DCM_ILLEGALOBJECT, (char *)"new");
    seen.clear();
    COND_ExtractConditions(collect);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(DCM_ILLEGALOBJECT, std::string("new")));
    EXPECT_EQ(seen[1], std::make_pair(DCM_NULLOBJECT, std::string("old")));

    seen.clear();
    COND_ExtractConditions(collectOnce);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, "new");
    CONDITION code;
    char text[8];
    // The walks read without popping, so the newest entry is still on top.
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), DCM_ILLEGALOBJECT);
}

// Dumping lists the oldest entry first, the reverse of COND_ExtractConditions, with the code as
// hex right-aligned in eight columns: 0x10091 becomes three spaces and 10091. It also empties the
// stack.
TEST_F(ConditionStack, DumpFormatAndClear)
{
    COND_PushCondition(DCM_NORMAL, (char *)"x");
    COND_PushCondition(UID_GENERATEFAILED, UID_Message(UID_GENERATEFAILED));
    EXPECT_EQ(stderrOf(COND_DumpConditions),
              "   10091 x\n"
              "   30122 UID Failed to generate a uniqe identifier\n");
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);

    COND_PushCondition(DCM_NORMAL, (char *)"y");
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    COND_WriteConditions(stream);
    // A stream needs a repositioning call between writing and reading, and fgets has to start at
    // the first byte.
    rewind(stream);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    fclose(stream);
    EXPECT_STREQ(line, "   10091 y\n");
    EXPECT_EQ(COND_PopCondition(FALSE), COND_NORMAL);
}

TEST_F(ConditionStack, CallbackSeesEveryPush)
{
    seen.clear();
    COND_EstablishCallback(recordPush);
    COND_PushCondition(DCM_NULLOBJECT, DCM_Message(DCM_NULLOBJECT), "DCM_CloseObject");
    COND_EstablishCallback(nullptr);
    // Stored but no longer reported, so seen must stay at one entry.
    COND_PushCondition(DCM_NULLOBJECT, (char *)"unseen");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(DCM_NULLOBJECT,
                                      std::string("NULL object passed to routine DCM_CloseObject")));
}

// Has no lock: the test's main thread pushes before it starts the other thread and reads after the
// join, so the accesses can't overlap.
std::vector<std::thread::id> pushingThreads;

void recordThread(CONDITION, char *)
{
    pushingThreads.push_back(std::this_thread::get_id());
}

TEST_F(ConditionStack, EachThreadHasItsOwnStackAndSharesTheCallback)
{
    pushingThreads.clear();
    COND_EstablishCallback(recordThread);
    COND_PushCondition(DCM_NULLOBJECT, (char *)"main");
    std::string before, after;
    // Writes before and after by reference, so they may be read only after the join. The first
    // copy must be empty although the main thread has already pushed.
    std::thread other([&] {
        char text[64];
        COND_CopyText(text, sizeof text);
        before = text;
        COND_PushCondition(UID_NORMAL, (char *)"other");
        COND_CopyText(text, sizeof text);
        after = text;
        COND_PopCondition(TRUE);
    });
    other.join();
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, "other\n");
    // the other thread's push and clear left this thread's stack alone
    char text[64];
    COND_CopyText(text, sizeof text);
    EXPECT_STREQ(text, "main\n");
    // The callback runs on whichever thread pushes, though it was registered on this one.
    ASSERT_EQ(pushingThreads.size(), 2u);
    EXPECT_EQ(pushingThreads[0], std::this_thread::get_id());
    EXPECT_NE(pushingThreads[1], std::this_thread::get_id());
}

// The hundredth push still reaches the callback and the dump; then the overflow line is printed
// and the oldest entry alone remains.
TEST_F(ConditionStack, HundredthPushDumpsAndKeepsOldest)
{
    seen.clear();
    COND_EstablishCallback(recordPush);
    std::string expected;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; i++) {
        // The index is added above the low 16 bits so that the codes differ: entry 0 prints as
        // 10091, entry 1 as 20091 and entry 99 as 640091.
        COND_PushCondition(DCM_NORMAL + (CONDITION)(i << 16), (char *)"entry %d", i);
        char line[64];
        snprintf(line, sizeof line, "%8x entry %d\n", (unsigned)(DCM_NORMAL + (i << 16)), i);
        expected += line;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, expected + "CONDITION Stack overflow\n");
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.back().second, "entry 99");

    COND_EstablishCallback(nullptr);
    CONDITION code;
    char text[32];
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), DCM_NORMAL);
    EXPECT_STREQ(text, "entry 0");
    COND_PushCondition(UID_NORMAL, (char *)"after");
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), UID_NORMAL);
    EXPECT_EQ(stderrOf(COND_DumpConditions), "   10091 entry 0\n   10121 after\n");
}

struct CopyCase {
    size_t length;
    const char *expected;
};

// Entries are copied newest first, each with a newline, and one that doesn't fit is cut so that
// its newline and the terminator still do. Length 15 takes 11 bytes for the first entry, then 01,
// a newline and the terminator. At 12 the first entry and the terminator fill the buffer, and at 2
// no character fits beside newline and terminator, so the result is empty.
TEST_F(ConditionStack, CopyTextNewestFirstAndCut)
{
    COND_PushCondition(DCM_NORMAL, (char *)"0123456789");
    COND_PushCondition(DCM_NORMAL, (char *)"abcdefghij");
    const CopyCase cases[] = {
        {64, "abcdefghij\n0123456789\n"},
        {15, "abcdefghij\n01\n"},
        {12, "abcdefghij\n"},
        {11, "abcdefghi\n"},
        {3, "a\n"},
        {2, ""},
        {1, ""},
    };
    for (const CopyCase &c : cases) {
        char buffer[80];
        memset(buffer, 'z', sizeof buffer);
        COND_CopyText(buffer, c.length);
        EXPECT_STREQ(buffer, c.expected) << "length " << c.length;
        // The buffer has 80 bytes and the longest length is 64, so the byte just past the limit
        // exists and must keep its z.
        EXPECT_EQ(buffer[c.length], 'z') << "wrote past length " << c.length;
    }
    char untouched = 'z';
    COND_CopyText(&untouched, 0);
    EXPECT_EQ(untouched, 'z');
    CONDITION code;
    char text[16];
    EXPECT_EQ(COND_TopCondition(&code, text, sizeof text), DCM_NORMAL);
    EXPECT_STREQ(text, "abcdefghij");
}

// A table returns the raw control string with its conversions still in it, and null for a code it
// has no row for, such as 0 or another module's code.
TEST(MessageTables, LookUps)
{
    struct Row {
        char *(*lookup)(CONDITION);
        CONDITION code;
        const char *text;
    };
    const Row rows[] = {
        {LST_Message, LST_NORMAL, "Normal return from LST routine"},
        {LST_Message, LST_NOCURRENT, "No current node in LST routine"},
        {LST_Message, 0, nullptr},
        {LST_Message, DCM_NORMAL, nullptr},
        {DCM_Message, DCM_NORMAL, "Normal return from DCM routine"},
        {DCM_Message, DCM_UNEVENELEMENTLENGTH,
         "DCM attempt to add data element (%x %x) with uneven length (%ld)  in %s"},
        {DCM_Message, DCM_BADLENGTH,
         "DCM Combination of offset, length (%d %d) is longer than element length (%d) in %s"},
        {DCM_Message, DCM_STREAMCOMPLETE, nullptr},
        {DCM_Message, 0, nullptr},
        {UID_Message, UID_NORMAL, "UID Normal return from UID routine"},
        {UID_Message, UID_UIDNOTFOUND, "UID Could not find UID %s in %s"},
        {UID_Message, DCM_NORMAL, nullptr},
    };
    for (const Row &row : rows) {
        const char *text = row.lookup(row.code);
        if (row.text == nullptr)
            EXPECT_EQ(text, nullptr) << std::hex << row.code;
        else
            EXPECT_STREQ(text, row.text) << std::hex << row.code;
    }
}

TEST(MessageTables, EveryCodeHasItsRow)
{
    const CONDITION dcmCodes[] = {
        DCM_NORMAL, DCM_FILEOPENFAILED, DCM_FILEACCESSERROR, DCM_OBJECTCREATEFAILED,
        DCM_NULLOBJECT, DCM_ILLEGALOBJECT, DCM_ELEMENTNOTFOUND, DCM_ILLEGALSTREAMLENGTH,
        DCM_ELEMENTCREATEFAILED, DCM_UNRECOGNIZEDGROUP, DCM_UNRECOGNIZEDELEMENT,
        DCM_ELEMENTOUTOFORDER, DCM_LISTFAILURE, DCM_ILLEGALOPTION, DCM_ILLEGALADD,
        DCM_GETINCOMPLETE, DCM_ILLEGALCONTEXT, DCM_ILLEGALREPRESENTATION,
        DCM_UNEVENELEMENTLENGTH, DCM_ELEMENTLENGTHERROR, DCM_GROUPNOTFOUND,
        DCM_FILECREATEFAILED, DCM_FILEIOERROR, DCM_INSERTFAILED, DCM_CANNOTGETSEQUENCEVALUE,
        DCM_FILEDELETEFAILED, DCM_MALLOCFAILURE, DCM_NULLADDRESS, DCM_UNEXPECTEDREPRESENTATION,
        DCM_BADELEMENTINGROUP, DCM_CALLBACKABORTED, DCM_READSTREAMFAILED,
        DCM_UNRECOGNIZEDVRCODE, DCM_VRMISMATCH, DCM_EXPORTBUFFERTOOSMALL, DCM_BADOFFSET,
        DCM_BADLENGTH,
    };
    // Catches a line dropped from the list by accident; a new code needs its entry here and a
    // higher count. DCM_STREAMCOMPLETE stays out because its look-up gives null.
    static_assert(sizeof dcmCodes / sizeof dcmCodes[0] == 37);
    for (CONDITION code : dcmCodes)
        EXPECT_NE(DCM_Message(code), nullptr) << std::hex << code;
    for (CONDITION code : {UID_NORMAL, UID_NOUIDFILENAME, UID_GENERATEFAILED, UID_FILEOPENFAILURE,
                           UID_FILECREATEFAILURE, UID_ILLEGALROOT, UID_ILLEGALNUMERIC,
                           UID_NODEVICETYPE, UID_NOROOT, UID_UIDNOTFOUND})
        EXPECT_NE(UID_Message(code), nullptr) << std::hex << code;
    for (CONDITION code : {LST_NORMAL, LST_LISTNOTEMPTY, LST_BADEND})
        EXPECT_NE(LST_Message(code), nullptr) << std::hex << code;
}

}  // namespace
