// Replays every input kept in fuzz/regress/ (inputs that once crashed, leaked or
// hung a decoder) and structures built to exhaust the decoders through the
// import, the file and the stream entry points.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../fuzz/fuzz_entry.h"

namespace {

std::vector<std::string> regressionInputs()
{
    std::vector<std::string> names;
    const std::string dir = KAJ_SOURCE_DIR "/fuzz/regress";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (entry->d_name[0] != '.') names.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return names;
}

std::vector<uint8_t> readAll(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    return bytes;
}

TEST(FuzzRegress, EveryKeptInputDecodesOrFailsCleanly)
{
    std::vector<std::string> inputs = regressionInputs();
    if (inputs.empty()) GTEST_SKIP() << "no inputs in fuzz/regress/";
    COND_PopCondition(TRUE);

    const std::string path = "/tmp/kaj_regress." + std::to_string(getpid()) + ".dcm";
    fuzzentry::QuietStdout quiet;
    int before = fuzzentry::openDescriptors();
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        std::vector<uint8_t> bytes = readAll(input);
        fuzzentry::runImport(bytes.data(), bytes.size());
        fuzzentry::runReadStream(bytes.data(), bytes.size());
        fuzzentry::runOpenFile(bytes.data(), bytes.size(), path.c_str());
        EXPECT_EQ(fuzzentry::openDescriptors(), before) << "a descriptor stayed open";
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
        fuzzentry::exerciseAndClose(&object, true);
    COND_PopCondition(TRUE);
    unlink(path.c_str());
}

}  // namespace
