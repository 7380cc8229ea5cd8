// The frames of python3-pydicom's image files as the toolkit delivers
// them, against what pydicom itself makes of them (pydicom_frames.py).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "../unit/support.h"

namespace {

// Compares the toolkit's image frames byte for byte with those of an independent decoder. Suite
// set-up runs a Python script once over the .dcm files of this directory, and readResults loads
// what it wrote into a map keyed by file stem. Two tests walk that map, one for decoded and one
// for compressed frames, while the third compares RLE files with uncompressed files directly. Each
// test opens its files through openLikeViewer, asks for a frame's length with a null buffer and
// then fetches the frame. When set-up cannot run, it leaves a reason in skipReason and each test
// skips itself.
const std::string testFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

// One file's frames as pydicom makes them: compressed (fragments joined) and, for RLE, decoded.
struct PYDICOM_FRAMES {
    std::string path;  // the file to open: a copy with VR UN resolved where pydicom wrote one
    // Entry k holds frame k + 1, since the toolkit numbers frames from 1.
    std::vector<Bytes> compressed;
    // All frames lie end to end with no separators; the tests cut them apart by the toolkit's
    // frame length.
    Bytes decoded;
};

// True for a directory as well as a file, and false whenever stat fails, whatever the cause.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// GoogleTest builds a new fixture object for each test, so what the costly set-up produces is kept
// in static members.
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
        // A writable array, because mkdtemp replaces the X's in place with the name it creates.
        char dir[] = "/tmp/kajframesXXXXXX";
        if (mkdtemp(dir) == nullptr) {
            skipReason = "cannot make a temporary directory";
            return;
        }
        std::string files;
        DIR *d = opendir(testFiles.c_str());
        // A directory that cannot be opened gives a null entry at once, so the loop body never
        // runs.
        while (dirent *entry = d != nullptr ? readdir(d) : nullptr) {
            std::string name = entry->d_name;
            // The size test comes first because size() - 4 would wrap around for a shorter name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0)
                files += " " + testFiles + "/" + name;
        }
        if (d != nullptr)
            closedir(d);
        commandOutput("/usr/bin/python3 " KAJ_SOURCE_DIR "/tests/corpus/pydicom_frames.py " + std::string(dir) + files,
                      &status);
        // A failure is recorded without leaving the function, so scratch is still set below and
        // the directory is removed at the end.
        EXPECT_EQ(status, 0) << "pydicom_frames.py failed";
        readResults(dir);
        scratch = dir;
    }

    static void TearDownTestSuite()
    {
        // scratch stays empty when set-up returned early, and then there is nothing to remove.
        if (!scratch.empty())
            commandOutput("rm -rf " + scratch);
    }

    void SetUp() override
    {
        // The skip returns from SetUp, and GoogleTest then leaves out the test body.
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        COND_PopCondition(TRUE);
    }
    // Runs even when a failed ASSERT has left the test body before its own pop.
    void TearDown() override { COND_PopCondition(TRUE); }

    static inline std::string skipReason;
    static inline std::string scratch;  // pydicom's results and its copies of files with VR UN
    static inline std::map<std::string, PYDICOM_FRAMES> frames;

