// RLE Lossless frames: the 64-byte header of segment offsets and the PackBits
// segments behind it, decoded into a frame laid out as the uncompressed image holds it.
#ifndef KAJ_DCM_RLE_H
#define KAJ_DCM_RLE_H

#include <cstddef>
#include <cstdint>
#include <span>

// How one uncompressed frame lies in memory: rows x columns pixels of
// samplesPerPixel samples, each sample bytesPerSample (1, 2 or 4) bytes in host
// byte order; colour by pixel (R G B R G B ...) or, with colourByPlane, all
// first samples, then all second samples, and so on.
struct FRAME_LAYOUT {
    uint32_t rows;
    uint32_t columns;
    uint32_t samplesPerPixel;
    uint32_t bytesPerSample;
    bool colourByPlane;

    uint64_t pixels() const { return static_cast<uint64_t>(rows) * columns; }
    uint64_t frameBytes() const { return pixels() * samplesPerPixel * bytesPerSample; }
};

// Why an encoded frame was refused; none when it decoded.
enum class RLE_FAULT {
    none,
    layout,         // the output does not hold exactly one frame of the layout
    header,         // shorter than the 64-byte header
    segmentCount,   // 0 or above 15, or not samples x bytes per sample
    segmentOffset,  // before the header's end, past the encoded bytes, or out of order
    runOverflow,    // a run reaches beyond the frame's bytes of its segment
    shortSegment,   // a segment ends before its bytes of the frame are complete
};

// A text for a fault, as a condition message names it.
const char *rleFaultText(RLE_FAULT fault);

// Decodes one encoded frame (its fragments joined) into frame, which must hold
// exactly layout.frameBytes() bytes. Segment s x bytesPerSample + b carries byte
// b (0 the most significant) of sample s of every pixel. Reads stay within
// encoded and writes within frame whatever the header and runs say; bytes after
// a segment's last needed run (padding) are ignored. On a fault the content of
// frame is unspecified.
RLE_FAULT decodeRLEFrame(std::span<const uint8_t> encoded, const FRAME_LAYOUT &layout, std::span<uint8_t> frame);

#endif
