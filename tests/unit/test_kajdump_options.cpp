// Tests of the dump tool's --meta and --compare modes, run as a program over
// small files that each test writes with the toolkit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// Each test drives this built program through the shell and checks its exit status and both output
// streams. The path comes from the build directory macro, so the tests need the tool to be built
// there first.
const std::string tool = std::string(KAJ_BINARY_DIR) + "/tools/kajdump";

struct ToolRun {
    // Exit code of the run, or -1 when the shell did not exit normally.
    int status;
    std::string out;
    std::string err;
};

class KajdumpOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        COND_PopCondition(TRUE);
        // Skipping here leaves the test body unrun, and TearDown then finds an empty list of
        // files.
        if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "kajdump is not built";
        // The process id keeps test processes running at the same time from overwriting each
        // other's files.
        prefix = ::testing::TempDir() + "kajdump_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override
    {
        for (const std::string &path : written) unlink(path.c_str());
        COND_PopCondition(TRUE);
    }

    // Runs the tool through the shell with both streams redirected to files, then reads them back
    // into strings. Every call in a test reuses the same two files; this works because their text
    // is copied into the result before the next run truncates them. The repeated entries in the
    // cleanup list do no harm, since a second unlink just fails and its result is ignored.
    ToolRun kajdump(const std::string &arguments)
    {
        std::string out = prefix + "out", err = prefix + "err";
        written.push_back(out);
        written.push_back(err);
        int status = std::system((tool + " " + arguments + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(out), fileText(err)};
    }

    // ASSERT macros need a void function, and a failure leaves this helper alone: the caller
    // carries on with the element missing.
    static void addValue(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value,
                         U32 length)
    {
        ASSERT_EQ(addElement(object, tag, vr, value, length), DCM_NORMAL);
    }
    static void addText(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        // The length leaves out the terminating zero, so "ID1" is passed as 3 bytes.
        addValue(object, tag, vr, text, static_cast<U32>(std::strlen(text)));
    }
    // A sequence whose items each hold one Referenced SOP Instance UID.
    static void addSequence(DCM_OBJECT **object, std::initializer_list<const char *> instances)
    {
        // The leading :: selects the support function; without it the name would resolve to this
        // member.
        ASSERT_EQ(::addSequence(object, DCM_MAKETAG(0x0008, 0x1140), instances), DCM_NORMAL);
    }
    // Writes the object, closes it and returns the path, so the caller must not use the object
    // afterwards. The path is recorded before writing so that a partial file is also removed, and
    // EXPECT lets the close happen even if the write fails.
    std::string write(DCM_OBJECT **object, const char *name, unsigned long opt)
    {
        std::string path = prefix + name;
        written.push_back(path);
        EXPECT_EQ(DCM_WriteFile(object, opt, path.c_str()), DCM_NORMAL);
        DCM_CloseObject(object);
        return path;
    }
    // Two headerless files that differ in a text, a number, an element each lacks,
    // an item's value, an item count and pixel data left in the file.
    void writePair(std::string *first, std::string *second)
    {
        const U16 rows = 64, otherRows = 128;
        const U16 pixels[4] = {1, 2, 3, 4}, otherPixels[4] = {1, 2, 3, 5};
        DCM_OBJECT *a = nullptr, *b = nullptr;
        ASSERT_EQ(DCM_CreateObject(&a, 0), DCM_NORMAL);
        ASSERT_EQ(DCM_CreateObject(&b, 0), DCM_NORMAL);
        addText(&a, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
        addText(&b, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
        // The first items differ in value, and the second item exists in the first object alone,
        // giving two separate differences.
        addSequence(&a, {"1.2.3", "1.2.4"});
        addSequence(&b, {"1.2.3.9"});
        addText(&a, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN");
        addText(&b, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JANE");
        addText(&a, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID1");
        addText(&b, DCM_MAKETAG(0x0020, 0x0013), DCM_IS, "7");
        addValue(&a, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
        addValue(&b, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &otherRows, 2);
        // Both values are 8 bytes long and differ in the last number, so a comparison of lengths
        // alone would miss it.
        addValue(&a, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, sizeof pixels);
        addValue(&b, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, otherPixels, sizeof otherPixels);
        *first = write(&a, "a.dcm", DCM_ORDERLITTLE);
        *second = write(&b, "b.dcm", DCM_ORDERLITTLE);
    }

    std::string prefix;
    std::vector<std::string> written;
};

TEST_F(KajdumpOptions, MetaPrintsTheRecordOfAPart10File)
{
    DCM_OBJECT *object = nullptr;
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    // The class and instance UIDs must be in the object before the default record is made, as they
    // reappear in it as 0002 0002 and 0002 0003.
    addText(&object, DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "1.2.840.10008.5.1.4.1.1.4");
    addText(&object, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3.4.5");
    DCM_FILE_META *meta = nullptr;
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &meta), DCM_NORMAL);
    std::strcpy(meta->sourceApplicationEntityTitle, "SCANNER");
    // OR keeps the flag bits that the default record already has.
    meta->flag |= DCM_METASOURCEAE;
    ASSERT_EQ(DCM_SetFileMeta(&object, meta), DCM_NORMAL);
    DCM_FreeFileMeta(&meta);
    std::string path = write(&object, "meta.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);

    ToolRun run = kajdump("--meta " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "File meta information of " + path + "\n"
                       "0002 0001 File Meta Information Version    00 01\n"
                       "0002 0002 Media Storage SOP Class UID      1.2.840.10008.5.1.4.1.1.4\n"
                       "0002 0003 Media Storage SOP Instance UID   1.2.3.4.5\n"
                       "0002 0010 Transfer Syntax UID              1.2.840.10008.1.2\n"
                       "0002 0012 Implementation Class UID         1.2.840.908172.7.5.2001.4.6.1\n"
                       "0002 0013 Implementation Version Name      HOLKAJ13MAR98\n"
                       "0002 0016 Source Application Entity Title  SCANNER\n"
                       "0002 0100 Private Information Creator UID  (absent)\n");
}

TEST_F(KajdumpOptions, MetaOfAHeaderlessFileFails)
{
    std::string first, second;
    writePair(&first, &second);
    ToolRun run = kajdump("--meta " + first);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 tests for a prefix, so more error text may follow the first line.
    EXPECT_EQ(run.err.rfind("kajdump: no file meta information in " + first + "\n", 0), 0u) << run.err;
}

TEST_F(KajdumpOptions, ComparePrintsEachDifferenceOnce)
{
    std::string first, second;
    writePair(&first, &second);
    // The file given right after --compare is the ">" side and the last one the "<" side, hence
    // the swapped arguments.
    ToolRun run = kajdump("--compare " + second + " " + first);
    EXPECT_EQ(run.status, 0) << run.err;
    // The equal 0008 0060 is not listed. Odd-length values show their padding to even length:
    // "ID1" gains a space, while the 5-character UID 1.2.3 gains a byte printed as a dot. Pixel
    // data shows just its size, so its two lines look alike though the contents differ.
    EXPECT_EQ(run.out, "Comparing " + first + " with " + second + "\n"
                       "0008 1140 [1] 0008 1155 //ID Referenced SOP Instance UID//\n"
                       "  < [1.2.3.]\n"
                       "  > [1.2.3.9.]\n"
                       "0008 1140 [2] //item//\n"
                       "  < present\n"
                       "  > absent\n"
                       "0010 0010 //PAT Patient Name//\n"
                       "  < [DOE^JOHN]\n"
                       "  > [DOE^JANE]\n"
                       "0010 0020 //PAT Patient ID//\n"
                       "  < [ID1 ]\n"
                       "  > absent\n"
                       "0020 0013 //REL Image Number//\n"
                       "  < absent\n"
                       "  > [7 ]\n"
                       "0028 0010 //IMG Rows//\n"
                       "  < 64\n"
                       "  > 128\n"
                       "7fe0 0010 //PXL Pixel Data//\n"
                       "  < 8 bytes\n"
                       "  > 8 bytes\n"
                       "7 elements differ\n");

    // A file compared with itself still prints the heading and a zero count.
    run = kajdump("--compare " + first + " " + first);
    EXPECT_EQ(run.out, "Comparing " + first + " with " + first + "\n0 elements differ\n");
}

TEST_F(KajdumpOptions, CompareAndUsageFailures)
{
    std::string first, second;
    writePair(&first, &second);
    ToolRun run = kajdump("--compare " + prefix + "missing.dcm " + first);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kajdump: cannot read " + prefix + "missing.dcm\n", 0), 0u) << run.err;

    run = kajdump("--compare");
    // Wrong usage exits with 2, unlike the 1 for a file that cannot be read.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("\n       kajdump [--debug] --meta | --compare OTHER FILE...\n"), std::string::npos)
        << run.err;
}

}  // namespace
