// Grey levels of 16-bit stored values: the arithmetic of one value, the SSE2 unit,
// and the runs that hand whole blocks to the widest unit and the rest to the arithmetic.
#include "bridge/greylevels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bridge/greylevels_vector.h"

int32_t truncate32(float value)
{
    // Held within the floats that convert exactly (the largest below 2^31 is
    // 2^31 - 128); NaN gives 0.
    float t = value == value ? value : 0.0f;
    t = t > -2147483648.0f ? t : -2147483648.0f;
    t = t < 2147483520.0f ? t : 2147483520.0f;
    return static_cast<int32_t>(t);
}

uint32_t greyLevel(uint16_t word, const GREY_RULE &rule)
{
    int32_t m = rule.isSigned ? static_cast<int32_t>(static_cast<int16_t>(word)) : static_cast<int32_t>(word);
    if (rule.rescale) {
        // Each operation rounds to single precision.
        const float product = static_cast<float>(m) * rule.slope;
        const float sum = product + rule.intercept;
        m = truncate32(sum);
    }
    // (m - low) in 32 bits, to single precision, times the factor in single
    // precision, truncated and held to 0 to 254. Clamping before the conversion
    // gives the same level as truncating first and keeps infinities and NaN (a
    // zero width) within range.
    float t = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(m) - static_cast<uint32_t>(rule.low))) *
              rule.factor;
    t = t > 0.0f ? t : 0.0f;
    t = t < 254.0f ? t : 254.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(t));
}

#if defined(__x86_64__)
namespace {

struct Sse2 : VECTORS<16> {
    // Each word beside itself in a 32-bit lane, shifted back down: sign extension.
    template <bool isSigned> static void widen(const uint16_t *words, I v[8])
    {
        const __m128i zero = _mm_setzero_si128();
        for (size_t k = 0; k < 4; k++) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 8 * k));
            const __m128i high = isSigned ? a : zero;
            const __m128i halves[2] = {_mm_unpacklo_epi16(a, high), _mm_unpackhi_epi16(a, high)};
            for (size_t h = 0; h < 2; h++)
                v[2 * k + h] = reinterpret_cast<I>(isSigned ? _mm_srai_epi32(halves[h], 16) : halves[h]);
        }
    }

    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F ordered(F x) { return _mm_and_ps(x, _mm_cmpord_ps(x, x)); }
    static I truncate(F x) { return reinterpret_cast<I>(_mm_cvttps_epi32(x)); }
    // SSE2 has no 32-bit integer max: a negative lane's sign, spread over it, clears it.
    static I atLeastZero(I v) { return v & ~(v >> 31); }

    // A level of at most 8 bits twice, then that pair twice: three copies.
    static void storeColour(uint32_t *out, const I v[8])
    {
        for (size_t k = 0; k < 8; k++) {
            const I pair = v[k] | v[k] << 8;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), reinterpret_cast<__m128i>(pair | pair << 8));
        }
    }

    static void storeIndexed(uint8_t *out, const I v[8])
    {
        const __m128i *m = reinterpret_cast<const __m128i *>(v);
        for (size_t k = 0; k < 2; k++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * k),
                             _mm_packus_epi16(_mm_packs_epi32(m[4 * k], m[4 * k + 1]),
                                              _mm_packs_epi32(m[4 * k + 2], m[4 * k + 3])));
    }
};

} // namespace

const UNIT_BLOCKS sse2Blocks = unitBlocks<Sse2>();
#endif

VectorUnit fastestVectorUnit()
{
#if defined(__x86_64__)
    static const VectorUnit unit = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? VectorUnit::avx2 : VectorUnit::sse2;
    }();
    return unit;
#else
    return VectorUnit::none;
#endif
}

namespace {

uint32_t colourOf(uint32_t level) { return level << 16 | level << 8 | level; }

// Whole blocks on the unit (blocks, when it has one), the remaining values
// (fewer than a block) one by one.
template <typename Out, typename Blocks, typename Store>
void mapRun(const GREY_RULE &rule, const uint16_t *words, size_t count, Out *out, Blocks blocks, Store store)
{
    size_t done = 0;
    if (blocks != nullptr && count >= blockWords) {
        blocks(rule, words, count / blockWords, out);
        done = count / blockWords * blockWords;
    }
    for (size_t i = done; i < count; i++)
        out[i] = store(greyLevel(words[i], rule));
}

} // namespace

namespace {

// The blocks of the unit, or null for none (or a processor without vector units).
const UNIT_BLOCKS *blocksOf(VectorUnit unit)
{
#if defined(__x86_64__)
    if (unit != VectorUnit::none)
        return unit == VectorUnit::avx2 ? &avx2Blocks : &sse2Blocks;
#endif
    return nullptr;
}

} // namespace

void colourLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, uint32_t *out, VectorUnit unit)
{
    const UNIT_BLOCKS *blocks = blocksOf(unit);
    mapRun(rule, words, count, out, blocks != nullptr ? blocks->colour : nullptr, colourOf);
}

void indexedLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, uint8_t *out, VectorUnit unit)
{
    const UNIT_BLOCKS *blocks = blocksOf(unit);
    mapRun(rule, words, count, out, blocks != nullptr ? blocks->indexed : nullptr,
           [](uint32_t level) { return static_cast<uint8_t>(level); });
}
