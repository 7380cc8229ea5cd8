// The byte-order selectors of the option word and of the transfer syntaxes that
// the decoder switches to after a meta group and the encoder writes a data set in.
#include "dcm/encoding.h"

#include <cstring>

Encoding encodingOf(U32 selector, Encoding other)
{
    constexpr S32 little = byteorder::hostIsLittle ? ORDER_HOST : ORDER_SWAPPED;
    constexpr S32 big = byteorder::hostIsLittle ? ORDER_SWAPPED : ORDER_HOST;
    switch (selector) {
    case DCM_ORDERHOST: return {ORDER_HOST, FALSE};
    case DCM_ORDERLITTLE: return {little, FALSE};
    case DCM_ORDERBIG: return {big, FALSE};
    case DCM_ORDERLITTLEEXPLICIT: return {little, TRUE};
    case DCM_ORDERBIGEXPLICIT: return {big, TRUE};
    default: return other;
    }
}

U32 syntaxSelector(const char *uid, std::size_t length)
{
    static constexpr struct {
        const char *uid;
        U32 selector;
    } syntaxes[] = {{"1.2.840.10008.1.2", DCM_ORDERLITTLE},
            {"1.2.840.10008.1.2.1", DCM_ORDERLITTLEEXPLICIT},
            {"1.2.840.10008.1.2.2", DCM_ORDERBIGEXPLICIT}};
    for (const auto &s : syntaxes)
        if (length == std::strlen(s.uid) && std::memcmp(uid, s.uid, length) == 0)
            return s.selector;
    return 0;
}
