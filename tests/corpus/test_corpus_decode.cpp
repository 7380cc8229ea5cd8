// Decoding the real files that python3-pydicom installs: every file opens the way
// the viewer opens it or fails with a condition, and key values read back equal
// what that independent reader reports for a few representative files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_entry.h"
#include "../unit/support.h"

namespace {

const std::string corpusRoot = "/usr/lib/python3/dist-packages/pydicom/data";

// One well-known file stands for the whole package: if it cannot be found, the tests skip instead
// of failing.
bool corpusPresent()
{
    struct stat st;
    return stat((corpusRoot + "/test_files/CT_small.dcm").c_str(), &st) == 0;
}

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave only the helper, and the test body would run on.
#define SKIP_WITHOUT_CORPUS()                                                                    \
    if (!corpusPresent())                                                                        \
    GTEST_SKIP() << "python3-pydicom's data files are not installed under " << corpusRoot        \
                 << " (apt-get install python3-pydicom)"

// Every installed data file except the package's own Python sources.
void listFiles(const std::string &dir, std::vector<std::string> &files)
{
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened adds no files and raises no error; the minimum counts in
    // the tests catch a list that came out too short.
    if (!d) return;
    while (dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        // Following "." or ".." would make the recursion go round without end.
        if (name == "." || name == ".." || name == "__pycache__") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(path, files);
        else if (name.size() < 3 || name.compare(name.size() - 3, 3, ".py") != 0)
            files.push_back(path);
    }
    closedir(d);
    // readdir gives no fixed order. Every level of the recursion sorts the whole list again, and
    // the outermost call leaves the final order.
    std::sort(files.begin(), files.end());
}

// The viewer's order: a headerless implicit little endian file, then a Part 10 file,
// both through the same handle variable.
CONDITION openLikeViewer(const std::string &path, DCM_OBJECT **object)
{
    // A file that opens only at the second attempt can leave conditions of the first on the stack,
    // so callers clear it before they check for new ones.
    CONDITION cond = DCM_OpenFile(path.c_str(), 0x6002, object);
    if (cond != DCM_NORMAL) cond = DCM_OpenFile(path.c_str(), 0x6080, object);
    return cond;
}

// The condition stack outlives a single test, so it is cleared on both sides of each one;
// otherwise a leftover condition could be taken for a result of the next test.
class CorpusDecode : public testing::Test {
protected:
    void SetUp() override { COND_PopCondition(TRUE); }
    void TearDown() override { COND_PopCondition(TRUE); }
};

TEST_F(CorpusDecode, EveryFileOpensOrFailsWithACondition)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    listFiles(corpusRoot, files);
    // Without a minimum, an empty or nearly empty list would let the loop below pass with almost
    // nothing decoded.
    ASSERT_GT(files.size(), 100u);

    int opened = 0;
    const int descriptorsBefore = fuzzentry::openDescriptors();
    {
        // The inner block ends the life of this object before the summary is printed at the end of
        // the test.
        fuzzentry::QuietStdout quiet;
        for (const std::string &path : files) {
            SCOPED_TRACE(path);
            // Clearing per file makes sure that the top condition read after a failure belongs to
            // this file and not to an earlier one.
            COND_PopCondition(TRUE);
            DCM_OBJECT *object = nullptr;
            CONDITION cond = openLikeViewer(path, &object);
            if (cond == DCM_NORMAL) {
                ASSERT_NE(object, nullptr);
                opened++;
                // The helper gets the address of the handle because closing must also reset it to
                // null, which the next line checks.
                fuzzentry::exerciseAndClose(&object);
                EXPECT_EQ(object, nullptr);
                continue;
            }
            // A failed open reports its own condition on top of the decoder's.
            EXPECT_EQ(cond, DCM_FILEOPENFAILED);
            CONDITION top = 0;
            char text[256];
            COND_TopCondition(&top, text, sizeof text);
            EXPECT_EQ(top, DCM_FILEOPENFAILED) << text;
        }
    }
    EXPECT_EQ(fuzzentry::openDescriptors(), descriptorsBefore) << "descriptors stayed open after the objects were closed";
    // Most of the package's files are Part 10 images the viewer must be able to open.
    EXPECT_GT(opened, static_cast<int>(files.size()) / 2) << opened << " of " << files.size() << " opened";
    printf("%d of %zu files opened\n", opened, files.size());
}

