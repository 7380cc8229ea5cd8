/* Tests of UID generation from the counter file (format, counters, failures,
 * the once-per-process file name, concurrent generators) and of the registry. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_uids.h"
#include "file_size_limit.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary that ends with this statement, so the file is flushed and closed
// before the next call reads it. Earlier content is replaced.
void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The file as a rewrite lays it out: ROOT, then every counter keyword.
std::string counterFile(const std::string &root, std::vector<std::pair<std::string, int>> values)
{
    // The order is that of the rewritten file, and the tests compare whole files, so it must stay
    // in step with the module's own order.
    static const char *const keywords[] = {"PATIENT", "VISIT", "STUDY", "SERIES", "IMAGE",
                                           "RESULTS", "INTERPRETATION", "PRINTER", "DEVICE",
                                           "SERIAL", "STUDYCOMPONENT", "STORAGECOMMITTRANSACTION"};
    std::string text = "ROOT " + root + "\n";
    for (const char *keyword : keywords) {
        // A counter that the caller does not name is expected as 0, since a rewrite puts out all
        // twelve lines, including those the old file did not have.
        int value = 0;
        for (auto &[word, v] : values)
            if (word == keyword)
                value = v;
        // The longest keyword has 24 characters. With the blank, 20 digits' width, the newline and
        // the terminator that makes 47 bytes.
        char line[64];
        snprintf(line, sizeof line, "%s %20d\n", keyword, value);
        text += line;
    }
    return text;
}

// One counter file per test process: the module keeps the first name it sees.
class UidFile : public ::testing::Test {
protected:
    // Shared by all tests of the suite, because the file name cannot be changed once the module
    // has taken it. Tests differ in what they write to the file, not in its name.
    static inline std::string directory;
    static inline std::string path;

    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kaj-uid-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/uids";
        // Has to be set before the first UID is asked for in this process, as the module then
        // keeps the name.
        setenv("UIDFILE", path.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        // With an error code the removal reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    void SetUp() override { COND_PopCondition(TRUE); }
    void TearDown() override
    {
        COND_PopCondition(TRUE);
        // The next test must start without a counter file. Tests that count the directory's
        // entries also depend on nothing being left behind.
        unlink(path.c_str());
    }
};

// A UID is made of root, device, serial, the number of its kind and the counter. The counter is
// advanced first and then used: 9 in the file gives "1.2.3.4.5.2.10", and 10 is what the file
// holds afterwards.
TEST_F(UidFile, NewUIDAdvancesAndSavesCounter)
{
    // The lines are not in the order of a rewrite and most counters are missing. The saved file
    // has the fixed order and all counters.
    writeText(path, "ROOT 1.2.3\nDEVICE 4\nSERIAL 5\nPATIENT 9\n");
    char uid[128] = "";
    ASSERT_EQ(UID_NewUID(UID_PATIENT, uid), UID_NORMAL);
    EXPECT_STREQ(uid, "1.2.3.4.5.2.10");
    const std::string saved = counterFile("1.2.3", {{"PATIENT", 10}, {"DEVICE", 4}, {"SERIAL", 5}});
    EXPECT_EQ(fileText(path), saved);
    ASSERT_EQ(UID_NewUID(UID_PATIENT, uid), UID_NORMAL);
    EXPECT_STREQ(uid, "1.2.3.4.5.2.11");

    ASSERT_EQ(UID_NewUID(UID_DEVICE, uid), UID_NORMAL);
    // A device UID ends with the serial number. It has no counter, so asking again gives the same
    // UID and leaves the file's content as it is.
    EXPECT_STREQ(uid, "1.2.3.4.5");
    const std::string before = fileText(path);
    ASSERT_EQ(UID_NewUID(UID_DEVICE, uid), UID_NORMAL);
    EXPECT_EQ(fileText(path), before);

    strcpy(uid, "kept");
    // An unknown kind is not an error: the result is UID_NORMAL, the caller's buffer is not
    // written and no condition is pushed.
    ASSERT_EQ(UID_NewUID((UID_TYPE)99, uid), UID_NORMAL);
    EXPECT_STREQ(uid, "kept");
    EXPECT_TRUE(conditions().empty());
}

TEST_F(UidFile, EachKindAdvancesItsOwnCounter)
{
    // The kinds that have a counter. UID_DEVICE is not among them because its UID has none.
    const std::pair<UID_TYPE, const char *> kinds[] = {
        {UID_PATIENT, "PATIENT"},
        {UID_VISIT, "VISIT"},
        {UID_STUDY, "STUDY"},
        {UID_SERIES, "SERIES"},
        {UID_IMAGE, "IMAGE"},
        {UID_RESULTS, "RESULTS"},
        {UID_INTERPRETATION, "INTERPRETATION"},
        {UID_PRINTER, "PRINTER"},
        {UID_STUDYCOMPONENT, "STUDYCOMPONENT"},
        {UID_STORAGECOMMITTRANSACTION, "STORAGECOMMITTRANSACTION"},
    };
    for (auto [type, keyword] : kinds) {
        // Written anew for every kind, so that one counter alone stands at 41 and the rest at 0.
        // Advancing a wrong one would show in the comparison of the whole file.
        writeText(path, std::string("ROOT 9\nDEVICE 1\nSERIAL 2\n") + keyword + " 41\n");
        char uid[128];
        ASSERT_EQ(UID_NewUID(type, uid), UID_NORMAL) << keyword;
        EXPECT_EQ(std::string(uid), "9.1.2." + std::to_string(type) + ".42") << keyword;
        EXPECT_EQ(fileText(path), counterFile("9", {{keyword, 42}, {"DEVICE", 1}, {"SERIAL", 2}}))
            << keyword;
    }
}

// The number handed out is the advanced counter itself, without root or device. STUDY goes from 6
// to 7, and SERIES, which the file does not mention, starts at 0 and gives 1.
TEST_F(UidFile, NewNumberServesPatientStudySeries)
{
    writeText(path, "ROOT 1.2\nDEVICE 3\nSTUDY 6\n");
    unsigned long value = 0;
    ASSERT_EQ(UID_NewNumber(UID_STUDY, &value), UID_NORMAL);
    EXPECT_EQ(value, 7ul);
    ASSERT_EQ(UID_NewNumber(UID_SERIES, &value), UID_NORMAL);
    EXPECT_EQ(value, 1ul);
    const std::string before = fileText(path);
    EXPECT_EQ(before, counterFile("1.2", {{"STUDY", 7}, {"SERIES", 1}, {"DEVICE", 3}}));
    // VISIT and IMAGE do have counters, but UID_NewNumber does not serve them. It returns
    // UID_NORMAL and leaves both the value and the file alone, so a caller cannot see from the
    // result that no number was given.
    for (UID_TYPE type : {UID_VISIT, UID_IMAGE, UID_DEVICE}) {
        value = 1234;
        ASSERT_EQ(UID_NewNumber(type, &value), UID_NORMAL);
        EXPECT_EQ(value, 1234ul);
        EXPECT_EQ(fileText(path), before);
    }
}

TEST_F(UidFile, ReadingRules)
{
    // Lines are read 119 characters at a time: the tail of a long line is a
    // line of its own. Words may be indented, unknown keywords are ignored,
    // and a repeated keyword keeps its last value.
    std::string longLine = "NOTE" + std::string(115, ' ') + "DEVICE 7\n";
    // Blank lines are passed over, SERIAL ends up as 8, and a tab separates as well as a blank.
    // IMAGE starts at 2^31 - 1, so that the very next value is the first one that a signed 32-bit
    // number cannot hold.
    writeText(path, "\n   \nROOT 1.5\n" + longLine + "SERIAL 1\nSERIAL 8\n  IMAGE\t2147483647\n");
    char uid[128];
    ASSERT_EQ(UID_NewUID(UID_IMAGE, uid), UID_NORMAL);
    EXPECT_STREQ(uid, "1.5.7.8.6.2147483648");
    // Counters past 2^31 - 1 are written signed and read back unchanged.
    EXPECT_NE(fileText(path).find("IMAGE          -2147483648\n"), std::string::npos);
    // Starts from the negative number in the file, which must be taken as 2147483648 again for the
    // next value to follow on.
    ASSERT_EQ(UID_NewUID(UID_IMAGE, uid), UID_NORMAL);
    EXPECT_STREQ(uid, "1.5.7.8.6.2147483649");

    // The longest root accepted; one of 65 characters is refused in the test of failures. The
    // missing SERIAL counts as 0 and is still written into the UID, whereas a missing DEVICE is an
    // error.
    const std::string root64(64, '1');
    writeText(path, "ROOT " + root64 + "\nDEVICE 1\n");
    ASSERT_EQ(UID_NewUID(UID_DEVICE, uid), UID_NORMAL);
    EXPECT_EQ(std::string(uid), root64 + ".1.0");
}

struct FailureCase {
    const char *content;  // null: no file
    CONDITION cause;
    // Null if the text depends on a value that exists only at run time; the test then builds it
    // itself.
    const char *causeText;  // "@" stands for the file name
};

// Every failure leaves two conditions, the general one on top and its cause below. Both generators
// are tried on each file, and neither may change the caller's variable or the file.
TEST_F(UidFile, FailuresPushCauseUnderGenerateFailed)
{
    const std::string longRoot(65, '2');
    const std::string longRootLine = "ROOT " + longRoot + "\n";
    // A device of 0 is treated like a missing one. 4294967296 is 2^32, the first number too large
    // for an unsigned 32-bit counter. A keyword without a value fails as well, for ROOT with a
    // code of its own.
    const FailureCase cases[] = {
        {nullptr, UID_FILEOPENFAILURE, "UID Failed to open file (@) for read"},
        {"ROOT 1.2\nSERIAL 3\n", UID_NODEVICETYPE, "UID No device type specified in file (@)"},
        {"ROOT 1.2\nDEVICE 0\n", UID_NODEVICETYPE, "UID No device type specified in file (@)"},
        {"DEVICE 3\n", UID_NOROOT, "UID No root value specified in file (@)"},
        {"ROOT 1.2\nDEVICE 3\nSTUDY abc\n", UID_ILLEGALNUMERIC,
         "UID Illegal numeric in line: STUDY abc\n"},
        {"ROOT 1.2\nDEVICE 3\nSTUDY\n", UID_ILLEGALNUMERIC, "UID Illegal numeric in line: STUDY\n"},
        {"ROOT 1.2\nDEVICE 3\nSTUDY 4294967296\n", UID_ILLEGALNUMERIC,
         "UID Illegal numeric in line: STUDY 4294967296\n"},
        {"ROOT\nDEVICE 3\n", UID_ILLEGALROOT, "UID Illegal root in line: ROOT\n"},
        {longRootLine.c_str(), UID_ILLEGALROOT, nullptr},
    };
    for (const FailureCase &c : cases) {
        // Needed for the case without a file, which must not find one left by someone else.
        unlink(path.c_str());
        if (c.content != nullptr)
            writeText(path, c.content);
        std::string expected = c.causeText != nullptr ? c.causeText
                                                      : "UID Illegal root in line: " + longRootLine;
        // The path is known only once the directory has been made, so it is put in here. A text
        // without the mark stays as it is.
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, path);

        // Declared outside the inner loop and checked after it, so the old content must outlast
        // both calls.
        char uid[128] = "kept";
        unsigned long value = 77;
        for (bool number : {false, true}) {
            CONDITION cond = number ? UID_NewNumber(UID_PATIENT, &value) : UID_NewUID(UID_PATIENT, uid);
            EXPECT_EQ(cond, UID_GENERATEFAILED) << expected;
            auto stack = conditions();
            ASSERT_EQ(stack.size(), 2u) << expected;
            EXPECT_EQ(stack[0].first, UID_GENERATEFAILED);
            EXPECT_EQ(stack[0].second, "UID Failed to generate a uniqe identifier");
            EXPECT_EQ(stack[1].first, c.cause);
            EXPECT_EQ(stack[1].second, expected);
            // Without this the second generator's conditions would come on top of the first one's,
            // and the count of two would not hold.
            COND_PopCondition(TRUE);
        }
        EXPECT_STREQ(uid, "kept");
        EXPECT_EQ(value, 77ul);
        if (c.content != nullptr)
            EXPECT_EQ(fileText(path), c.content);
    }
}

// The new content must be complete before it takes the place of the old. When writing fails, the
// old file keeps its content and no half-written file stays in the directory.
TEST_F(UidFile, FailedRewriteKeepsOldFile)
{
    const std::string content = "ROOT 1.2\nDEVICE 3\nPATIENT 4\n";
    writeText(path, content);
    char uid[128] = "";
    {
        FileSizeLimit limit(16);  // the new file cannot take the ROOT line and twelve more
        EXPECT_EQ(UID_NewUID(UID_PATIENT, uid), UID_GENERATEFAILED);
    }
    // The buffer is filled before the file is saved, so the result has to be checked before the
    // UID is used. The file still says 4, and the next successful call would hand out 5 again.
    EXPECT_STREQ(uid, "1.2.3.0.2.5");  // handed out, but not saved
    auto stack = conditions();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].first, UID_GENERATEFAILED);
    EXPECT_EQ(stack[1], std::make_pair(UID_FILECREATEFAILURE,
                                       "UID Failed to create file (" + path + ") for write"));
    EXPECT_EQ(fileText(path), content);
    // The one entry is the counter file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

// Where others may write, a link planted at a name the rewrite could use would
// make it write elsewhere with the caller's rights: it is left alone, and so
// is what it points at.
TEST_F(UidFile, RewriteNeverWritesThroughAPlantedLink)
{
    const std::string victim = directory + "/victim";
    writeText(victim, "precious\n");
    writeText(path, "ROOT 1.2\nDEVICE 3\n");
    // Built from the file's name and the process number, a name that is easy to foresee.
    const std::string planted = path + "." + std::to_string(getpid()) + ".tmp";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    char uid[128];
    ASSERT_EQ(UID_NewUID(UID_IMAGE, uid), UID_NORMAL);
    EXPECT_EQ(fileText(path), counterFile("1.2", {{"IMAGE", 1}, {"DEVICE", 3}}));
    EXPECT_EQ(fileText(victim), "precious\n");
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the victim and could not tell
    // whether the link is still there.
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The counter file, the victim and the link: the rewrite has left nothing of its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 3);
    // TearDown removes just the counter file. These two would spoil the count of entries in later
    // tests.
    unlink(planted.c_str());
    unlink(victim.c_str());
}

// The rewrite puts a new file in place of the old one, and a new file would get its mode from the
// defaults unless the old mode is carried over.
TEST_F(UidFile, RewriteKeepsModeAndLeavesNoOtherFile)
{
    writeText(path, "ROOT 1.2\nDEVICE 3\n");
    // Set with chmod because the mode given at creation would be subject to the umask.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    char uid[128];
    ASSERT_EQ(UID_NewUID(UID_STUDY, uid), UID_NORMAL);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits and keeps the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"uids"});
}

// If the counter file is reached through a symbolic link, the file behind it is replaced. Were the
// link replaced instead, others using the target would go on with old counters and repeat values.
TEST_F(UidFile, RewriteThroughLinkReplacesTarget)
{
    const std::string target = directory + "/target";
    writeText(target, "ROOT 1.2\nDEVICE 3\n");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    char uid[128];
    ASSERT_EQ(UID_NewUID(UID_SERIES, uid), UID_NORMAL);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fileText(target), counterFile("1.2", {{"SERIES", 1}, {"DEVICE", 3}}));
    // The name in path is the link here, so TearDown would leave the target behind.
    unlink(target.c_str());
}

// Several processes drawing from one file never share a value, and the file
// ends holding the number of values handed out.
TEST_F(UidFile, ConcurrentGeneratorsNeverRepeat)
{
    constexpr int processes = 8;
    constexpr int perProcess = 40;
    writeText(path, "ROOT 1.9\nDEVICE 2\nSERIAL 3\n");
    std::vector<std::string> outputs;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; p++) {
        std::string output = directory + "/out" + std::to_string(p);
        outputs.push_back(output);
        // The children share no memory once they are forked, so the counter file alone keeps their
        // values apart. Each writes to an output of its own, so that the lines cannot mix.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FILE *out = fopen(output.c_str(), "w");
            // The exit status tells the parent what went wrong: 1 for an output that could not be
            // opened, 2 for a UID that could not be generated.
            int status = out == nullptr;
            for (int i = 0; i < perProcess && status == 0; i++) {
                char uid[128];
                if (UID_NewUID(UID_IMAGE, uid) != UID_NORMAL)
                    status = 2;
                else
                    fprintf(out, "%s\n", uid);
            }
            if (out != nullptr)
                fclose(out);
            // Ends the child without the test framework's teardown and without flushing buffers
            // inherited from the parent. For that reason the output has to be closed before.
            _exit(status);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        // This start value does not count as a normal exit, so the check fails too if waitpid does
        // not deliver a status.
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> seen;
    size_t total = 0;
    for (const std::string &output : outputs) {
        std::istringstream lines(fileText(output));
        // Counts every line, while the set keeps each value once. A repeated UID makes the set
        // smaller than the total.
        for (std::string line; std::getline(lines, line); total++)
            seen.insert(line);
        unlink(output.c_str());
    }
    EXPECT_EQ(total, size_t(processes * perProcess));
    EXPECT_EQ(seen.size(), total);
    // 8 processes with 40 values each leave the counter at 320. A lower number would mean that one
    // process had overwritten another's advance.
    EXPECT_EQ(fileText(path), counterFile("1.9", {{"IMAGE", processes * perProcess},
                                                  {"DEVICE", 2},
                                                  {"SERIAL", 3}}));
}

// The file name is taken from UIDFILE at the first call that finds it set and
// kept for the rest of the process; these run in fresh processes.
TEST_F(UidFile, FileNameIsFixedOncePerProcess)
{
    // This style runs the test program again for the child, so the module there has not yet taken
    // a name. A plain fork would inherit the one fixed by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A call without UIDFILE fails but fixes nothing, so the name set next is used and gives
    // counter 1. After the switch to the second file, "1.2.3.0.2.2" shows that the first is still
    // in use; the other would have given "7.7.7.0.2.1". The child removes its directory itself
    // because _exit skips the suite's teardown.
    EXPECT_EXIT(
        {
            writeText(path, "ROOT 1.2\nDEVICE 3\n");
            unsetenv("UIDFILE");
            char uid[128];
            bool missing = UID_NewUID(UID_PATIENT, uid) == UID_GENERATEFAILED;
            auto stack = conditions();
            missing = missing && stack.size() == 2 && stack[1].first == UID_NOUIDFILENAME &&
                      stack[1].second == "UID No environment variable (UIDFILE) defined";
            COND_PopCondition(TRUE);

            setenv("UIDFILE", path.c_str(), 1);
            bool first = UID_NewUID(UID_PATIENT, uid) == UID_NORMAL &&
                         std::string(uid) == "1.2.3.0.2.1";
            const std::string other = directory + "/other";
            writeText(other, "ROOT 7.7\nDEVICE 7\n");
            setenv("UIDFILE", other.c_str(), 1);
            bool kept = UID_NewUID(UID_PATIENT, uid) == UID_NORMAL &&
                        std::string(uid) == "1.2.3.0.2.2";
            fprintf(stderr, "missing %d first %d kept %d\n", missing, first, kept);
            std::error_code ignored;
            fs::remove_all(directory, ignored);
            _exit(missing && first && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "missing 1 first 1 kept 1");
}

// A hit fills all four fields from the registry. A miss still fills the texts, with the UID asked
// for and fixed words for the others, but leaves the class as the caller had it.
TEST(UidRegistry, LookupCopiesRowOrReportsNotFound)
{
    COND_PopCondition(TRUE);
    struct Row {
        const char *uid;
        UID_CLASS uidClass;
        const char *description;
        const char *originator;
    };
    const Row rows[] = {
        {"1.2.840.908172.7.5.2001.4.6.1", UID_CLASS_K_IMPLEMENTATION, "Implementation Class UID",
         "HOL"},
        {"1.2.840.10008.1.2.1", UID_CLASS_K_TRANSFERSYNTAX,
         "Explicit Little-Endian Transfer Syntax", "NEMA"},
        {"1.2.840.10008.3.1.2.5.4", UID_CLASS_K_SOPCLASS,
         "Detached Results Management Meta SOP Class", "NEMA"},
        {"1.2.840.10008.5.1.1.17", UID_CLASS_K_WELLKNOWNUID, "Printer SOP Instance", "NEMA"},
        {"1.2.840.10008.5.1.4.1.2.3.3", UID_CLASS_K_SOPCLASS,
         "Patient/Study Only Query/Retrieve Information Model-GET", "NEMA"},
    };
    for (const Row &row : rows) {
        UID_DESCRIPTION found = {};
        ASSERT_EQ(UID_Lookup(row.uid, &found), UID_NORMAL) << row.uid;
        EXPECT_EQ(found.UIDclass, row.uidClass) << row.uid;
        EXPECT_STREQ(found.UID, row.uid);
        EXPECT_STREQ(found.description, row.description);
        EXPECT_STREQ(found.originator, row.originator);
    }
    EXPECT_TRUE(conditions().empty());

    UID_DESCRIPTION missing = {};
    // Set beforehand to a class that must still be there after the failed lookup, so the field
    // says nothing about an unknown UID.
    missing.UIDclass = UID_CLASS_K_METASOPCLASS;
    // A registered UID with a trailing character is a different UID.
    EXPECT_EQ(UID_Lookup("1.2.840.10008.1.2.1.", &missing), UID_UIDNOTFOUND);
    EXPECT_EQ(missing.UIDclass, UID_CLASS_K_METASOPCLASS);
    EXPECT_STREQ(missing.UID, "1.2.840.10008.1.2.1.");
    EXPECT_STREQ(missing.description, "UID Not Found");
    EXPECT_STREQ(missing.originator, "NONE");
    auto stack = conditions();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0], std::make_pair(UID_UIDNOTFOUND,
                                       std::string("UID Could not find UID 1.2.840.10008.1.2.1. "
                                                   "in UID_Lookup")));
    COND_PopCondition(TRUE);

    const std::string longUid(100, '3');
    EXPECT_EQ(UID_Lookup(longUid.c_str(), &missing), UID_UIDNOTFOUND);
    // The field takes 64 characters, and a longer UID is cut there instead of running into the
    // next field.
    EXPECT_EQ(std::string(missing.UID), longUid.substr(0, 64));
    COND_PopCondition(TRUE);
}

TEST(UidRegistry, ScanVisitsEveryRowInOrder)
{
    // The row pointers are used after the scan has ended, so this relies on the rows staying in
    // place and not being built for each call.
    std::vector<const UID_DESCRIPTION *> rows;
    UID_ScanDictionary(
        [](const UID_DESCRIPTION *row, void *ctx) {
            static_cast<std::vector<const UID_DESCRIPTION *> *>(ctx)->push_back(row);
        },
        &rows);
    // Has to be changed along with the registry. Row 0 is the implementation's own UID, and the
    // other 57 come from the standard, which the check of the originators relies on.
    ASSERT_EQ(rows.size(), 58u);
    EXPECT_STREQ(rows[0]->UID, "1.2.840.908172.7.5.2001.4.6.1");
    EXPECT_STREQ(rows[9]->description, "Application Context Name");
    EXPECT_EQ(rows[9]->UIDclass, UID_CLASS_K_APPLICATIONCONTEXT);
    EXPECT_STREQ(rows[57]->UID, "1.2.840.10008.5.1.4.1.2.3.3");
    std::set<std::string> distinct;
    for (size_t i = 0; i < rows.size(); i++) {
        distinct.insert(rows[i]->UID);
        EXPECT_STREQ(rows[i]->originator, i == 0 ? "HOL" : "NEMA") << i;
        UID_DESCRIPTION found;
        // Looks up each scanned row again, so that scan and lookup are held to the same set of
        // UIDs.
        EXPECT_EQ(UID_Lookup(rows[i]->UID, &found), UID_NORMAL) << rows[i]->UID;
    }
    // No UID may occur twice, since a lookup by UID gives back a single row.
    EXPECT_EQ(distinct.size(), 58u);
}

}  // namespace
