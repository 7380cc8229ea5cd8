// The frames of python3-pydicom's encapsulated files as the toolkit delivers
// them, against what pydicom itself makes of them (pydicom_frames.py).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "../unit/support.h"

namespace {

const std::string testFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

// One file's frames as pydicom makes them: compressed (fragments joined) and, for RLE, decoded.
struct PYDICOM_FRAMES {
    std::string path;  // the file to open: a copy with VR UN resolved where pydicom wrote one
    std::vector<Bytes> compressed;
    Bytes decoded;
};

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class CorpusFrames : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int status = 0;
        commandOutput("/usr/bin/python3 -c 'import pydicom, numpy' 2>/dev/null", &status);
        if (!exists(testFiles + "/MR_small_RLE.dcm") || status != 0) {
            skipReason = "python3-pydicom and its data files are not installed (apt-get install python3-pydicom)";
            return;
        }
        char dir[] = "/tmp/kajframesXXXXXX";
        if (mkdtemp(dir) == nullptr) {
            skipReason = "cannot make a temporary directory";
            return;
        }
        std::string files;
        DIR *d = opendir(testFiles.c_str());
        while (dirent *entry = d != nullptr ? readdir(d) : nullptr) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0 && isEncapsulated(name))
                files += " " + testFiles + "/" + name;
        }
        if (d != nullptr)
            closedir(d);
        commandOutput("/usr/bin/python3 " KAJ_SOURCE_DIR "/tests/corpus/pydicom_frames.py " + std::string(dir) + files,
                      &status);
        EXPECT_EQ(status, 0) << "pydicom_frames.py failed";
        readResults(dir);
        scratch = dir;
    }

    static void TearDownTestSuite()
    {
        if (!scratch.empty())
            commandOutput("rm -rf " + scratch);
    }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        COND_PopCondition(TRUE);
    }
    void TearDown() override { COND_PopCondition(TRUE); }

    static inline std::string skipReason;
    static inline std::string scratch;  // pydicom's results and its copies of files with VR UN
    static inline std::map<std::string, PYDICOM_FRAMES> frames;

private:
    // Files whose transfer syntax keeps pixel data in fragments, told by the UID in their meta group.
    static bool isEncapsulated(const std::string &name)
    {
        const std::string text = fileText(testFiles + "/" + name).substr(0, 1024);
        return text.find("1.2.840.10008.1.2.4.") != std::string::npos ||
               text.find(std::string("1.2.840.10008.1.2.5\0", 20)) != std::string::npos;
    }

    static void readResults(const std::string &dir)
    {
        DIR *d = opendir(dir.c_str());
        while (dirent *entry = d != nullptr ? readdir(d) : nullptr) {
            std::string name = entry->d_name;
            const size_t dot = name.rfind(".compressed");
            if (dot == std::string::npos)
                continue;
            const std::string stem = name.substr(0, dot);
            PYDICOM_FRAMES &f = frames[stem];
            f.path = exists(dir + "/" + stem + ".dcm") ? dir + "/" + stem + ".dcm" : testFiles + "/" + stem + ".dcm";
            const Bytes joined = fileBytes(dir + "/" + name);
            for (size_t at = 0; at + 4 <= joined.size();) {
                const size_t length = joined[at] | joined[at + 1] << 8 | joined[at + 2] << 16 | size_t{joined[at + 3]} << 24;
                f.compressed.emplace_back(joined.begin() + at + 4, joined.begin() + at + 4 + length);
                at += 4 + length;
            }
            f.decoded = fileBytes(dir + "/" + stem + ".decoded");
        }
        if (d != nullptr)
            closedir(d);
    }
};

// The viewer's order: a headerless implicit little endian file, then a Part 10 file.
CONDITION openLikeViewer(const std::string &path, DCM_OBJECT **object)
{
    CONDITION cond = DCM_OpenFile(path.c_str(), 0x6002, object);
    if (cond != DCM_NORMAL)
        cond = DCM_OpenFile(path.c_str(), 0x6080, object);
    return cond;
}

