// Decoding element streams from files in each encoding: VR resolution, lengths,
// order, group lengths, the Part 10 switch, context VRs, normalisation and failures.
#include <algorithm>

#include "decode_fixture.h"

namespace {

constexpr DCM_TAG rowsTag = 0x00280010;

// A small image data set: patient name, rows, bits allocated, private element, pixels.
Bytes imageDataSet(bool explicitVR, bool little)
{
    Encoder e(explicitVR, little);
    e.ul(0x0008, 0x0000, 0);  // a group length whose stated value is recomputed
    e.text(0x0008, 0x0060, "CS", "OT");
    e.text(0x0009, 0x0010, "LO", "PRIV");
    e.text(0x0010, 0x0010, "PN", "Doe^John");
    e.us(0x0028, 0x0010, 512);
    e.us(0x0028, 0x0100, 16);
    e.header(0x7FE0, 0x0010, "OW", 4).u16(0x0102).u16(0x0304);
    return e.bytes;
}

struct EncodingCase {
    unsigned long opt;
    bool explicitVR;
    bool little;
};

// Named by its fields: the default printer would show the padding's bytes,
// which are never written.
void PrintTo(const EncodingCase &c, std::ostream *out)
{
    *out << "options 0x" << std::hex << c.opt << (c.explicitVR ? " explicit" : " implicit")
         << (c.little ? " little" : " big");
}

class Encodings : public DecodeTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, ValuesArriveInHostOrderAndPixelDataStaysInTheFile)
{
    const EncodingCase &c = GetParam();
    Bytes data = imageDataSet(c.explicitVR, c.little);
    ASSERT_EQ(openBytes(data, c.opt), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(conditionDump(), "");

    DCM_ELEMENT_ITEM *rows = itemOf(object, rowsTag);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->element.representation, DCM_US);
    EXPECT_EQ(*rows->element.d.us, 512);
    EXPECT_EQ(rows->byteOrder, ORDER_HOST);
    EXPECT_EQ(rows->element.multiplicity, 1u);
    EXPECT_EQ(textOf(object, nameTag), "Doe^John");
    EXPECT_STREQ(itemOf(object, nameTag)->element.description, "PAT Patient Name");

    // The private element: UNKNOWN in implicit VR, the stream's LO in explicit VR.
    DCM_ELEMENT_ITEM *priv = itemOf(object, 0x00090010);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->element.representation, c.explicitVR ? DCM_LO : DCM_UNKNOWN);
    EXPECT_STREQ(priv->element.description, "");
    EXPECT_EQ(textOf(object, 0x00090010), "PRIV");

    // (0008,0000) holds the recomputed length: (2 + 8), whatever the stream said.
    DCM_ELEMENT_ITEM *length = itemOf(object, 0x00080000);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(*length->element.d.ul, 10u);

    DCM_ELEMENT_ITEM *pixels = itemOf(object, pixelTag);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->element.d.ot, nullptr);
    EXPECT_EQ(pixels->element.representation, DCM_OW);
    EXPECT_EQ(pixels->valueOffset, data.size() - 4);
    EXPECT_EQ(pixels->sourceLength, 4u);
    EXPECT_EQ(pixels->byteOrder, (c.little == byteorder::hostIsLittle) ? ORDER_HOST : ORDER_SWAPPED);
    EXPECT_EQ(pixels->evenLength, 4u);
    EXPECT_NE(object->fd, -1);
    EXPECT_NE(fcntl(object->fd, F_GETFD), -1);

    // Every header and value byte counts; explicit VR headers of OW take 12 bytes.
    EXPECT_EQ(object->objectSize, static_cast<S32>(data.size()));
    EXPECT_EQ(object->longHeaderCount, 1);

    U16 words[2];
    DCM_ELEMENT request = pixelRequest(words, 4);
    ASSERT_EQ(DCM_GetElementValueOffset(&object, &request, 0), DCM_NORMAL);
    EXPECT_EQ(words[0], 0x0102);
    EXPECT_EQ(words[1], 0x0304);
}

