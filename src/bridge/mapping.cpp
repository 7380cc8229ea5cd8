// Frame mapping for display: the frame geometry walk, the window and rescale
// arithmetic into grey levels, palettes and RGB into 32-bit colour pixels.
#include "bridge/mapping.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>

namespace {

// A size from a Java field; a negative one describes nothing.
int64_t extent(S32 n) { return n > 0 ? n : 0; }

// Expanded geometry block by block, as each source value is taken. Only output
// rows shorter than four times the stored columns make blocks overlap, and then
// the later block wins.
template <typename Out, typename Value>
void expandBlocks(const FRAME_GEOMETRY &geometry, int64_t sourceCount, Out *out, int64_t outCount, Value value)
{
    const int64_t storedRows = extent(geometry.storedRows);
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);
    for (int64_t y = 0; y < storedRows; y++) {
        for (int64_t x = 0; x < storedColumns; x++) {
            const int64_t source = y * storedColumns + x;
            if (source >= sourceCount)
                return;
            const Out v = value(source);
            for (int64_t k = 0; k < 4; k++) {
                const int64_t start = (4 * y + k) * columns + 4 * x;
                for (int64_t m = 0; m < 4 && start + m < outCount; m++)
                    out[start + m] = v;
            }
        }
    }
}

// Expanded geometry where no two blocks meet (output rows of at least four times
// the stored columns), so the order of the stores cannot matter: each source row
// is widened into its first output row, which is copied into the next three.
template <typename Out, typename Value>
void expandRows(const FRAME_GEOMETRY &geometry, int64_t sourceCount, Out *out, int64_t outCount, Value value)
{
    const int64_t storedRows = extent(geometry.storedRows);
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);
    for (int64_t y = 0; y < storedRows; y++) {
        const int64_t sourceStart = y * storedColumns;
        const int64_t outStart = 4 * y * columns;
        if (sourceStart >= sourceCount || outStart >= outCount)
            return;
        // The values of this row that exist, widened as far as the output reaches.
        const int64_t n = std::min(storedColumns, sourceCount - sourceStart);
        const int64_t wide = std::min(4 * n, outCount - outStart);
        Out *row = out + outStart;
        for (int64_t x = 0; x < wide / 4; x++) {
            const Out v = value(sourceStart + x);
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = v;
        }
        if (wide % 4 != 0) {
            const Out v = value(sourceStart + wide / 4);
            for (int64_t m = 0; m < wide % 4; m++)
                row[wide / 4 * 4 + m] = v;
        }
        for (int64_t k = 1; k < 4; k++) {
            const int64_t start = outStart + k * columns;
            if (start >= outCount)
                return;
            memcpy(out + start, row, static_cast<size_t>(std::min(4 * n, outCount - start)) * sizeof(Out));
        }
    }
}

// Stores value(s) at each output index in the order of the frame geometry, s
// being the source index the geometry names; output indices at or beyond the
// destination's size and source indices at or beyond sourceCount are skipped.
// At the same size the output covers samePixels values.
template <typename Out, typename Value>
void mapFrame(const FRAME_GEOMETRY &geometry, int64_t samePixels, int64_t sourceCount, std::span<Out> destination,
              Value value)
{
    Out *out = destination.data();
    const int64_t outCount = static_cast<int64_t>(destination.size());
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);

    switch (frameSize(geometry)) {
    case FrameSize::same: {
        const int64_t n = std::min({samePixels, sourceCount, outCount});
        for (int64_t i = 0; i < n; i++)
            out[i] = value(i);
        break;
    }
    case FrameSize::reduced: {
        const int64_t rows = extent(geometry.rows);
        for (int64_t y = 0; y < rows; y++) {
            const int64_t outStart = y * columns;
            const int64_t sourceStart = 2 * y * storedColumns;
            if (outStart >= outCount || sourceStart >= sourceCount)
                break;
            const int64_t n = std::min({columns, outCount - outStart, (sourceCount - sourceStart + 1) / 2});
            Out *row = out + outStart;
            for (int64_t x = 0; x < n; x++)
                row[x] = value(sourceStart + 2 * x);
        }
        break;
    }
    case FrameSize::expanded:
        if (columns >= 4 * storedColumns)
            expandRows(geometry, sourceCount, out, outCount, value);
        else
            expandBlocks(geometry, sourceCount, out, outCount, value);
        break;
    }
}

