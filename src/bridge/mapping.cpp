// Frame mapping for display: the frame geometry walks, the window and rescale
// rules of 16-bit frames (greylevels.cpp does their arithmetic), palettes and RGB.
#include "bridge/mapping.h"

#include <string.h>

#include <algorithm>
#include <limits>

namespace {

// A size from a Java field; a negative one describes nothing.
int64_t extent(S32 n) { return n > 0 ? n : 0; }

// A frame's source as the walks take it: value(i) is the output of source value
// i, and run(i, n, out) stores the outputs of source values i to i + n - 1 at out.
// A walk hands runs of up to runLength values when it holds them in a buffer of its own.
constexpr int64_t runLength = 256;

// A source that gives each output value on its own: its runs are loops.
template <typename Value> struct EACH_VALUE {
    Value value;

    template <typename Out> void run(int64_t start, int64_t n, Out *out) const
    {
        for (int64_t k = 0; k < n; k++)
            out[k] = value(start + k);
    }

    // The outputs of source values start, start + 2, ..., n of them.
    template <typename Out> void alternate(int64_t start, int64_t n, Out *out) const
    {
        for (int64_t k = 0; k < n; k++)
            out[k] = value(start + 2 * k);
    }
};

template <typename Value> EACH_VALUE<Value> eachValue(Value value) { return {value}; }

// Expanded geometry block by block, as each source value is taken. Only output
// rows shorter than four times the stored columns make blocks overlap, and then
// the later block wins.
template <typename Out, typename Source>
void expandBlocks(const FRAME_GEOMETRY &geometry, int64_t sourceCount, Out *out, int64_t outCount,
                  const Source &source)
{
    const int64_t storedRows = extent(geometry.storedRows);
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);
    for (int64_t y = 0; y < storedRows; y++) {
        for (int64_t x = 0; x < storedColumns; x++) {
            const int64_t s = y * storedColumns + x;
            if (s >= sourceCount)
                return;
            const Out v = source.value(s);
            for (int64_t k = 0; k < 4; k++) {
                const int64_t start = (4 * y + k) * columns + 4 * x;
                for (int64_t m = 0; m < 4 && start + m < outCount; m++)
                    out[start + m] = v;
            }
        }
    }
}

// Each output value four times, from the values of a run.
template <typename Out> void widen(const Out *values, int64_t n, Out *row)
{
    for (int64_t x = 0; x < n; x++)
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = values[x];
}

// Expanded geometry where no two blocks meet (output rows of at least four times
// the stored columns), so the order of the stores cannot matter: each source row
// is widened into its first output row, run by run, and that row copied into the next three.
template <typename Out, typename Source>
void expandRows(const FRAME_GEOMETRY &geometry, int64_t sourceCount, Out *out, int64_t outCount,
                const Source &source)
{
    const int64_t storedRows = extent(geometry.storedRows);
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);
    Out values[runLength];
    for (int64_t y = 0; y < storedRows; y++) {
        const int64_t sourceStart = y * storedColumns;
        const int64_t outStart = 4 * y * columns;
        if (sourceStart >= sourceCount || outStart >= outCount)
            return;
        // The values of this row that exist, widened as far as the output reaches.
        const int64_t n = std::min(storedColumns, sourceCount - sourceStart);
        const int64_t wide = std::min(4 * n, outCount - outStart);
        Out *row = out + outStart;
        for (int64_t x = 0; x < (wide + 3) / 4; x += runLength) {
            const int64_t taken = std::min(runLength, (wide + 3) / 4 - x);
            source.run(sourceStart + x, taken, values);
            const int64_t whole = std::min(taken, wide / 4 - x);
            widen(values, whole, row + 4 * x);
            // The last value of a row the output cuts short fills what remains.
            for (int64_t m = 4 * (x + whole); m < std::min(wide, 4 * (x + taken)); m++)
                row[m] = values[whole];
        }
        for (int64_t k = 1; k < 4; k++) {
            const int64_t start = outStart + k * columns;
            if (start >= outCount)
                return;
            memcpy(out + start, row, static_cast<size_t>(std::min(4 * n, outCount - start)) * sizeof(Out));
        }
    }
}