INSTANTIATE_TEST_SUITE_P(AllFour, Encodings,
        ::testing::Values(EncodingCase{DCM_ORDERLITTLE, false, true}, EncodingCase{DCM_ORDERBIG, false, false},
                EncodingCase{DCM_ORDERLITTLEEXPLICIT, true, true}, EncodingCase{DCM_ORDERBIGEXPLICIT, true, false}));

using EncodingsTest = DecodeTest;

TEST_F(EncodingsTest, AFileWithoutPixelDataHasItsDescriptorClosed)
{
    Encoder e(false, true);
    e.text(0x0010, 0x0010, "PN", "Doe^John");
    U32 before = countOpenDescriptors();
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(object->fd, -1);
    EXPECT_EQ(countOpenDescriptors(), before);
}

std::vector<std::string> pushedTexts;
void recordPushedText(CONDITION, char *text) { pushedTexts.push_back(text); }

TEST_F(EncodingsTest, ATagTheDictionaryLacksIsPushedAndPoppedWhereThePushIsSeen)
{
    // Nothing is left on the stack, but a callback sees the look-up's condition...
    Encoder e(false, true);
    e.text(0x0009, 0x0010, "LO", "PRIV").text(0x0010, 0x0010, "PN", "Doe^John");
    pushedTexts.clear();
    COND_EstablishCallback(recordPushedText);
    CONDITION opened = openBytes(e.bytes, DCM_ORDERLITTLE);
    COND_EstablishCallback(nullptr);
    ASSERT_EQ(opened, DCM_NORMAL);
    EXPECT_EQ(pushedTexts, std::vector<std::string>{"DCM unrecognized group: 0009 in DCM_LookupElement"});
    EXPECT_TRUE(conditionTexts().empty());
    DCM_CloseObject(&object);

    // ...and a stack one push short of full overflows on it: of the oldest entry it
    // keeps, the look-up's pop then leaves nothing.
    for (int i = 0; i < 99; i++) COND_PushCondition(DCM_NORMAL, (char *)"entry %d", i);
    testing::internal::CaptureStderr();
    opened = openBytes(e.bytes, DCM_ORDERLITTLE);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened, DCM_NORMAL);
    EXPECT_NE(err.find("DCM unrecognized group: 0009 in DCM_LookupElement\nCONDITION Stack overflow\n"),
            std::string::npos);
    EXPECT_EQ(conditionTexts(), std::vector<std::string>{});
}

TEST_F(EncodingsTest, StreamVRReplacesTheDictionaryOnlyWhereAllowed)
{
    // OB keeps the element's VR but selects the long length form.
    Encoder ob(true, true);
    ob.header(0x0009, 0x0010, "OB", 4).raw("abcd");
    ASSERT_EQ(openBytes(ob.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x00090010)->element.representation, DCM_UNKNOWN);
    EXPECT_EQ(itemOf(object, 0x00090010)->element.length, 4u);
    DCM_CloseObject(&object);

    Encoder ul(true, true);
    ul.ul(0x0028, 0x0010, 7);
    EXPECT_EQ(openBytes(ul.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_FILEOPENFAILED);
    EXPECT_EQ(object, nullptr);
    std::vector<std::string> texts = conditionTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "DCM Incorrect VR (UL) for attribute with tag 00280010");
    COND_PopCondition(TRUE);

    ASSERT_EQ(openBytes(ul.bytes, DCM_ORDERLITTLEEXPLICIT | DCM_TAKESTREAMVR), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, rowsTag)->element.representation, DCM_UL);
    EXPECT_EQ(*itemOf(object, rowsTag)->element.d.ul, 7u);
    DCM_CloseObject(&object);

    // The pixel data keeps its VR whatever the stream says.
    Encoder px(true, true);
    px.header(0x7FE0, 0x0010, "SS", 2).u16(1);
    ASSERT_EQ(openBytes(px.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, pixelTag)->element.representation, DCM_OW);
}

