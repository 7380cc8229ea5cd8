// The representations of the current standard in explicit VR (long form, byte order,
// text rules, encoding back) and the sequences that their VR does not name.
#include "decode_fixture.h"

namespace {

struct NewVR {
    DCM_VALUEREPRESENTATION vr;
    const char *code;
    unsigned unit;  // the bytes swapped as one number; 1 for bytes and texts
};
const NewVR newVRs[] = {
    {DCM_UN, "UN", 1}, {DCM_UT, "UT", 1}, {DCM_UC, "UC", 1}, {DCM_UR, "UR", 1}, {DCM_OF, "OF", 4},
    {DCM_OL, "OL", 4}, {DCM_OD, "OD", 8}, {DCM_OV, "OV", 8}, {DCM_SV, "SV", 8}, {DCM_UV, "UV", 8},
};

// Sixteen value bytes in the stream's order: the numbers 0x0102.. of the unit's size, or text.
Bytes valueIn(const NewVR &v, bool little)
{
    Bytes b;
    for (unsigned start = 0; start < 16; start += v.unit)
        for (unsigned i = 0; i < v.unit; i++) b.push_back(static_cast<unsigned char>(
                v.unit == 1 ? 'A' + start : 1 + start + (little ? v.unit - 1 - i : i)));
    return b;
}

// The same numbers in host order.
Bytes valueInHostOrder(const NewVR &v) { return valueIn(v, byteorder::hostIsLittle); }

using NewRepresentations = DecodeTest;

TEST_F(NewRepresentations, EachIsReadInTheLongFormInTheHostsOrderAndWrittenBackWithItsCode)
{
    for (const NewVR &v : newVRs) {
        for (bool little : {true, false}) {
            SCOPED_TRACE(std::string(v.code) + (little ? " little" : " big"));
            Encoder e(true, little);
            e.u16(0x0009).u16(0x1010).raw(v.code).u16(0).u32(16).raw(valueIn(v, little));
            e.text(0x0010, 0x0020, "LO", "ID");
            unsigned long selector = little ? DCM_ORDERLITTLEEXPLICIT : DCM_ORDERBIGEXPLICIT;
            ASSERT_EQ(openBytes(e.bytes, selector), DCM_NORMAL) << conditionDump();
            DCM_ELEMENT_ITEM *item = itemOf(object, 0x00091010);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->element.representation, v.vr);
            EXPECT_EQ(Bytes(item->element.d.ob, item->element.d.ob + item->element.length), valueInHostOrder(v));
            EXPECT_EQ(textOf(object, 0x00100020), "ID");
            char code[4];
            mapVRtoASCII(v.vr, code);
            EXPECT_STREQ(code, v.code);

            // Written back in either byte order, the element is the one it was read from.
            for (bool outLittle : {true, false}) {
                Bytes written;
                unsigned long out = outLittle ? DCM_ORDERLITTLEEXPLICIT : DCM_ORDERBIGEXPLICIT;
                unsigned char buffer[256];
                auto keep = [](void *bytes, U32 length, int, void *ctx) -> CONDITION {
                    static_cast<Bytes *>(ctx)->insert(static_cast<Bytes *>(ctx)->end(), static_cast<unsigned char *>(bytes),
                            static_cast<unsigned char *>(bytes) + length);
                    return DCM_NORMAL;
                };
                ASSERT_EQ(DCM_ExportStream(&object, out, buffer, sizeof buffer, keep, &written), DCM_NORMAL);
                Encoder expected(true, outLittle);
                expected.u16(0x0009).u16(0x1010).raw(v.code).u16(0).u32(16).raw(valueIn(v, outLittle));
                EXPECT_EQ(Bytes(written.begin(), written.begin() + 28), expected.bytes);
            }
            DCM_CloseObject(&object);
        }
    }
}

