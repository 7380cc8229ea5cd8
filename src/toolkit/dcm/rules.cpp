// The element rules that the stream decoder and the in-memory import share: the
// VR code table, context-sensitive VRs, multiplicity, text normalisation, order and groups.
#include <cstring>

#include "dcm/private.h"

namespace {

// In enumerator order; a code is compared as a NUL-terminated string.
constexpr VRMAP vrMap[] = {
    {DCM_AE, "AE"}, {DCM_AS, "AS"}, {DCM_AT, "AT"}, {DCM_CS, "CS"}, {DCM_DA, "DA"},
    {DCM_DD, "DD"}, {DCM_DS, "DS"}, {DCM_FD, "FD"}, {DCM_FL, "FL"}, {DCM_IS, "IS"},
    {DCM_LO, "LO"}, {DCM_LT, "LT"}, {DCM_OT, "OT"}, {DCM_SH, "SH"}, {DCM_SL, "SL"},
    {DCM_SQ, "SQ"}, {DCM_SS, "SS"}, {DCM_ST, "ST"}, {DCM_TM, "TM"}, {DCM_UI, "UI"},
    {DCM_UL, "UL"}, {DCM_US, "US"}, {DCM_UNKNOWN, "UK"}, {DCM_RET, "RT"}, {DCM_CTX, "  "},
    {DCM_PN, "PN"}, {DCM_OB, "OB"}, {DCM_OW, "OW"}, {DCM_DT, "DT"}, {DCM_DLM, "\x1e"},
};

} // namespace

const VRMAP *lookupVRCode(const char *code)
{
    for (const VRMAP &row : vrMap)
        if (std::strcmp(code, row.code) == 0) return &row;
    return nullptr;
}

void mapVRtoASCII(DCM_VALUEREPRESENTATION vr, char *code)
{
    for (const VRMAP &row : vrMap) {
        if (row.representation == vr) {
            std::strcpy(code, row.code);
            return;
        }
    }
    code[0] = '\0';
}