struct FailureCase {
    const char *name;
    Bytes bytes;
    unsigned long opt;
    CONDITION decoderCode;
    const char *decoderText;
};

std::vector<FailureCase> failureCases()
{
    std::vector<FailureCase> cases;
    auto implicit = [] { return Encoder(false, true); };
    cases.push_back({"odd length", implicit().text(0x0010, 0x0010, "PN", "Doe").bytes, DCM_ORDERLITTLE,
            DCM_UNEVENELEMENTLENGTH, "DCM attempt to add data element (10 10) with uneven length (3)  in readFile"});
    cases.push_back({"out of order", implicit().text(0x0010, 0x0020, "LO", "ID").text(0x0010, 0x0010, "PN", "AB").bytes,
            DCM_ORDERLITTLE, DCM_ELEMENTOUTOFORDER, "DCM group/element out of order (0010 0010) in checkAttributeOrder"});
    cases.push_back({"repeated", implicit().text(0x0008, 0x0018, "UI", "12").text(0x0008, 0x0018, "UI", "12").bytes,
            DCM_ORDERLITTLE, DCM_ELEMENTOUTOFORDER, "DCM group/element out of order (0008 0018) in checkAttributeOrder"});
    cases.push_back({"longer than the file", implicit().header(0x0010, 0x0010, "PN", 20).raw("ABCD").bytes,
            DCM_ORDERLITTLE, DCM_ELEMENTLENGTHERROR,
            "DCM Data Element (0010 0010) longer (20) than remaining length (4) of data in stream or file in readFile"});
    cases.push_back({"three bytes of a tag", Bytes{0x10, 0x00, 0x10}, DCM_ORDERLITTLE, DCM_ILLEGALSTREAMLENGTH,
            "DCM Illegal Stream Length (3) (Not enough data to define a full element) in readFile"});
    cases.push_back({"one byte", Bytes{0x10}, DCM_ORDERLITTLE, DCM_ILLEGALSTREAMLENGTH,
            "DCM Illegal Stream Length (1) (Not enough data to define a full element) in readFile"});
    cases.push_back({"tag then two bytes", Bytes{0x10, 0x00, 0x10, 0x00, 0x02, 0x00}, DCM_ORDERLITTLE,
            DCM_ILLEGALSTREAMLENGTH,
            "DCM Illegal Stream Length (2) (Not enough data to define a full element) in readVRLength"});
    cases.push_back({"unknown VR code", Encoder(true, true).text(0x0010, 0x0010, "XY", "AB").bytes,
            DCM_ORDERLITTLEEXPLICIT, DCM_UNRECOGNIZEDVRCODE, "DCM Unrecognized VR code (XY) in readVRLength"});
    cases.push_back({"long form cut short", Encoder(true, true).u16(0x0009).u16(0x0010).raw("OB").u16(0).bytes,
            DCM_ORDERLITTLEEXPLICIT, DCM_ILLEGALSTREAMLENGTH,
            "DCM Illegal Stream Length (0) (Not enough data to define a full element) in readVRLength"});
    // A text element may not have the undefined length: refused before its value is read.
    cases.push_back({"undefined length text", implicit().header(0x0010, 0x0010, "PN", 0xFFFFFFFF).raw("ABCD").bytes,
            DCM_ORDERLITTLE, DCM_ELEMENTLENGTHERROR,
            "DCM Data Element (0010 0010) longer (4294967295) than remaining length (4) of data in stream or file in "
            "readFile"});
    cases.push_back({"part 10 without DICM", Bytes(200, 0), DCM_PART10HEADER, 0, nullptr});
    cases.push_back({"part 10 too short", Bytes(100, 0), DCM_PART10HEADER, DCM_ILLEGALSTREAMLENGTH,
            "DCM Illegal Stream Length (100) (Not enough data to define a full element) in readPreamble"});
    return cases;
}

