// The vector form of the grey level arithmetic, written once over a vector unit
// (greylevels.cpp gives SSE2, greylevels_avx2.cpp AVX2): blocks of 32 words at a time.
#ifndef KAJ_BRIDGE_GREYLEVELS_VECTOR_H
#define KAJ_BRIDGE_GREYLEVELS_VECTOR_H

#include "bridge/greylevels.h"

// The values a block holds; each unit's entry points map whole blocks only.
constexpr size_t blockWords = 32;

// A unit's mappings of whole blocks into colour pixels and into indexed bytes.
struct UNIT_BLOCKS {
    void (*colour)(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint32_t *out);
    void (*indexed)(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint8_t *out);
};
extern const UNIT_BLOCKS sse2Blocks;
extern const UNIT_BLOCKS avx2Blocks;

// Everything below has internal linkage, so that each unit's translation unit
// compiles its own copy for its own instruction set.
namespace {

// The float and 32-bit integer vectors of a unit's width, on which the
// compiler's vector operators give the unit's own add, multiply, subtract (of
// unsigned lanes, which wraps) and conversions (toward zero from float).
template <size_t bytes> struct VECTORS {
    static constexpr size_t lanes = bytes / 4;
    typedef float F __attribute__((vector_size(bytes)));
    typedef int32_t I __attribute__((vector_size(bytes)));
    typedef uint32_t U __attribute__((vector_size(bytes)));
};

// A unit V adds to its VECTORS: widen<isSigned> (a block as blockWords / lanes
// integer vectors), max and min with the operand order of x86 (max(a, b) is
// a > b ? a : b, so a NaN in a gives b), ordered (x where x is a number, else
// 0), truncate (toward zero, as the processor converts: NaN and whatever lies
// outside the 32-bit range give -2^31), atLeastZero (negative integers made 0),
// storeColour of a block's levels (0 to 254) and storeIndexed of its levels,
// where any negative one is stored as 0.
template <typename V> struct VECTOR_RULE {
    typename V::F slope, intercept, lowest, highest, factor, top;
    typename V::I low;

    explicit VECTOR_RULE(const GREY_RULE &rule)
        : slope(splat(rule.slope)), intercept(splat(rule.intercept)), lowest(splat(-2147483648.0f)),
          highest(splat(2147483520.0f)), factor(splat(rule.factor)), top(splat(254.0f)),
          low(typename V::I{} + rule.low)
    {
    }

    static typename V::F splat(float x) { return typename V::F{} + x; }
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
// truncated as truncate32 does, then the window's subtraction, product and upper
// clamp. Levels that greyLevel holds at 0 come out negative (NaN, -inf and
// products below -2^31 as -2^31, which is why 254 is min's first operand: a NaN
// product passes through to the truncation); the caller holds them at 0.
template <typename V, Rescale rescale> typename V::I levels(typename V::I v, const VECTOR_RULE<V> &r)
{
    using F = typename V::F;
    using I = typename V::I;
    if constexpr (rescale != Rescale::none) {
        F m = __builtin_convertvector(v, F) * r.slope + r.intercept;
        if constexpr (rescale == Rescale::held)
            m = V::min(V::max(V::ordered(m), r.lowest), r.highest);
        v = __builtin_convertvector(m, I);
    }
    // The subtraction wraps, as the 32-bit arithmetic of one value does.
    using U = typename V::U;
    const I d = reinterpret_cast<I>(reinterpret_cast<U>(v) - reinterpret_cast<U>(r.low));
    const F t = __builtin_convertvector(d, F) * r.factor;
    return V::truncate(V::min(r.top, t));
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
        if constexpr (sizeof(Out) == 4) {
            for (size_t k = 0; k < vectors; k++)
                v[k] = V::atLeastZero(v[k]);
            V::storeColour(out, v);
        } else {
            // The saturating packs to bytes make every negative level 0 themselves.
            V::storeIndexed(out, v);
        }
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
void mapUnitBlocks(const GREY_RULE &rule, const uint16_t *words, size_t blocks, Out *out)
{
    if (rule.isSigned)
        mapBlocks<V, true>(rule, words, blocks, out);
    else
        mapBlocks<V, false>(rule, words, blocks, out);
}

template <typename V> constexpr UNIT_BLOCKS unitBlocks()
{
    return {mapUnitBlocks<V, uint32_t>, mapUnitBlocks<V, uint8_t>};
}

} // namespace

#endif