private:
    static void readResults(const std::string &dir)
    {
        DIR *d = opendir(dir.c_str());
        while (dirent *entry = d != nullptr ? readdir(d) : nullptr) {
            std::string name = entry->d_name;
            // Both result files of an image lead to the same stem: "rtdose.decoded" and
            // "rtdose.compressed" give "rtdose". Whichever is listed first loads both, and the
            // count test below passes over the other. The .dcm copies have neither suffix and are
            // ignored.
            const size_t dot = name.rfind(".decoded") != std::string::npos ? name.rfind(".decoded")
                                                                              : name.rfind(".compressed");
            if (dot == std::string::npos || frames.count(name.substr(0, dot)) != 0)
                continue;
            const std::string stem = name.substr(0, dot);
            PYDICOM_FRAMES &f = frames[stem];
            f.path = exists(dir + "/" + stem + ".dcm") ? dir + "/" + stem + ".dcm" : testFiles + "/" + stem + ".dcm";
            const Bytes joined = fileBytes(dir + "/" + stem + ".compressed");
            // Each record is a four-byte little endian length followed by that many bytes. With a
            // first frame of 10 bytes, at moves from 0 to 14, where the next length begins.
            for (size_t at = 0; at + 4 <= joined.size();) {
                // Bytes 02 01 00 00 give 2 + 256 = 258. The top byte is widened first because a
                // value of 128 or more shifted by 24 does not fit a 32-bit int.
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
    // Part 10 is tried only after the first attempt fails, so a failure returned to the caller is
    // that of the second attempt.
    if (cond != DCM_NORMAL)
        cond = DCM_OpenFile(path.c_str(), 0x6080, object);
    return cond;
}

TEST_F(CorpusFrames, EveryNativeAndRLEFrameEqualsPydicomsDecoding)
{
    const char *rle[] = {"MR_small_RLE", "SC_rgb_rle", "SC_rgb_rle_16bit", "SC_rgb_rle_32bit",
                         "SC_rgb_rle_2frame", "SC_rgb_rle_16bit_2frame", "SC_rgb_rle_32bit_2frame",
                         "rtdose_rle", "rtdose_rle_1frame"};
    std::map<std::string, int> compared;
    for (const auto &[stem, f] : frames) {
        if (f.decoded.empty())
            continue;
        SCOPED_TRACE(stem);
        DCM_OBJECT *object = nullptr;
        if (openLikeViewer(f.path, &object) != DCM_NORMAL) {
            printf("%s does not open: %s\n", stem.c_str(), topText().c_str());
            COND_PopCondition(TRUE);
            // An unreadable file is reported but does not fail the test here; the counts after the
            // loop keep too many from dropping out unnoticed.
            continue;
        }
        U32 frameLength = 0;
        ASSERT_EQ(DCM_GetDecodedFrame(&object, 1, nullptr, 0, &frameLength), DCM_NORMAL) << topText();
        // The length of frame 1 serves for all frames, so pydicom's bytes must divide evenly:
        // 60000 bytes at 30000 a frame make 2 frames, the second starting at offset 30000.
        ASSERT_EQ(f.decoded.size() % frameLength, 0u) << "pydicom's frames are not of " << frameLength << " bytes";
        const size_t count = f.decoded.size() / frameLength;
        for (size_t k = 0; k < count; k++) {
            Bytes frame(frameLength);
            ASSERT_EQ(DCM_GetDecodedFrame(&object, static_cast<int>(k + 1), frame.data(), frameLength, nullptr),
                      DCM_NORMAL)
                << "frame " << k + 1 << ": " << topText();
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), f.decoded.begin() + k * frameLength))
                << "frame " << k + 1 << " differs";
            compared[stem]++;
        }
        // One past pydicom's last frame must be refused, which shows that the toolkit finds no
        // extra frames.
        EXPECT_EQ(DCM_GetDecodedFrame(&object, static_cast<int>(count + 1), nullptr, 0, nullptr), DCM_FRAMENOTFOUND);
        EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        COND_PopCondition(TRUE);
    }
    int rleFrames = 0, nativeFrames = 0;
    for (const char *stem : rle) {
        // Indexing adds a listed stem that was never compared, with count 0. After this loop the
        // map therefore holds all nine, and the subtraction from its size below cannot wrap.
        EXPECT_GT(compared[stem], 0) << stem << ": no frame compared with pydicom's";
        rleFrames += compared[stem];
    }
    // Sums over every file, RLE included; the RLE share is taken off afterwards.
    for (const auto &[stem, count] : compared)
        nativeFrames += count;
    nativeFrames -= rleFrames;
    // With nine RLE stems, the map needs at least 20 entries, 11 of them native.
    EXPECT_GT(compared.size() - std::size(rle), 10u) << "native files compared";
    printf("%d RLE frames and %d native frames of %zu files equal pydicom's\n", rleFrames, nativeFrames,
           compared.size());
}

TEST_F(CorpusFrames, EveryCompressedFrameEqualsPydicomsFragments)
{
    int checked = 0, files = 0;
    for (const auto &[stem, f] : frames) {
        if (f.compressed.empty())
            continue;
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
            // Compares whole vectors, so a frame of a different length fails as well as one with
            // different bytes.
            EXPECT_EQ(frame, f.compressed[k]) << "frame " << k + 1 << " differs";
            checked++;
        }
        files++;
        EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
        COND_PopCondition(TRUE);
    }
    // Files that did not open are not counted, so this fails if fewer than 26 were really
    // compared.
    EXPECT_GT(files, 25) << "encapsulated files compared";
    printf("%d compressed frames of %d files equal pydicom's\n", checked, files);
}

// RLE files and their native twins (big endian among them) give the same frames.
TEST_F(CorpusFrames, RLEFramesEqualTheirNativeTwins)
{
    const struct {
        const char *rle, *native;
        // rtdose_rle appears twice, to be held against two native files of 15 frames each.
        int frames;
    } twins[] = {{"MR_small_RLE", "MR_small_bigendian", 1}, {"rtdose_rle", "rtdose_expb", 15}, {"rtdose_rle", "rtdose", 15}};
    for (const auto &t : twins) {
        SCOPED_TRACE(t.native);
        DCM_OBJECT *rle = nullptr, *native = nullptr;
        ASSERT_EQ(openLikeViewer(frames[t.rle].path, &rle), DCM_NORMAL) << topText();
        ASSERT_EQ(openLikeViewer(testFiles + "/" + t.native + ".dcm", &native), DCM_NORMAL) << topText();
        for (int k = 1; k <= t.frames; k++) {
            U32 length = 0;
            // The RLE object's length sizes both buffers, and the native frame is fetched into one
            // of the same size.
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
