// The grey level blocks on the 256-bit AVX2 unit. This file alone is compiled for
// AVX2, and only called where the processor has it (greylevels.cpp checks).
#if defined(__x86_64__)
#include <immintrin.h>

#include "bridge/greylevels_vector.h"

namespace {

// No FMA: a product and a sum round separately, as the arithmetic requires.
struct Avx2 {
    using F = __m256;
    using I = __m256i;
    static constexpr size_t lanes = 8;

    static F splat(float x) { return _mm256_set1_ps(x); }
    static I splat(int32_t x) { return _mm256_set1_epi32(x); }

    template <bool isSigned> static void widen(const uint16_t *words, I v[2])
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 8));
        v[0] = isSigned ? _mm256_cvtepi16_epi32(a) : _mm256_cvtepu16_epi32(a);
        v[1] = isSigned ? _mm256_cvtepi16_epi32(b) : _mm256_cvtepu16_epi32(b);
    }

    static F toFloat(I v) { return _mm256_cvtepi32_ps(v); }
    static I truncate(F v) { return _mm256_cvttps_epi32(v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F ordered(F x) { return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); }

    // A level (0 to 254, in the low byte of its lane) copied into the three low bytes.
    static void storeColour(uint32_t *out, const I v[2])
    {
        const I spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4,
                                          4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
        _mm256_storeu_si256(reinterpret_cast<I *>(out), _mm256_shuffle_epi8(v[0], spread));
        _mm256_storeu_si256(reinterpret_cast<I *>(out + 8), _mm256_shuffle_epi8(v[1], spread));
    }

    static void storeIndexed(uint8_t *out, const I v[2])
    {
        // The packs work within each 128-bit half; the permute puts the words back in order.
        const I words = _mm256_permute4x64_epi64(_mm256_packs_epi32(v[0], v[1]), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    }
};

} // namespace

void colourBlocksAvx2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint32_t *out)
{
    mapBlocks<Avx2>(rule, words, blocks, out);
}

void indexedBlocksAvx2(const GREY_RULE &rule, const uint16_t *words, size_t blocks, uint8_t *out)
{
    mapBlocks<Avx2>(rule, words, blocks, out);
}
#endif
