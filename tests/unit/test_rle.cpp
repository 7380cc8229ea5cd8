// The RLE Lossless decoder over spans: PackBits runs, the segments' places in the
// frame for each layout, and hostile headers and runs refused without a stray read or write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "dcm/rle.h"

using Bytes = std::vector<uint8_t>;

// The 64-byte header naming the segments in order, then the segments.
Bytes rleFrame(const std::vector<Bytes> &segments, uint32_t count = 0)
{
    // The count goes into bytes 0 to 3 and the offsets follow from byte 4, so the header has room
    // for 15 of them. A nonzero count overrides the true number of segments, which lets a test
    // declare 16 while holding one.
    Bytes out(64, 0);
    byteorder::store32(out.data(), count ? count : static_cast<uint32_t>(segments.size()), true);
    for (size_t i = 0; i < segments.size() && i < 15; i++) {
        // The offset is the size before the segment is appended: 64 for the first, and 69 for a
        // second that follows a segment of five bytes. Segments are not padded to even length.
        byteorder::store32(out.data() + 4 + 4 * i, static_cast<uint32_t>(out.size()), true);
        out.insert(out.end(), segments[i].begin(), segments[i].end());
    }
    return out;
}

// Decodes into a buffer of exactly the layout's size, so that a write past it is caught by AddressSanitizer.
RLE_FAULT decode(const Bytes &encoded, const FRAME_LAYOUT &layout, Bytes *frame, size_t size = SIZE_MAX)
{
    // SIZE_MAX stands for the layout's own size; another value gives the decoder a buffer that
    // does not fit the frame. The 0xEE fill makes a byte the decoder left unwritten differ from
    // the small values the tests expect.
    frame->assign(size == SIZE_MAX ? layout.frameBytes() : size, 0xEE);
    // A copy of exactly its size for the same reason on the read side.
    const Bytes exact(encoded);
    return decodeRLEFrame(exact, layout, *frame);
}

// One row of four pixels with a single one-byte sample, so one segment has to yield exactly four
// bytes.
constexpr FRAME_LAYOUT grey4{1, 4, 1, 1, false};

