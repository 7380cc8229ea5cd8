// Tests of the display mapping: window and rescale levels, the default and
// automatic windows, frame geometry, palettes, RGB, and the bounds of every walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bridge/greylevels.h"
#include "bridge/mapping.h"

namespace {

constexpr U32 guard = 0xDEADBEEF;

FRAME_GEOMETRY sameSize(S32 rows, S32 columns) { return {rows, columns, rows, columns}; }

U32 grey(U32 level) { return level << 16 | level << 8 | level; }

// Maps one row of values through both output forms and checks that they agree.
std::vector<U32> levels(const std::vector<U16> &values, bool isSigned, WINDOW window, bool rescale = false,
                        float slope = 1.0f, float intercept = 0.0f)
{
    const S32 n = static_cast<S32>(values.size());
    std::vector<U32> colour(values.size(), guard);
    std::vector<uint8_t> indexed(values.size(), 0xAA);
    GREY_FRAME source{values, isSigned};
    if (rescale) {
        map16BitToColor32Slope(source, colour, sameSize(1, n), slope, intercept, window);
        map16BitToIndexedSlope(source, indexed, sameSize(1, n), slope, intercept, window);
    } else {
        map16BitToColor32(source, colour, sameSize(1, n), window);
        map16BitToIndexed(source, indexed, sameSize(1, n), window);
    }
    std::vector<U32> result;
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(colour[i], grey(indexed[i])) << "value " << values[i];
        result.push_back(indexed[i]);
    }
    return result;
}

U16 word(int value) { return static_cast<U16>(value); }

TEST(WindowMapping, LevelsFollowTheSinglePrecisionArithmetic)
{
    // Centre 40, width 400: low -160, factor 254/400 rounded to float. Value 40
    // gives 200 x 0.635f, which rounds to 127.0 in single precision (126.99... in double).
    const struct {
        int value;
        bool isSigned;
        U32 level;
    } cases[] = {
        {0, false, 101},     {40, false, 127},   {240, false, 254}, {300, false, 254},
        {-161, true, 0},     {-160, true, 0},    {-159, true, 0},   {-158, true, 1},
        {65535, false, 254}, {-1, true, 100},      // 159 x 0.635f = 100.96
        {word(-161), false, 254},                 // the same word unsigned is bright
    };
    for (const auto &c : cases)
        EXPECT_EQ(levels({word(c.value)}, c.isSigned, {40, 400})[0], c.level) << c.value << " signed " << c.isSigned;
}

TEST(WindowMapping, DefaultWindowFromHighBit)
{
    EXPECT_EQ(displayWindow(0.0f, 0.0f, 11).centre, 2048);
    EXPECT_EQ(displayWindow(0.0f, 0.0f, 11).width, 4096);
    EXPECT_EQ(levels({2048, 4095, 4096, 0}, false, displayWindow(0.0f, 0.0f, 11)),
              (std::vector<U32>{127, 253, 254, 0}));

    // Fields are truncated toward zero; hostile ones give defined windows.
    const struct {
        float centre, width;
        S32 wantCentre, wantWidth;
    } cases[] = {
        {40.9f, 400.7f, 40, 400},
        {-40.9f, -0.5f, -40, 0},
        {std::nanf(""), 1e10f, 0, 2147483520},
        {-1e10f, std::numeric_limits<float>::infinity(), -2147483647 - 1, 2147483520},
    };
    for (const auto &c : cases) {
        WINDOW w = displayWindow(c.centre, c.width, 11);
        EXPECT_EQ(w.centre, c.wantCentre) << c.centre;
        EXPECT_EQ(w.width, c.wantWidth) << c.width;
    }
    // High Bit 31 shifts a 2 out of 32 bits: width 0, handled like any zero width.
    EXPECT_EQ(displayWindow(0.0f, 0.0f, 31).width, 0);
    EXPECT_EQ(displayWindow(0.0f, 0.0f, 40).centre, 256);
}

TEST(WindowMapping, ZeroWidthStaysInRange)
{
    // Factor infinite: values above low are full, low itself (0 x inf) and below are 0.
    EXPECT_EQ(levels({4, 5, 6, 65535}, false, {5, 0}), (std::vector<U32>{0, 0, 254, 254}));
    EXPECT_EQ(levels({4, 5, 6}, false, {5, 0}, true, 1.0f, 0.0f), (std::vector<U32>{0, 0, 254}));
    // Hostile fields wrap in 32 bits rather than trap.
    EXPECT_EQ(levels({0, 65535}, false, {-2147483647 - 1, 2147483647}).size(), 2u);
    EXPECT_EQ(levels({7}, true, {0, 1}, true, std::nanf(""), 1e30f).size(), 1u);
}