TEST_F(EncodingsTest, EveryDecoderFailureReleasesTheObjectAndItsDescriptor)
{
    for (const FailureCase &c : failureCases()) {
        SCOPED_TRACE(c.name);
        COND_PopCondition(TRUE);
        U32 before = countOpenDescriptors();
        TempFile file(c.bytes);
        object = reinterpret_cast<DCM_OBJECT *>(0x1);  // must be overwritten
        object = nullptr;
        EXPECT_EQ(DCM_OpenFile(file.path.c_str(), c.opt, &object), DCM_FILEOPENFAILED);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(countOpenDescriptors(), before);
        std::vector<std::string> texts = conditionTexts();
        std::string opened = "DCM failed to open file: " + file.path + " in DCM_OpenFile";
        if (c.decoderText == nullptr) {
            ASSERT_EQ(texts.size(), 1u);
        } else {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[1], c.decoderText);
            CONDITION code;
            char text[256];
            COND_PopCondition(FALSE);
            EXPECT_EQ(COND_TopCondition(&code, text, sizeof(text)), c.decoderCode);
        }
        EXPECT_EQ(texts[0], opened);
    }
}

TEST_F(EncodingsTest, GroupLengthsAreDroppedOrRecomputed)
{
    Encoder e(true, true);
    e.ul(0x0008, 0x0000, 999).text(0x0008, 0x0060, "CS", "OT").text(0x0008, 0x0070, "LO", "MAKER ");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT | DCM_DROPGROUPLENGTHS), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x00080000), nullptr);
    EXPECT_EQ(object->objectSize, static_cast<S32>(e.size()));
    auto *group = static_cast<DCM_GROUP_ITEM *>(LST_Head(&object->groupList));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->group, 0x0008);
    EXPECT_EQ(group->implicitLength, 10 + 14);
    DCM_CloseObject(&object);

    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    EXPECT_EQ(*itemOf(object, 0x00080000)->element.d.ul, 24u);
    DCM_CloseObject(&object);

    // A group length declared with room for less than 32 bits keeps what the stream said.
    Encoder shortLength(false, true);
    shortLength.header(0x0008, 0x0000, "UL", 2).u16(7).text(0x0008, 0x0060, "CS", "OT");
    ASSERT_EQ(openBytes(shortLength.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(*itemOf(object, 0x00080000)->element.d.us, 7);
}

TEST_F(EncodingsTest, ADelimiterEndsTheObjectWithoutRecomputingLengths)
{
    Encoder e(false, true);
    e.ul(0x0008, 0x0000, 999).text(0x0008, 0x0060, "CS", "OT").itemEnd().text(0x0010, 0x0010, "PN", "AB");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(*itemOf(object, 0x00080000)->element.d.ul, 999u);
    EXPECT_EQ(itemOf(object, nameTag), nullptr);
    DCM_CloseObject(&object);

    Encoder s(false, true);
    s.text(0x0008, 0x0060, "CS", "OT").sequenceEnd().text(0x0010, 0x0010, "PN", "AB");
    ASSERT_EQ(openBytes(s.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, nameTag), nullptr);
}

TEST_F(EncodingsTest, Part10SwitchesToTheNamedTransferSyntaxAfterTheMetaGroup)
{
    struct Case {
        const char *syntax;
        bool withGroupLength;
        bool explicitVR;
        bool little;
        U32 metaTransferSyntax;
    };
    const Case cases[] = {
        {"1.2.840.10008.1.2", true, false, true, 2},
        {"1.2.840.10008.1.2.1", true, true, true, 4},
        {"1.2.840.10008.1.2.2", true, true, false, 5},
        {"1.2.840.10008.1.2.4.50", true, true, true, 0},
        // Without (0002,0000) the switch never happens: all explicit VR little endian.
        {"1.2.840.10008.1.2", false, true, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.syntax);
        Bytes file = part10Header(c.syntax, c.withGroupLength);
        Encoder data(c.explicitVR, c.little);
        data.us(0x0028, 0x0010, 300).text(0x0010, 0x0010, "PN", "Doe^John");
        Encoder ordered(c.explicitVR, c.little);
        ordered.text(0x0010, 0x0010, "PN", "Doe^John").us(0x0028, 0x0010, 300);
        file.insert(file.end(), ordered.bytes.begin(), ordered.bytes.end());
        ASSERT_EQ(openBytes(file, DCM_PART10HEADER), DCM_NORMAL) << conditionDump();
        EXPECT_TRUE(object->hasPreamble);
        EXPECT_EQ(object->metaTransferSyntax, c.metaTransferSyntax);
        EXPECT_EQ(*itemOf(object, rowsTag)->element.d.us, 300);
        EXPECT_EQ(textOf(object, nameTag), "Doe^John");
        EXPECT_EQ(object->objectSize, static_cast<S32>(file.size()));
        if (c.withGroupLength) {
            // The meta group length counts implicit VR headers: (2 + 8) + (20 or 18 + 8).
            DCM_ELEMENT_ITEM *meta = itemOf(object, 0x00020000);
            std::string ts = c.syntax;
            U32 tsLength = static_cast<U32>(ts.size() + ts.size() % 2);
            EXPECT_EQ(*meta->element.d.ul, 10 + tsLength + 8);
        }
        DCM_CloseObject(&object);
    }
}

TEST_F(EncodingsTest, ItemsOfACompressedDataSetAreExplicitLittleEndianToo)
{
    Bytes file = part10Header("1.2.840.10008.1.2.4.50");
    Encoder data(true, true);
    data.header(0x0008, 0x2112, "SQ", 0xFFFFFFFF).item().text(0x0008, 0x1150, "UI", "1.20").itemEnd().sequenceEnd();
    file.insert(file.end(), data.bytes.begin(), data.bytes.end());
    ASSERT_EQ(openBytes(file, DCM_PART10HEADER), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *sq = itemOf(object, 0x00082112);
    ASSERT_EQ(LST_Count(&sq->element.d.sq), 1u);
    auto *first = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&sq->element.d.sq));
    EXPECT_EQ(textOf(first->object, 0x00081150), "1.20");
}