TEST_F(NewRepresentations, UTUCAndURAreTextsWithSignificantLeadingBlanks)
{
    for (DCM_VALUEREPRESENTATION vr : {DCM_UT, DCM_UC, DCM_UR}) EXPECT_TRUE(DCM_IsString(vr));
    for (DCM_VALUEREPRESENTATION vr : {DCM_UN, DCM_OF, DCM_OD, DCM_OL, DCM_OV, DCM_SV, DCM_UV})
        EXPECT_FALSE(DCM_IsString(vr));

    Encoder e(true, true);
    e.u16(0x0009).u16(0x1001).raw("UT").u16(0).u32(8).raw("  A\\B   ");
    e.u16(0x0009).u16(0x1002).raw("UC").u16(0).u32(6).raw(" A\\B  ");
    e.u16(0x0009).u16(0x1003).raw("UR").u16(0).u32(4).raw("x:y ");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT | DCM_NORMALIZETEXT), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(textOf(object, 0x00091001), "  A\\B");
    EXPECT_EQ(itemOf(object, 0x00091001)->element.multiplicity, 1u);
    EXPECT_EQ(textOf(object, 0x00091002), " A\\B");
    EXPECT_EQ(itemOf(object, 0x00091002)->element.multiplicity, 2u);
    EXPECT_EQ(textOf(object, 0x00091003), "x:y");

    // An odd text added to an object is padded with a blank.
    DCM_ELEMENT added{};
    added.tag = 0x00091004;
    added.representation = DCM_UT;
    added.length = 3;
    added.d.string = const_cast<char *>("abc");
    ASSERT_EQ(DCM_AddElement(&object, &added), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x00091004)->evenLength, 4u);
    EXPECT_EQ(itemOf(object, 0x00091004)->element.d.string[3], ' ');
}

// (0009,1010) of undefined length holding one item with a name, then (0010,0020);
// the item's elements are in implicit VR little endian whatever the stream's encoding.
Bytes undefinedSequence(bool explicitVR, bool little, const char *code)
{
    Encoder e(explicitVR, little);
    if (explicitVR) e.u16(0x0009).u16(0x1010).raw(code).u16(0).u32(0xFFFFFFFF);
    else e.u16(0x0009).u16(0x1010).u32(0xFFFFFFFF);
    Encoder item(false, true);
    item.u16(0xFFFE).u16(0xE000).u32(0xFFFFFFFF).text(0x0010, 0x0010, "PN", "AB^C");
    item.u16(0xFFFE).u16(0xE00D).u32(0).u16(0xFFFE).u16(0xE0DD).u32(0);
    e.raw(item.bytes).text(0x0010, 0x0020, "LO", "ID");
    return e.bytes;
}

TEST_F(NewRepresentations, SequencesThatTheirVRDoesNotName)
{
    struct Case {
        const char *what;
        Bytes bytes;
        unsigned long opt;
    } cases[] = {
        {"UN, explicit little", undefinedSequence(true, true, "UN"), DCM_ORDERLITTLEEXPLICIT},
        {"UN, explicit big", undefinedSequence(true, false, "UN"), DCM_ORDERBIGEXPLICIT},
        {"unknown tag, implicit little", undefinedSequence(false, true, nullptr), DCM_ORDERLITTLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(openBytes(c.bytes, c.opt), DCM_NORMAL) << conditionDump();
        DCM_ELEMENT_ITEM *sq = itemOf(object, 0x00091010);
        ASSERT_NE(sq, nullptr);
        EXPECT_EQ(sq->element.representation, DCM_SQ);
        EXPECT_EQ(sq->element.length, 0xFFFFFFFFu);
        ASSERT_EQ(LST_Count(&sq->element.d.sq), 1u);
        auto *first = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&sq->element.d.sq));
        EXPECT_EQ(textOf(first->object, 0x00100010), "AB^C");
        EXPECT_EQ(textOf(object, 0x00100020), "ID");
        DCM_CloseObject(&object);
    }

    // An element the dictionary knows keeps its VR when the stream calls it UN,
    // and other values of undefined length are still refused.
    Encoder known(true, true);
    known.u16(0x0010).u16(0x0010).raw("UN").u16(0).u32(4).raw("AB^C");
    ASSERT_EQ(openBytes(known.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(itemOf(object, nameTag)->element.representation, DCM_PN);
    DCM_CloseObject(&object);
    Encoder refused(true, true);
    refused.u16(0x0009).u16(0x1010).raw("OB").u16(0).u32(0xFFFFFFFF).raw("ABCD");
    EXPECT_EQ(openBytes(refused.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_FILEOPENFAILED);
}

} // namespace
