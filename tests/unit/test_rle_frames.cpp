// Frames through the public routines: found by the basic offset table or by
// counting fragments, decoded or copied in host order from files, memory and
// caller streams alike, and every refusal with its condition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode_fixture.h"

namespace {

constexpr const char *rleSyntax = "1.2.840.10008.1.2.5";
constexpr const char *baselineSyntax = "1.2.840.10008.1.2.4.50";

// An RLE frame of one 8-bit sample a pixel: one literal segment of pixels.
Bytes rleGrey(const Bytes &pixels)
{
    // Count 1 and offset 64 make up the whole header. The single control byte limits pixels to
    // between 1 and 128 entries.
    Bytes out(64, 0);
    byteorder::store32(out.data(), 1, true);
    byteorder::store32(out.data() + 4, 64, true);
    out.push_back(static_cast<unsigned char>(pixels.size() - 1));
    out.insert(out.end(), pixels.begin(), pixels.end());
    // Fragments have even length. Four pixels give 64 + 1 + 4 = 69 bytes, padded to 70, and the
    // offsets in the tests below count that padding.
    if (out.size() % 2)
        out.push_back(0);
    return out;
}

// The image attributes and pixel data of a data set with its transfer syntax
// inline, in explicit VR of either byte order.
struct IMAGE_SET {
    // The defaults describe two RLE frames of one row and four 8-bit grey pixels; a test changes
    // only the fields it is about.
    std::string syntax = rleSyntax;
    unsigned rows = 1, columns = 4, bits = 8, samples = 1, planar = 0;
    // Kept as text because it is written as an IS value; an empty string leaves the element out of
    // the data set.
    std::string frames = "2";
    bool little = true;

    // Writes everything that precedes the pixel data, in ascending tag order, and leaves the
    // encoder open for encapsulated() or native() to append to.
    Encoder begin() const
    {
        Encoder e(true, little);
        // Values need even length: a UID is padded with a null, and the frame count below with a
        // space, so "2" is written as "2 ".
        std::string ts = syntax;
        if (ts.size() % 2)
            ts.push_back('\0');
        e.text(0x0002, 0x0010, "UI", ts);
        e.us(0x0028, 0x0002, samples).us(0x0028, 0x0006, planar);
        if (!frames.empty())
            e.text(0x0028, 0x0008, "IS", frames.size() % 2 ? frames + " " : frames);
        e.us(0x0028, 0x0010, rows).us(0x0028, 0x0011, columns).us(0x0028, 0x0100, bits);
        return e;
    }

    // Encapsulated: the offset table's entries, then the fragments.
    Bytes encapsulated(const std::vector<U32> &table, const std::vector<Bytes> &fragments) const
    {
        Encoder e = begin();
        // The first item is the offset table and is written even when it has no entries, with
        // length 0. Without it the first fragment would be taken for the table.
        e.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(4 * table.size());
        for (U32 entry : table)
            e.u32(entry);
        // Each fragment takes an 8-byte item header plus its data. Table entries count from the
        // first fragment's header, so that one has offset 0.
        for (const Bytes &f : fragments)
            e.item(f.size()).raw(f);
        e.sequenceEnd();
        return e.bytes;
    }

    Bytes native(const Bytes &value) const
    {
        // The value is written as given, so the caller must already have put its samples in the
        // byte order chosen by little.
        Encoder e = begin();
        e.header(0x7FE0, 0x0010, "OW", value.size()).raw(value);
        return e.bytes;
    }
};

enum class SOURCE { file, memory, stream };

// Opens bytes as a file, a memory buffer or a caller's stream.
class FrameTest : public testing::TestWithParam<SOURCE> {
protected:
    // Starts with an empty condition stack, so that topText() cannot report something left by an
    // earlier test.
    void SetUp() override { COND_PopCondition(TRUE); }
    void TearDown() override
    {
        // The object stays null when a test fails before anything was opened.
        if (object != nullptr)
            DCM_CloseObject(&object);
        COND_PopCondition(TRUE);
    }

    void open(const Bytes &bytes, bool little = true)
    {
        // Tests open several data sets in turn. The previous object is closed before the buffer or
        // stream that backed it is overwritten.
        if (object != nullptr)
            DCM_CloseObject(&object);
        const unsigned long opt = little ? DCM_ORDERLITTLEEXPLICIT : DCM_ORDERBIGEXPLICIT;
        CONDITION cond;
        if (GetParam() == SOURCE::file) {
            // This TempFile is destroyed at the end of the branch, before the test reads a frame
            // through the object.
            TempFile file(bytes);
            cond = DCM_OpenFile(file.path.c_str(), opt, &object);
        } else if (GetParam() == SOURCE::memory) {
            // Callers often pass a temporary, so the import gets the fixture's own copy, which
            // lives until the next open or the end of the test.
            buffer = bytes;
            cond = DCM_ImportStream(buffer.data(), buffer.size(), opt, &object);
        } else {
            stream.bytes = bytes;
            // Reading an earlier data set moved the position, so it goes back to the start for the
            // new bytes.
            stream.position = 0;
            cond = DCM_ReadStream(&object, opt, static_cast<long>(bytes.size()), &stream, readStream, seekStream);
        }
        // A failed ASSERT returns from open() only; the calling test goes on.
        ASSERT_EQ(cond, DCM_NORMAL) << conditionDump();
    }