TEST_F(EncodingsTest, ADroppedMetaGroupLengthStillEndsTheMetaGroup)
{
    Bytes file = part10Header("1.2.840.10008.1.2");
    Encoder data(false, true);
    data.text(0x0010, 0x0010, "PN", "Doe^John");
    file.insert(file.end(), data.bytes.begin(), data.bytes.end());
    ASSERT_EQ(openBytes(file, DCM_PART10HEADER | DCM_DROPGROUPLENGTHS), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(itemOf(object, 0x00020000), nullptr);
    EXPECT_EQ(textOf(object, nameTag), "Doe^John");
}

TEST_F(EncodingsTest, ThePreambleOfAPart10FileFailsAsAHeaderlessStream)
{
    Bytes file = part10Header("1.2.840.10008.1.2.1");
    Encoder data(true, true);
    data.text(0x0010, 0x0010, "PN", "Doe^John");
    file.insert(file.end(), data.bytes.begin(), data.bytes.end());
    TempFile f(file);
    EXPECT_EQ(DCM_OpenFile(f.path.c_str(), 0x6002, &object), DCM_FILEOPENFAILED);
    EXPECT_EQ(conditionTexts().at(1), "DCM group/element out of order (0000 0000) in checkAttributeOrder");
    COND_PopCondition(TRUE);
    ASSERT_EQ(DCM_OpenFile(f.path.c_str(), 0x6080, &object), DCM_NORMAL);
    EXPECT_EQ(textOf(object, nameTag), "Doe^John");
    EXPECT_EQ(std::memcmp(object->preamble, Bytes(128, 0).data(), 128), 0);
}

TEST_F(EncodingsTest, ContextSensitiveVRsFollowPixelRepresentationAndWaveformVR)
{
    Encoder e(false, true);
    e.us(0x0028, 0x0103, 1).us(0x0028, 0x0106, 0xFFFE);
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x00280106)->element.representation, DCM_SS);
    DCM_CloseObject(&object);

    Encoder before(false, true);
    before.us(0x0028, 0x0106, 5);
    ASSERT_EQ(openBytes(before.bytes, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x00280106)->element.representation, DCM_US);
    DCM_CloseObject(&object);

    Encoder wave(false, true);
    wave.text(0x003A, 0x0103, "CS", "SS").header(0x003A, 0x1000, "OW", 4).u16(1).u16(2);
    CONDITION cond = DCM_NORMAL;
    EXPECT_EQ(stderrOf([&] { cond = openBytes(wave.bytes, DCM_ORDERLITTLE); }), "Found waveform\n");
    ASSERT_EQ(cond, DCM_NORMAL);
    EXPECT_EQ(itemOf(object, 0x003A1000)->element.representation, DCM_SS);
    EXPECT_EQ(itemOf(object, 0x003A1000)->element.multiplicity, 2u);
}