// The two output forms of a grey level, as function objects so that the
// per-value loops inline them.
struct ColourGrey {
    U32 operator()(U32 level) const { return level << 16 | level << 8 | level; }
};

struct IndexedGrey {
    uint8_t operator()(U32 level) const { return static_cast<uint8_t>(level); }
};

// The window as the per-value arithmetic uses it: the lowest value shown and
// the levels per value step.
struct WINDOW_MAP {
    S32 low;
    float factor;
};

WINDOW_MAP windowMap(WINDOW window)
{
    WINDOW_MAP map;
    // 32-bit arithmetic that wraps rather than traps on hostile fields.
    map.low = static_cast<S32>(static_cast<U32>(window.centre) - static_cast<U32>(window.width / 2));
    // A zero width shows every value above low at full level and the rest at 0.
    map.factor = window.width == 0 ? std::numeric_limits<float>::infinity()
                                   : static_cast<float>(254.0 / static_cast<double>(window.width));
    return map;
}

// (value - low) in 32 bits, to single precision, times the factor in single
// precision, truncated and held to 0 to 254. Clamping before the conversion
// gives the same level as truncating first and keeps infinities and NaN (a
// zero width) within range.
U32 windowLevel(S32 value, WINDOW_MAP map)
{
    float t = static_cast<float>(static_cast<S32>(static_cast<U32>(value) - static_cast<U32>(map.low))) * map.factor;
    t = t > 0.0f ? t : 0.0f;
    t = t < 254.0f ? t : 254.0f;
    return static_cast<U32>(static_cast<S32>(t));
}

// The stored value rescaled in single precision: each operation rounds to float.
S32 rescaled(S32 value, float slope, float intercept)
{
    float product = static_cast<float>(value) * slope;
    float sum = product + intercept;
    return truncate32(sum);
}

template <bool isSigned> S32 storedValue(U16 word)
{
    return isSigned ? static_cast<S32>(static_cast<S16>(word)) : static_cast<S32>(word);
}

// The least and greatest stored value of a frame that is not empty.
struct VALUE_RANGE {
    S32 minimum;
    S32 maximum;
};

// Compared as signed 16-bit words, which the vector units order directly: an
// unsigned word with its top bit flipped orders as its value does.
template <bool isSigned> VALUE_RANGE valueRange(std::span<const U16> values)
{
    constexpr U16 flip = isSigned ? 0 : 0x8000;
    S16 minimum = static_cast<S16>(values[0] ^ flip);
    S16 maximum = minimum;
    for (U16 word : values) {
        const S16 v = static_cast<S16>(word ^ flip);
        minimum = v < minimum ? v : minimum;
        maximum = v > maximum ? v : maximum;
    }
    return {storedValue<isSigned>(static_cast<U16>(minimum ^ flip)), storedValue<isSigned>(static_cast<U16>(maximum ^ flip))};
}

// A signed frame's own range as its window: width = maximum - minimum, and the
// centre half the width, so the window starts at 0.
WINDOW automaticWindow(std::span<const U16> values, WINDOW window)
{
    if (values.empty())
        return window;
    const VALUE_RANGE range = valueRange<true>(values);
    window.width = range.maximum - range.minimum;
    window.centre = window.width / 2;
    return window;
}

int64_t framePixels(const FRAME_GEOMETRY &geometry) { return extent(geometry.rows) * extent(geometry.columns); }