TEST(RescaleMapping, RescaleBeforeTheWindow)
{
    EXPECT_EQ(levels({1064, 1024, 0}, false, {40, 400}, true, 1.0f, -1024.0f), (std::vector<U32>{127, 101, 0}));
    // Truncation toward zero: -0.5 becomes 0 (a floor would give -1 and level 0).
    // Window centre 0, width 2: low -1, factor 127.
    EXPECT_EQ(levels({0}, false, {0, 2}, true, 1.0f, -0.5f), (std::vector<U32>{127}));
    // Each step rounds to single precision: 3 x 0.1f + 0.7f is 1.0000000 in float
    // (0.99999999 in double), so the rescaled value is 1 and the level 254.
    EXPECT_EQ(levels({3}, false, {0, 2}, true, 0.1f, 0.7f), (std::vector<U32>{254}));
    // Signed stored values are rescaled as signed.
    EXPECT_EQ(levels({word(-100)}, true, {0, 400}, true, -1.0f, 0.0f), (std::vector<U32>{190}));
}

// A signed 64-column frame holding -100 at its start, 900 at its end and 500 between.
std::vector<U16> rangeFrame(int columns)
{
    std::vector<U16> values(64 * columns, 500);
    values.front() = word(-100);
    values.back() = 900;
    return values;
}

// A whole frame goes to the vector units block by block; a frame of two values is
// mapped value by value. Both must give each value the level the arithmetic
// gives it, whatever the window and rescale.
TEST(WindowMapping, EveryCodeHasTheSameLevelWhicheverWayTheFrameIsMapped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        bool isSigned;
        float slope, intercept;
        WINDOW window;
    } cases[] = {
        {false, 1.0f, -1024.0f, {40, 400}}, {true, 1.0f, -1024.0f, {40, 400}},
        {false, 0.3f, 7.5f, {-1000, 3}},   {true, -2.5f, 1e9f, {0, 1}},
        {false, 1e30f, -1e30f, {5, 0}},    {true, nan, 0.0f, {0, 65536}},
        {false, 1.0f, nan, {2048, 4096}},  {true, 3.0f, -2.0e9f, {-2147483647, -100}},
    };
    std::vector<U16> everyCode(65536);
    for (size_t i = 0; i < everyCode.size(); i++)
        everyCode[i] = static_cast<U16>(i * 40503u);  // each code once, out of order
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " intercept " << c.intercept << " window "
                                        << c.window.centre << "/" << c.window.width << " signed " << c.isSigned);
        const GREY_FRAME whole = {everyCode, c.isSigned};
        const FRAME_GEOMETRY frame = sameSize(256, 256);
        std::vector<U32> rescaled(everyCode.size()), windowed(everyCode.size());
        std::vector<uint8_t> rescaledIndexed(everyCode.size()), windowedIndexed(everyCode.size());
        map16BitToColor32Slope(whole, rescaled, frame, c.slope, c.intercept, c.window);
        map16BitToIndexedSlope(whole, rescaledIndexed, frame, c.slope, c.intercept, c.window);
        map16BitToColor32(whole, windowed, frame, c.window);
        map16BitToIndexed(whole, windowedIndexed, frame, c.window);
        U16 words[2];
        U32 alone[2], aloneWindowed[2];
        const GREY_FRAME pair = {words, c.isSigned};
        for (size_t i = 0; i < everyCode.size(); i++) {
            // the code beside the farthest code: two values spanning most of the range
            words[0] = everyCode[i];
            words[1] = static_cast<U16>(everyCode[i] ^ 0x8000);
            map16BitToColor32Slope(pair, alone, sameSize(1, 2), c.slope, c.intercept, c.window);
            map16BitToColor32(pair, aloneWindowed, sameSize(1, 2), c.window);
            ASSERT_EQ(rescaled[i], alone[0]) << "code " << everyCode[i];
            ASSERT_EQ(rescaledIndexed[i], alone[0] & 0xFF) << "code " << everyCode[i];
            ASSERT_EQ(windowed[i], aloneWindowed[0]) << "code " << everyCode[i];
            ASSERT_EQ(windowedIndexed[i], aloneWindowed[0] & 0xFF) << "code " << everyCode[i];
        }
    }
}

