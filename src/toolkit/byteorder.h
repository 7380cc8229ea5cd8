// The one byte-order helper: the host's order, the 16- and 32-bit swaps and the
// 16-, 32- and 64-bit unit swaps that the decoder, the value access and the encoder all use.
#ifndef KAJ_BYTEORDER_H
#define KAJ_BYTEORDER_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace byteorder {

inline constexpr bool hostIsLittle = (std::endian::native == std::endian::little);

constexpr std::uint16_t swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }
constexpr std::uint32_t swap32(std::uint32_t v)
{
    return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

// Unaligned loads and stores in a stated byte order.
inline std::uint16_t load16(const void *p, bool little)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return little == hostIsLittle ? v : swap16(v);
}
inline std::uint32_t load32(const void *p, bool little)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return little == hostIsLittle ? v : swap32(v);
}
inline void store16(void *p, std::uint16_t v, bool little)
{
    if (little != hostIsLittle) v = swap16(v);
    std::memcpy(p, &v, 2);
}
inline void store32(void *p, std::uint32_t v, bool little)
{
    if (little != hostIsLittle) v = swap32(v);
    std::memcpy(p, &v, 4);
}

// Reverse every whole 2-, 4- or 8-byte unit in place; trailing bytes stay as they are.
inline void swapUnits16(void *data, std::uint32_t length)
{
    auto *b = static_cast<unsigned char *>(data);
    for (std::uint32_t i = 0; i + 1 < length; i += 2) {
        unsigned char t = b[i];
        b[i] = b[i + 1];
        b[i + 1] = t;
    }
}
inline void swapUnits32(void *data, std::uint32_t length)
{
    auto *b = static_cast<unsigned char *>(data);
    for (std::uint32_t i = 0; i + 3 < length; i += 4) {
        unsigned char t0 = b[i], t1 = b[i + 1];
        b[i] = b[i + 3];
        b[i + 1] = b[i + 2];
        b[i + 2] = t1;
        b[i + 3] = t0;
    }
}

inline void swapUnits64(void *data, std::uint32_t length)
{
    auto *b = static_cast<unsigned char *>(data);
    for (std::uint32_t i = 0; i + 7 < length; i += 8)
        for (int k = 0; k < 4; ++k) {
            unsigned char t = b[i + k];
            b[i + k] = b[i + 7 - k];
            b[i + 7 - k] = t;
        }
}

} // namespace byteorder

#endif
