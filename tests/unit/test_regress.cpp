// Replays every input kept in fuzz/regress/ (inputs that once crashed, leaked or
// hung a decoder) and structures built to exhaust the decoders through the
// import, the file and the stream entry points.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../fuzz/fuzz_entry.h"
#include "support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAJ_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KAJ_ASAN 1
#endif
#ifdef KAJ_ASAN
// The sanitizer runtime's heap count (malloc statistics do not see its allocator).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (entry->d_name[0] != '.') names.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return names;
}

// Every kept fuzz input through the three entry points, and the regression
// fixtures (files) through the file entry point.
TEST(FuzzRegress, EveryKeptInputDecodesOrFailsCleanly)
{
    std::vector<std::string> inputs = filesIn(KAJ_SOURCE_DIR "/fuzz/regress");
    std::vector<std::string> fixtures = filesIn(KAJ_SOURCE_DIR "/tests/data/regress");
    if (inputs.empty() && fixtures.empty()) GTEST_SKIP() << "no inputs in fuzz/regress/ or tests/data/regress/";
    COND_PopCondition(TRUE);

    const std::string path = "/tmp/kaj_regress." + std::to_string(getpid()) + ".dcm";
    fuzzentry::QuietStdout quiet;
    int before = fuzzentry::openDescriptors();
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        std::vector<uint8_t> bytes = fileBytes(input);
        fuzzentry::runImport(bytes.data(), bytes.size());
        fuzzentry::runReadStream(bytes.data(), bytes.size());
        fuzzentry::runOpenFile(bytes.data(), bytes.size(), path.c_str());
        EXPECT_EQ(fuzzentry::openDescriptors(), before) << "a descriptor stayed open";
    }
    for (const std::string &fixture : fixtures) {
        SCOPED_TRACE(fixture);
        std::vector<uint8_t> bytes = fileBytes(fixture);
        fuzzentry::runOpenFile(bytes.data(), bytes.size(), path.c_str());
    }
    unlink(path.c_str());
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// Referenced Image Sequence, explicit VR little endian, nested depth times: each
// level a sequence of undefined length holding one item of undefined length.
std::vector<uint8_t> nestedSequences(int depth)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < depth; i++) {
        put16(out, 0x0008);
        put16(out, 0x1140);
        out.push_back('S');
        out.push_back('Q');
        put16(out, 0);
        put32(out, 0xFFFFFFFF);
        put16(out, 0xFFFE);
        put16(out, 0xE000);
        put32(out, 0xFFFFFFFF);
    }
    for (int i = 0; i < depth; i++) {
        put16(out, 0xFFFE);
        put16(out, 0xE00D);
        put32(out, 0);
        put16(out, 0xFFFE);
        put16(out, 0xE0DD);
        put32(out, 0);
    }
    return out;
}

// Bytes the process holds on the heap right now.
size_t allocatedBytes()
{
#ifdef KAJ_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A caller stream that notes the most the heap held while the decoder read from it.
struct MeasuredStream {
    fuzzentry::Stream stream;
    size_t baseline;
    size_t peak;
};

CONDITION measuredRead(void *ctx, void *buffer, U32 length, U32 *returned)
{
    MeasuredStream *m = static_cast<MeasuredStream *>(ctx);
    size_t now = allocatedBytes();
    if (now > m->peak) m->peak = now;
    return fuzzentry::streamRead(&m->stream, buffer, length, returned);
}

CONDITION measuredSeek(void *ctx, S32 offset, int flag)
{
    return fuzzentry::streamSeek(&static_cast<MeasuredStream *>(ctx)->stream, offset, flag);
}

// An element that declares 3.5 GB in a stream of unknown size that then ends:
// the decoder may not reserve the declared length before the bytes arrive, at
// the top level or inside an item, whatever length the sequence declares.
TEST(HostileStructure, UnknownSizeStreamsGetNoStorageForDeclaredLengths)
{
    const std::vector<uint8_t> value = {0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x60, 0xD0, 'D', 'o', 'e', '^'};
    auto inSequence = [&value](uint32_t sequenceLength) {
        std::vector<uint8_t> bytes;
        put16(bytes, 0x0008);
        put16(bytes, 0x1140);
        put32(bytes, sequenceLength);
        put16(bytes, 0xFFFE);
        put16(bytes, 0xE000);
        put32(bytes, 0xFFFFFFFF);
        for (uint8_t b : value) bytes.push_back(b);
        return bytes;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"top level", value},
        {"sequence of undefined length", inSequence(0xFFFFFFFF)},
        {"sequence declaring 4 GB", inSequence(0xFE00000C)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        COND_PopCondition(TRUE);
        MeasuredStream m = {{c.bytes.data(), c.bytes.size(), 0}, allocatedBytes(), 0};
        m.peak = m.baseline;
        DCM_OBJECT *object = nullptr;
        EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &m, measuredRead, measuredSeek),
                  DCM_READSTREAMFAILED);
        EXPECT_LT(m.peak - m.baseline, size_t(64) << 20) << "bytes held while the value was read";
        COND_PopCondition(TRUE);
    }
}

