// The grey level blocks on the 256-bit AVX2 unit. This file alone is compiled for
// AVX2, and only called where the processor has it (greylevels.cpp checks).
#if defined(__x86_64__)
#include <immintrin.h>

#include "bridge/greylevels_vector.h"

namespace {

// No FMA: a product and a sum round separately, as the arithmetic requires.
struct Avx2 : VECTORS<32> {
    template <bool isSigned> static void widen(const uint16_t *words, I v[4])
    {
        for (size_t k = 0; k < 4; k++) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 8 * k));
            v[k] = reinterpret_cast<I>(isSigned ? _mm256_cvtepi16_epi32(a) : _mm256_cvtepu16_epi32(a));
        }
    }

    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F ordered(F x) { return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); }
    static I truncate(F x) { return reinterpret_cast<I>(_mm256_cvttps_epi32(x)); }
    static I atLeastZero(I v)
    {
        return reinterpret_cast<I>(_mm256_max_epi32(reinterpret_cast<__m256i>(v), _mm256_setzero_si256()));
    }

    // A level (0 to 254, in the low byte of its lane) copied into the three low bytes.
    static void storeColour(uint32_t *out, const I v[4])
    {
        const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1,
                                                4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
        for (size_t k = 0; k < 4; k++)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * k),
                                _mm256_shuffle_epi8(reinterpret_cast<__m256i>(v[k]), spread));
    }

    static void storeIndexed(uint8_t *out, const I v[4])
    {
        const __m256i *m = reinterpret_cast<const __m256i *>(v);
        // The packs work within each 128-bit half, so each 4 bytes of the result
        // come from a half of one vector: the permute puts those runs back in order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(m[0], m[1]), _mm256_packs_epi32(m[2], m[3]));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permutevar8x32_epi32(bytes, order));
    }
};

} // namespace

const UNIT_BLOCKS avx2Blocks = unitBlocks<Avx2>();
#endif