// Rules of every kind the vector units tell apart (no rescale, a rescale that
// stays in range and one that must be held) with hostile windows and rescales:
// infinite, negative and NaN factors, slopes and intercepts, and lows at the ends
// of the 32-bit range.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
const struct {
    bool rescale;
    float slope, intercept;
    S32 low;
    float factor;
} hostileRules[] = {
    {false, 0.0f, 0.0f, -160, 0.635f},         {false, 0.0f, 0.0f, 5, inf},
    {false, 0.0f, 0.0f, -2147483647 - 1, 1e-9f}, {false, 0.0f, 0.0f, 2147483647, -0.25f},
    {true, 1.0f, -1024.0f, -160, 0.635f},      {true, 0.3f, 7.5f, -1001, 84.666664f},
    {true, -2.5f, 1e9f, 0, 254.0f},            {true, 16000.0f, 0.0f, 1000, 1e-6f},
    {true, 32768.0f, 0.0f, -5, 1e-7f},         {true, 1e30f, -1e30f, 5, inf},
    {true, nan, 0.0f, 0, 0.003875f},           {true, 1.0f, nan, 0, 0.062f},
    {true, -inf, 3.0f, -7, 2.0f},              {true, 3.0f, -2.0e9f, -2147483647, -2.54f},
};

// The vector units this processor offers, and none.
std::vector<VectorUnit> everyUnit()
{
    std::vector<VectorUnit> units = {VectorUnit::none};
    if (fastestVectorUnit() != VectorUnit::none)
        units.push_back(VectorUnit::sse2);
    if (fastestVectorUnit() == VectorUnit::avx2)
        units.push_back(VectorUnit::avx2);
    return units;
}

// Every vector unit this processor offers, and none, must give each word the
// level of the arithmetic of one value, whatever the rule: the runs below start
// off a block boundary and end in a part block, so each unit's blocks and the
// values after them are all checked.
TEST(GreyLevels, EveryVectorUnitGivesTheLevelOfEachWord)
{
    const auto &cases = hostileRules;
    std::vector<U16> words(65536 + 3 + 21);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<U16>(i * 40503u);  // each code, out of order
    const std::vector<VectorUnit> units = everyUnit();
    for (const auto &c : cases)
        for (bool isSigned : {false, true}) {
            const GREY_RULE rule = {isSigned, c.rescale, c.slope, c.intercept, c.low, c.factor};
            std::vector<U32> expected(words.size());
            for (size_t i = 0; i < words.size(); i++)
                expected[i] = greyLevel(words[i], rule);
            for (VectorUnit unit : units) {
                SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(unit) << " signed " << isSigned
                                                << " rescale " << c.rescale << " " << c.slope << "/" << c.intercept
                                                << " low " << c.low << " factor " << c.factor);
                std::vector<U32> colour(words.size() + 1, guard);
                std::vector<uint8_t> indexed(words.size() + 1, 0xAA);
                colourLevels(rule, words.data() + 3, words.size() - 3, colour.data() + 3, unit);
                indexedLevels(rule, words.data() + 3, words.size() - 3, indexed.data() + 3, unit);
                for (size_t i = 3; i < words.size(); i++) {
                    ASSERT_EQ(colour[i], grey(expected[i])) << "word " << words[i];
                    ASSERT_EQ(indexed[i], expected[i]) << "word " << words[i];
                }
                EXPECT_EQ(colour.back(), guard);
                EXPECT_EQ(indexed.back(), 0xAA);
            }
        }
}

