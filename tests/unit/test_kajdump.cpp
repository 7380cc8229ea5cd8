// Tests of the dump tool run as a program: its help, the reasons it gives for
// files it cannot read, the encodings it tries, --tree, --meta, --compare and --write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// The program is run from the build tree. SetUp skips the tests when it is not there, so the test
// program can be built without the tool.
const std::string tool = std::string(KAJ_BINARY_DIR) + "/tools/kajdump";

// What one run left: its exit code, or -1 if it did not exit normally, and the complete text of
// standard output and standard error, kept apart because the tests check which one a message went
// to.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

void append(Bytes *bytes, std::initializer_list<unsigned char> more) { bytes->insert(bytes->end(), more); }
// Goes by the size of the string and not by a terminator, so zero bytes inside a value are copied
// too.
void appendText(Bytes *bytes, const std::string &text) { bytes->insert(bytes->end(), text.begin(), text.end()); }

// An explicit VR little endian element with a 2-byte length.
void appendShort(Bytes *bytes, U16 group, U16 element, const char *vr, const std::string &value)
{
    // Low byte first for group, element and length; (0002,0010) starts 02 00 10 00. The length has
    // 2 bytes, so a value may not exceed 65535 bytes, and the form suits VRs such as UI and UL.
    // Padding to an even length is left to the caller.
    append(bytes, {static_cast<unsigned char>(group), static_cast<unsigned char>(group >> 8),
                   static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
                   static_cast<unsigned char>(vr[0]), static_cast<unsigned char>(vr[1]),
                   static_cast<unsigned char>(value.size()), static_cast<unsigned char>(value.size() >> 8)});
    appendText(bytes, value);
}

