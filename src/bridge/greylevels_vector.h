// The vector form of the grey level arithmetic, written once over a vector unit
// (greylevels.cpp gives SSE2, greylevels_avx2.cpp AVX2): blocks of 16 words at a time.
#ifndef KAJ_BRIDGE_GREYLEVELS_VECTOR_H
#define KAJ_BRIDGE_GREYLEVELS_VECTOR_H

#include "bridge/greylevels.h"

// The values a block holds; each unit's entry points map whole blocks only.
constexpr size_t blockWords = 16;

void colourBlocksSse2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint32_t *out);
void indexedBlocksSse2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint8_t *out);
void colourBlocksAvx2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint32_t *out);
void indexedBlocksAvx2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint8_t *out);

// Everything below has internal linkage, so that each unit's translation unit
// compiles its own copy for its own instruction set.
namespace {

// A unit V gives: F and I (float and 32-bit integer vectors of V::lanes values),
// splat, widen<isSigned> (a block as blockWords / lanes integer vectors),
// toFloat, truncate (toward zero), add, mul, sub, max and min with the operand
// order of x86 (max(a, b) is a > b ? a : b, so a NaN in a gives b), ordered
// (x where x is a number, else 0), and storeColour and storeIndexed of a block.
template <typename V> struct VECTOR_RULE {
    typename V::F slope, intercept, lowest, highest, factor, zero, top;
    typename V::I low;

    explicit VECTOR_RULE(const GREY_RULE &rule)
        : slope(V::splat(rule.slope)), intercept(V::splat(rule.intercept)), lowest(V::splat(-2147483648.0f)),
          highest(V::splat(2147483520.0f)), factor(V::splat(rule.factor)), zero(V::splat(0.0f)),
          top(V::splat(254.0f)), low(V::splat(rule.low))
    {
    }
};

// How a block's values are rescaled: not at all, or with the rescaled value
// held within the 32-bit range (and NaN made 0) as truncate32 holds it, or
// without holding where no stored word can leave the range.
enum class Rescale { none, held, free };

// Whether v x slope + intercept, in single precision, is a number below 2^30 in
// magnitude for every 16-bit v: then holding it changes nothing.
inline bool rescaleStaysInRange(const GREY_RULE &rule)
{
    const double slope = rule.slope < 0.0f ? -static_cast<double>(rule.slope) : rule.slope;
    const double intercept = rule.intercept < 0.0f ? -static_cast<double>(rule.intercept) : rule.intercept;
    // NaN fails the comparison, and an infinity exceeds the bound.
    return 65536.0 * slope + intercept < 1073741824.0;
}

// greyLevel, lane by lane, in the same order of operations: the rescaled value
// truncated as truncate32 does, then the window's subtraction, product and clamp.
template <typename V, Rescale rescale> typename V::I levels(typename V::I v, const VECTOR_RULE<V> &r)
{
    if constexpr (rescale != Rescale::none) {
        typename V::F m = V::add(V::mul(V::toFloat(v), r.slope), r.intercept);
        if constexpr (rescale == Rescale::held)
            m = V::min(V::max(V::ordered(m), r.lowest), r.highest);
        v = V::truncate(m);
    }
    typename V::F t = V::mul(V::toFloat(V::sub(v, r.low)), r.factor);
    return V::truncate(V::min(V::max(t, r.zero), r.top));
}

template <typename V, bool isSigned, Rescale rescale, typename Out>
void mapBlocks(const GREY_RULE &rule, const uint16_t *words, size_t blocks, Out *out)
{
    constexpr size_t vectors = blockWords / V::lanes;
    const VECTOR_RULE<V> r(rule);
    for (size_t b = 0; b < blocks; b++, words += blockWords, out += blockWords) {
        typename V::I v[vectors];
        V::template widen<isSigned>(words, v);
        for (size_t k = 0; k < vectors; k++)
            v[k] = levels<V, rescale>(v[k], r);
        if constexpr (sizeof(Out) == 4)
            V::storeColour(out, v);
        else
            V::storeIndexed(out, v);
    }
}

template <typename V, bool isSigned, typename Out>
void mapBlocks(const GREY_RULE &rule, const uint16_t *words, size_t blocks, Out *out)
{
    if (!rule.rescale)
        mapBlocks<V, isSigned, Rescale::none>(rule, words, blocks, out);
    else if (rescaleStaysInRange(rule))
        mapBlocks<V, isSigned, Rescale::free>(rule, words, blocks, out);
    else
        mapBlocks<V, isSigned, Rescale::held>(rule, words, blocks, out);
}

template <typename V, typename Out>
void mapBlocks(const GREY_RULE &rule, const uint16_t *words, size_t blocks, Out *out)
{
    if (rule.isSigned)
        mapBlocks<V, true>(rule, words, blocks, out);
    else
        mapBlocks<V, false>(rule, words, blocks, out);
}

} // namespace

#endif