// Every other word, as a reduced row takes them: each unit must give the level of
// each taken word, over every code, reading no word past the readable ones. The
// words end at the last taken word and the count is whole blocks, so the last
// block must be left to the arithmetic of one value (ASan sees a load of its pair).
TEST(GreyLevels, EveryVectorUnitGivesTheLevelOfEveryOtherWord)
{
    const size_t count = 65536 + 32;
    std::vector<U16> words(2 * count - 1);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<U16>(i / 2 * 40503u + (i % 2) * 7u);  // each code at the even words
    for (const auto &c : hostileRules)
        for (bool isSigned : {false, true}) {
            const GREY_RULE rule = {isSigned, c.rescale, c.slope, c.intercept, c.low, c.factor};
            for (VectorUnit unit : everyUnit()) {
                SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(unit) << " signed " << isSigned
                                                << " rescale " << c.rescale << " " << c.slope << "/" << c.intercept
                                                << " low " << c.low << " factor " << c.factor);
                std::vector<U32> colour(count + 1, guard);
                std::vector<uint8_t> indexed(count + 1, 0xAA);
                colourAlternateLevels(rule, words.data(), count, words.size(), colour.data(), unit);
                indexedAlternateLevels(rule, words.data(), count, words.size(), indexed.data(), unit);
                for (size_t i = 0; i < count; i++) {
                    const U32 expected = greyLevel(words[2 * i], rule);
                    ASSERT_EQ(colour[i], grey(expected)) << "word " << words[2 * i];
                    ASSERT_EQ(indexed[i], expected) << "word " << words[2 * i];
                }
                EXPECT_EQ(colour.back(), guard);
                EXPECT_EQ(indexed.back(), 0xAA);
            }
        }
}

// A slope of 1 with a whole intercept may be mapped as a moved window; every
// code must still have the level of the rescale arithmetic, at the edges of the
// intercepts that allow it and beside them, and with windows whose low end wraps.
TEST(RescaleMapping, AWholeInterceptGivesTheLevelsOfTheRescale)
{
    const float intercepts[] = {-1024.0f, 0.0f, -0.0f, 1.0f, 8388608.0f, -8388608.0f, 8388609.0f, -1024.5f};
    const WINDOW windows[] = {{40, 400}, {-2147483647 - 1, 2147483647}, {2147483647, 1}, {0, 0}};
    std::vector<U16> everyCode(65536);
    for (size_t i = 0; i < everyCode.size(); i++)
        everyCode[i] = static_cast<U16>(i);
    for (float intercept : intercepts)
        for (const WINDOW &w : windows)
            for (bool isSigned : {false, true}) {
                SCOPED_TRACE(testing::Message() << "intercept " << intercept << " window " << w.centre << "/"
                                                << w.width << " signed " << isSigned);
                // The rescale mapping step by step: low and factor from the window, then the rescale by 1.
                const float factor = w.width == 0 ? std::numeric_limits<float>::infinity()
                                                  : static_cast<float>(254.0 / static_cast<double>(w.width));
                const S32 low = static_cast<S32>(static_cast<U32>(w.centre) - static_cast<U32>(w.width / 2));
                const GREY_RULE rule = {isSigned, true, 1.0f, intercept, low, factor};
                std::vector<uint8_t> indexed(everyCode.size());
                map16BitToIndexedSlope({everyCode, isSigned}, indexed, sameSize(256, 256), 1.0f, intercept, w);
                for (size_t i = 0; i < everyCode.size(); i++)
                    ASSERT_EQ(indexed[i], greyLevel(everyCode[i], rule)) << "code " << i;
            }
}

TEST(WindowMapping, AutomaticWindowOverTheFramesOwnRange)
{
    const WINDOW wide = displayWindow(0.0f, 0.0f, 15); // width 65536 > 4096
    const struct {
        int columns;
        bool isSigned;
        bool rescale;
        U32 first, middle, last;
    } cases[] = {
        {64, true, false, 0, 127, 228}, // width 1000, centre 500, low 0
        {64, false, false, 253, 1, 3},  // unsigned: the default window
        {65, true, false, 0, 1, 3},     // 65 columns: the default window
        {64, true, true, 0, 1, 3},      // the rescale mapping never looks at the range
    };
    for (const auto &c : cases) {
        std::vector<U16> values = rangeFrame(c.columns);
        FRAME_GEOMETRY g = sameSize(64, c.columns);
        std::vector<uint8_t> out(values.size());
        if (c.rescale)
            map16BitToIndexedSlope({values, c.isSigned}, out, g, 1.0f, 0.0f, wide);
        else
            map16BitToIndexed({values, c.isSigned}, out, g, wide);
        EXPECT_EQ(out.front(), c.first) << c.columns << c.isSigned << c.rescale;
        EXPECT_EQ(out[1], c.middle) << c.columns << c.isSigned << c.rescale;
        EXPECT_EQ(out.back(), c.last) << c.columns << c.isSigned << c.rescale;
    }
    // A narrow window is kept, and a constant frame's zero width stays in range.
    std::vector<U16> values = rangeFrame(64);
    std::vector<uint8_t> out(values.size());
    map16BitToIndexed({values, true}, out, sameSize(64, 64), {500, 4096});
    EXPECT_EQ(out[1], 127);
    std::vector<U16> constant(64 * 2, 7);
    std::vector<U32> colour(constant.size());
    map16BitToColor32({constant, true}, colour, sameSize(2, 64), wide);
    EXPECT_EQ(colour[0], grey(254));
}

