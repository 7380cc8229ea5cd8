/* Tests of the export entry points: writing files, counting the exported
 * bytes, and their failures. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "condition.h"
#include "dicom_objects.h"
#include "lst.h"
#include "file_size_limit.h"
#include "support.h"

namespace {

// Sink for DCM_ExportStream: ctx must point to a Bytes, and blocks are joined there in the order
// they arrive. It returns DCM_NORMAL for each block, so a failure of the stream can't come from
// here.
CONDITION appendTo(void *buffer, U32 length, int, void *ctx)
{
    auto *out = static_cast<Bytes *>(ctx);
    auto *data = static_cast<unsigned char *>(buffer);
    out->insert(out->end(), data, data + length);
    return DCM_NORMAL;
}

// Gives a test its own temporary directory and an image in the inherited object. Tests put their
// files under directory, and TearDown removes the whole tree, so they needn't delete what they
// write.
class Export : public ObjectTest {
protected:
    std::string directory;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/kaj_export_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory = name;
        // An ASSERT that fails inside a called function returns from that function alone. The
        // wrapper makes SetUp stop too, before buildImage works on an object that was not set up.
        ASSERT_NO_FATAL_FAILURE(ObjectTest::SetUp());
        buildImage();
    }
    void TearDown() override
    {
        // The base class goes first, while files that the object may still refer to are in place.
        ObjectTest::TearDown();
        std::string command = "rm -rf '" + directory + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string pathOf(const char *name) const { return directory + "/" + name; }

    // ASSERT_EQ needs a function returning void and leaves add alone on failure: buildImage goes
    // on, with the failure recorded under its tag in hex.
    void add(DCM_OBJECT **target, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *data, U32 length)
    {
        ASSERT_EQ(addElement(target, tag, vr, data, length), DCM_NORMAL) << std::hex << tag;
    }
    // The length leaves out the terminating null, so a text may go in with an odd length:
    // "1.2.3.4.5" is 9 bytes, "Doe^John" is 8.
    void addText(DCM_OBJECT **target, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        add(target, tag, vr, text, static_cast<U32>(std::strlen(text)));
    }

    // A small image with a meta group, an odd-length name, a sequence and pixel data.
    void buildImage()
    {
        const unsigned char version[2] = {0, 1};
        // The value four is used for both rows and columns, which matches the 16 pixels below; a
        // change to one needs a change to the other.
        const U16 sixteen = 16, four = 4;
        const U16 pixels[16] = {0, 1, 2, 3, 0x100, 0x200, 0x300, 0x400, 9, 8, 7, 6, 5, 4, 3, 0xFFFF};
        add(&object, DCM_MAKETAG(0x0002, 0x0001), DCM_OB, version, 2);
        addText(&object, DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.1");
        addText(&object, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3.4.5");
        addText(&object, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Doe^John");
        ASSERT_EQ(addSequence(&object, DCM_MAKETAG(0x0008, 0x1140), {"1.2.3"}), DCM_NORMAL);
        add(&object, DCM_MAKETAG(0x0028, 0x0010), DCM_US, &four, 2);
        add(&object, DCM_MAKETAG(0x0028, 0x0011), DCM_US, &four, 2);
        add(&object, DCM_MAKETAG(0x0028, 0x0100), DCM_US, &sixteen, 2);
        // 16 values of 2 bytes make 32 bytes. This is the highest tag, so the pixels come last in
        // a written file, which the truncation test relies on.
        add(&object, DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels, sizeof pixels);
    }
};

TEST_F(Export, ComputedLengthIsTheSizeOfTheWrittenFile)
{
    // The options share one path, so from the second round on the write replaces an existing file,
    // and the size check also covers leftovers of the export before.
    for (unsigned long opt : {DCM_ORDERHOST, DCM_ORDERLITTLE, DCM_ORDERBIG, DCM_ORDERLITTLEEXPLICIT,
                              DCM_ORDERBIGEXPLICIT, DCM_PART10HEADER}) {
        std::string path = pathOf("image.dcm");
        // A start value that is not the expected size: a call that returned DCM_NORMAL without
        // setting the length would fail the comparison below.
        unsigned long length = 12345;
        ASSERT_EQ(DCM_ComputeExportLength(&object, opt, &length), DCM_NORMAL) << opt;
        ASSERT_EQ(DCM_WriteFile(&object, opt, path.c_str()), DCM_NORMAL) << opt;
        Bytes written = fileBytes(path);
        EXPECT_EQ(written.size(), length) << opt;

        Bytes streamed;
        unsigned char buffer[150]; // small, but room for the preamble
        // Preamble and "DICM" take 128 + 4 = 132 of the 150 bytes. What appendTo gathers must
        // equal the file byte for byte, so the result may not depend on how the stream is cut into
        // blocks.
        ASSERT_EQ(DCM_ExportStream(&object, opt, buffer, sizeof buffer, appendTo, &streamed), DCM_NORMAL);
        EXPECT_EQ(streamed, written) << opt;
        if (opt == DCM_PART10HEADER) {
            // Must be an ASSERT: the next line reads bytes 128 to 131, which a shorter file would
            // not have.
            ASSERT_GT(written.size(), 132u);
            EXPECT_EQ(std::string(written.begin() + 128, written.begin() + 132), "DICM");
        }
    }
}

TEST_F(Export, WritingOntoALongerFileLeavesExactlyTheExport)
{
    std::string path = pathOf("long.dcm");
    {
        // The inner block closes the stream, which flushes the 100000 bytes before DCM_WriteFile
        // opens the same path.
        std::ofstream out(path, std::ios::binary);
        out << std::string(100000, 'x');
    }
    ASSERT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE, path.c_str()), DCM_NORMAL);
    unsigned long length = 0;
    ASSERT_EQ(DCM_ComputeExportLength(&object, DCM_ORDERLITTLE, &length), DCM_NORMAL);
    // Overwriting the start without cutting the rest would leave 100000 bytes here.
    EXPECT_EQ(fileBytes(path).size(), length);
}

TEST_F(Export, NewFilesGetMode0666UnderTheUmask)
{
    // Expected modes are 0644 for 022, 0640 for 027 and 0666 for 0. The names use the mask in
    // decimal (mode18, mode23, mode0), so the file is new in each round; an existing one would
    // keep its old mode.
    for (mode_t mask : {022, 027, 0}) {
        std::string path = pathOf(("mode" + std::to_string(mask)).c_str());
        mode_t previous = umask(mask);
        CONDITION cond = DCM_WriteFile(&object, DCM_ORDERLITTLE, path.c_str());
        // The umask belongs to the whole process. It is put back before the first ASSERT, which
        // could otherwise leave the test early and pass the changed mask on to later tests.
        umask(previous);
        ASSERT_EQ(cond, DCM_NORMAL);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST_F(Export, FileFailures)
{
    std::string missing = pathOf("no/such/dir.dcm");
    EXPECT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE, missing.c_str()), DCM_FILECREATEFAILED);
    EXPECT_EQ(conditionTexts(),
            std::vector<std::string>{"DCM failed to create file " + missing + " (No such file or directory)"});
    // The failed write must not have created the missing parent directories.
    EXPECT_NE(access(pathOf("no").c_str(), F_OK), 0);

    // Empties the condition stack, so that the exact list compared below holds just the messages
    // of the next write.
    COND_PopCondition(TRUE);
    // On Linux, /dev/full can be opened for writing, but writes to it fail with "No space left on
    // device". That reaches the error path after a successful open.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    EXPECT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE, "/dev/full"), DCM_CALLBACKABORTED);
    // conditionTexts lists the newest message first: the io error was pushed before the export
    // reported the aborted callback.
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM Callback aborted by user in exportStream",
                                        "DCM io error on file  (No space left on device)"}));
}

// The names in the test's directory.
std::vector<std::string> namesIn(const std::string &directory)
{
    std::vector<std::string> names;
    // The iterator leaves out "." and ".." but returns other names starting with a dot, so a
    // hidden temporary file would show up too.
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename());
    // Directory order is unspecified; callers compare with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails part way costs nothing: a file that was there keeps its
// bytes, and a new one is not left half written.
TEST_F(Export, FailedWriteLeavesTheOldFileWhole)
{
    const std::string good = pathOf("good.dcm"), fresh = pathOf("fresh.dcm");
    ASSERT_EQ(DCM_WriteFile(&object, DCM_PART10HEADER, good.c_str()), DCM_NORMAL);
    const Bytes before = fileBytes(good);
    COND_PopCondition(TRUE);
    // The first round fails over an existing file, the second at a name that does not exist yet;
    // both must report the same conditions.
    for (const std::string &path : {good, fresh}) {
        CONDITION cond;
        {
            // 100 bytes is less than this export needs, so the write stops part way. The inner
            // block ends the limit's lifetime straight after the call, before the checks run.
            FileSizeLimit limit(100);
            cond = DCM_WriteFile(&object, DCM_ORDERLITTLE, path.c_str());
        }
        EXPECT_EQ(cond, DCM_CALLBACKABORTED) << path;
        EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM Callback aborted by user in exportStream",
                                            "DCM io error on file  (File too large)"}));
        COND_PopCondition(TRUE);
    }
    EXPECT_EQ(fileBytes(good), before);
    // The full listing shows that fresh.dcm is gone and that no temporary file stayed behind.
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{"good.dcm"});
}

// What a caller sees of a written file besides its contents stays as it was:
// the permission bits and owner of a replaced file, a link at the name and the
// other names of a file with several.
TEST_F(Export, ReplacingAFileKeepsItsModeOwnerLinkAndNames)
{
    const std::string plain = pathOf("plain.dcm"), target = pathOf("target.dcm"), link = pathOf("link.dcm"),
                      first = pathOf("first.dcm"), second = pathOf("second.dcm");
    for (const std::string &path : {plain, target, first})
        std::ofstream(path, std::ios::binary) << "old";
    // Under the common umask 022 a new file would get 0644, so 0604 can be told apart from a file
    // simply created anew.
    ASSERT_EQ(chmod(plain.c_str(), 0604), 0);
    // Giving a file to another owner takes root, so the owner is set and checked just in that
    // case.
    const bool root = geteuid() == 0;
    if (root)
        ASSERT_EQ(chown(plain.c_str(), 12345, 54321), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The local variable link hides the function, hence the "::". After this call first and second
    // are two names of one file.
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);

    // Writes go through plain, link and first. The sizes checked below include target and second,
    // which are not named here: they can change just by following the symbolic link and by keeping
    // the hard link. Renaming a new file over first would leave "old" in second.
    for (const std::string &path : {plain, link, first})
        ASSERT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE, path.c_str()), DCM_NORMAL) << path;
    unsigned long length = 0;
    ASSERT_EQ(DCM_ComputeExportLength(&object, DCM_ORDERLITTLE, &length), DCM_NORMAL);
    for (const std::string &path : {plain, target, first, second})
        EXPECT_EQ(fileBytes(path).size(), length) << path;

    struct stat st;
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    // The mask 07777 also covers the set-user, set-group and sticky bits, which must stay clear.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root)
        EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(uid_t(12345), gid_t(54321)));
    // lstat looks at the link itself, where stat would report its target.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(namesIn(directory),
            (std::vector<std::string>{"first.dcm", "link.dcm", "plain.dcm", "second.dcm", "target.dcm"}));
}

// The export reads values left in the source file while it writes; writing
// back over that file must not destroy them first.
TEST_F(Export, WritingAnObjectBackOverItsOwnFile)
{
    const std::string path = pathOf("self.dcm");
    ASSERT_EQ(DCM_WriteFile(&object, DCM_PART10HEADER, path.c_str()), DCM_NORMAL);
    const Bytes written = fileBytes(path);
    // The object built in memory is replaced by one opened from the file, so the next write has
    // the same path as source and destination.
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_PART10HEADER, &object), DCM_NORMAL);
    ASSERT_EQ(DCM_WriteFile(&object, DCM_PART10HEADER, path.c_str()), DCM_NORMAL);
    EXPECT_EQ(fileBytes(path), written);
}

TEST_F(Export, EntryPointsNameThemselvesForBadHandles)
{
    DCM_OBJECT *none = nullptr;
    unsigned long length = 0;
    unsigned char buffer[64];
    // The calls run while the array is initialised, and a braced list is evaluated left to right.
    // The conditions are therefore pushed in the order of the entries.
    struct {
        CONDITION result;
        const char *message;
    } cases[] = {
        {DCM_WriteFile(&none, DCM_ORDERLITTLE, pathOf("x").c_str()), "NULL object passed to routine DCM_WriteFile"},
        {DCM_ComputeExportLength(&none, DCM_ORDERLITTLE, &length),
         "NULL object passed to routine DCM_ComputeExportSize"},
        {DCM_ComputeExportLength(nullptr, DCM_ORDERLITTLE, &length),
         "NULL object passed to routine DCM_ComputeExportSize"},
        {DCM_ExportStream(&object, DCM_ORDERLITTLE, buffer, sizeof buffer, nullptr, nullptr),
         "DCM NULL address passed to routine DCM_ExportStream"},
        {DCM_ComputeExportLength(&object, DCM_ORDERLITTLE, nullptr),
         "DCM NULL address passed to routine DCM_ComputeExportLength"},
    };
    std::vector<std::string> texts = conditionTexts();
    // One message for each call, 5 in total; a second condition from one of them would shift the
    // pairing below.
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(cases[i].result, DCM_NORMAL) << i;
        // The list starts with the newest message, so entry 0 belongs to texts[4] and entry 4 to
        // texts[0]. The exact texts matter: a bad handle is reported as DCM_ComputeExportSize, a
        // null length as DCM_ComputeExportLength.
        EXPECT_EQ(texts[std::size(cases) - 1 - i], cases[i].message) << i;
    }
    EXPECT_NE(access(pathOf("x").c_str(), F_OK), 0);
}

TEST_F(Export, ExportFailuresComeBackUnchanged)
{
    unsigned long length = 99;
    // Option 0 names no byte order. The code and the single message must reach the caller without
    // a further condition on top.
    EXPECT_EQ(DCM_ComputeExportLength(&object, 0, &length), DCM_ILLEGALOPTION);
    EXPECT_EQ(conditionTexts(), std::vector<std::string>{"DCM illegal stream option: Byte order"});
}

std::string textOf(DCM_OBJECT **object, DCM_TAG tag)
{
    // Room for 64 characters and the terminator; the empty start value makes the result "" if the
    // parse writes nothing.
    char text[65] = "";
    DCM_ELEMENT e{};
    e.tag = tag;
    e.representation = DCM_UI; // any text representation: the value is terminated and trimmed
    e.length = sizeof text;
    e.d.string = text;
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded and the
    // caller still gets a string to compare.
    EXPECT_EQ(DCM_ParseObject(object, &e, 1, nullptr, 0, nullptr), DCM_NORMAL) << std::hex << tag;
    return text;
}

// Odd-length values added by a caller and a text shortened while reading go out
// with their pad byte, so the library and dcmdump read every written file back.
TEST_F(Export, OddLengthValuesAreReadBack)
{
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
    addText(&object, DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.1");
    addText(&object, DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3");
    // Two blanks, three letters and one blank are 6 bytes, already even. Normalising brings it
    // down to 3, so this is the value that turns odd by being read.
    addText(&object, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "  ABC ");
    addText(&object, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Smith");
    std::string source = pathOf("source.dcm");
    ASSERT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE, source.c_str()), DCM_NORMAL);
    DCM_CloseObject(&object);

    // read with normalised text the pads and blanks are dropped: odd lengths again
    ASSERT_EQ(DCM_OpenFile(source.c_str(), DCM_ORDERLITTLE | DCM_NORMALIZETEXT, &object), DCM_NORMAL);
    for (auto [tag, length] : {std::pair<DCM_TAG, U32>{DCM_MAKETAG(0x0008, 0x0018), 5},
                 {DCM_MAKETAG(0x0008, 0x0060), 3}, {DCM_MAKETAG(0x0010, 0x0010), 5}}) {
        U32 size = 0;
        ASSERT_EQ(DCM_GetElementSize(&object, tag, &size), DCM_NORMAL);
        ASSERT_EQ(size, length) << std::hex << tag;
    }

    const bool haveDcmdump = access("/usr/bin/dcmdump", X_OK) == 0;
    // Pairs the library's option with the dcmdump options for the same encoding: -f reads a bare
    // data set and -t with a letter names its transfer syntax, while +fo insists on a Part 10
    // file.
    const struct {
        unsigned long opt;
        const char *dcmdumpOptions;
    } encodings[] = {{DCM_ORDERLITTLE, "-f -ti"}, {DCM_ORDERLITTLEEXPLICIT, "-f -te"},
                     {DCM_ORDERBIGEXPLICIT, "-f -tb"}, {DCM_PART10HEADER, "+fo"}};
    for (const auto &encoding : encodings) {
        SCOPED_TRACE(encoding.dcmdumpOptions);
        std::string path = pathOf("again.dcm");
        ASSERT_EQ(DCM_WriteFile(&object, encoding.opt, path.c_str()), DCM_NORMAL);
        DCM_OBJECT *again = nullptr;
        ASSERT_EQ(DCM_OpenFile(path.c_str(), encoding.opt, &again), DCM_NORMAL);
        EXPECT_EQ(textOf(&again, DCM_MAKETAG(0x0008, 0x0018)), "1.2.3");
        EXPECT_EQ(textOf(&again, DCM_MAKETAG(0x0008, 0x0060)), "ABC");
        EXPECT_EQ(textOf(&again, DCM_MAKETAG(0x0010, 0x0010)), "Smith");
        DCM_CloseObject(&again);

        // The library's own check above has already run for this encoding; without dcmdump just
        // the second opinion is left out.
        if (!haveDcmdump) continue;
        int status = -1;
        std::string dump = commandOutput(std::string("/usr/bin/dcmdump ") + encoding.dcmdumpOptions + " '" + path + "' 2>&1",
                &status);
        EXPECT_EQ(status, 0) << dump;
        EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0018) UI [1.2.3]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0060) CS [ABC]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0010) PN [Smith]"), std::string::npos) << dump;
    }
    // Comes after the loop, so the library checks are done in full before the test is marked as
    // skipped.
    if (!haveDcmdump) GTEST_SKIP() << "dcmdump (dcmtk) is not installed: read back by the library only";
}

TEST_F(Export, PixelDataOfATruncatedFileFailsWithFileAccessError)
{
    std::string source = pathOf("image.dcm");
    ASSERT_EQ(DCM_WriteFile(&object, DCM_PART10HEADER, source.c_str()), DCM_NORMAL);
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_OpenFile(source.c_str(), DCM_PART10HEADER, &object), DCM_NORMAL);
    // Cut after opening, so the object was read from a complete file. The 10 missing bytes come
    // off the 32 bytes of pixels, leaving 22.
    ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(fileBytes(source).size() - 10)), 0);

    std::string copy = pathOf("copy.dcm");
    unsigned long length = 0;
    // Computing the length fails as well, so it can't be used as a check that never touches the
    // source file.
    EXPECT_EQ(DCM_ComputeExportLength(&object, DCM_ORDERLITTLE, &length), DCM_FILEACCESSERROR);
    EXPECT_EQ(DCM_WriteFile(&object, DCM_ORDERBIGEXPLICIT, copy.c_str()), DCM_FILEACCESSERROR);
    const std::string message = "DCM failed to access file: " + source + " in exportData";
    // The two calls leave the same text, naming the source that could not be read and not the copy
    // being written.
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{message, message}));
}

// kajdump --write copies a file in the encoding --order names.
TEST_F(Export, KajdumpWritesTheChosenEncoding)
{
    const std::string kajdump = std::string(KAJ_BINARY_DIR) + "/tools/kajdump";
    const std::string source = std::string(KAJ_SOURCE_DIR) + "/tests/data/sample.dcm";
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_OpenFile(source.c_str(), DCM_PART10HEADER, &object), DCM_NORMAL);
    // the headerless copies leave the file meta group out
    DCM_OBJECT *headerless = nullptr;
    ASSERT_EQ(DCM_OpenFile(source.c_str(), DCM_PART10HEADER, &headerless), DCM_NORMAL);
    ASSERT_EQ(DCM_RemoveGroup(&headerless, 0x0002), DCM_NORMAL);
    const std::pair<const char *, unsigned long> orders[] = {{"implicit-little", DCM_ORDERLITTLE},
            {"explicit-little", DCM_ORDERLITTLEEXPLICIT}, {"explicit-big", DCM_ORDERBIGEXPLICIT},
            {"part10", DCM_PART10HEADER}};
    // The name serves both as the --order argument and as the name of the copy.
    for (const auto &[name, opt] : orders) {
        std::string copy = pathOf(name);
        int status = -1;
        std::string output = commandOutput(kajdump + " --write " + copy + " --order " + name + " " + source + " 2>&1", &status);
        ASSERT_EQ(status, 0) << name << "\n" << output;
        unsigned long length = 0;
        // The expected length must come from an object with the same elements as the copy: the
        // Part 10 copy keeps group 0002, the others do not.
        DCM_OBJECT **written = (opt & DCM_PART10HEADER) != 0 ? &object : &headerless;
        ASSERT_EQ(DCM_ComputeExportLength(written, opt, &length), DCM_NORMAL);
        EXPECT_EQ(fileBytes(copy).size(), length) << name;
        DCM_OBJECT *again = nullptr;
        EXPECT_EQ(DCM_OpenFile(copy.c_str(), opt, &again), DCM_NORMAL) << name;
        DCM_CloseObject(&again);
    }
    DCM_CloseObject(&headerless);
    int status = -1;
    // "big" is not one of the order names, so the tool must end with its usage status 2. WIFEXITED
    // is checked first because the exit code means nothing after a signal.
    std::string output = commandOutput(kajdump + " --write " + pathOf("x") + " --order big " + source + " 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << output;
}

} // namespace