// Floating point values are held in host order like the integers, so that they
// encode back to the bytes they came from.
TEST_F(EncodingsTest, FloatsArriveInHostOrderAndExportBackToTheirBytes)
{
    Encoder e(true, false);
    e.header(0x0018, 0x602C, "FD", 16);
    for (double v : {1.5, -1024.125}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        e.u32(bits >> 32).u32(bits & 0xFFFFFFFFu);
    }
    e.header(0x0018, 0x605A, "FL", 8);
    for (float v : {2.5f, -0.25f}) {
        U32 bits;
        std::memcpy(&bits, &v, 4);
        e.u32(bits);
    }
    auto check = [&](const char *how) {
        SCOPED_TRACE(how);
        DCM_ELEMENT_ITEM *fd = itemOf(object, 0x0018602C), *fl = itemOf(object, 0x0018605A);
        ASSERT_NE(fd, nullptr);
        ASSERT_NE(fl, nullptr);
        double doubles[2];
        float floats[2];
        std::memcpy(doubles, fd->element.d.ot, 16);
        std::memcpy(floats, fl->element.d.ot, 8);
        EXPECT_EQ(doubles[0], 1.5);
        EXPECT_EQ(doubles[1], -1024.125);
        EXPECT_EQ(floats[0], 2.5f);
        EXPECT_EQ(floats[1], -0.25f);
        EXPECT_EQ(fd->element.multiplicity, 2u);
        EXPECT_EQ(fl->element.multiplicity, 2u);

        Bytes exported;
        unsigned char chunk[64];
        ASSERT_EQ(DCM_ExportStream(&object, DCM_ORDERBIGEXPLICIT, chunk, sizeof chunk,
                          [](void *b, U32 n, int, void *ctx) -> CONDITION {
                              auto *out = static_cast<Bytes *>(ctx);
                              out->insert(out->end(), static_cast<unsigned char *>(b),
                                      static_cast<unsigned char *>(b) + n);
                              return DCM_NORMAL;
                          },
                          &exported),
                DCM_NORMAL)
                << conditionDump();
        EXPECT_EQ(exported, e.bytes);
        DCM_CloseObject(&object);
    };
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERBIGEXPLICIT), DCM_NORMAL) << conditionDump();
    check("file");
    ASSERT_EQ(import(e.bytes, DCM_ORDERBIGEXPLICIT), DCM_NORMAL) << conditionDump();
    check("import");
}

TEST_F(EncodingsTest, MultiplicityFollowsTheVR)
{
    Encoder e(false, true);
    e.text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
    e.header(0x0018, 0x1310, "US", 8).u16(1).u16(2).u16(3).u16(4);
    e.header(0x0020, 0x0032, "DS", 6).raw("1\\2\\3 ");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(itemOf(object, 0x00080008)->element.multiplicity, 3u);
    EXPECT_EQ(itemOf(object, 0x00181310)->element.multiplicity, 4u);
    EXPECT_EQ(itemOf(object, 0x00200032)->element.multiplicity, 3u);
}

