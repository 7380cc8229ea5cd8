// The multiplicity of a value: how each VR counts it, and a buffered value copied
// into its element item with the separators of a text counted on the way.
#ifndef KAJ_DCM_MULTIPLICITY_H
#define KAJ_DCM_MULTIPLICITY_H

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dicom_objects.h"

// Texts hold one value more than their backslashes; numbers one per unit of their
// size; every other VR one value.
enum class MULTIPLICITY_RULE : unsigned char { single, text, unit2, unit4, unit8 };

inline MULTIPLICITY_RULE multiplicityRule(DCM_VALUEREPRESENTATION vr)
{
    switch (vr) {
    case DCM_AE: case DCM_AS: case DCM_CS: case DCM_DA: case DCM_DS: case DCM_DT:
    case DCM_IS: case DCM_LO: case DCM_PN: case DCM_SH: case DCM_TM: case DCM_UI: case DCM_UC:
        return MULTIPLICITY_RULE::text;
    case DCM_AT: case DCM_FL: case DCM_SL: case DCM_UL: return MULTIPLICITY_RULE::unit4;
    case DCM_FD: case DCM_SV: case DCM_UV: return MULTIPLICITY_RULE::unit8;
    case DCM_SS: case DCM_US: return MULTIPLICITY_RULE::unit2;
    default: return MULTIPLICITY_RULE::single;
    }
}

// The multiplicity of a value of length bytes with separators backslashes (which
// only a text's rule counts).
inline U32 multiplicityOf(MULTIPLICITY_RULE rule, U32 length, U32 separators)
{
    switch (rule) {
    case MULTIPLICITY_RULE::text: return 1 + separators;
    case MULTIPLICITY_RULE::unit2: return length / 2;
    case MULTIPLICITY_RULE::unit4: return length / 4;
    case MULTIPLICITY_RULE::unit8: return length / 8;
    default: return 1;
    }
}

// The longest value copyCountingSeparators takes: its byte lanes count up to 255.
constexpr U32 longestCountedValue = 255 * 16;

// Copies n bytes (at most longestCountedValue) from from to to in 16-byte chunks
// and counts the backslashes among them (when count). Both sides must hold n
// rounded up to 16 bytes: the chunks read and write past the value's end, never
// past those bytes.
#if defined(__SSE2__)
inline U32 copyCountingSeparators(unsigned char *to, const unsigned char *from, U32 n, bool count)
{
    const __m128i separator = _mm_set1_epi8('\\');
    // Each byte lane counts its matches down from 0, a match being -1.
    __m128i lanes = _mm_setzero_si128();
    U32 i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), chunk);
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, separator));
    }
    if (i < n) {
        // The last chunk's bytes past the value are not counted.
        alignas(16) static constexpr unsigned char firstBytes[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), chunk);
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i *>(firstBytes + 16 - (n - i)));
        lanes = _mm_sub_epi8(lanes, _mm_and_si128(_mm_cmpeq_epi8(chunk, separator), kept));
    }
    if (!count) return 0;
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return static_cast<U32>(_mm_cvtsi128_si32(sums)) + static_cast<U32>(_mm_extract_epi16(sums, 4));
}
#else
inline U32 copyCountingSeparators(unsigned char *to, const unsigned char *from, U32 n, bool count)
{
    std::memcpy(to, from, n);
    U32 separators = 0;
    for (U32 i = 0; count && i < n; i++) separators += from[i] == '\\';
    return separators;
}
#endif

#endif