// Far deeper than the stack allows one frame set per level: a decoder (or the
// close and dump that walk its result) must bound the depth instead of recursing.
TEST(HostileStructure, DeeplyNestedSequencesDoNotExhaustTheStack)
{
    COND_PopCondition(TRUE);
    std::vector<uint8_t> input = nestedSequences(200000);
    input.insert(input.begin(), 0x04);  // option byte: explicit VR little endian
    const std::string path = "/tmp/kaj_nested." + std::to_string(getpid()) + ".dcm";
    fuzzentry::QuietStdout quiet;
    fuzzentry::runImport(input.data(), input.size());
    fuzzentry::runReadStream(input.data(), input.size());
    fuzzentry::writeFile(path.c_str(), input.data() + 1, input.size() - 1);
    DCM_OBJECT *object = nullptr;
    if (DCM_OpenFile(path.c_str(), DCM_ORDERLITTLEEXPLICIT, &object) == DCM_NORMAL)
        fuzzentry::exerciseAndClose(&object);
    COND_PopCondition(TRUE);
    unlink(path.c_str());
}

// Fixtures of tests/data/regress/ (made by scripts/make-fuzz-seeds): files a decoder
// once read wrongly, each with the value that must read back.
TEST(DecodeRegress, FixturesReadBackTheirValues)
{
    struct Row {
        const char *file;
        unsigned long opt;
        DCM_TAG sequence;
        DCM_TAG tag;
        const char *expected;
    };
    const Row rows[] = {
        // A compressed transfer syntax names no byte order of its own: the items of
        // its data set are explicit VR little endian like the data set itself.
        {"compressed_syntax_sequence.dcm", 0x6080, DCM_MAKETAG(0x0008, 0x1140), DCM_MAKETAG(0x0008, 0x1150),
         "1.2.840.10008.5.1.4.1.1.7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        COND_PopCondition(TRUE);
        const std::string path = std::string(KAJ_SOURCE_DIR "/tests/data/regress/") + row.file;
        DCM_OBJECT *object = nullptr;
        ASSERT_EQ(DCM_OpenFile(path.c_str(), row.opt, &object), DCM_NORMAL);
        LST_HEAD *items = nullptr;
        ASSERT_EQ(DCM_GetSequenceList(&object, row.sequence, &items), DCM_NORMAL);
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(LST_Count(&items), 1u);
        DCM_OBJECT *item = reinterpret_cast<DCM_SEQUENCE_ITEM *>(items->head)->object;
        char value[128] = {};
        DCM_ELEMENT request = {};
        request.tag = row.tag;
        request.length = sizeof value - 1;
        request.d.string = value;
        void *position = nullptr;
        U32 returned = 0;
        EXPECT_EQ(DCM_GetElementValue(&item, &request, &returned, &position), DCM_NORMAL);
        std::string text(value, returned);
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        EXPECT_EQ(text, row.expected);
        DCM_CloseObject(&object);
    }
}

}  // namespace