// The separators are counted many bytes at a time as a value is copied, where the
// bytes after it are read too: every length up to 40, with one separator at each
// place, with none and with all of them; after a first element (which is read
// field by field), followed by a text of separators (which must not be counted)
// and last in the file.
TEST_F(EncodingsTest, MultiplicityCountsEverySeparatorOfATextOfAnyLength)
{
    for (size_t length = 2; length <= 40; length += 2) {
        std::vector<std::string> texts = {std::string(length, 'A'), std::string(length, '\\')};
        for (size_t at = 0; at < length; at++) {
            texts.push_back(std::string(length, 'A'));
            texts.back()[at] = '\\';
        }
        for (const std::string &text : texts) {
            for (bool last : {false, true}) {
                SCOPED_TRACE(text + (last ? " last" : " followed"));
                Encoder e(false, true);
                e.text(0x0008, 0x0005, "CS", "ISO_IR 100");
                e.text(0x0008, 0x0008, "CS", text);
                if (!last) e.text(0x0008, 0x0060, "CS", std::string(32, '\\'));
                ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
                EXPECT_EQ(itemOf(object, 0x00080008)->element.multiplicity,
                          1u + std::count(text.begin(), text.end(), '\\'));
                DCM_CloseObject(&object);
            }
        }
    }
}

TEST_F(EncodingsTest, NormalisationRewritesTextValues)
{
    struct Case {
        unsigned group, element;
        const char *vr;
        std::string stored;
        std::string normalised;
        U32 evenLength;
    };
    const Case cases[] = {
        {0x0008, 0x0020, "DA", "2024.01.31", "20240131", 8},
        {0x0008, 0x0030, "TM", "10:15:30.25", "101530.25", 10},
        {0x0008, 0x0060, "CS", std::string("  ABC "), "ABC", 4},
        {0x0010, 0x0010, "PN", "Doe, John ", "Doe^John", 8},
        {0x0010, 0x0020, "LO", "  ID7   ", "ID7", 4},
        {0x0010, 0x4000, "LT", "note    ", "note", 4},
        {0x0020, 0x000D, "UI", std::string("1.2.3\0", 6), "1.2.3", 6},
        {0x0020, 0x000E, "UI", "1.2.3 ", "1.2.3", 6},
    };
    Encoder e(true, true);
    for (const Case &c : cases) e.text(c.group, c.element, c.vr, c.stored.size() % 2 ? c.stored + " " : c.stored);
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT | DCM_NORMALIZETEXT), DCM_NORMAL) << conditionDump();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vr);
        DCM_ELEMENT_ITEM *item = itemOf(object, DCM_MAKETAG(c.group, c.element));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(textOf(object, DCM_MAKETAG(c.group, c.element)), c.normalised);
        EXPECT_EQ(item->evenLength, c.evenLength);
        if (c.normalised.size() % 2 && std::string(c.vr) != "UI") EXPECT_EQ(item->element.d.string[c.normalised.size()], ' ');
    }
    DCM_CloseObject(&object);

    // Without the option the values stay as they were written.
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    EXPECT_EQ(textOf(object, 0x00080060), "  ABC ");
}

TEST_F(EncodingsTest, DebugModeTracesEveryHeader)
{
    Encoder e(true, true);
    e.text(0x0010, 0x0010, "PN", "Doe^John");
    CONDITION cond = DCM_NORMAL;
    std::string err = debugTraceOf([&] { cond = openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT); });
    ASSERT_EQ(cond, DCM_NORMAL);
    EXPECT_NE(err.find("0010 0010 PN      8 000008 PAT Patient Name\n"), std::string::npos) << err;
}

} // namespace
