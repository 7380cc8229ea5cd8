// How a stream encodes its elements (byte order, explicit or implicit VR), as an
// option word's selector or a transfer syntax UID names it, for decoder and encoder.
#ifndef KAJ_DCM_ENCODING_H
#define KAJ_DCM_ENCODING_H

#include <cstddef>

#include "byteorder.h"
#include "dcm/private.h"

struct Encoding {
    S32 byteOrder;  // ORDER_HOST or ORDER_SWAPPED
    KAJBOOLEAN explicitVR;
};
inline constexpr Encoding hostImplicit{ORDER_HOST, FALSE};
inline constexpr Encoding littleExplicit{byteorder::hostIsLittle ? ORDER_HOST : ORDER_SWAPPED, TRUE};
inline constexpr Encoding littleImplicit{byteorder::hostIsLittle ? ORDER_HOST : ORDER_SWAPPED, FALSE};
// The encoding that a byte-order selector (the option word's DCM_ORDERMASK bits) names;
// other for the values 0 and 6..127.
Encoding encodingOf(U32 selector, Encoding other);
// Whether bytes in an encoding's byte order are little endian.
inline bool isLittle(Encoding encoding) { return (encoding.byteOrder == ORDER_HOST) == byteorder::hostIsLittle; }

// The selector of the transfer syntax whose UID is the length bytes at uid (no NUL
// needed): DCM_ORDERLITTLE, DCM_ORDERLITTLEEXPLICIT or DCM_ORDERBIGEXPLICIT; 0 for a
// syntax whose elements neither the decoder nor the encoder switches to.
U32 syntaxSelector(const char *uid, std::size_t length);

#endif
