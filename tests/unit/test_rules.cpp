// Tests of the element rules the decoders share: the VR code look-up answers
// as a string comparison with each code of the table in turn.
#include <gtest/gtest.h>

#include <cstring>

#include "dcm/private.h"

namespace {

// The table's codes in its order, and the look-up as the scan of them.
struct Code {
    DCM_VALUEREPRESENTATION representation;
    const char *code;
};
const Code codes[] = {
    {DCM_AE, "AE"}, {DCM_AS, "AS"}, {DCM_AT, "AT"}, {DCM_CS, "CS"}, {DCM_DA, "DA"},
    {DCM_DD, "DD"}, {DCM_DS, "DS"}, {DCM_FD, "FD"}, {DCM_FL, "FL"}, {DCM_IS, "IS"},
    {DCM_LO, "LO"}, {DCM_LT, "LT"}, {DCM_OT, "OT"}, {DCM_SH, "SH"}, {DCM_SL, "SL"},
    {DCM_SQ, "SQ"}, {DCM_SS, "SS"}, {DCM_ST, "ST"}, {DCM_TM, "TM"}, {DCM_UI, "UI"},
    {DCM_UL, "UL"}, {DCM_US, "US"}, {DCM_UNKNOWN, "UK"}, {DCM_RET, "RT"}, {DCM_CTX, "  "},
    {DCM_PN, "PN"}, {DCM_OB, "OB"}, {DCM_OW, "OW"}, {DCM_DT, "DT"}, {DCM_DLM, "\x1e"},
    {DCM_UN, "UN"}, {DCM_UT, "UT"}, {DCM_UC, "UC"}, {DCM_UR, "UR"}, {DCM_OF, "OF"},
    {DCM_OD, "OD"}, {DCM_OL, "OL"}, {DCM_OV, "OV"}, {DCM_SV, "SV"}, {DCM_UV, "UV"},
};

const Code *scan(const char *code)
{
    for (const Code &row : codes)
        if (std::strcmp(code, row.code) == 0)
            return &row;
    return nullptr;
}

void expectSameAnswer(const char *code)
{
    const Code *expected = scan(code);
    const VRMAP *row = lookupVRCode(code);
    if (expected == nullptr) {
        EXPECT_EQ(row, nullptr) << testing::PrintToString(code);
        return;
    }
    ASSERT_NE(row, nullptr) << testing::PrintToString(code);
    EXPECT_EQ(row->representation, expected->representation) << code;
    EXPECT_STREQ(row->code, expected->code);
}

TEST(VRCode, EveryTwoByteFieldAnswersAsTheScan)
{
    for (unsigned first = 0; first < 256; first++)
        for (unsigned second = 0; second < 256; second++) {
            const char code[3] = {static_cast<char>(first), static_cast<char>(second), '\0'};
            expectSameAnswer(code);
        }
}

TEST(VRCode, LongerTextsMatchNoCode)
{
    for (const char *text : {"OBX", "UL ", "\x1e\x1e", "  \x1e", "SQSQ"})
        expectSameAnswer(text);
}

} // namespace