TEST(EightBitMapping, PassesLevelsThrough)
{
    std::vector<uint8_t> source = {0, 127, 255, 1, 2, 3};
    std::vector<U32> colour(7, guard);
    // Three samples per pixel at the same size: 1 x 2 pixels cover six values.
    map8BitToColor32(source, colour, sameSize(1, 2), 3);
    EXPECT_EQ(colour, (std::vector<U32>{0, 0x7F7F7F, 0xFFFFFF, 0x010101, 0x020202, 0x030303, guard}));
    std::vector<uint8_t> indexed(7, 0xAA);
    map8BitToIndexed(source, indexed, sameSize(1, 2), 3);
    EXPECT_EQ(indexed, (std::vector<uint8_t>{0, 127, 255, 1, 2, 3, 0xAA}));
}

TEST(FrameGeometry, ReducedTakesTheTopLeftOfEachBlock)
{
    // 5 x 5 stored (odd), reported 2 x 2: source rows 0 and 2, columns 0 and 2.
    std::vector<U16> values(25);
    for (int i = 0; i < 25; i++)
        values[i] = static_cast<U16>(i);
    std::vector<uint8_t> out(4);
    map16BitToIndexedSlope({values, false}, out, {5, 5, 2, 2}, 1.0f, 0.0f, {127, 254});
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 2, 10, 12}));

    // 1024 x 1024 reported as 512 x 512, 8-bit: output (y, x) is source (2y, 2x).
    std::vector<uint8_t> big(1024 * 1024);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<uint8_t>(i % 1024 / 2 + i / 1024 * 3);
    std::vector<uint8_t> reduced(512 * 512);
    map8BitToIndexed(big, reduced, {1024, 1024, 512, 512}, 1);
    std::vector<U32> colour(512 * 512);
    map8BitToColor32(big, colour, {1024, 1024, 512, 512}, 1);
    for (int y : {0, 1, 255, 511})
        for (int x : {0, 1, 300, 511}) {
            EXPECT_EQ(reduced[y * 512 + x], big[2 * y * 1024 + 2 * x]) << y << "," << x;
            EXPECT_EQ(colour[y * 512 + x], grey(big[2 * y * 1024 + 2 * x])) << y << "," << x;
        }
}

TEST(FrameGeometry, ExpandedFillsFourByFourBlocks)
{
    // 2 x 3 stored, reported 8 x 12.
    std::vector<uint8_t> source = {10, 11, 12, 20, 21, 22};
    std::vector<uint8_t> out(8 * 12);
    map8BitToIndexed(source, out, {2, 3, 8, 12}, 1);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 12; c++)
            ASSERT_EQ(out[r * 12 + c], source[(r / 4) * 3 + c / 4]) << r << "," << c;

    // 64 x 64 reported as 256 x 256: rows 0 to 3 repeat source row 0, each value four times.
    std::vector<uint8_t> frame(64 * 64);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint8_t>(i * 7);
    std::vector<U32> colour(256 * 256, guard);
    map8BitToColor32(frame, colour, {64, 64, 256, 256}, 1);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 256; c++)
            ASSERT_EQ(colour[r * 256 + c], grey(frame[c / 4])) << r << "," << c;
    EXPECT_EQ(colour.back(), grey(frame.back()));

    // The 16-bit paths walk the same blocks.
    std::vector<U16> words = {0, 254};
    std::vector<uint8_t> levels16(4 * 8, 0xAA);
    map16BitToIndexed({words, false}, levels16, {1, 2, 4, 8}, {127, 254});
    EXPECT_EQ(levels16[0], 0);
    EXPECT_EQ(levels16[3 * 8 + 7], 254);
}