// Every 16-bit path gives each stored value v the output store(level(v)), which
// depends on v alone. So a table of the output of every code in the frame's
// range, made once per call, gives the same output as the arithmetic per value,
// at one look-up per output value. It takes up to 256 KiB (colour pixels over
// the widest range), so it lives on the heap; without it, and for a range of
// more codes than the frame has values, where the table would cost more than it
// saves, the arithmetic runs per value.
template <bool isSigned, typename Out, typename Store, typename Level>
void mapStored(std::span<const U16> values, std::span<Out> destination, const FRAME_GEOMETRY &geometry, Store store,
               Level level)
{
    const U16 *words = values.data();
    const int64_t count = static_cast<int64_t>(values.size());
    const int64_t samePixels = framePixels(geometry);
    const VALUE_RANGE range = count > 0 ? valueRange<isSigned>(values) : VALUE_RANGE{0, -1};
    const int64_t codes = static_cast<int64_t>(range.maximum) - range.minimum + 1;
    Out *table = codes > 0 && codes <= count ? static_cast<Out *>(malloc(static_cast<size_t>(codes) * sizeof(Out)))
                                             : nullptr;
    if (table == nullptr) {
        mapFrame(geometry, samePixels, count, destination,
                 [=](int64_t i) { return store(level(storedValue<isSigned>(words[i]))); });
        return;
    }
    for (int64_t c = 0; c < codes; c++)
        table[c] = store(level(static_cast<S32>(range.minimum + c)));
    // Indexed from the least code, as an address in integer arithmetic: the
    // scalar look-ups this compiles to outrun the vector loop GCC would build
    // from single loads for a table indexed by the code's offset (bench_mapping).
    const uintptr_t origin = reinterpret_cast<uintptr_t>(table) - static_cast<uintptr_t>(
                                                                     static_cast<intptr_t>(range.minimum) * sizeof(Out));
    mapFrame(geometry, samePixels, count, destination, [=](int64_t i) {
        return *reinterpret_cast<const Out *>(origin + static_cast<uintptr_t>(
                                                           static_cast<intptr_t>(storedValue<isSigned>(words[i])) * sizeof(Out)));
    });
    free(table);
}

template <typename Out, typename Store, typename Level>
void mapGrey(GREY_FRAME source, std::span<Out> destination, const FRAME_GEOMETRY &geometry, Store store, Level level)
{
    if (source.isSigned)
        mapStored<true>(source.values, destination, geometry, store, level);
    else
        mapStored<false>(source.values, destination, geometry, store, level);
}

template <typename Out, typename Store>
void mapWindowed(GREY_FRAME source, std::span<Out> destination, const FRAME_GEOMETRY &geometry, WINDOW window,
                 Store store)
{
    if (source.isSigned && geometry.storedColumns == 64 && window.width > 4096) {
        const int64_t stored = extent(geometry.storedRows) * 64;
        window = automaticWindow(source.values.first(std::min(stored, static_cast<int64_t>(source.values.size()))),
                                 window);
    }
    const WINDOW_MAP map = windowMap(window);
    mapGrey(source, destination, geometry, store, [=](S32 v) { return windowLevel(v, map); });
}

template <typename Out, typename Store>
void mapRescaled(GREY_FRAME source, std::span<Out> destination, const FRAME_GEOMETRY &geometry, float slope,
                 float intercept, WINDOW window, Store store)
{
    const WINDOW_MAP map = windowMap(window);
    mapGrey(source, destination, geometry, store,
            [=](S32 v) { return windowLevel(rescaled(v, slope, intercept), map); });
}

} // namespace

FrameSize frameSize(const FRAME_GEOMETRY &geometry)
{
    if (geometry.rows < geometry.storedRows)
        return FrameSize::reduced;
    if (geometry.rows > geometry.storedRows)
        return FrameSize::expanded;
    return FrameSize::same;
}

S32 truncate32(float value)
{
    // Held within the floats that convert exactly (the largest below 2^31 is
    // 2^31 - 128), which keeps the conversion a plain vector instruction.
    float t = value == value ? value : 0.0f;
    t = t > -2147483648.0f ? t : -2147483648.0f;
    t = t < 2147483520.0f ? t : 2147483520.0f;
    return static_cast<S32>(t);
}

WINDOW displayWindow(float windowCenter, float windowWidth, S32 highBit)
{
    WINDOW window;
    if (windowWidth == 0.0f) {
        // Shifts in 32 bits by the low five bits of High Bit, so any field value is defined.
        const unsigned shift = static_cast<unsigned>(highBit) & 31u;
        window.centre = static_cast<S32>(1u << shift);
        window.width = static_cast<S32>(2u << shift);
    } else {
        window.centre = truncate32(windowCenter);
        window.width = truncate32(windowWidth);
    }
    return window;
}