// Every element of an object as text: tag, representation, description, length,
// multiplicity and value bytes, items with their stream offsets and sizes, in the
// object's order.
std::string describe(DCM_OBJECT **object, const std::string &prefix)
{
    std::string out;
    fuzzentry::TagList tags(*object);
    for (size_t i = 0; i < tags.count; i++) {
        DCM_ELEMENT stored;
        // A tag that is listed but cannot be fetched ends the text early with a marker, so a loss
        // on one side only shows up as a difference.
        if (DCM_GetElement(object, tags.tags[i], &stored) != DCM_NORMAL) return out + "(lost element)";
        char head[160];
        snprintf(head, sizeof head, "%08x %d %s %u %u:", stored.tag, stored.representation, stored.description,
                 stored.length, stored.multiplicity);
        out += prefix + head;
        if (stored.representation == DCM_SQ) {
            LST_HEAD *items = nullptr;
            DCM_GetSequenceList(object, stored.tag, &items);
            int index = 0;
            for (LST_NODE *node = items ? items->head : nullptr; node; node = node->next, index++) {
                // The cast relies on the list link standing at the very start of
                // DCM_SEQUENCE_ITEM.
                DCM_OBJECT *item = reinterpret_cast<DCM_SEQUENCE_ITEM *>(node)->object;
                unsigned long size = 0;
                DCM_GetObjectSize(&item, &size);
                // The prefix grows with each nesting level, so a nested line names all the items
                // around it. The index counts from 0 here: the second item of 0010,1002 starts
                // with "00101002.1@", followed by its offset and size.
                snprintf(head, sizeof head, "%08x.%d@%u+%lu/", stored.tag, index, item->itemOffset, size);
                out += "\n" + describe(&item, prefix + head);
            }
        } else if (stored.length != 0xFFFFFFFF) {
            std::string value(stored.length, '\0');
            // The request is a copy, so its length equals the size of the buffer just made, while
            // the element fetched from the object keeps its own data pointer.
            DCM_ELEMENT request = stored;
            request.d.ot = value.data();
            void *position = nullptr;
            U32 returned = 0;
            if (DCM_GetElementValue(object, &request, &returned, &position) != DCM_NORMAL) value = "(read failed)";
            out += value;
        }
        out += "\n";
    }
    return out;
}

// A stream of known size decodes into what its file decodes into, values left in
// the source (pixel data) included.
TEST_F(CorpusDecode, StreamsDecodeAsTheirFilesDo)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    listFiles(corpusRoot, files);
    int compared = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        DCM_OBJECT *fromFile = nullptr;
        // opt keeps the option that opened the file, because the stream must be decoded with the
        // same one for the two descriptions to be comparable.
        unsigned long opt = 0x6002;
        if (DCM_OpenFile(path.c_str(), opt, &fromFile) != DCM_NORMAL) {
            opt = 0x6080;
            if (DCM_OpenFile(path.c_str(), opt, &fromFile) != DCM_NORMAL) continue;
        }
        COND_PopCondition(TRUE);
        std::vector<uint8_t> bytes = fileBytes(path);
        // The stream points into bytes, and values left in the source are fetched through it only
        // when describe asks for them. Both variables must therefore outlive the last read from
        // fromStream.
        fuzzentry::Stream stream = {bytes.data(), bytes.size(), 0};
        DCM_OBJECT *fromStream = nullptr;
        ASSERT_EQ(DCM_ReadStream(&fromStream, opt, static_cast<long>(bytes.size()), &stream, fuzzentry::streamRead,
                                 fuzzentry::streamSeek),
                  DCM_NORMAL);
        EXPECT_EQ(describe(&fromStream, ""), describe(&fromFile, ""));
        unsigned long streamSize = 0, fileSize = 0;
        DCM_GetObjectSize(&fromStream, &streamSize);
        DCM_GetObjectSize(&fromFile, &fileSize);
        EXPECT_EQ(streamSize, fileSize);
        DCM_CloseObject(&fromStream);
        DCM_CloseObject(&fromFile);
        compared++;
    }
    // Files that do not open are skipped above, so this minimum keeps the test from passing on a
    // handful of comparisons.
    EXPECT_GT(compared, static_cast<int>(files.size()) / 2);
}