// Stores the output of each source value at each output index in the order of
// the frame geometry; output indices at or beyond the destination's size and
// source indices at or beyond sourceCount are skipped. At the same size the
// output covers samePixels values.
template <typename Out, typename Source>
void mapFrame(const FRAME_GEOMETRY &geometry, int64_t samePixels, int64_t sourceCount, std::span<Out> destination,
              const Source &source)
{
    Out *out = destination.data();
    const int64_t outCount = static_cast<int64_t>(destination.size());
    const int64_t storedColumns = extent(geometry.storedColumns);
    const int64_t columns = extent(geometry.columns);

    switch (frameSize(geometry)) {
    case FrameSize::same: {
        const int64_t n = std::min({samePixels, sourceCount, outCount});
        if (n > 0)
            source.run(0, n, out);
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
            source.alternate(sourceStart, n, out + outStart);
        }
        break;
    }
    case FrameSize::expanded:
        if (columns >= 4 * storedColumns)
            expandRows(geometry, sourceCount, out, outCount, source);
        else
            expandBlocks(geometry, sourceCount, out, outCount, source);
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
// the levels per value step; without the rescale.
GREY_RULE windowRule(bool isSigned, WINDOW window)
{
    GREY_RULE rule = {isSigned, false, 0.0f, 0.0f, 0, 0.0f};
    // 32-bit arithmetic that wraps rather than traps on hostile fields.
    rule.low = static_cast<S32>(static_cast<U32>(window.centre) - static_cast<U32>(window.width / 2));
    // A zero width shows every value above low at full level and the rest at 0.
    rule.factor = window.width == 0 ? std::numeric_limits<float>::infinity()
                                    : static_cast<float>(254.0 / static_cast<double>(window.width));
    return rule;
}

// The least and greatest stored value of a frame that is not empty.
struct VALUE_RANGE {
    S32 minimum;
    S32 maximum;
};

// Signed 16-bit words, which the vector units order directly.
VALUE_RANGE signedRange(std::span<const U16> values)
{
    S16 minimum = static_cast<S16>(values[0]);
    S16 maximum = minimum;
    for (U16 word : values) {
        const S16 v = static_cast<S16>(word);
        minimum = v < minimum ? v : minimum;
        maximum = v > maximum ? v : maximum;
    }
    return {minimum, maximum};
}

// A signed frame's own range as its window: width = maximum - minimum, and the
// centre half the width, so the window starts at 0.
WINDOW automaticWindow(std::span<const U16> values, WINDOW window)
{
    if (values.empty())
        return window;
    const VALUE_RANGE range = signedRange(values);
    window.width = range.maximum - range.minimum;
    window.centre = window.width / 2;
    return window;
}

int64_t framePixels(const FRAME_GEOMETRY &geometry) { return extent(geometry.rows) * extent(geometry.columns); }

// 16-bit stored values as a walk's source: runs of consecutive values, and the
// alternate values of a reduced row, go to the vector units whole.
template <typename Out, typename Store> struct GREY_SOURCE {
    const U16 *words;
    int64_t count;
    GREY_RULE rule;
    Store store;

    Out value(int64_t i) const { return store(greyLevel(words[i], rule)); }

    void run(int64_t start, int64_t n, U32 *out) const { colourLevels(rule, words + start, static_cast<size_t>(n), out); }
    void run(int64_t start, int64_t n, uint8_t *out) const
    {
        indexedLevels(rule, words + start, static_cast<size_t>(n), out);
    }

    void alternate(int64_t start, int64_t n, U32 *out) const
    {
        colourAlternateLevels(rule, words + start, static_cast<size_t>(n), static_cast<size_t>(count - start), out);
    }
    void alternate(int64_t start, int64_t n, uint8_t *out) const
    {
        indexedAlternateLevels(rule, words + start, static_cast<size_t>(n), static_cast<size_t>(count - start), out);
    }
};

template <typename Out, typename Store>
void mapGrey(GREY_FRAME source, std::span<Out> destination, const FRAME_GEOMETRY &geometry, const GREY_RULE &rule,
             Store store)
{
    const int64_t count = static_cast<int64_t>(source.values.size());
    mapFrame(geometry, framePixels(geometry), count, destination,
             GREY_SOURCE<Out, Store>{source.values.data(), count, rule, store});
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
    mapGrey(source, destination, geometry, windowRule(source.isSigned, window), store);
}

template <typename Out, typename Store>
void mapRescaled(GREY_FRAME source, std::span<Out> destination, const FRAME_GEOMETRY &geometry, float slope,
                 float intercept, WINDOW window, Store store)
{
    GREY_RULE rule = windowRule(source.isSigned, window);
    // A slope of 1 and a whole intercept of at most 2^23 (CT's 1 and -1024) rescale
    // every 16-bit value exactly, to an integer below 2^24: the same levels come
    // from the window moved by the intercept, in the same wrapping 32-bit arithmetic.
    const float wholeLimit = 8388608.0f;
    if (slope == 1.0f && intercept >= -wholeLimit && intercept <= wholeLimit &&
        static_cast<float>(static_cast<S32>(intercept)) == intercept) {
        rule.low = static_cast<S32>(static_cast<U32>(rule.low) - static_cast<U32>(static_cast<S32>(intercept)));
    } else {
        rule.rescale = true;
        rule.slope = slope;
        rule.intercept = intercept;
    }
    mapGrey(source, destination, geometry, rule, store);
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
             destination, eachValue([=](int64_t i) { return ColourGrey()(values[i]); }));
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
             eachValue([=](int64_t i) { return values[i]; }));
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
             eachValue([&](int64_t i) { return colours[values[i]]; }));
}

void mapRGBToColor32(std::span<const uint8_t> source, std::span<U32> destination, const FRAME_GEOMETRY &geometry)
{
    const uint8_t *bytes = source.data();
    mapFrame(geometry, framePixels(geometry), static_cast<int64_t>(source.size() / 3), destination,
             eachValue([=](int64_t p) {
                 return static_cast<U32>(bytes[3 * p]) << 16 | static_cast<U32>(bytes[3 * p + 1]) << 8 | bytes[3 * p + 2];
             }));
}