// Runs the tool as a separate process on files built with the library. Input files go into dir,
// which TearDown removes, and tests compare the tool's exit status and both outputs with exact
// texts.
class Kajdump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The condition stack outlives a test, so it is emptied before and after each one;
        // messages left by another test can't mix with this one's.
        COND_PopCondition(TRUE);
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, with dir
        // empty.
        if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "kajdump is not built";
        char pattern[] = "/tmp/kajdumpXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // dir is empty when SetUp skipped or failed early; then there is nothing to delete.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
        COND_PopCondition(TRUE);
    }

    std::string pathOf(const std::string &name) const { return dir + "/" + name; }

    // The tool's own output files live outside dir, so that dir holds only what it wrote.
    ToolRun kajdump(const std::string &arguments)
    {
        std::string out = temporaryFile(Bytes{}), err = temporaryFile(Bytes{});
        // The arguments go to the shell as they are, unquoted, so a test may pass several options
        // in one string but must not use paths with blanks or shell characters.
        int status = std::system((tool + " " + arguments + " >" + out + " 2>" + err).c_str());
        // Both texts are read while the record is built, before the files are unlinked below.
        ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(out), fileText(err)};
        unlink(out.c_str());
        unlink(err.c_str());
        return run;
    }

    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        // A directory that can't be opened gives an empty list, since the loop condition tests d
        // first. Names starting with a dot are left out, "." and ".." among them.
        for (dirent *entry; d != nullptr && (entry = readdir(d)) != nullptr;)
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        if (d != nullptr) closedir(d);
        // readdir promises no order; sorting lets a listing taken before a run be compared with
        // one taken after it.
        std::sort(names.begin(), names.end());
        return names;
    }

    static void addValue(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *value,
                         U32 length)
    {
        // On failure ASSERT_EQ leaves this helper alone, and the test goes on with the element
        // missing and the failure recorded.
        ASSERT_EQ(addElement(object, tag, vr, value, length), DCM_NORMAL);
    }
    static void addText(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        addValue(object, tag, vr, text, static_cast<U32>(std::strlen(text)));
    }
    static void addSequence(DCM_OBJECT **object, std::initializer_list<const char *> instances)
    {
        // Adds (0008,1140) with one item for each string; the "::" reaches the shared helper that
        // this member hides.
        ASSERT_EQ(::addSequence(object, DCM_MAKETAG(0x0008, 0x1140), instances), DCM_NORMAL);
    }
    // Closes the object by default. Pass close as false to export one object several times, and
    // leave it true on the last write so that the object is released.
    std::string write(DCM_OBJECT **object, const char *name, unsigned long opt, bool close = true)
    {
        std::string path = pathOf(name);
        EXPECT_EQ(DCM_WriteFile(object, opt, path.c_str()), DCM_NORMAL);
        if (close) DCM_CloseObject(object);
        return path;
    }
    std::string writeBytes(const char *name, const Bytes &bytes)
    {
        std::string path = pathOf(name);
        FILE *file = std::fopen(path.c_str(), "wb");
        // A function that returns a value can't use ASSERT, so the failure is recorded and the
        // path is returned without writing.
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return path;
        // An empty vector may have no data pointer, so fwrite is left out; opening with "wb" has
        // already made the empty file.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
    // An object with a meta group and a data set; the caller writes and closes it.
    void makeImage(DCM_OBJECT **object, const char *instance, const char *patient)
    {
        const U16 rows = 64, bitsAllocated = 16;
        // Four values, 8 bytes, are enough here, although rows says 64: the tests look at elements
        // and not at a picture.
        const U16 pixels[4] = {1, 2, 3, 4};
        ASSERT_EQ(DCM_CreateObject(object, 0), DCM_NORMAL);
        addText(object, DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "1.2.840.10008.5.1.4.1.1.4");
        addText(object, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, instance);
        addText(object, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, patient);
        addValue(object, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
        addValue(object, DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bitsAllocated, 2);
        addValue(object, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, sizeof pixels);
        DCM_FILE_META *meta = nullptr;
        // Has to come after the two UIDs above, from which the default record takes its media
        // storage identity.
        ASSERT_EQ(DCM_DefaultFileMeta(object, &meta), DCM_NORMAL);
        ASSERT_EQ(DCM_SetFileMeta(object, meta), DCM_NORMAL);
        // The record can go at once: DCM_SetFileMeta has put its values into the object, which is
        // written after this.
        DCM_FreeFileMeta(&meta);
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
        // The modality is equal in both files, so the comparison must not list it.
        addText(&a, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
        addText(&b, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
        // Two items against one: the first differs in its UID, and the second exists just in a.
        addSequence(&a, {"1.2.3", "1.2.4"});
        addSequence(&b, {"1.2.3.9"});
        addText(&a, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN");
        addText(&b, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JANE");
        // (0010,0020) is added to a alone and (0020,0013) to b alone, so the comparison meets a
        // missing element on either side.
        addText(&a, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "ID1");
        addText(&b, DCM_MAKETAG(0x0020, 0x0013), DCM_IS, "7");
        addValue(&a, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
        addValue(&b, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &otherRows, 2);
        addValue(&a, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, sizeof pixels);
        // Same length, different last value: 4 against 5. Comparing sizes would not find it.
        addValue(&b, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, otherPixels, sizeof otherPixels);
        *first = write(&a, "a.dcm", DCM_ORDERLITTLE);
        *second = write(&b, "b.dcm", DCM_ORDERLITTLE);
    }

    // Stays empty until mkdtemp has succeeded, which TearDown relies on.
    std::string dir;
};

TEST_F(Kajdump, HelpAndVersionGoToStandardOutput)
{
    for (const char *option : {"-h", "--help"}) {
        ToolRun run = kajdump(option);
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        // rfind with position 0 looks for the text at the very start, so this checks how the
        // output begins. The same form is used for error messages throughout these tests.
        EXPECT_EQ(run.out.rfind("usage: kajdump [--debug] [--vm N] FILE...\n", 0), 0u) << run.out;
        for (const char *listed : {"--vm N", "--tree", "--meta", "--compare F1 F2", "--order ORDER", "--write OUT",
                                   "--debug", "-h, --help", "--version", "Exit status"})
            EXPECT_NE(run.out.find(listed), std::string::npos) << listed;
    }
    ToolRun run = kajdump("--version");
    EXPECT_EQ(run.status, 0);
    // FullMatch needs the entire output to fit the pattern, so a second line or a missing newline
    // fails.
    EXPECT_TRUE(::testing::internal::RE::FullMatch(run.out, "kajdump [0-9]+\\.[0-9]+\\.[0-9]+\n")) << run.out;

    // The cases cover no file, a --vm value that is not a number, an unknown order, --tree
    // together with --meta, --compare with one and with three files, --write without --order, and
    // an unknown option.
    for (const char *wrong : {"", "--vm x f", "--order sideways f", "--tree --meta f", "--compare a", "--write o f",
                              "--compare a b c", "--bogus f"}) {
        run = kajdump(wrong);
        EXPECT_EQ(run.status, 2) << wrong;
        // Usage after a mistake goes to standard error, whereas --help prints it to standard
        // output with status 0. A script that reads the output thus gets nothing on a wrong call.
        EXPECT_EQ(run.out, "") << wrong;
        EXPECT_EQ(run.err.rfind("usage: kajdump [--debug] [--vm N] FILE...\n", 0), 0u) << wrong << "\n" << run.err;
    }
}

// Each failure names its reason on the first line; the conditions follow.
TEST_F(Kajdump, SaysWhyAFileCannotBeRead)
{
    Bytes text;
    appendText(&text, "root:x:0:0:root:/root:/bin/bash\nuser:x:1000:1000::/home/user:/bin/sh\n");
    Bytes noise;
    // A fixed formula gives bytes that look random but are the same on each run: the first is 17 ^
    // 0xA5 = 0xB4, and the cast keeps the low 8 bits.
    for (int i = 0; i < 600; i++) noise.push_back(static_cast<unsigned char>((i * 151 + 17) ^ 0xA5));
    // a Part 10 header naming deflated explicit VR little endian, then compressed bytes
    Bytes deflated(128, 0);
    appendText(&deflated, "DICM");
    Bytes meta;
    // Built on its own first, because the group length in front of it must state its size: 8
    // header bytes and a 22-character UID make 30.
    appendShort(&meta, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1.99"));
    // The length 4 is passed to the string constructor since the zeros would otherwise end the
    // text at once. They hold the place of the value set on the next line.
    appendShort(&deflated, 0x0002, 0x0000, "UL", std::string("\x00\x00\x00\x00", 4));
    // The value is the last 4 bytes, low byte first. Setting the byte at size - 4 to 30 is enough
    // as long as the group stays below 256 bytes.
    deflated[deflated.size() - 4] = static_cast<unsigned char>(meta.size());
    deflated.insert(deflated.end(), meta.begin(), meta.end());
    append(&deflated, {0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xff, 0x13});
    mkdir(pathOf("folder").c_str(), 0755);

    // The files are written while the table is built. The path appears in the expected message, so
    // it is stored with the reason.
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {pathOf("missing.dcm"), "No such file or directory"},
        {pathOf("folder"), "Is a directory"},
        {writeBytes("empty.dcm", {}), "empty file"},
        {writeBytes("passwd", text), "not DICOM: no preamble and no element the dictionary knows at the start"},
        {writeBytes("noise.bin", noise), "not DICOM: no preamble and no element the dictionary knows at the start"},
        {writeBytes("deflated.dcm", deflated), "deflated data sets are not supported"},
    };
    for (const auto &c : cases) {
        ToolRun run = kajdump(c.path);
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        // Cuts out the first line with its newline. Without a newline find returns npos, npos + 1
        // is 0, and the empty string then fails the comparison.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  "kajdump: cannot read " + c.path + ": " + c.reason + "\n") << run.err;
    }
    // the conditions of the attempt that fits the file follow the reason
    ToolRun run = kajdump(pathOf("missing.dcm"));
    EXPECT_NE(run.err.find("DCM failed to open file: " + pathOf("missing.dcm") + " in DCM_OpenFile\n"),
              std::string::npos) << run.err;
}

// Files the viewer's two attempts cannot read but the library can: headerless
// explicit VR in either byte order, and a Part 10 file whose meta group lacks
// its group length. Each copy compares equal to the file it was made from.
TEST_F(Kajdump, ReadsTheFurtherEncodingsAndOrderForcesOne)
{
    DCM_OBJECT *object = nullptr;
    makeImage(&object, "1.2.3.4", "DOE^JOHN");
    // Kept open, because the same object is written in three more encodings below.
    std::string part10 = write(&object, "part10.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER, false);
    // From here on the exports have no group 0002, so nothing in these files tells the reader how
    // they are encoded.
    ASSERT_EQ(DCM_RemoveGroup(&object, 0x0002), DCM_NORMAL);
    std::string implicit = write(&object, "implicit.dcm", DCM_ORDERLITTLE, false);
    std::string little = write(&object, "little.dcm", DCM_ORDERLITTLEEXPLICIT, false);
    std::string big = write(&object, "big.dcm", DCM_ORDERBIGEXPLICIT);
    // the same Part 10 file without its 12-byte (0002,0000) element
    Bytes bytes = fileBytes(part10);
    // 128 bytes of preamble, 4 of "DICM" and the 12-byte element end at 144, so the accesses and
    // the erase below stay inside the vector.
    ASSERT_GT(bytes.size(), 144u);
    ASSERT_EQ(bytes[132], 0x02);
    // With the check before it, this confirms that (0002,0000) starts at byte 132: low group byte
    // 2, low element byte 0. Otherwise the erase would remove something else.
    ASSERT_EQ(bytes[134], 0x00);
    // Tag 4, VR 2, length 2 and value 4 are the 12 bytes at 132 to 143.
    bytes.erase(bytes.begin() + 132, bytes.begin() + 144);
    std::string noLength = writeBytes("nolength.dcm", bytes);

    for (const std::string &copy : {little, big}) {
        ToolRun run = kajdump("--compare " + implicit + " " + copy);
        EXPECT_EQ(run.status, 0) << copy << "\n" << run.err;
        // The encodings store numbers and pixels in different byte orders, so no difference means
        // that the values were decoded before being compared.
        EXPECT_EQ(run.out, "Comparing " + implicit + " with " + copy + "\n0 elements differ\n");
    }
    ToolRun run = kajdump("--compare " + part10 + " " + noLength);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    run = kajdump("--meta " + noLength);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0002 0010 Transfer Syntax UID              1.2.840.10008.1.2\n"), std::string::npos)
        << run.out;

    // Naming the right order must work as well as letting the tool find it.
    run = kajdump("--order explicit-big --tree " + big);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(0010,0010) PN          8  PAT Patient Name                     [DOE^JOHN]\n"),
              std::string::npos) << run.out;
    // The tool can read this file without help, as shown above. With --order it must not fall back
    // on another encoding: a wrong order is an error that names the order tried.
    run = kajdump("--order implicit-little " + big);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kajdump: cannot read " + big + ": malformed as implicit-little\n", 0), 0u) << run.err;
}

// The files of python3-pydicom that only the further encodings open: every
// top-level text and integer value that pydicom reads is on kajdump's tree.
TEST_F(Kajdump, TheFilesTheFurtherEncodingsOpenHoldPydicomsValues)
{
    const std::string data = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    // One file stands for the package: if it can't be read, the test data is taken as not
    // installed.
    if (access("/usr/bin/python3", X_OK) != 0 || access((data + "ExplVR_LitEndNoMeta.dcm").c_str(), R_OK) != 0)
        GTEST_SKIP() << "python3-pydicom's test files are not installed";
    // Prints one line per top-level element, tag, bar and value, in the form kajdump uses: text in
    // brackets without trailing blanks and nulls, "(empty)" for no value, numbers joined by
    // backslashes. Text comes from the raw bytes, so pydicom's own conversions don't alter it.
    // Other VRs, values over 80 characters and unprintable ones are left out.
    const char *script = R"(
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1], force=True)
text = {'AE','AS','CS','DA','DS','DT','IS','LO','LT','PN','SH','ST','TM','UI'}
for tag in ds.keys():
    raw, e = ds.get_item(tag), ds[tag]
    if e.VR in text and isinstance(raw.value, bytes):
        value = '[' + raw.value.decode('latin-1').rstrip(' \0') + ']' if raw.value else '(empty)'
    elif e.VR in ('US', 'SS', 'UL', 'SL') and e.VM > 0:
        value = '\\'.join(str(v) for v in (e.value if e.VM > 1 else [e.value]))
    else:
        continue
    if len(value) <= 80 and value.isprintable():
        print('(%04x,%04x)|%s' % (tag.group, tag.element, value))
)";
    for (const char *name : {"ExplVR_LitEndNoMeta.dcm", "ExplVR_BigEndNoMeta.dcm", "no_meta_group_length.dcm"}) {
        std::string file = data + name;
        int status = -1;
        // The quoted 'PY' keeps the shell from expanding anything in the script, which reaches
        // python as the argument of -c; the file name follows it as sys.argv[1].
        std::string expected = commandOutput("/usr/bin/python3 -c \"$(cat <<'PY'\n" + std::string(script) +
                                             "\nPY\n)\" " + file, &status);
        ASSERT_EQ(status, 0) << name;
        ToolRun run = kajdump("--tree " + file);
        ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
        int checked = 0;
        // Takes one line per round: end is its newline, and the next line starts at end + 1.
        for (size_t at = 0, end; (end = expected.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = expected.substr(at, end - at);
            // A tag such as "(0010,0010)" has 11 characters and the bar is at index 11, so the
            // value starts at 12.
            std::string tag = line.substr(0, 11), value = line.substr(12);
            // The newline before the tag ties the match to the start of a line. Elements inside
            // sequence items are indented and so can't be taken for top-level ones.
            size_t start = run.out.find("\n" + tag + " ");
            ASSERT_NE(start, std::string::npos) << name << " lacks " << tag;
            std::string shown = run.out.substr(start + 1, run.out.find('\n', start + 1) - start - 1);
            // Compares just the end of the line, since VR, length and name stand before the value.
            // The min keeps the start from going below zero when the line is shorter than the
            // value.
            EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), value.size())), value) << name << ": " << shown;
            checked++;
        }
        // Guards against passing with nothing compared, for example if the script printed no line.
        EXPECT_GE(checked, 3) << name;
    }
}