enum class Kind { Text, Unsigned16, Signed16, PixelWords, PixelBytes, ItemCount };

// item counts only when sequence is not 0. The expected value is text for every kind, since
// readBack turns numbers and counts into text too.
struct KeyValue {
    const char *file;
    DCM_TAG sequence;  // 0: the tag is at the top level
    int item;          // 1-based item of that sequence
    DCM_TAG tag;
    Kind kind;
    const char *expected;
};

// Values as pydicom reports them (texts without their trailing pad, pixel words in
// host order); little and big endian, implicit and explicit VR, sequences, and
// values left in the file.
const KeyValue keyValues[] = {
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x0010, 0x0010), Kind::Text, "CompressedSamples^CT1"},
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0010), Kind::Unsigned16, "128"},
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0103), Kind::Unsigned16, "1"},
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0030), Kind::Text, "0.661468\\0.661468"},
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x0010, 0x1002), Kind::ItemCount, "2"},
    {"CT_small.dcm", DCM_MAKETAG(0x0010, 0x1002), 2, DCM_MAKETAG(0x0010, 0x0020), Kind::Text, "1234ABCD"},
    {"CT_small.dcm", 0, 0, DCM_MAKETAG(0x7FE0, 0x0010), Kind::PixelWords, "175 180 166 143"},
    {"MR_small_bigendian.dcm", 0, 0, DCM_MAKETAG(0x0008, 0x0060), Kind::Text, "MR"},
    {"MR_small_bigendian.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0011), Kind::Unsigned16, "64"},
    {"MR_small_bigendian.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0107), Kind::Signed16, "4000"},
    {"MR_small_bigendian.dcm", 0, 0, DCM_MAKETAG(0x7FE0, 0x0010), Kind::PixelWords, "905 1019 1227 1259"},
    {"MR_small_implicit.dcm", 0, 0, DCM_MAKETAG(0x0018, 0x0050), Kind::Text, "0.8000"},
    {"MR_small_implicit.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0107), Kind::Signed16, "4000"},
    {"MR_small_implicit.dcm", 0, 0, DCM_MAKETAG(0x7FE0, 0x0010), Kind::PixelWords, "905 1019 1227 1259"},
    {"ExplVR_BigEnd.dcm", 0, 0, DCM_MAKETAG(0x0010, 0x0010), Kind::Text, "Anonymized"},
    {"ExplVR_BigEnd.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0100), Kind::Unsigned16, "8"},
    {"ExplVR_BigEnd.dcm", 0, 0, DCM_MAKETAG(0x7FE0, 0x0010), Kind::PixelBytes, "171 173 156 176"},
    {"rtplan.dcm", 0, 0, DCM_MAKETAG(0x300A, 0x00B0), Kind::ItemCount, "1"},
    {"rtplan.dcm", DCM_MAKETAG(0x300A, 0x00B0), 1, DCM_MAKETAG(0x0008, 0x0070), Kind::Text, "Linac co."},
    {"rtplan.dcm", DCM_MAKETAG(0x300A, 0x00B0), 1, DCM_MAKETAG(0x300A, 0x00C2), Kind::Text, "Field 1"},
    {"rtplan.dcm", DCM_MAKETAG(0x300A, 0x00B0), 1, DCM_MAKETAG(0x300A, 0x0111), Kind::ItemCount, "2"},
    {"rtplan.dcm", DCM_MAKETAG(0x300A, 0x0010), 2, DCM_MAKETAG(0x300A, 0x0014), Kind::Text, "COORDINATES"},
    {"JPEG2000.dcm", DCM_MAKETAG(0x0008, 0x2112), 1, DCM_MAKETAG(0x0008, 0x1155), Kind::Text,
     "1.3.6.1.4.1.5962.1.1.8.1.1.20040826185059.5457"},
    {"JPEG2000.dcm", 0, 0, DCM_MAKETAG(0x0028, 0x0107), Kind::Signed16, "278"},
};

// Index 1 is the head of the list and index 2 is one step further; an index past the end gives
// null. The item stays part of its parent object, so the caller closes only the parent.
DCM_OBJECT *itemObject(DCM_OBJECT **object, DCM_TAG sequence, int index)
{
    LST_HEAD *items = nullptr;
    if (DCM_GetSequenceList(object, sequence, &items) != DCM_NORMAL || !items) return nullptr;
    LST_NODE *node = items->head;
    for (int i = 1; node && i < index; i++) node = node->next;
    return node ? reinterpret_cast<DCM_SEQUENCE_ITEM *>(node)->object : nullptr;
}

// Failures come back as texts in parentheses that equal no expected value, so the failed
// comparison itself shows what went wrong.
std::string readBack(DCM_OBJECT **object, DCM_TAG tag, Kind kind)
{
    if (kind == Kind::ItemCount) {
        LST_HEAD *items = nullptr;
        if (DCM_GetSequenceList(object, tag, &items) != DCM_NORMAL || !items) return "(no sequence)";
        return std::to_string(LST_Count(&items));
    }
    unsigned char buffer[256] = {};
    DCM_ELEMENT request = {};
    request.tag = tag;
    // The length limits the read: up to 255 bytes of text, 8 bytes for four pixel words, 4 for
    // four pixel bytes, and 2 for a single 16-bit number.
    request.length = kind == Kind::Text ? sizeof buffer - 1 : kind == Kind::PixelWords ? 8 : kind == Kind::PixelBytes ? 4 : 2;
    request.d.ot = buffer;
    void *position = nullptr;
    U32 returned = 0;
    CONDITION cond = DCM_GetElementValue(object, &request, &returned, &position);
    // An incomplete read is accepted because pixel data is far longer than the 4 or 8 bytes asked
    // for, and its first values are enough for the comparison.
    if (cond != DCM_NORMAL && cond != DCM_GETINCOMPLETE) return "(read failed)";
    switch (kind) {
    case Kind::Text: {
        // The text is built from the returned count, not up to a NUL. DICOM values have an even
        // length, so the nine characters of "Linac co." are stored with one pad character, which
        // the loop removes.
        std::string text(reinterpret_cast<char *>(buffer), returned);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        return text;
    }
    case Kind::Unsigned16: {
        // memcpy avoids reading a U16 through a byte buffer that need not be aligned for it. The
        // bytes are expected in host order already, whatever the order in the file.
        U16 v;
        memcpy(&v, buffer, 2);
        return std::to_string(v);
    }
    case Kind::Signed16: {
        S16 v;
        memcpy(&v, buffer, 2);
        return std::to_string(v);
    }
    // The big endian and the implicit MR file both expect "905 1019 1227 1259", so a missing byte
    // swap in the decoder shows up here.
    case Kind::PixelWords: {
        std::string words;
        for (int i = 0; i < 4; i++) {
            U16 v;
            memcpy(&v, buffer + 2 * i, 2);
            words += (i ? " " : "") + std::to_string(v);
        }
        return words;
    }
    // Only PixelBytes gets here, since ItemCount returned at the top.
    default: {
        std::string bytes;
        for (int i = 0; i < 4; i++) bytes += (i ? " " : "") + std::to_string(buffer[i]);
        return bytes;
    }
    }
}

TEST_F(CorpusDecode, KeyValuesEqualTheIndependentReader)
{
    SKIP_WITHOUT_CORPUS();
    for (const KeyValue &row : keyValues) {
        // The trace shows the tag in decimal: 0010,0010 appears as 1048592.
        SCOPED_TRACE(std::string(row.file) + " tag " + std::to_string(row.tag));
        DCM_OBJECT *object = nullptr;
        ASSERT_EQ(openLikeViewer(corpusRoot + "/test_files/" + row.file, &object), DCM_NORMAL);
        // This removes what a failed first open attempt left, so that the check after readBack
        // sees only conditions pushed by reading.
        COND_PopCondition(TRUE);
        DCM_OBJECT **holder = &object;
        DCM_OBJECT *item = nullptr;
        if (row.sequence) {
            item = itemObject(&object, row.sequence, row.item);
            ASSERT_NE(item, nullptr) << "item " << row.item << " of sequence " << std::hex << row.sequence;
            holder = &item;
        }
        EXPECT_EQ(readBack(holder, row.tag, row.kind), row.expected);
        // The pop returns the top condition, and COND_NORMAL means there was none. That holds for
        // partial pixel reads as well: they may return DCM_GETINCOMPLETE but must not push
        // anything.
        EXPECT_EQ(COND_PopCondition(TRUE), COND_NORMAL) << "reading pushed a condition";
        DCM_CloseObject(&object);
    }
}

struct Fragments {
    U32 tableLength = 0;
    U32 fragmentBytes = 0;
    int framesStarted = 0;
    int calls = 0;
    int lastCalls = 0;
};

// The offset table is recognised as the first call, with frame index 0 and the start flag set; all
// other lengths add up as fragment bytes. Frames count from 1, so the table itself never counts as
// a started frame.
CONDITION countFragments(void *, U32 length, int frameIndex, int startsFrame, int lastCall, void *ctx)
{
    Fragments *f = static_cast<Fragments *>(ctx);
    // The increment stands first in the condition so that it runs on every call; behind another &&
    // operand it could be skipped.
    if (f->calls++ == 0 && frameIndex == 0 && startsFrame == 1)
        f->tableLength = length;
    else
        f->fragmentBytes += length;
    if (frameIndex > 0 && startsFrame) f->framesStarted++;
    // Adding the flag up, instead of storing it, lets the test see whether it came exactly once.
    f->lastCalls += lastCall;
    return DCM_NORMAL;
}

// Basic offset table size, fragment bytes and frames, as pydicom's fragment
// generator counts them.
TEST_F(CorpusDecode, EncapsulatedPixelDataMatchesTheIndependentReader)
{
    SKIP_WITHOUT_CORPUS();
    struct Row {
        const char *file;
        U32 tableLength;
        U32 fragmentBytes;
        int frames;
    };
    // The offset table holds four bytes per frame: 4 bytes go with one frame and 8 with two.
    // JPEG2000.dcm has an empty table, and no frame start is expected for it.
    const Row rows[] = {
        {"JPEG2000.dcm", 0, 250, 0},
        {"MR_small_RLE.dcm", 4, 6108, 1},
        {"SC_rgb_rle_2frame.dcm", 8, 1328, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        DCM_OBJECT *object = nullptr;
        ASSERT_EQ(openLikeViewer(corpusRoot + "/test_files/" + row.file, &object), DCM_NORMAL);
        COND_PopCondition(TRUE);
        U32 size = 0;
        ASSERT_EQ(DCM_GetElementSize(&object, DCM_MAKETAG(0x7FE0, 0x0010), &size), DCM_NORMAL);
        // Encapsulated pixel data has an undefined length, so its size says nothing about the
        // bytes to come and they are counted through the callback.
        EXPECT_EQ(size, 0xFFFFFFFFu);
        // The buffer is smaller than the fragment bytes of every row, the least being 250, so a
        // value takes several calls and the callback has to sum the lengths.
        unsigned char buffer[100];
        Fragments f;
        ASSERT_EQ(DCM_GetCompressedValue(&object, DCM_MAKETAG(0x7FE0, 0x0010), buffer, sizeof buffer,
                                         countFragments, &f),
                  DCM_NORMAL);
        EXPECT_EQ(f.tableLength, row.tableLength);
        EXPECT_EQ(f.fragmentBytes, row.fragmentBytes);
        EXPECT_EQ(f.framesStarted, row.frames);
        EXPECT_EQ(f.lastCalls, 1);
        DCM_CloseObject(&object);
    }
}

}  // namespace