TEST(RLEDecoder, PackBitsRunsFillTheSegment)
{
    // A control byte n up to 127 copies the n + 1 bytes after it, 0x80 does nothing, and a larger
    // n repeats the next byte 257 - n times: 0xFD gives 4 copies, 0xFF gives 2 and 0x81 gives 128.
    // The padding case ends in 0x00, which would start another literal if the decoder did not stop
    // at a full segment.
    const struct {
        const char *what;
        Bytes segment;
        Bytes pixels;
    } cases[] = {
        {"literal of four", {0x03, 1, 2, 3, 4}, {1, 2, 3, 4}},
        {"replicate of four", {0xFD, 9}, {9, 9, 9, 9}},
        {"no-op control, literal, replicate", {0x80, 0x01, 1, 2, 0xFF, 7}, {1, 2, 7, 7}},
        {"padding after the last run", {0x03, 1, 2, 3, 4, 0x00}, {1, 2, 3, 4}},
        {"replicate of 128 then nothing more needed", {0x81, 5}, Bytes(128, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The width follows from the expected pixels, so each case must fill its frame exactly.
        const FRAME_LAYOUT layout{1, static_cast<uint32_t>(c.pixels.size()), 1, 1, false};
        Bytes frame;
        EXPECT_EQ(decode(rleFrame({c.segment}), layout, &frame), RLE_FAULT::none);
        EXPECT_EQ(frame, c.pixels);
    }
}

TEST(RLEDecoder, SegmentsLandAsTheUncompressedImageHoldsThem)
{
    // Wraps the bytes in a single literal run, {0x12, 0x56} becoming {0x01, 0x12, 0x56}. It holds
    // for 1 to 128 bytes, the span of one control byte.
    auto literal = [](Bytes b) {
        b.insert(b.begin(), static_cast<uint8_t>(b.size() - 1));
        return b;
    };
    Bytes frame;
    // 16 bits: the first segment holds the most significant bytes; the frame holds host order.
    ASSERT_EQ(decode(rleFrame({literal({0x12, 0x56}), literal({0x34, 0x78})}), {1, 2, 1, 2, false}, &frame),
              RLE_FAULT::none);
    // Copying into words and comparing values keeps the check the same on a host of either byte
    // order.
    uint16_t words[2];
    std::memcpy(words, frame.data(), 4);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x5678);

    // With four bytes a sample there are four segments, again from the most significant byte down.
    ASSERT_EQ(decode(rleFrame({literal({0x11}), literal({0x22}), literal({0x33}), literal({0x44})}), {1, 1, 1, 4, false},
                     &frame),
              RLE_FAULT::none);
    uint32_t word;
    std::memcpy(&word, frame.data(), 4);
    EXPECT_EQ(word, 0x11223344u);

    // Three samples: red, green and blue segments, colour by pixel or by plane.
    const Bytes rgb = rleFrame({literal({1, 2}), literal({3, 4}), literal({5, 6})});
    // The segments are the same for both calls; only the layout's last field changes whether the
    // samples are interleaved or kept as planes.
    ASSERT_EQ(decode(rgb, {1, 2, 3, 1, false}, &frame), RLE_FAULT::none);
    EXPECT_EQ(frame, (Bytes{1, 3, 5, 2, 4, 6}));
    ASSERT_EQ(decode(rgb, {1, 2, 3, 1, true}, &frame), RLE_FAULT::none);
    EXPECT_EQ(frame, (Bytes{1, 2, 3, 4, 5, 6}));

    // 16-bit colour by plane: each plane's words in host order.
    const Bytes rgb16 = rleFrame({literal({0x01}), literal({0x02}), literal({0x03}), literal({0x04}), literal({0x05}),
                                  literal({0x06})});
    // Segments run through the bytes of one sample before the next sample begins: the third
    // segment, 0x03, is the high byte of the second plane.
    ASSERT_EQ(decode(rgb16, {1, 1, 3, 2, true}, &frame), RLE_FAULT::none);
    uint16_t planes[3];
    std::memcpy(planes, frame.data(), 6);
    EXPECT_EQ(planes[0], 0x0102);
    EXPECT_EQ(planes[1], 0x0304);
    EXPECT_EQ(planes[2], 0x0506);
}

TEST(RLEDecoder, HostileFramesAreRefused)
{
    const Bytes four = {0x03, 1, 2, 3, 4};
    Bytes offsetBeforeHeader = rleFrame({four});
    // Byte 60 lies inside the 64-byte header, where no segment may begin.
    byteorder::store32(offsetBeforeHeader.data() + 4, 60, true);
    Bytes offsetPastData = rleFrame({four});
    byteorder::store32(offsetPastData.data() + 4, static_cast<uint32_t>(offsetPastData.size() + 1), true);
    Bytes outOfOrder = rleFrame({{0x01, 1, 2}, {0x01, 3, 4}});
    // The two segments of three bytes lie at 64 and 67. Swapping their offsets leaves both within
    // the data, so only their order can be the reason for the refusal.
    byteorder::store32(outOfOrder.data() + 4, 67, true);
    byteorder::store32(outOfOrder.data() + 8, 64, true);
    const FRAME_LAYOUT grey2x16{1, 2, 1, 2, false};

    // Each case names the exact fault, so a check that fires earlier than expected also fails the
    // test. The empty segment shares offset 64 with its successor: equal offsets pass the order
    // check and the fault is the missing pixels.
    const struct {
        const char *what;
        Bytes encoded;
        FRAME_LAYOUT layout;
        RLE_FAULT fault;
    } cases[] = {
        {"shorter than the header", Bytes(63, 0), grey4, RLE_FAULT::header},
        {"no segments", rleFrame({}), grey4, RLE_FAULT::segmentCount},
        {"16 segments", rleFrame({four}, 16), grey4, RLE_FAULT::segmentCount},
        {"two segments for one 8-bit sample", rleFrame({four, four}), grey4, RLE_FAULT::segmentCount},
        {"16 samples of 8 bits", rleFrame({four}), {1, 4, 16, 1, false}, RLE_FAULT::segmentCount},
        {"offset inside the header", offsetBeforeHeader, grey4, RLE_FAULT::segmentOffset},
        {"offset past the data", offsetPastData, grey4, RLE_FAULT::segmentOffset},
        {"offsets out of order", outOfOrder, grey2x16, RLE_FAULT::segmentOffset},
        {"literal past the frame", rleFrame({{0x04, 1, 2, 3, 4, 5}}), grey4, RLE_FAULT::runOverflow},
        {"replicate past the frame", rleFrame({{0x01, 1, 2, 0xFC, 9}}), grey4, RLE_FAULT::runOverflow},
        {"a segment that ends early", rleFrame({{0x01, 1, 2}}), grey4, RLE_FAULT::shortSegment},
        {"a literal cut off", rleFrame({{0x03, 1, 2}}), grey4, RLE_FAULT::shortSegment},
        {"a replicate without its byte", rleFrame({{0xFD}}), grey4, RLE_FAULT::shortSegment},
        {"an empty segment", rleFrame({{}, {0x01, 1, 2}}), grey2x16, RLE_FAULT::shortSegment},
        {"bytes per sample 3", rleFrame({four, four, four}), {1, 4, 1, 3, false}, RLE_FAULT::layout},
        {"no pixels", rleFrame({four}), {0, 4, 1, 1, false}, RLE_FAULT::layout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes frame;
        // The message is built only when the comparison fails, so the second decode then names the
        // fault that came back.
        EXPECT_EQ(decode(c.encoded, c.layout, &frame), c.fault) << rleFaultText(decode(c.encoded, c.layout, &frame));
    }
    Bytes frame;
    // The buffer must match the frame exactly: 5 bytes for a frame of 4 are refused although the
    // pixels would fit.
    EXPECT_EQ(decode(rleFrame({four}), grey4, &frame, 5), RLE_FAULT::layout) << "a buffer larger than the frame";
    EXPECT_STREQ(rleFaultText(RLE_FAULT::runOverflow), "RLE run overflows the frame");
}
