// The in-memory import: the caller's buffer decoded by the one element decoder as a
// byte source of its own, under the import's policy (what it counts, names and honours).
#include "dcm/decoder.h"

namespace {

// Headers measured whole and VR codes that only select the length form; no long-header
// count, item offsets or inherited pixel representation; no Part 10 header, stream VR
// or deletion on close; no per-header notes; every failure reported by "readFile".
constexpr DecodePolicy importPolicy{true, false, false, false, false, false, false, "readFile", "readFile",
        "readFile"};

} // namespace

CONDITION DCM_ImportStream(unsigned char *buffer, unsigned long length, unsigned long opt, DCM_OBJECT **callerObject)
{
    if ((opt & DCM_ORDERMASK) == 0)
        return COND_PushCondition(DCM_ILLEGALOPTION, DCM_Message(DCM_ILLEGALOPTION), "Byte order", "DCM_ImportStream");
    if (buffer == nullptr && length != 0)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ImportStream");
    // Positions and lengths are 32-bit; the largest value is the undefined length.
    if (length >= undefinedLength)
        return COND_PushCondition(DCM_ILLEGALSTREAMLENGTH, DCM_Message(DCM_ILLEGALSTREAMLENGTH),
                static_cast<long>(length), "DCM_ImportStream");
    ByteSource source = ByteSource::memory(buffer, length);
    U32 position = 0;
    // Whatever the failure, the caller gets no half-built object.
    ObjectGuard guard(callerObject);
    CONDITION cond = readFile1("", &source, static_cast<U32>(length), &position, 0, opt, nullptr, &guard, nullptr,
            nullptr, importPolicy);
    if (cond == DCM_NORMAL) guard.keep();
    return cond;
}
