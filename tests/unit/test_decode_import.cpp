// The in-memory import: the length-to-end header, option checks, VR codes that only
// select the length form, pixel data left in the buffer, items, and bounds on bad input.
#include "decode_fixture.h"

namespace {

// The ACR-NEMA header: (0008,0000) and (0008,0001) Length to End, both UL.
Bytes lengthToEndHeader(bool explicitVR, U32 lengthToEnd)
{
    // The second flag picks little endian. Each UL element takes 12 bytes in either encoding: 4
    // tag + 4 length + 4 value when implicit, 4 tag + 2 VR + 2 length + 4 value when explicit.
    Encoder e(explicitVR, true);
    // The group length of 12 counts what follows it in the group, which is the whole (0008,0001)
    // element.
    e.ul(0x0008, 0x0000, 12).ul(0x0008, 0x0001, lengthToEnd);
    return e.bytes;
}

using Import = DecodeTest;

TEST_F(Import, TheLengthToEndHeaderImportsInBothVREncodings)
{
    for (bool explicitVR : {false, true}) {
        SCOPED_TRACE(explicitVR ? "explicit" : "implicit");
        Bytes header = lengthToEndHeader(explicitVR, 1234);
        ASSERT_EQ(header.size(), 24u);
        unsigned long selector = explicitVR ? DCM_ORDERLITTLEEXPLICIT : DCM_ORDERLITTLE;
        ASSERT_EQ(import(header, selector), DCM_NORMAL);
        EXPECT_EQ(*itemOf(object, 0x00080001)->element.d.ul, 1234u);
        EXPECT_EQ(itemOf(object, 0x00080001)->element.representation, DCM_UL);
        EXPECT_EQ(*itemOf(object, 0x00080000)->element.d.ul, 12u);
        // The object size counts encoded bytes, headers included: 12 + 12 = 24.
        EXPECT_EQ(object->objectSize, 24);
        // UL uses the short explicit header with a 2-byte length, so even the explicit pass has no
        // long header to count.
        EXPECT_EQ(object->longHeaderCount, 0);
        EXPECT_STREQ(object->fileName, "");
        EXPECT_EQ(object->fd, -1);
        // The fixture has a single object pointer, so it is closed before the next import fills it
        // again.
        DCM_CloseObject(&object);

        // Dropping group lengths removes (0008,0000) but must keep (0008,0001), which is in the
        // same group and is also a length.
        ASSERT_EQ(import(header, selector | DCM_DROPGROUPLENGTHS), DCM_NORMAL);
        EXPECT_EQ(itemOf(object, 0x00080000), nullptr);
        EXPECT_NE(itemOf(object, 0x00080001), nullptr);
        DCM_CloseObject(&object);
    }
}

TEST_F(Import, TheSelectorIsRequiredAndPart10IsIgnored)
{
    Bytes header = lengthToEndHeader(false, 7);
    // The Part 10 flag does not stand in for a byte order here, unlike in DCM_OpenFile, where it
    // is enough by itself.
    EXPECT_EQ(import(header, DCM_PART10HEADER), DCM_ILLEGALOPTION);
    EXPECT_EQ(conditionDump(), "   e0092 DCM illegal stream option: Byte order\n");
    EXPECT_EQ(object, nullptr);
    // The buffer has no preamble, yet the import succeeds once an order is given, which shows that
    // the Part 10 flag has no effect.
    ASSERT_EQ(import(header, DCM_PART10HEADER | DCM_ORDERHOST), DCM_NORMAL);
    EXPECT_EQ(*itemOf(object, 0x00080001)->element.d.ul, byteorder::hostIsLittle ? 7u : 0x07000000u);
    DCM_CloseObject(&object);
    // An empty buffer is a valid object without groups, while opening an empty file fails with
    // DCM_FILEACCESSERROR.
    EXPECT_EQ(import(Bytes{}, DCM_ORDERLITTLE), DCM_NORMAL);
    EXPECT_EQ(LST_Count(&object->groupList), 0u);
}

TEST_F(Import, AStreamVRCodeOnlySelectsTheLengthForm)
{
    Encoder e(true, true);
    // UN and OB take the 12-byte explicit header with a 4-byte length, UL the 8-byte one. Each
    // code disagrees with its tag's own VR, so a reader that picked the length form by tag would
    // lose its place in the stream.
    e.text(0x0010, 0x0010, "UN", "AB").header(0x0028, 0x0010, "OB", 2).u16(9).ul(0x0028, 0x0011, 4);
    ASSERT_EQ(import(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(conditionDump(), "");
    EXPECT_EQ(itemOf(object, 0x00100010)->element.representation, DCM_PN);
    EXPECT_EQ(itemOf(object, 0x00280010)->element.representation, DCM_US);
    EXPECT_EQ(*itemOf(object, 0x00280010)->element.d.us, 9);
    // The 4 bytes written as UL are held as US, the VR that belongs to the tag.
    EXPECT_EQ(itemOf(object, 0x00280011)->element.representation, DCM_US);
}

TEST_F(Import, PixelDataIsReferencedInTheBuffer)
{
    Encoder e(false, false);
    // In implicit VR the US element takes 8 + 2 = 10 bytes and the pixel header 8 more, so the
    // pixel value begins at offset 18.
    e.us(0x0028, 0x0100, 16).header(0x7FE0, 0x0010, "OW", 4).u16(0x0102).u16(0x0304);
    e.text(0x7FE1, 0x0010, "LO", "TRAILER ");
    ASSERT_EQ(import(e.bytes, DCM_ORDERBIG), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *pixels = itemOf(object, pixelTag);
    // The element points into the caller's buffer instead of holding a copy, so the buffer has to
    // outlive the object.
    EXPECT_EQ(pixels->element.d.ob, buffer.data() + 10 + 8);
    EXPECT_EQ(pixels->valueOffset, 18u);
    EXPECT_EQ(pixels->element.representation, DCM_OW);
    // The referenced bytes stay in stream order. The item records whether they need swapping, and
    // the swap is left to the later read.
    EXPECT_EQ(pixels->byteOrder, byteorder::hostIsLittle ? ORDER_SWAPPED : ORDER_HOST);
    // Finding the element after the pixels shows that the parser stepped over exactly 4 value
    // bytes.
    EXPECT_EQ(textOf(object, 0x7FE10010), "TRAILER ");
    U16 words[2];
    DCM_ELEMENT request = pixelRequest(words, 4);
    // This read swaps where needed: the stored bytes 01 02 03 04 come back as the host words
    // 0x0102 and 0x0304.
    ASSERT_EQ(DCM_GetElementValueOffset(&object, &request, 0), DCM_NORMAL);
    EXPECT_EQ(words[0], 0x0102);
    EXPECT_EQ(words[1], 0x0304);
}

TEST_F(Import, ItemsGetNoOffsetAndNoInheritedPixelRepresentation)
{
    Encoder e(false, true);
    // Pixel representation 1 means signed, which would make (0028,0106) SS if the item took it
    // over from the outer data set.
    e.us(0x0028, 0x0103, 1).header(0x0028, 0x3000, "SQ", 0xFFFFFFFF);
    e.item().us(0x0028, 0x0106, 1).itemEnd();
    // The second item states its length, 8 header bytes + 2 value bytes = 10, so it needs no item
    // delimiter.
    e.item(10).us(0x0028, 0x0106, 1);
    e.sequenceEnd();
    ASSERT_EQ(import(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *sq = itemOf(object, 0x00283000);
    ASSERT_EQ(LST_Count(&sq->element.d.sq), 2u);
    auto *first = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&sq->element.d.sq));
    // The first item starts at byte 10 + 8 = 18 of the buffer, but an import records 0. Opening a
    // file records the real offset.
    EXPECT_EQ(first->object->itemOffset, 0u);
    EXPECT_EQ(itemOf(first->object, 0x00280106)->element.representation, DCM_US);
    EXPECT_EQ(object->objectSize, static_cast<S32>(e.size()));
}

TEST_F(Import, EncapsulatedPixelDataIsMeasuredInsideTheBuffer)
{
    Encoder e(true, true);
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
    std::size_t valueAt = e.size();
    e.item(0).item(4).raw("abcd").sequenceEnd().text(0x7FE1, 0x0010, "LO", "AB");
    ASSERT_EQ(import(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *pixels = itemOf(object, pixelTag);
    // The length covers the whole encoded run: the empty offset table item (8), the fragment (8 +
    // 4) and the sequence delimiter (8), 28 bytes in all.
    EXPECT_EQ(pixels->sourceLength, 8u + 12u + 8u);
    EXPECT_EQ(pixels->element.d.ob, buffer.data() + valueAt);
    EXPECT_EQ(pixels->element.representation, DCM_OB);
    EXPECT_EQ(textOf(object, 0x7FE10010), "AB");
}

// Implicit VR little endian: 8 bits allocated, then encapsulated pixel data with an
// empty offset table and one 4-byte fragment; 46 bytes, the value spanning the last 28.
Bytes encapsulatedBuffer()
{
    Encoder e(false, true);
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(4).raw("abcd").sequenceEnd();
    return e.bytes;
}

// A visitor that does nothing but let the scan go on, for a scan run just to fill the wanted
// element.
CONDITION ignoreElement(DCM_ELEMENT *, void *) { return DCM_NORMAL; }

// The conditions and byte counts of every read of a value of undefined length,
// which ends where its span ends as a read from a file ends at the file's end.
std::vector<std::string> readsOfEncapsulatedValue(DCM_OBJECT **object)
{
    std::vector<std::string> seen;
    unsigned char bytes[64];
    U32 n = 0;
    // The count is captured by reference, so it is read after the call being noted has set it.
    // Resetting it makes a call that reports no count show 0, and popping the conditions keeps one
    // result from leaking into the next.
    auto note = [&](const char *what, CONDITION cond) {
        seen.push_back(std::string(what) + " " + std::to_string(cond) + " " + std::to_string(n));
        n = 0;
        COND_PopCondition(TRUE);
    };
    DCM_ELEMENT request = pixelRequest(bytes, sizeof bytes);
    void *position = nullptr;
    note("whole", DCM_GetElementValue(object, &request, &n, &position));
    // Exactly the 28 bytes of the value. They still come back as incomplete, since an undefined
    // length gives no total to compare with, and one further byte then fails.
    request.length = 28;
    note("span", DCM_GetElementValue(object, &request, &n, &position));
    request.length = 1;
    note("after", DCM_GetElementValue(object, &request, &n, &position));
    request.length = 8;
    // Offset 20 plus 8 bytes ends exactly at 28 and succeeds. Offset 24 plus 8 would end at 32, 4
    // bytes past the span.
    note("offset tail", DCM_GetElementValueOffset(object, &request, 20));
    note("offset past", DCM_GetElementValueOffset(object, &request, 24));
    DCM_FLAGGED_ELEMENT wanted{};
    wanted.e = pixelRequest(bytes, sizeof bytes);
    // The outcome of the copy is taken from the condition stack, not from the scan's return value,
    // so the stack has to be empty before the scan starts.
    COND_PopCondition(TRUE);
    DCM_ScanParseObject(object, nullptr, 0, &wanted, 1, ignoreElement, nullptr);
    CONDITION copied = DCM_NORMAL;
    char text[256];
    COND_TopCondition(&copied, text, sizeof text);
    note("scan copy", copied);
    return seen;
}

TEST_F(Import, AnEncapsulatedValueIsReadOnlyWithinItsSpanAsFromAFile)
{
    Bytes bytes = encapsulatedBuffer();
    ASSERT_EQ(bytes.size(), 46u);
    // An exact-size heap copy: a read past its end is a sanitizer report.
    unsigned char *exact = static_cast<unsigned char *>(std::malloc(bytes.size()));
    std::memcpy(exact, bytes.data(), bytes.size());
    ASSERT_EQ(DCM_ImportStream(exact, bytes.size(), DCM_ORDERLITTLE, &object), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(itemOf(object, pixelTag)->sourceLength, 28u);
    std::vector<std::string> fromBuffer = readsOfEncapsulatedValue(&object);
    // The object refers to the heap copy, so it is closed before that copy is freed.
    DCM_CloseObject(&object);
    std::free(exact);

    ASSERT_EQ(openBytes(bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    std::vector<std::string> fromFile = readsOfEncapsulatedValue(&object);
    // Comparing the two runs proves that buffer and file agree. The literal list below then pins
    // what they agree on.
    EXPECT_EQ(fromBuffer, fromFile);
    auto code = [](CONDITION c) { return std::to_string(c); };
    std::vector<std::string> expected = {"whole " + code(DCM_FILEACCESSERROR) + " 64",
            "span " + code(DCM_GETINCOMPLETE) + " 28", "after " + code(DCM_FILEACCESSERROR) + " 1",
            "offset tail " + code(DCM_NORMAL) + " 0", "offset past " + code(DCM_FILEACCESSERROR) + " 0",
            "scan copy " + code(DCM_FILEACCESSERROR) + " 0"};
    EXPECT_EQ(fromBuffer, expected);
}

TEST_F(Import, VisitorsGetNoAddressForAValueOfUndefinedLength)
{
    ASSERT_EQ(import(encapsulatedBuffer(), DCM_ORDERLITTLE), DCM_NORMAL);
    DCM_ELEMENT seen{};
    // A non-null start value, so that the null check at the end can pass only if the visitor
    // really stored the pixel element.
    seen.d.ot = &seen;
    auto keepPixels = [](DCM_ELEMENT *e, void *ctx) -> CONDITION {
        if (e->tag == pixelTag) *static_cast<DCM_ELEMENT *>(ctx) = *e;
        return DCM_NORMAL;
    };
    DCM_ScanParseObject(&object, nullptr, 0, nullptr, 0, keepPixels, &seen);
    EXPECT_EQ(seen.length, 0xFFFFFFFFu);
    EXPECT_EQ(seen.d.ot, nullptr);
}

// One malformed input and the single condition text its import must leave.
struct BadBuffer {
    const char *name;
    Bytes bytes;
    const char *text;
};

std::vector<BadBuffer> badBuffers()
{
    std::vector<BadBuffer> cases;
    // An implicit VR element header takes 8 bytes, so 7 is the longest input that cannot hold one.
    cases.push_back({"seven bytes", Bytes(7, 0),
            "DCM Illegal Stream Length (7) (Not enough data to define a full element) in readFile"});
    cases.push_back({"odd length", Encoder(false, true).text(0x0010, 0x0010, "PN", "ABC").bytes,
            "DCM attempt to add data element (10 10) with uneven length (3)  in readFile"});
    cases.push_back({"longer than the buffer", Encoder(false, true).header(0x0010, 0x0010, "PN", 8).raw("AB").bytes,
            "DCM Data Element (0010 0010) longer (8) than remaining length (2) of data in stream or file in readFile"});
    // An undefined length has no special meaning for text: 0xFFFFFFFF is compared as the plain
    // number 4294967295.
    cases.push_back({"undefined length text", Encoder(false, true).header(0x0010, 0x0010, "PN", 0xFFFFFFFF).raw("AB").bytes,
            "DCM Data Element (0010 0010) longer (4294967295) than remaining length (2) of data in stream or file in "
            "readFile"});
    // After the item's only element no bytes are left, but an item of undefined length still
    // expects another header.
    cases.push_back({"item without delimiter at the end",
            Encoder(false, true).header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item().text(0x0008, 0x1150, "UI", "12").bytes,
            "DCM Illegal Stream Length (0) (Not enough data to define a full element) in readFile"});
    cases.push_back({"sequence without delimiter", Encoder(false, true).header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).u16(0xFFFE).bytes,
            "DCM Illegal Stream Length (2) (Not enough data to define a full element) in readFile"});
    // The sequence holds 18 bytes, 8 of them the item header, so 10 remain for an item that claims
    // 20. The 8 zero bytes after the sequence must not count, or the message would say 18.
    cases.push_back({"item longer than its sequence",
            Encoder(false, true).header(0x0008, 0x1140, "SQ", 18).item(20).text(0x0008, 0x1150, "UI", "12").u32(0).u32(0).bytes,
            "DCM Data Element (fffe e000) longer (20) than remaining length (10) of data in stream or file in readFile"});
    // The sequence ends after 8 + 10 = 18 bytes. The PN element behind it is in the buffer but
    // outside the sequence, so the open item must not go on into it.
    cases.push_back({"item without delimiter in a sequence of defined length",
            Encoder(false, true).header(0x0008, 0x1140, "SQ", 18).item().text(0x0008, 0x1150, "UI", "12")
                    .text(0x0010, 0x0010, "PN", "AB").bytes,
            "DCM Illegal Stream Length (0) (Not enough data to define a full element) in readFile"});
    cases.push_back({"encapsulated data cut short",
            Encoder(false, true).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(8).raw("abcd").bytes,
            "DCM Data Element (fffe e000) longer (8) than remaining length (4) of data in stream or file in readFile"});
    // The fragment itself is complete. What fails is the search for the next item header, with 0
    // bytes left.
    cases.push_back({"encapsulated data without delimiter",
            Encoder(false, true).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(2).raw("ab").bytes,
            "DCM Illegal Stream Length (0) (Not enough data to define a full element) in readFile"});
    cases.push_back({"out of order", Encoder(false, true).text(0x0010, 0x0020, "LO", "ID").text(0x0010, 0x0010, "PN", "AB").bytes,
            "DCM group/element out of order (0010 0010) in readFile"});
    return cases;
}

TEST_F(Import, BadBuffersFailWithinTheirBoundsAndLeaveNoObject)
{
    for (const BadBuffer &c : badBuffers()) {
        SCOPED_TRACE(c.name);
        // Empties the stack left by the case before, so that the count of one condition below
        // belongs to this case.
        COND_PopCondition(TRUE);
        // An exact-size heap copy lets the address sanitizer catch any read past the end.
        unsigned char *exact = static_cast<unsigned char *>(std::malloc(c.bytes.size()));
        std::memcpy(exact, c.bytes.data(), c.bytes.size());
        EXPECT_NE(DCM_ImportStream(exact, c.bytes.size(), DCM_ORDERLITTLE, &object), DCM_NORMAL);
        std::free(exact);
        EXPECT_EQ(object, nullptr);
        std::vector<std::string> texts = conditionTexts();
        // An import pushes one condition, without the second, outer one that a failed DCM_OpenFile
        // adds.
        ASSERT_EQ(texts.size(), 1u) << conditionDump();
        EXPECT_EQ(texts[0], c.text);
    }
}

} // namespace