    // Frame (from 1) decoded, or the condition's code as its one-line text.
    Bytes decoded(int frame)
    {
        // The first call passes no buffer and only asks for the length, the second fills a buffer
        // of that size. A failure of either gives empty Bytes and leaves the reason for topText().
        U32 length = 0;
        if (DCM_GetDecodedFrame(&object, frame, nullptr, 0, &length) != DCM_NORMAL)
            return {};
        Bytes out(length);
        return DCM_GetDecodedFrame(&object, frame, out.data(), length, nullptr) == DCM_NORMAL ? out : Bytes{};
    }

    Bytes compressed(int frame)
    {
        // Uses the same two calls as decoded(), but the result is the frame's encoded bytes, with
        // its fragments joined and any padding kept.
        U32 length = 0;
        if (DCM_GetCompressedFrame(&object, frame, nullptr, 0, &length) != DCM_NORMAL)
            return {};
        Bytes out(length);
        return DCM_GetCompressedFrame(&object, frame, out.data(), length, nullptr) == DCM_NORMAL ? out : Bytes{};
    }

    DCM_OBJECT *object = nullptr;
    Bytes buffer;
    MemoryStream stream;
};

// Runs each TEST_P below once for each source, so the expected bytes, codes and texts must be
// identical for all three.
INSTANTIATE_TEST_SUITE_P(Sources, FrameTest, testing::Values(SOURCE::file, SOURCE::memory, SOURCE::stream));

TEST_P(FrameTest, FramesAreFoundByTheOffsetTableOrByCountingFragments)
{
    const Bytes one = rleGrey({1, 2, 3, 4}), two = rleGrey({5, 6, 7, 8});
    // The first frame's RLE data split over two fragments.
    const Bytes head(one.begin(), one.begin() + 40), tail(one.begin() + 40, one.end());
    // The second frame begins after one item header and 70 bytes, at 78. With the first frame in
    // two fragments there are two headers, which moves it to 86.
    const U32 fragment = static_cast<U32>(8 + one.size());
    IMAGE_SET set;
    IMAGE_SET single;
    // Without a frame count the image has one frame, so both fragments belong to it even though
    // there is no offset table.
    single.frames = "";
    const struct {
        const char *what;
        Bytes bytes;
        std::vector<Bytes> frames;
    } cases[] = {
        {"offset table, a fragment a frame", set.encapsulated({0, fragment}, {one, two}), {one, two}},
        {"offset table, the first frame in two fragments",
         set.encapsulated({0, static_cast<U32>(16 + one.size())}, {head, tail, two}), {one, two}},
        {"no offset table, a fragment a frame", set.encapsulated({}, {one, two}), {one, two}},
        {"no offset table, one frame in two fragments", single.encapsulated({}, {head, tail}), {one}},
    };
    const Bytes pixels[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        // Frames are numbered from 1 while the expected arrays start at 0.
        for (size_t k = 0; k < c.frames.size(); k++) {
            EXPECT_EQ(compressed(static_cast<int>(k + 1)), c.frames[k]) << "frame " << k + 1 << ": " << topText();
            EXPECT_EQ(decoded(static_cast<int>(k + 1)), pixels[k]) << "frame " << k + 1 << ": " << topText();
        }
    }
}

TEST_P(FrameTest, MalformedFramesAreRefusedWithTheirReason)
{
    const Bytes one = rleGrey({1, 2, 3, 4});
    const U32 fragment = static_cast<U32>(8 + one.size());
    Bytes sixteenSegments = one;
    // The count is stored little endian, so its lowest byte is the first of the header; 16 is more
    // than the header has offsets for.
    sixteenSegments[0] = 16;
    IMAGE_SET set;
    // With one at 70 bytes, the fragments begin at 0 and 78. Entry 8 therefore points into the
    // first fragment's data: as the end of frame 1 it matches no fragment, and as the start of
    // frame 2 it gives no valid item header. The entry 4 * 78 = 312 lies beyond both fragments.
    const struct {
        const char *what;
        Bytes bytes;
        int frame;
        const char *reason;
    } cases[] = {
        {"three fragments for two frames", set.encapsulated({}, {one, one, one}), 2,
         "without a basic offset table the fragments are not one per frame"},
        {"the next entry inside a fragment", set.encapsulated({0, 8}, {one, one}), 1,
         "an offset table entry does not begin a fragment"},
        {"an entry inside a fragment", set.encapsulated({0, 8}, {one, one}), 2,
         "a fragment item is malformed or overruns the pixel data"},
        {"an entry past the data", set.encapsulated({0, 4 * fragment}, {one, one}), 2,
         "a basic offset table entry lies past the pixel data"},
        {"one entry for two frames", set.encapsulated({fragment}, {one, one}), 2,
         "the basic offset table has no entry for the frame"},
        {"16 RLE segments", set.encapsulated({}, {one, sixteenSegments}), 2,
         "RLE segment count does not match the image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Opening succeeds for every case; the damage is reported only when the frame is asked
        // for.
        open(c.bytes);
        COND_PopCondition(TRUE);
        // Four bytes are enough for a decoded frame, so buffer size cannot be the reason for a
        // refusal.
        Bytes frame(4);
        EXPECT_EQ(DCM_GetDecodedFrame(&object, c.frame, frame.data(), 4, nullptr), DCM_BADFRAME);
        // All cases share one condition code, so the text is what tells the reasons apart.
        EXPECT_EQ(topText(), "DCM Frame " + std::to_string(c.frame) + " cannot be read: " + c.reason +
                                 " in DCM_GetDecodedFrame");
    }
}

TEST_P(FrameTest, RefusalsNameTheirCause)
{
    IMAGE_SET set;
    const Bytes one = rleGrey({1, 2, 3, 4});
    open(set.encapsulated({}, {one, one}));
    Bytes frame(4);
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold calls to either routine. Frame 3 is refused even in a call that passes no buffer. The
    // decoded frame needs 4 bytes and is offered 3; the compressed one needs 70 and is offered 4.
    const struct {
        const char *what;
        CONDITION (*call)(DCM_OBJECT **object, void *buffer);
        CONDITION expected;
        const char *text;
    } cases[] = {
        {"frame 0", [](DCM_OBJECT **o, void *b) { return DCM_GetDecodedFrame(o, 0, b, 4, nullptr); },
         DCM_FRAMENOTFOUND, "DCM Frame 0 not found among the 2 frames of the pixel data in DCM_GetDecodedFrame"},
        {"frame 3", [](DCM_OBJECT **o, void *) { return DCM_GetCompressedFrame(o, 3, nullptr, 0, nullptr); },
         DCM_FRAMENOTFOUND, "DCM Frame 3 not found among the 2 frames of the pixel data in DCM_GetCompressedFrame"},
        {"a short buffer", [](DCM_OBJECT **o, void *b) { return DCM_GetDecodedFrame(o, 1, b, 3, nullptr); },
         DCM_EXPORTBUFFERTOOSMALL, "DCM Caller's export buffer length (3) is too short in DCM_GetDecodedFrame"},
        {"a short buffer for the compressed frame",
         [](DCM_OBJECT **o, void *b) { return DCM_GetCompressedFrame(o, 1, b, 4, nullptr); },
         DCM_EXPORTBUFFERTOOSMALL, "DCM Caller's export buffer length (4) is too short in DCM_GetCompressedFrame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(&object, frame.data()), c.expected);
        EXPECT_EQ(topText(), c.text);
        COND_PopCondition(TRUE);
    }

    // Other compressions are handed over, not decoded.
    set.syntax = baselineSyntax;
    // The two fragments are only JPEG start and end markers, not images. That is enough, because
    // decoding is refused by transfer syntax and the compressed copy returns the bytes as they
    // are.
    open(set.encapsulated({}, {{0xFF, 0xD8}, {0xFF, 0xD9}}));
    EXPECT_EQ(DCM_GetDecodedFrame(&object, 1, frame.data(), 4, nullptr), DCM_UNSUPPORTEDCOMPRESSION);
    EXPECT_EQ(topText(), "DCM Frames of transfer syntax 1.2.840.10008.1.2.4.50 (JPEG Baseline (Process 1)) are "
                         "not decoded in DCM_GetDecodedFrame");
    EXPECT_EQ(compressed(2), (Bytes{0xFF, 0xD9}));

    // A deflated data set has no frames to read, whatever its body holds.
    set.syntax = "1.2.840.10008.1.2.1.99";
    // The pixel data is ordinary native data of the right size for two frames, so the refusal can
    // come only from the transfer syntax.
    open(set.native({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DCM_GetDecodedFrame(&object, 1, frame.data(), 4, nullptr), DCM_UNSUPPORTEDCOMPRESSION);
    EXPECT_EQ(topText(), "DCM Frames of transfer syntax 1.2.840.10008.1.2.1.99 (Deflated Explicit VR Little Endian) "
                         "are not decoded in DCM_GetDecodedFrame");

    // Twelve bits allocated, and native data, are no RLE or compressed frames.
    set.syntax = rleSyntax;
    set.bits = 12;
    open(set.encapsulated({}, {one, one}));
    EXPECT_EQ(DCM_GetDecodedFrame(&object, 1, frame.data(), 4, nullptr), DCM_BADFRAME);
    EXPECT_EQ(topText(), "DCM Frame 1 cannot be read: bits allocated is not 8, 16 or 32 in DCM_GetDecodedFrame");
    // Back to the defaults, since the 12 bits set above would otherwise carry over into the native
    // case.
    set = IMAGE_SET{};
    set.syntax = "1.2.840.10008.1.2.1";
    open(set.native({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DCM_GetCompressedFrame(&object, 1, frame.data(), 4, nullptr), DCM_BADFRAME);
    EXPECT_EQ(topText(), "DCM Frame 1 cannot be read: the pixel data is not compressed frame by frame in "
                         "DCM_GetCompressedFrame");
    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_GetDecodedFrame(&none, 1, frame.data(), 4, nullptr), DCM_NULLOBJECT);
}

TEST_P(FrameTest, NativeFramesArriveInHostOrder)
{
    // Both widths are tried because swapping 2-byte and 4-byte samples are different operations.
    for (unsigned bits : {16u, 32u}) {
        SCOPED_TRACE(bits);
        IMAGE_SET set;
        set.syntax = "1.2.840.10008.1.2.2";
        set.little = false;
        set.bits = bits;
        set.columns = 2;
        // Two frames of two big endian samples: 1, 2 then 3, 4.
        Bytes value;
        // Writes the most significant byte first. At 16 bits the value is 00 01 00 02 00 03 00 04,
        // and the second frame is its last four bytes.
        for (uint32_t v = 1; v <= 4; v++)
            for (unsigned b = bits / 8; b-- > 0;)
                value.push_back(static_cast<unsigned char>(v >> (8 * b)));
        // The order passed here must agree with set.little, which decided how the attributes were
        // encoded.
        open(set.native(value), false);
        const Bytes second = decoded(2);
        // Fatal on purpose: the copies below read 4 bytes at 16 bits and 8 at 32, and would run
        // past a shorter result.
        ASSERT_EQ(second.size(), 2 * bits / 8) << topText();
        uint32_t samples[2] = {};
        for (int i = 0; i < 2; i++) {
            if (bits == 16) {
                uint16_t s;
                std::memcpy(&s, second.data() + 2 * i, 2);
                samples[i] = s;
            } else {
                std::memcpy(&samples[i], second.data() + 4 * i, 4);
            }
        }
        EXPECT_EQ(samples[0], 3u);
        EXPECT_EQ(samples[1], 4u);
    }
    IMAGE_SET shortValue;
    shortValue.syntax = "1.2.840.10008.1.2.1";
    // Two frames of 4 bytes need 8, but the value has 6. Frame 2 starts at offset 4 and would end
    // at 8, so it is refused instead of being returned in part.
    open(shortValue.native({1, 2, 3, 4, 5, 6}));
    Bytes frame(4);
    EXPECT_EQ(DCM_GetDecodedFrame(&object, 2, frame.data(), 4, nullptr), DCM_BADLENGTH);
    EXPECT_EQ(topText(), "DCM Combination of offset, length (4 4) is longer than element length (6) in DCM_GetDecodedFrame");
}

TEST_P(FrameTest, PlanarConfigurationOneKeepsThePlanes)
{
    IMAGE_SET set;
    set.samples = 3;
    set.columns = 2;
    set.planar = 1;
    set.frames = "1";
    Bytes rgb(64, 0);
    byteorder::store32(rgb.data(), 3, true);
    // Each plane takes three bytes, a control byte and two pixels, so the segments start at 64, 67
    // and 70. Their pixels are 1 2, 11 12 and 21 22, which shows where each one ends up.
    for (uint32_t s = 0; s < 3; s++) {
        byteorder::store32(rgb.data() + 4 + 4 * s, 64 + 3 * s, true);
        rgb.insert(rgb.end(), {0x01, static_cast<unsigned char>(10 * s + 1), static_cast<unsigned char>(10 * s + 2)});
    }
    // The header and segments come to 73 bytes; the pad makes the fragment even.
    rgb.push_back(0);
    open(set.encapsulated({0}, {rgb}));
    EXPECT_EQ(decoded(1), (Bytes{1, 2, 11, 12, 21, 22})) << topText();
    // The encoded frame stays the same and only the planar attribute changes, so the interleaved
    // result shows that the attribute alone decides the order.
    set.planar = 0;
    open(set.encapsulated({0}, {rgb}));
    EXPECT_EQ(decoded(1), (Bytes{1, 11, 21, 2, 12, 22})) << topText();
}

} // namespace
