// Frame mapping for display: where each output value of a frame comes from, grey
// levels from 8- and 16-bit stored values, and colour pixels from palettes and RGB.
#ifndef KAJ_BRIDGE_MAPPING_H
#define KAJ_BRIDGE_MAPPING_H

#include <stdint.h>

#include <span>

#include "bridge/greylevels.h"
#include "dicom.h"

// The size a frame is stored at (the DICOM object's Rows and Columns) and the
// size it is reported and delivered at (the Java object's).
struct FRAME_GEOMETRY {
    S32 storedRows;
    S32 storedColumns;
    S32 rows;
    S32 columns;
};

// Same size: output value i is source value i. Reduced: each output value is
// the top-left value of a 2 x 2 source block. Expanded: each source value fills
// a 4 x 4 output block. The reported rows alone decide which.
enum class FrameSize { same, reduced, expanded };
FrameSize frameSize(const FRAME_GEOMETRY &geometry);

// A signed 32-bit window centre and width.
struct WINDOW {
    S32 centre;
    S32 width;
};

// The window an image's fields ask for: their centre and width truncated toward
// zero, or, when the width is 0.0, the default of centre 1 << highBit and width
// 2 << highBit.
WINDOW displayWindow(float windowCenter, float windowWidth, S32 highBit);

// 16-bit stored values: the whole word, two's-complement signed or unsigned.
struct GREY_FRAME {
    std::span<const U16> values;
    bool isSigned;
};

// Every mapping writes only within destination and reads only within its source,
// whatever the geometry says; positions that would need more are left as they are.

// 8-bit values passed through as levels (0 to 255). At the same size the output
// covers rows x columns x samplesPerPixel values.
void map8BitToColor32(std::span<const uint8_t> source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                      S32 samplesPerPixel);
void map8BitToIndexed(std::span<const uint8_t> source, std::span<uint8_t> destination,
                      const FRAME_GEOMETRY &geometry, S32 samplesPerPixel);

// 16-bit values windowed into levels 0 to 254. A signed frame of 64 stored
// columns whose window is wider than 4096 is windowed over its own range instead.
void map16BitToColor32(GREY_FRAME source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                       WINDOW window);
void map16BitToIndexed(GREY_FRAME source, std::span<uint8_t> destination, const FRAME_GEOMETRY &geometry,
                       WINDOW window);

// 16-bit values rescaled (value x slope + intercept, in single precision,
// truncated) and then windowed as above, without the automatic window.
void map16BitToColor32Slope(GREY_FRAME source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                            float slope, float intercept, WINDOW window);
void map16BitToIndexedSlope(GREY_FRAME source, std::span<uint8_t> destination, const FRAME_GEOMETRY &geometry,
                            float slope, float intercept, WINDOW window);

// A palette: one entry per 8-bit pixel value.
constexpr int paletteSize = 256;

// Spreads a lookup table of descriptor[0] entries (0 standing for 65536), whose
// first entry maps pixel value descriptor[1], over the 256 pixel values: values
// below the first mapped one take the first entry, values above the last mapped
// one the last entry. Only the table's 256 entries are ever read.
void copyMap(const U16 descriptor[3], const U16 table[paletteSize], U16 palette[paletteSize]);

// Reduces 16-bit entries to their high bytes when any entry has a high byte.
void remap(U16 palette[paletteSize]);

// Palette colour: each 8-bit value b becomes red[b] << 16 | green[b] << 8 | blue[b];
// the entries are 8-bit (after remap).
void mapPaletteToColor32(std::span<const uint8_t> source, std::span<U32> destination,
                         const FRAME_GEOMETRY &geometry, const U16 red[paletteSize], const U16 green[paletteSize],
                         const U16 blue[paletteSize]);

// RGB: pixel p is the three bytes at 3p, 3p + 1 and 3p + 2.
void mapRGBToColor32(std::span<const uint8_t> source, std::span<U32> destination, const FRAME_GEOMETRY &geometry);

#endif
