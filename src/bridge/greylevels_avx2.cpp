// The grey level blocks on the 256-bit AVX2 unit. This file alone is compiled for
// AVX2, and only called where the processor has it (greylevels.cpp checks).
#if defined(__x86_64__)
#include <immintrin.h>

#include "bridge/greylevels_vector.h"

namespace {

// No FMA: a product and a sum round separately, as the arithmetic requires.
struct Avx2 : VECTORS<32> {
    template <bool isSigned> static void widen(const uint16_t *words, I v[2])
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 8));
        v[0] = reinterpret_cast<I>(isSigned ? _mm256_cvtepi16_epi32(a) : _mm256_cvtepu16_epi32(a));
        v[1] = reinterpret_cast<I>(isSigned ? _mm256_cvtepi16_epi32(b) : _mm256_cvtepu16_epi32(b));
    }

    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F ordered(F x) { return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); }

    // A level (0 to 254, in the low byte of its lane) copied into the three low bytes.
    static void storeColour(uint32_t *out, const I v[2])
    {
        const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1,
                                                4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
        for (size_t k = 0; k < 2; k++)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * k),
                                _mm256_shuffle_epi8(reinterpret_cast<__m256i>(v[k]), spread));
    }

    static void storeIndexed(uint8_t *out, const I v[2])
    {
        // The packs work within each 128-bit half; the permute puts the words back in order.
        const __m256i words = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(reinterpret_cast<__m256i>(v[0]), reinterpret_cast<__m256i>(v[1])), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    }
};

} // namespace

const UNIT_BLOCKS avx2Blocks = unitBlocks<Avx2>();
#endif