void map8BitToColor32(std::span<const uint8_t> source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                      S32 samplesPerPixel)
{
    const uint8_t *values = source.data();
    mapFrame(geometry, framePixels(geometry) * extent(samplesPerPixel), static_cast<int64_t>(source.size()),
             destination, [=](int64_t i) { return ColourGrey()(values[i]); });
}

void map8BitToIndexed(std::span<const uint8_t> source, std::span<uint8_t> destination,
                      const FRAME_GEOMETRY &geometry, S32 samplesPerPixel)
{
    const int64_t samePixels = framePixels(geometry) * extent(samplesPerPixel);
    if (frameSize(geometry) == FrameSize::same) {
        const size_t n = static_cast<size_t>(
            std::min({samePixels, static_cast<int64_t>(source.size()), static_cast<int64_t>(destination.size())}));
        if (n > 0)
            memcpy(destination.data(), source.data(), n);
        return;
    }
    const uint8_t *values = source.data();
    mapFrame(geometry, samePixels, static_cast<int64_t>(source.size()), destination,
             [=](int64_t i) { return values[i]; });
}

void map16BitToColor32(GREY_FRAME source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                       WINDOW window)
{
    mapWindowed(source, destination, geometry, window, ColourGrey());
}

void map16BitToIndexed(GREY_FRAME source, std::span<uint8_t> destination, const FRAME_GEOMETRY &geometry,
                       WINDOW window)
{
    mapWindowed(source, destination, geometry, window, IndexedGrey());
}

void map16BitToColor32Slope(GREY_FRAME source, std::span<U32> destination, const FRAME_GEOMETRY &geometry,
                            float slope, float intercept, WINDOW window)
{
    mapRescaled(source, destination, geometry, slope, intercept, window, ColourGrey());
}

void map16BitToIndexedSlope(GREY_FRAME source, std::span<uint8_t> destination, const FRAME_GEOMETRY &geometry,
                            float slope, float intercept, WINDOW window)
{
    mapRescaled(source, destination, geometry, slope, intercept, window, IndexedGrey());
}

void copyMap(const U16 descriptor[3], const U16 table[paletteSize], U16 palette[paletteSize])
{
    // The table holds 256 entries however many the descriptor announces.
    const int entries = std::min(descriptor[0] == 0 ? 65536 : static_cast<int>(descriptor[0]), paletteSize);
    const int first = descriptor[1];
    for (int p = 0; p < paletteSize; p++)
        palette[p] = table[std::clamp(p - first, 0, entries - 1)];
}

void remap(U16 palette[paletteSize])
{
    bool wide = false;
    for (int p = 0; p < paletteSize; p++)
        wide |= (palette[p] & 0xFF00) != 0;
    if (!wide)
        return;
    for (int p = 0; p < paletteSize; p++)
        palette[p] = static_cast<U16>(palette[p] >> 8);
}

void mapPaletteToColor32(std::span<const uint8_t> source, std::span<U32> destination,
                         const FRAME_GEOMETRY &geometry, const U16 red[paletteSize], const U16 green[paletteSize],
                         const U16 blue[paletteSize])
{
    U32 colours[paletteSize];
    for (int b = 0; b < paletteSize; b++)
        colours[b] = static_cast<U32>(red[b]) << 16 | static_cast<U32>(green[b]) << 8 | blue[b];
    const uint8_t *values = source.data();
    mapFrame(geometry, framePixels(geometry), static_cast<int64_t>(source.size()), destination,
             [&](int64_t i) { return colours[values[i]]; });
}

void mapRGBToColor32(std::span<const uint8_t> source, std::span<U32> destination, const FRAME_GEOMETRY &geometry)
{
    const uint8_t *bytes = source.data();
    mapFrame(geometry, framePixels(geometry), static_cast<int64_t>(source.size() / 3), destination, [=](int64_t p) {
        return static_cast<U32>(bytes[3 * p]) << 16 | static_cast<U32>(bytes[3 * p + 1]) << 8 | bytes[3 * p + 2];
    });
}
