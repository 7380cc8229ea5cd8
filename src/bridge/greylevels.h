// Grey levels of 16-bit stored values: the window and rescale arithmetic of one
// value, and the same over runs of values, several at a time on the vector units.
#ifndef KAJ_BRIDGE_GREYLEVELS_H
#define KAJ_BRIDGE_GREYLEVELS_H

#include <stddef.h>
#include <stdint.h>

// Plain integer types only, and no inline functions: the vector unit's own
// translation unit includes this header, and must not emit a shared copy of
// anything that the rest of the library might call.

// How a stored word becomes its level: read as signed or unsigned, with the
// rescale m = trunc(v x slope + intercept) or without it (m = v), then
// trunc((m - low) x factor) held to 0 to 254. Every step is the single-precision
// (and 32-bit integer) arithmetic of one value, so every way of computing it
// gives the same level.
struct GREY_RULE {
    bool isSigned;
    bool rescale;
    float slope;
    float intercept;
    int32_t low;
    float factor;
};

// A float truncated toward zero into 32 bits; NaN gives 0 and values beyond the
// range saturate, so that hostile fields cannot trap.
int32_t truncate32(float value);

// The level of one stored word.
uint32_t greyLevel(uint16_t word, const GREY_RULE &rule);

// The vector units a run may use: none (one value at a time), 128-bit SSE2 (every
// x86-64 processor), or 256-bit AVX2 where the processor has it.
enum class VectorUnit { none, sse2, avx2 };

// The widest unit this processor offers (checked once).
VectorUnit fastestVectorUnit();

// The levels of count consecutive words, as 32-bit colour pixels (the level in
// each of the three low bytes) or as indexed bytes; the unit must be one the
// processor offers. The results equal greyLevel's, value for value.
void colourLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, uint32_t *out,
                  VectorUnit unit = fastestVectorUnit());
void indexedLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, uint8_t *out,
                   VectorUnit unit = fastestVectorUnit());

// The same of every other word (words[0], words[2], ..., count of them), as a
// reduced row takes them. No word at or past readable is read; readable is at
// least 2 x count - 1, and the word after each taken one is read where it lies
// within readable, so that the vector units load pairs of words.
void colourAlternateLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, size_t readable,
                           uint32_t *out, VectorUnit unit = fastestVectorUnit());
void indexedAlternateLevels(const GREY_RULE &rule, const uint16_t *words, size_t count, size_t readable,
                            uint8_t *out, VectorUnit unit = fastestVectorUnit());

#endif