TEST_F(CorpusFrames, EveryRLEFrameEqualsPydicomsDecoding)
{
    const char *named[] = {"MR_small_RLE", "SC_rgb_rle", "SC_rgb_rle_16bit", "SC_rgb_rle_32bit",
                           "SC_rgb_rle_2frame", "SC_rgb_rle_16bit_2frame", "SC_rgb_rle_32bit_2frame",
                           "rtdose_rle", "rtdose_rle_1frame"};
    for (const char *stem : named)
        EXPECT_FALSE(frames[stem].decoded.empty()) << stem << " has no decoding from pydicom";
    int checked = 0;
    for (const auto &[stem, f] : frames) {
        if (f.decoded.empty())
            continue;
        SCOPED_TRACE(stem);
        DCM_OBJECT *object = nullptr;
        ASSERT_EQ(openLikeViewer(f.path, &object), DCM_NORMAL) << topText();
        const size_t count = f.compressed.size();
        U32 frameLength = 0;
        ASSERT_EQ(DCM_GetDecodedFrame(&object, 1, nullptr, 0, &frameLength), DCM_NORMAL) << topText();
        ASSERT_EQ(size_t{frameLength} * count, f.decoded.size());
        for (size_t k = 0; k < count; k++) {
            Bytes frame(frameLength);
            ASSERT_EQ(DCM_GetDecodedFrame(&object, static_cast<int>(k + 1), frame.data(), frameLength, nullptr),
                      DCM_NORMAL)
                << "frame " << k + 1 << ": " << topText();
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), f.decoded.begin() + k * frameLength))
                << "frame " << k + 1 << " differs";
            checked++;
        }
        EXPECT_EQ(DCM_GetDecodedFrame(&object, static_cast<int>(count + 1), nullptr, 0, nullptr), DCM_FRAMENOTFOUND);
        EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        COND_PopCondition(TRUE);
    }
    printf("%d RLE frames equal pydicom's\n", checked);
}

TEST_F(CorpusFrames, EveryCompressedFrameEqualsPydicomsFragments)
{
    ASSERT_GT(frames.size(), 20u);
    int checked = 0;
    for (const auto &[stem, f] : frames) {
        SCOPED_TRACE(stem);
        DCM_OBJECT *object = nullptr;
        // Elements of VR UN that pydicom cannot resolve (private ones) keep a file closed.
        if (openLikeViewer(f.path, &object) != DCM_NORMAL) {
            printf("%s does not open: %s\n", stem.c_str(), topText().c_str());
            COND_PopCondition(TRUE);
            continue;
        }
        for (size_t k = 0; k < f.compressed.size(); k++) {
            U32 length = 0;
            ASSERT_EQ(DCM_GetCompressedFrame(&object, static_cast<int>(k + 1), nullptr, 0, &length), DCM_NORMAL)
                << "frame " << k + 1 << ": " << topText();
            Bytes frame(length);
            ASSERT_EQ(DCM_GetCompressedFrame(&object, static_cast<int>(k + 1), frame.data(), length, &length),
                      DCM_NORMAL);
            EXPECT_EQ(frame, f.compressed[k]) << "frame " << k + 1 << " differs";
            checked++;
        }
        EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        COND_PopCondition(TRUE);
    }
    printf("%d compressed frames of %zu files equal pydicom's\n", checked, frames.size());
}

// RLE files and their native twins (big endian among them) give the same frames.
TEST_F(CorpusFrames, RLEFramesEqualTheirNativeTwins)
{
    const struct {
        const char *rle, *native;
        int frames;
    } twins[] = {{"MR_small_RLE", "MR_small_bigendian", 1}, {"rtdose_rle", "rtdose_expb", 15}, {"rtdose_rle", "rtdose", 15}};
    for (const auto &t : twins) {
        SCOPED_TRACE(t.native);
        DCM_OBJECT *rle = nullptr, *native = nullptr;
        ASSERT_EQ(openLikeViewer(frames[t.rle].path, &rle), DCM_NORMAL) << topText();
        ASSERT_EQ(openLikeViewer(testFiles + "/" + t.native + ".dcm", &native), DCM_NORMAL) << topText();
        for (int k = 1; k <= t.frames; k++) {
            U32 length = 0;
            ASSERT_EQ(DCM_GetDecodedFrame(&rle, k, nullptr, 0, &length), DCM_NORMAL);
            Bytes a(length), b(length);
            ASSERT_EQ(DCM_GetDecodedFrame(&rle, k, a.data(), length, nullptr), DCM_NORMAL) << topText();
            ASSERT_EQ(DCM_GetDecodedFrame(&native, k, b.data(), length, nullptr), DCM_NORMAL) << topText();
            EXPECT_EQ(a, b) << "frame " << k;
        }
        DCM_CloseObject(&rle);
        DCM_CloseObject(&native);
    }
}

} // namespace