// The expanded walk as described: block after block in source order, each
// output position of a block written when it lies within the output.
std::vector<uint8_t> expandedByBlocks(const std::vector<uint8_t> &source, FRAME_GEOMETRY g, size_t output)
{
    std::vector<uint8_t> out(output, 0xAA);
    for (int64_t y = 0; y < g.storedRows; y++)
        for (int64_t x = 0; x < g.storedColumns; x++) {
            const size_t s = static_cast<size_t>(y * g.storedColumns + x);
            if (s >= source.size())
                return out;
            for (int64_t k = 0; k < 4; k++)
                for (int64_t m = 0; m < 4; m++) {
                    const int64_t at = (4 * y + k) * g.columns + 4 * x + m;
                    if (at < static_cast<int64_t>(output))
                        out[static_cast<size_t>(at)] = source[s];
                }
        }
    return out;
}

TEST(FrameGeometry, ExpandedOutputEqualsTheBlockWalk)
{
    const struct {
        FRAME_GEOMETRY g;
        size_t source, output;
    } cases[] = {
        {{3, 5, 12, 20}, 15, 240}, {{3, 5, 12, 20}, 15, 237}, {{3, 5, 12, 20}, 7, 240},
        {{3, 5, 12, 23}, 15, 300}, {{3, 5, 12, 23}, 11, 150}, {{3, 5, 12, 19}, 15, 240},
        {{3, 5, 12, 6}, 15, 100},  {{2, 7, 9, 1}, 14, 40},    {{4, 4, 16, 16}, 16, 63},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.g.storedRows << "x" << c.g.storedColumns << " as " << c.g.rows << "x"
                                        << c.g.columns << ", " << c.source << " values into " << c.output);
        std::vector<uint8_t> source(c.source);
        for (size_t i = 0; i < source.size(); i++)
            source[i] = static_cast<uint8_t>(i + 1);
        std::vector<uint8_t> out(c.output, 0xAA);
        map8BitToIndexed(source, out, c.g, 1);
        EXPECT_EQ(out, expandedByBlocks(source, c.g, c.output));
    }
}

TEST(FrameGeometry, NeverReadsOrWritesBeyondItsBuffers)
{
    // Each case: geometry, source values, output values; the mapped output must
    // stay within the output (the guard after it untouched) and take only values
    // the source holds (ASan checks the reads; a source shorter than the frame
    // leaves the rest of the output alone).
    const struct {
        FRAME_GEOMETRY g;
        size_t source, output;
        size_t written; // output positions that receive a value
    } cases[] = {
        {{4, 4, 4, 4}, 16, 10, 10},       // output shorter than the frame
        {{4, 4, 4, 4}, 6, 16, 6},         // source shorter than the frame
        {{4, 4, 2, 2}, 5, 4, 2},          // reduced: only source 0 and 2 exist
        {{2, 2, 8, 8}, 4, 20, 20},        // expanded into a short output
        {{2, 2, 8, 8}, 1, 64, 16},        // expanded from a short source
        {{2, 2, 8, 3}, 4, 64, 29},        // expanded rows shorter than the blocks: they overlap
        {{4, 4, -4, 4}, 16, 16, 0},       // negative rows
        {{4, 4, 4, -1}, 16, 16, 0},       // negative columns
        {{0, 0, 0, 0}, 0, 0, 0},          // nothing at all
        {{40000, 40000, 40000, 40000}, 16, 16, 16}, // sizes whose product leaves 32 bits
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes(c.source, 9);
        std::vector<U16> words(c.source, 9);
        std::vector<uint8_t> rgb(c.source * 3, 9);
        U16 palette[paletteSize] = {};
        std::vector<U32> colour(c.output + 1, guard);
        std::vector<uint8_t> indexed(c.output + 1, 0xAA);
        std::span<U32> out(colour.data(), c.output);
        std::span<uint8_t> outIndexed(indexed.data(), c.output);
        auto written = [&] {
            size_t n = 0;
            for (size_t i = 0; i < c.output; i++)
                n += colour[i] != guard;
            EXPECT_EQ(colour[c.output], guard);
            std::fill(colour.begin(), colour.end(), guard);
            return n;
        };
        map8BitToColor32(bytes, out, c.g, 1);
        EXPECT_EQ(written(), c.written) << "8-bit " << c.g.rows << "x" << c.g.columns;
        map16BitToColor32({words, true}, out, c.g, {0, 100});
        EXPECT_EQ(written(), c.written) << "16-bit " << c.g.rows << "x" << c.g.columns;
        map16BitToColor32Slope({words, false}, out, c.g, 2.0f, 1.0f, {0, 100});
        EXPECT_EQ(written(), c.written) << "rescale " << c.g.rows << "x" << c.g.columns;
        mapPaletteToColor32(bytes, out, c.g, palette, palette, palette);
        EXPECT_EQ(written(), c.written) << "palette " << c.g.rows << "x" << c.g.columns;
        mapRGBToColor32(rgb, out, c.g);
        EXPECT_EQ(written(), c.written) << "RGB " << c.g.rows << "x" << c.g.columns;
        map8BitToIndexed(bytes, outIndexed, c.g, 1);
        map16BitToIndexed({words, false}, outIndexed, c.g, {0, 100});
        EXPECT_EQ(indexed[c.output], 0xAA);
    }
}

