// RLE frames from outside bytes: the decoder over spans with a layout chosen by
// the input, and the frame routines over an imported data set's pixel data.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "condition.h"
#include "dcm/rle.h"
#include "dicom_objects.h"

namespace {

// Frames are tried up to this number, and buffers made up to this size.
constexpr int framesTried = 64;
constexpr U32 largestBuffer = 64u << 20;

// Byte 0: bits 0-1 bytes per sample (1, 2, 4, 1), bit 2 three samples, bit 3
// colour by plane; bytes 1 and 2: rows and columns less one. The rest is one encoded frame.
void decodeWithLayout(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    static constexpr uint32_t bytesPerSample[] = {1, 2, 4, 1};
    const FRAME_LAYOUT layout{data[1] + 1u, data[2] + 1u, (data[0] & 4) ? 3u : 1u, bytesPerSample[data[0] & 3],
                              (data[0] & 8) != 0};
    // Exactly sized, so that a stray read or write lands outside an allocation.
    std::vector<uint8_t> encoded(data + 3, data + size);
    std::vector<uint8_t> frame(layout.frameBytes());
    (void)decodeRLEFrame(encoded, layout, frame);
}

// Each frame of the data set's pixel data decoded and handed over, into buffers of exactly the size reported.
void readFrames(const uint8_t *data, size_t size, unsigned long options)
{
    std::vector<unsigned char> stream(data, data + size);
    DCM_OBJECT *object = nullptr;
    if (DCM_ImportStream(stream.data(), stream.size(), options, &object) == DCM_NORMAL) {
        for (int frame = 0; frame <= framesTried; frame++) {
            for (auto *get : {DCM_GetDecodedFrame, DCM_GetCompressedFrame}) {
                U32 length = 0;
                if (get(&object, frame, nullptr, 0, &length) != DCM_NORMAL || length > largestBuffer)
                    continue;
                std::vector<unsigned char> buffer(length);
                (void)get(&object, frame, buffer.data(), length, nullptr);
            }
        }
    }
    if (object != nullptr)
        DCM_CloseObject(&object);
    (void)COND_PopCondition(TRUE);
}

} // namespace

// Byte 0 bit 7 clear: a frame under a layout (above). Set: the rest is an explicit
// VR little endian data set, with a Part 10 header when bit 6 is set too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 0x80) == 0)
        decodeWithLayout(data, size);
    else
        readFrames(data + 1, size - 1, DCM_ORDERLITTLEEXPLICIT | ((data[0] & 0x40) ? DCM_PART10HEADER : 0));
    return 0;
}