TEST_F(Kajdump, TreeShowsEveryElementWithItsVRAndDecodedValue)
{
    // Three numbers in one element give 6 bytes and must show as 64\65\66.
    const U16 rows[3] = {64, 65, 66}, bitsAllocated = 16;
    const S16 offset = -3;
    const double delta[2] = {0.5, 0.1};
    const float shifts[2] = {1.5f, -2.25f};
    // An AT value is itself a tag; the tree must print it as (0018,1063) and not as a number.
    const U32 pointer = DCM_MAKETAG(0x0018, 0x1063);
    // 19 values for 20 bytes, so the last one is zero. The tree shows the first 16 and then "...",
    // which is why the array has to be longer than 16.
    const unsigned char privateBytes[20] = {1, 2, 3, 0xfe, 0xff, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const U16 pixels[4] = {1, 2, 0x300, 0xffff};
    DCM_OBJECT *object = nullptr;
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    addText(&object, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "MR");
    addSequence(&object, {"1.2.3", "1.2.45"});
    addText(&object, DCM_MAKETAG(0x0009, 0x0010), DCM_LO, "KAJ");
    addValue(&object, DCM_MAKETAG(0x0009, 0x1001), DCM_OB, privateBytes, sizeof privateBytes);
    addText(&object, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN");
    // An element of length 0 must still be listed, as "(empty)", and so be told apart from a
    // missing one.
    addText(&object, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "");
    addValue(&object, DCM_MAKETAG(0x0018, 0x602C), DCM_FD, delta, sizeof delta);
    addValue(&object, DCM_MAKETAG(0x0018, 0x605A), DCM_FL, shifts, sizeof shifts);
    addText(&object, DCM_MAKETAG(0x0020, 0x0032), DCM_DS, "1.5\\-2\\3");
    addValue(&object, DCM_MAKETAG(0x0028, 0x0009), DCM_AT, &pointer, 4);
    addValue(&object, DCM_MAKETAG(0x0028, 0x0010), DCM_US, rows, sizeof rows);
    addValue(&object, DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bitsAllocated, 2);
    addValue(&object, DCM_MAKETAG(0x0028, 0x6120), DCM_SS, &offset, 2);
    addValue(&object, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, sizeof pixels);
    std::string path = write(&object, "tree.dcm", DCM_ORDERLITTLEEXPLICIT, false);
    // The second export closes the object; both files come from the same values.
    std::string big = write(&object, "big.dcm", DCM_ORDERBIGEXPLICIT);

    ToolRun run = kajdump("--tree " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole output is compared, column widths included. Lengths are those in the file, so
    // "1.2.3" counts 6 with its pad while the brackets show the text without it. A sequence has no
    // fixed length here and shows its number of items.
    EXPECT_EQ(run.out,
              "(0008,0060) CS          2  ID Modality                          [MR]\n"
              "(0008,1140) SQ  undefined  ID Referenced Image Sequence         2 items\n"
              "  item 1\n"
              "    (0008,1155) UI          6  ID Referenced SOP Instance UID       [1.2.3]\n"
              "  item 2\n"
              "    (0008,1155) UI          6  ID Referenced SOP Instance UID       [1.2.45]\n"
              "(0009,0010) LO          4                                       [KAJ]\n"
              "(0009,1001) ??         20                                       01 02 03 fe ff 05 06 07 08 09 0a 0b 0c 0d 0e 0f ...\n"
              "(0010,0010) PN          8  PAT Patient Name                     [DOE^JOHN]\n"
              "(0010,0020) LO          0  PAT Patient ID                       (empty)\n"
              "(0018,602c) FD         16  ACQ Physical Delta X                 0.5\\0.1\n"
              "(0018,605a) FL          8  ACQ Table of Parameter Values        1.5\\-2.25\n"
              "(0020,0032) DS          8  REL Image Position (Patient)         [1.5\\-2\\3]\n"
              "(0028,0009) AT          4  IMG Frame Increment Pointer          (0018,1063)\n"
              "(0028,0010) US          6  IMG Rows                             64\\65\\66\n"
              "(0028,0100) US          2  IMG Bits Allocated                   16\n"
              "(0028,6120) SS          2  IMG TID Offset                       -3\n"
              "(7fe0,0010) OW          8  PXL Pixel Data                       0001 0002 0300 ffff\n");
    // numbers decode alike from a big endian stream, floating point ones included
    EXPECT_EQ(kajdump("--tree " + big).out, run.out);
}

TEST_F(Kajdump, TreeNamesAndDecodesTheNewerRepresentations)
{
    // These values tell similar types apart at their limits: 0x80000000 must print as 2147483648
    // and not as a negative number, and the 64-bit ones are the smallest signed and the largest
    // unsigned value.
    const double od[2] = {0.25, -8};
    const float of[1] = {3.5f};
    const U32 ol[2] = {7, 0x80000000u};
    const int64_t sv[2] = {-5, INT64_MIN};
    const uint64_t uv[1] = {UINT64_MAX};
    const unsigned char un[4] = {0xde, 0xad, 0x01, 0x00};
    DCM_OBJECT *object = nullptr;
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    // The creator element that reserves the block 10xx of group 0009 for the private elements
    // below.
    addText(&object, DCM_MAKETAG(0x0009, 0x0010), DCM_LO, "KAJ");
    addText(&object, DCM_MAKETAG(0x0009, 0x1001), DCM_UT, "a report");
    addText(&object, DCM_MAKETAG(0x0009, 0x1002), DCM_UC, "unlimited");
    addText(&object, DCM_MAKETAG(0x0009, 0x1003), DCM_UR, "http://example.invalid/x");
    addValue(&object, DCM_MAKETAG(0x0009, 0x1004), DCM_OD, od, sizeof od);
    addValue(&object, DCM_MAKETAG(0x0009, 0x1005), DCM_OF, of, sizeof of);
    addValue(&object, DCM_MAKETAG(0x0009, 0x1006), DCM_OL, ol, sizeof ol);
    addValue(&object, DCM_MAKETAG(0x0009, 0x1007), DCM_SV, sv, sizeof sv);
    addValue(&object, DCM_MAKETAG(0x0009, 0x1008), DCM_UV, uv, sizeof uv);
    // The same 8 bytes as for UV, so one search for the large number can't tell the two; their
    // tags, VRs and lengths are looked for separately.
    addValue(&object, DCM_MAKETAG(0x0009, 0x1009), DCM_OV, uv, sizeof uv);
    addValue(&object, DCM_MAKETAG(0x0009, 0x100a), DCM_UN, un, sizeof un);
    std::string little = write(&object, "newer.dcm", DCM_ORDERLITTLEEXPLICIT, false);
    std::string big = write(&object, "newer-big.dcm", DCM_ORDERBIGEXPLICIT);

    ToolRun run = kajdump("--tree " + little);
    EXPECT_EQ(run.status, 0) << run.err;
    // Searches for pieces of lines, the tag with VR and length apart from the value, so this test
    // doesn't depend on the columns between them.
    for (const char *line : {"(0009,1001) UT          8", "[a report]", "(0009,1002) UC         10", "[unlimited]",
                             "(0009,1003) UR         24", "(0009,1004) OD         16", "0.25\\-8",
                             "(0009,1005) OF          4", "3.5", "(0009,1006) OL          8", "7\\2147483648",
                             "(0009,1007) SV         16", "-5\\-9223372036854775808", "(0009,1008) UV          8",
                             "18446744073709551615", "(0009,1009) OV          8", "(0009,100a) UN          4",
                             "de ad 01 00"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " not in\n" << run.out;
    // the 8-byte units decode alike from a big endian stream
    EXPECT_EQ(kajdump("--tree " + big).out, run.out);
}

TEST_F(Kajdump, MetaPrintsTheRecordOfAPart10File)
{
    DCM_OBJECT *object = nullptr;
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    addText(&object, DCM_MAKETAG(0x0008, 0x0016), DCM_UI, "1.2.840.10008.5.1.4.1.1.4");
    addText(&object, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3.4.5");
    DCM_FILE_META *meta = nullptr;
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &meta), DCM_NORMAL);
    std::strcpy(meta->sourceApplicationEntityTitle, "SCANNER");
    // The text alone would not be written; the bit makes DCM_SetFileMeta add the element. Using |=
    // keeps the bit for the version name.
    meta->flag |= DCM_METASOURCEAE;
    ASSERT_EQ(DCM_SetFileMeta(&object, meta), DCM_NORMAL);
    DCM_FreeFileMeta(&meta);
    std::string path = write(&object, "meta.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);

    ToolRun run = kajdump("--meta " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    // The creator's bit was not set, so its line reads "(absent)": a missing optional element is
    // shown and not dropped.
    EXPECT_EQ(run.out, "File meta information of " + path + "\n"
                       "0002 0001 File Meta Information Version    00 01\n"
                       "0002 0002 Media Storage SOP Class UID      1.2.840.10008.5.1.4.1.1.4\n"
                       "0002 0003 Media Storage SOP Instance UID   1.2.3.4.5\n"
                       "0002 0010 Transfer Syntax UID              1.2.840.10008.1.2\n"
                       "0002 0012 Implementation Class UID         1.2.840.908172.7.5.2001.4.6.1\n"
                       "0002 0013 Implementation Version Name      HOLKAJ13MAR98\n"
                       "0002 0016 Source Application Entity Title  SCANNER\n"
                       "0002 0100 Private Information Creator UID  (absent)\n");

    std::string first, second;
    // Both files are written without a meta group, which makes the first one a valid input for the
    // failure below.
    writePair(&first, &second);
    run = kajdump("--meta " + first);
    EXPECT_EQ(run.status, 1);
    // The heading must not appear either when there is no group to print.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kajdump: no file meta information in " + first + "\n", 0), 0u) << run.err;
}

TEST_F(Kajdump, ComparePrintsEachDifferenceOnceWithCmpsStatuses)
{
    std::string first, second;
    writePair(&first, &second);
    ToolRun run = kajdump("--compare " + first + " " + second);
    EXPECT_EQ(run.status, 1) << run.err;
    // The seven differences are the UID in item 1, the missing item 2, the name, the ID, the image
    // number, the rows and the pixels. Pads are visible here: a null shows as ".", so "1.2.3" is
    // [1.2.3.], and a blank stays, as in [ID1 ]. The pixels show just their sizes, 8 bytes on both
    // sides, although their contents differ.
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

    run = kajdump("--compare " + first + " " + first);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Comparing " + first + " with " + first + "\n0 elements differ\n");

    // A file that can't be read gives 2 on either side, so a caller can tell trouble from status
    // 1, which means that the files differ.
    for (const std::string &arguments : {"--compare " + pathOf("missing.dcm") + " " + first,
                                         "--compare " + first + " " + pathOf("missing.dcm")}) {
        run = kajdump(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.err.rfind("kajdump: cannot read " + pathOf("missing.dcm") + ": No such file or directory\n", 0),
                  0u) << run.err;
    }
}

// With --meta only group 0002 is compared, and a file without it is trouble.
TEST_F(Kajdump, MetaCompareLooksAtTheFileMetaInformationOnly)
{
    DCM_OBJECT *object = nullptr;
    makeImage(&object, "1.2.3.4", "DOE^JOHN");
    std::string first = write(&object, "first.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);
    // The object can be made anew in the same variable because write closed the previous one. The
    // UID and the name differ from the first file, with equal lengths.
    makeImage(&object, "1.2.3.5", "DOE^JANE");
    std::string second = write(&object, "second.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);

    ToolRun run = kajdump("--meta --compare " + first + " " + second);
    EXPECT_EQ(run.status, 1) << run.err;
    // Of the two changes just the UID reaches the meta group, as (0002,0003), so one difference is
    // left.
    EXPECT_EQ(run.out, "Comparing " + first + " with " + second + "\n"
                       "0002 0003 //META Media Stored SOP Instance UID//\n"
                       "  < [1.2.3.4.]\n"
                       "  > [1.2.3.5.]\n"
                       "1 elements differ\n");
    run = kajdump("--compare " + first + " " + second);
    // The full comparison counts 3: the UID in group 0002, the same UID in (0008,0018) and the
    // patient name.
    EXPECT_NE(run.out.find("\n3 elements differ\n"), std::string::npos) << run.out;

    std::string headerless, other;
    writePair(&headerless, &other);
    run = kajdump("--meta --compare " + first + " " + headerless);
    // Status 2 here, although --meta alone gives 1 for such a file: with --compare, 1 is taken by
    // "the files differ".
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("kajdump: no file meta information in " + headerless + "\n", 0), 0u) << run.err;
}

// A write goes through a temporary file: a failed one leaves neither a partial
// file nor the temporary one, and keeps what the target held before.
TEST_F(Kajdump, WriteLeavesNothingBehindOnFailureAndHeaderlessCopiesHaveNoMetaGroup)
{
    DCM_OBJECT *object = nullptr;
    makeImage(&object, "1.2.3.4", "DOE^JOHN");
    std::string part10 = write(&object, "part10.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);

    std::string copy = pathOf("copy.dcm");
    // The source has a meta group and the requested encoding is headerless, so the tool has to
    // leave the group out of the copy.
    ToolRun run = kajdump("--write " + copy + " --order explicit-little " + part10);
    EXPECT_EQ(run.status, 0) << run.err;
    run = kajdump("--meta " + copy);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kajdump: no file meta information in " + copy + "\n", 0), 0u) << run.err;
    run = kajdump("--tree " + copy);
    EXPECT_EQ(run.out.find("(0002,"), std::string::npos) << run.out;
    struct stat status;
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    // The umask can be read just by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The copy must get the mode of a normally created file. A temporary file made with mkstemp
    // has 0600, and that must not stay after the rename.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);

    // a data set whose meta group names JPEG baseline cannot become a Part 10 copy
    makeImage(&object, "1.2.3.4", "DOE^JOHN");
    // The default syntax is taken out first, so that the UID added next is the one the file names.
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0002, 0x0010)), DCM_NORMAL);
    addText(&object, DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.4.50");
    std::string jpeg = write(&object, "jpeg.dcm", DCM_ORDERLITTLEEXPLICIT);
    std::string kept = writeBytes("kept.dcm", Bytes{'k', 'e', 'e', 'p'});
    // Taken after the last file of the test's own is written, so a name more in a later listing
    // comes from the tool.
    std::vector<std::string> before = filesInDir();
    run = kajdump("--write " + kept + " --order part10 " + jpeg);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kajdump: cannot write " + kept + ": a Part 10 copy keeps the transfer syntax "
                            "1.2.840.10008.1.2.4.50, and only the uncompressed ones can be written\n", 0), 0u)
        << run.err;
    // The refused write must not have emptied or replaced the existing target.
    EXPECT_EQ(fileText(kept), "keep");
    EXPECT_EQ(filesInDir(), before);

    // Here the copy itself would be possible, but the directory is missing; the reason must be the
    // system's, and no part of the path may be created.
    run = kajdump("--write " + pathOf("no/such/dir.dcm") + " --order part10 " + part10);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kajdump: cannot write " + pathOf("no/such/dir.dcm") + ": No such file or directory\n", 0),
              0u) << run.err;
    EXPECT_EQ(filesInDir(), before);
}

// A link or a device at the --write path stays what it is: the copy replaces
// the link's target and goes into the device.
TEST_F(Kajdump, WriteKeepsALinkAndADeviceAtTheTarget)
{
    DCM_OBJECT *object = nullptr;
    makeImage(&object, "1.2.3.4", "DOE^JOHN");
    std::string part10 = write(&object, "part10.dcm", DCM_ORDERLITTLE | DCM_PART10HEADER);
    // Starts with other contents, so the comparison below can't pass unless the write went through
    // the link.
    std::string target = writeBytes("target.dcm", Bytes{'o', 'l', 'd'});
    std::string link = pathOf("link.dcm");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // A copy to an ordinary new path with the same options; its bytes are what the link's target
    // must hold afterwards.
    std::string plain = pathOf("plain.dcm");
    ToolRun run = kajdump("--write " + plain + " --order part10 " + part10);
    ASSERT_EQ(run.status, 0) << run.err;
    run = kajdump("--write " + link + " --order part10 " + part10);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    // Renaming a finished file onto the link's path would have replaced the link with a regular
    // file.
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(fileBytes(target), fileBytes(plain));

    // A device must be opened and written to. Run as root, a rename onto this path would put a
    // regular file where the device was, which the check for a character device below would show.
    run = kajdump("--write /dev/null --order explicit-little " + part10);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(lstat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