TEST(Palette, CopyMapSpreadsTheTableOverAllPixelValues)
{
    U16 table[paletteSize];
    for (int i = 0; i < paletteSize; i++)
        table[i] = static_cast<U16>(1000 + i);
    const struct {
        U16 entries, first;
        int p;
        U16 expected;
    } cases[] = {
        {200, 10, 0, 1000},   {200, 10, 9, 1000},   {200, 10, 10, 1000}, {200, 10, 11, 1001},
        {200, 10, 209, 1199}, {200, 10, 210, 1199}, {200, 10, 255, 1199},
        {256, 0, 255, 1255},                         // the whole table
        {0, 0, 255, 1255},                           // 0 entries stands for 65536: the whole table
        {0, 100, 255, 1155},
        {300, 0, 255, 1255},                         // more entries than the table holds
        {300, 250, 255, 1005},
        {4, 300, 255, 1000},                         // first mapped value beyond the palette
        {1, 0, 200, 1000},
    };
    for (const auto &c : cases) {
        U16 descriptor[3] = {c.entries, c.first, 16};
        U16 palette[paletteSize];
        copyMap(descriptor, table, palette);
        EXPECT_EQ(palette[c.p], c.expected) << c.entries << " entries from " << c.first << ", pixel " << c.p;
    }
}

TEST(Palette, RemapKeepsHighBytesWhenAnyEntryIsWide)
{
    U16 small[paletteSize], wide[paletteSize], mixed[paletteSize];
    for (int i = 0; i < paletteSize; i++) {
        small[i] = static_cast<U16>(i);
        wide[i] = static_cast<U16>(i * 257);
        mixed[i] = static_cast<U16>(i % 200);
    }
    mixed[7] = 256;
    remap(small);
    remap(wide);
    remap(mixed);
    EXPECT_EQ(small[255], 255);
    EXPECT_EQ(wide[255], 255);
    EXPECT_EQ(wide[128], 128);
    EXPECT_EQ(mixed[7], 1);
    EXPECT_EQ(mixed[199], 0);
}

TEST(Palette, ColourPixelsFromPalettesAndRGB)
{
    U16 red[paletteSize] = {}, green[paletteSize] = {}, blue[paletteSize] = {};
    red[7] = 0x12;
    green[7] = 0x34;
    blue[7] = 0x56;
    red[255] = 0xFF;
    std::vector<uint8_t> source = {7, 255, 0};
    std::vector<U32> out(3, guard);
    mapPaletteToColor32(source, out, sameSize(1, 3), red, green, blue);
    EXPECT_EQ(out, (std::vector<U32>{0x123456, 0xFF0000, 0}));

    std::vector<uint8_t> rgb = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80};
    std::vector<U32> pixels(2, guard);
    mapRGBToColor32(rgb, pixels, sameSize(1, 2));
    EXPECT_EQ(pixels, (std::vector<U32>{0x123456, 0xFF0080}));

    // Reduced RGB takes pixel (0, 0) and (0, 2) of a 2 x 4 frame.
    std::vector<uint8_t> frame(2 * 4 * 3);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint8_t>(i);
    std::vector<U32> half(2, guard);
    mapRGBToColor32(frame, half, {2, 4, 1, 2});
    EXPECT_EQ(half, (std::vector<U32>{0x000102, 0x060708}));
}

} // namespace
