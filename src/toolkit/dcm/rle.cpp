// RLE Lossless decoding: the segment header is checked against the frame layout,
// then each PackBits segment is expanded into its byte of every sample.
#include "dcm/rle.h"

#include <cstring>

#include "byteorder.h"

namespace {

constexpr size_t headerBytes = 64;
constexpr uint32_t maximumSegments = 15;

// The bytes of one segment: from its offset to the next segment's, the last to the end.
struct SEGMENTS {
    uint32_t count;
    uint32_t offsets[maximumSegments + 1];
};

RLE_FAULT readHeader(std::span<const uint8_t> encoded, uint32_t expected, SEGMENTS *segments)
{
    if (encoded.size() < headerBytes)
        return RLE_FAULT::header;
    // The header's numbers are little endian whatever the transfer syntax.
    segments->count = byteorder::load32(encoded.data(), true);
    if (segments->count == 0 || segments->count > maximumSegments || segments->count != expected)
        return RLE_FAULT::segmentCount;
    for (uint32_t i = 0; i < segments->count; i++) {
        uint32_t offset = byteorder::load32(encoded.data() + 4 + 4 * i, true);
        uint32_t previous = i == 0 ? headerBytes : segments->offsets[i - 1];
        if (offset < previous || offset > encoded.size())
            return RLE_FAULT::segmentOffset;
        segments->offsets[i] = offset;
    }
    segments->offsets[segments->count] = static_cast<uint32_t>(encoded.size() < UINT32_MAX ? encoded.size() : UINT32_MAX);
    return RLE_FAULT::none;
}

// Expands one PackBits segment into count bytes at out[0], out[stride], ...;
// out holds at least (count - 1) x stride + 1 bytes. A control byte n below 128
// copies the next n + 1 bytes, one above 128 repeats the next byte 257 - n
// times, and 128 does nothing.
RLE_FAULT decodeSegment(std::span<const uint8_t> segment, uint8_t *out, size_t count, size_t stride)
{
    size_t in = 0, written = 0;
    while (written < count) {
        if (in >= segment.size())
            return RLE_FAULT::shortSegment;
        const unsigned control = segment[in++];
        if (control == 128)
            continue;
        const size_t run = control < 128 ? control + 1u : 257u - control;
        const size_t source = control < 128 ? run : 1;
        if (source > segment.size() - in)
            return RLE_FAULT::shortSegment;
        if (run > count - written)
            return RLE_FAULT::runOverflow;
        uint8_t *to = out + written * stride;
        if (control < 128) {
            for (size_t k = 0; k < run; k++)
                to[k * stride] = segment[in + k];
        } else {
            for (size_t k = 0; k < run; k++)
                to[k * stride] = segment[in];
        }
        in += source;
        written += run;
    }
    return RLE_FAULT::none;
}

} // namespace

const char *rleFaultText(RLE_FAULT fault)
{
    switch (fault) {
    case RLE_FAULT::none:
        return "no fault";
    case RLE_FAULT::layout:
        return "the frame buffer does not match the image";
    case RLE_FAULT::header:
        return "RLE data shorter than its 64-byte header";
    case RLE_FAULT::segmentCount:
        return "RLE segment count does not match the image";
    case RLE_FAULT::segmentOffset:
        return "RLE segment offset out of order or past the data";
    case RLE_FAULT::runOverflow:
        return "RLE run overflows the frame";
    case RLE_FAULT::shortSegment:
        return "RLE segment decodes short";
    }
    return "unknown RLE fault";
}

RLE_FAULT decodeRLEFrame(std::span<const uint8_t> encoded, const FRAME_LAYOUT &layout, std::span<uint8_t> frame)
{
    const uint64_t pixels = layout.pixels();
    const uint32_t bytes = layout.bytesPerSample;
    if ((bytes != 1 && bytes != 2 && bytes != 4) || layout.samplesPerPixel == 0 || pixels == 0 ||
        frame.size() != layout.frameBytes())
        return RLE_FAULT::layout;
    SEGMENTS segments;
    // Above 15 segments the product would not fit the header: refuse before multiplying.
    const uint32_t expected = layout.samplesPerPixel > maximumSegments ? 0 : layout.samplesPerPixel * bytes;
    RLE_FAULT fault = readHeader(encoded, expected, &segments);
    if (fault != RLE_FAULT::none)
        return fault;

    const size_t stride = layout.colourByPlane ? bytes : static_cast<size_t>(layout.samplesPerPixel) * bytes;
    for (uint32_t i = 0; i < segments.count; i++) {
        const uint32_t sample = i / bytes;
        const uint32_t significance = i % bytes;
        // Segments run from the most significant byte; the frame holds host order.
        const uint32_t within = byteorder::hostIsLittle ? bytes - 1 - significance : significance;
        const size_t start = layout.colourByPlane ? sample * pixels * bytes + within
                                                  : static_cast<size_t>(sample) * bytes + within;
        const auto segment = encoded.subspan(segments.offsets[i], segments.offsets[i + 1] - segments.offsets[i]);
        fault = decodeSegment(segment, frame.data() + start, pixels, stride);
        if (fault != RLE_FAULT::none)
            return fault;
    }
    return RLE_FAULT::none;
}
