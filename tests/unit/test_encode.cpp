/* Tests of the stream encoder through DCM_ExportStream: byte-exact streams of
 * small objects in every encoding, value conversion, chunking and failures. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byteorder.h"
#include "condition.h"
#include "dcm/private.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// Hex bytes separated by blanks; a quoted run stands for its ASCII characters.
Bytes bytes(const char *text)
{
    // Quoted characters are copied as they stand, blanks included, so 'Smith ' yields six bytes.
    // Outside quotes the text must hold whole two-digit pairs, and each opening quote needs its
    // closing one, since neither branch looks for the terminator inside a token.
    Bytes out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
        } else if (*p == '\'') {
            for (++p; *p != '\''; ++p) out.push_back(static_cast<unsigned char>(*p));
            ++p;
        } else {
            // The two characters are copied into a string of their own, so strtoul stops after one
            // byte instead of running on into a following pair such as the 00 in "2800".
            out.push_back(static_cast<unsigned char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
            p += 2;
        }
    }
    return out;
}

// The left operand is taken by value and extended, so chains such as header + value leave the
// constants they are built from unchanged.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Call {
    U32 length;
    int last;
};

struct Sink {
    Bytes stream;
    std::vector<Call> calls;
    size_t abortAtCall = 0; // 1-based call that refuses; 0 never
};

CONDITION collect(void *buffer, U32 length, int last, void *ctx)
{
    // The encoder passes ctx through untouched, which is how the callback reaches the Sink that
    // exportTo handed over.
    auto *sink = static_cast<Sink *>(ctx);
    auto *data = static_cast<unsigned char *>(buffer);
    // The bytes must be copied here, because the buffer belongs to exportTo and is gone when that
    // returns.
    sink->stream.insert(sink->stream.end(), data, data + length);
    sink->calls.push_back({length, last});
    // The call is recorded before the comparison, so a refused call still counts and its bytes are
    // kept. With abortAtCall 1 the first call already matches; 0 can't match, as the size is at
    // least 1 here.
    return sink->calls.size() == sink->abortAtCall ? DCM_CALLBACKABORTED : DCM_NORMAL;
}

class Encoder : public ObjectTest {
protected:

    static void add(DCM_OBJECT **target, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *data, U32 length)
    {
        // A failing ASSERT leaves only this helper, not the calling test; the test is marked as
        // failed but runs on with the element absent.
        ASSERT_EQ(addElement(target, tag, vr, data, length), DCM_NORMAL) << std::hex << tag;
    }
    void add(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const void *data, U32 length)
    {
        add(&object, tag, vr, data, length);
    }
    void addText(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        add(tag, vr, text, static_cast<U32>(std::strlen(text)));
    }

    // Adds a sequence whose items each hold one Referenced SOP Instance UID.
    void addSequence(DCM_TAG tag, const std::vector<const char *> &uids)
    {
        // The leading :: is needed: this member has the same name as the free helper and would
        // hide it.
        ASSERT_EQ(::addSequence(&object, tag, uids), DCM_NORMAL);
    }

    CONDITION exportTo(Sink &sink, unsigned long opt, size_t bufferLength = 4096)
    {
        // The buffer has exactly the length announced to the encoder, so the limits under test are
        // the real ones. The result is returned unchecked, which lets the failure tests expect
        // other conditions than DCM_NORMAL.
        std::vector<unsigned char> buffer(bufferLength);
        return DCM_ExportStream(&object, opt, buffer.data(), bufferLength, collect, &sink);
    }
    Bytes exported(unsigned long opt, size_t bufferLength = 4096)
    {
        Sink sink;
        // EXPECT is used since ASSERT can't appear in a function that returns a value. After a
        // failed export the caller gets whatever had been collected so far.
        EXPECT_EQ(exportTo(sink, opt, bufferLength), DCM_NORMAL);
        return sink.stream;
    }

    // Reads (group,0000) back from the object rather than from a stream. An export recomputes this
    // element in the object, so the result reflects the encoding of the latest export and must be
    // read after it.
    U32 groupLength(U16 group)
    {
        U32 value = 0;
        DCM_ELEMENT e{};
        e.tag = DCM_MAKETAG(group, 0);
        e.length = sizeof value;
        e.d.ul = &value;
        U32 returned = 0;
        void *ctx = nullptr;
        EXPECT_EQ(DCM_GetElementValue(&object, &e, &returned, &ctx), DCM_NORMAL);
        return value;
    }
};

const U16 frameIncrementPointer[2] = {0x0028, 0x0010}; // an AT value: group, then element
// The two bytes differ, so a missing or doubled swap shows in the stream.
const U16 rows = 0x1234;

TEST_F(Encoder, EverySelectorEncodesTagsLengthsAndNumbers)
{
    add(DCM_MAKETAG(0x0028, 0x0009), DCM_AT, frameIncrementPointer, 4);
    add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);

    // The AT value is a pair of 16-bit numbers, each ordered by itself: big endian gives 00 28 00
    // 10, not the 00 10 00 28 that swapping one 32-bit number would give.
    const Bytes implicitLittle = bytes("28 00 09 00 04 00 00 00 28 00 10 00  28 00 10 00 02 00 00 00 34 12");
    const Bytes implicitBig = bytes("00 28 00 09 00 00 00 04 00 28 00 10  00 28 00 10 00 00 00 02 12 34");
    struct {
        unsigned long opt;
        Bytes expected;
    } cases[] = {
        {DCM_ORDERHOST, byteorder::hostIsLittle ? implicitLittle : implicitBig},
        {DCM_ORDERLITTLE, implicitLittle},
        {DCM_ORDERBIG, implicitBig},
        {DCM_ORDERLITTLEEXPLICIT, bytes("28 00 09 00 'AT' 04 00 28 00 10 00  28 00 10 00 'US' 02 00 34 12")},
        {DCM_ORDERBIGEXPLICIT, bytes("00 28 00 09 'AT' 00 04 00 28 00 10  00 28 00 10 'US' 00 02 12 34")},
        {6, implicitLittle},
        {127 | DCM_NORMALIZETEXT, implicitLittle},
    };
    // The 22 checked after the loop is (8 + 4) for the AT element plus (8 + 2) for the US element.
    // It holds for every option here, because AT and US have 8-byte headers in explicit VR too.
    for (const auto &c : cases) EXPECT_EQ(exported(c.opt), c.expected) << "option " << c.opt;
    // the group length is recomputed in the object but never written for group 0028
    EXPECT_EQ(groupLength(0x0028), 22u);
}

TEST_F(Encoder, OddTextsAreWrittenWithTheirPadByte)
{
    // Both texts are added with their odd length of 5 and written with length 6. The pad depends
    // on the representation: a zero byte for UI, a blank for PN.
    addText(DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3");
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Smith");
    EXPECT_EQ(exported(DCM_ORDERLITTLEEXPLICIT),
            bytes("08 00 18 00 'UI' 06 00 '1.2.3' 00  10 00 10 00 'PN' 06 00 'Smith '"));
    EXPECT_EQ(exported(DCM_ORDERLITTLE),
            bytes("08 00 18 00 06 00 00 00 '1.2.3' 00  10 00 10 00 06 00 00 00 'Smith '"));
}

TEST_F(Encoder, Part10WritesMetaGroupLittleExplicitAndTheRestInItsTransferSyntax)
{
    const unsigned char version[2] = {0x00, 0x01};
    const unsigned char pixels[4] = {1, 2, 3, 4};
    add(DCM_MAKETAG(0x0002, 0x0001), DCM_OB, version, 2);
    // This UID names Explicit VR Big Endian. It decides the encoding of everything after group
    // 0002, even though the export below also passes DCM_ORDERLITTLE. Its 19 characters are padded
    // to 20, hence the length 14 hex.
    addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2.2");
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Doe^J");
    add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OB, pixels, 4);

    // (0002,0000): OB 2 + 8 + 4 (long header), UI 20 + 8
    const Bytes expected = Bytes(128, 0) + bytes("'DICM'") +
            bytes("02 00 00 00 'UL' 04 00 2A 00 00 00") +
            bytes("02 00 01 00 'OB' 00 00 02 00 00 00 00 01") +
            bytes("02 00 10 00 'UI' 14 00 '1.2.840.10008.1.2.2' 00") +
            bytes("00 10 00 10 'PN' 00 06 'Doe^J '") +
            bytes("00 28 00 10 'US' 00 02 12 34") +
            bytes("7F E0 00 10 'OB' 00 00 00 00 00 04 01 02 03 04");
    EXPECT_EQ(exported(DCM_PART10HEADER | DCM_ORDERLITTLE), expected);
    EXPECT_EQ(groupLength(0x0002), 42u);
    EXPECT_EQ(groupLength(0x7FE0), 16u); // explicit VR counts the OB header 4 bytes longer
    // The stream is dropped; the call matters for its effect on the object. Implicit VR has an
    // 8-byte header for OB, so the pixel group shrinks from 12 + 4 = 16 to 8 + 4 = 12.
    exported(DCM_ORDERLITTLE);
    EXPECT_EQ(groupLength(0x7FE0), 12u);
}

// Every long header counts: also an element written as OB for want of a code, and
// in an object from the in-memory import, which keeps no count of long headers.
TEST_F(Encoder, MetaGroupLengthCountsEveryLongHeaderWritten)
{
    // The group length comes in as 0, so the right number in the output can only come from the
    // export's own count.
    Bytes meta = bytes("02 00 00 00 'UL' 04 00 00 00 00 00"
                       " 02 00 01 00 'OB' 00 00 02 00 00 00 00 01"
                       " 02 00 10 00 'UI' 14 00 '1.2.840.10008.1.2.1' 00"
                       " 02 00 99 00 'LO' 04 00 'ABCD'");
    // The object made by the fixture has to be closed first, as the import stores a new one in the
    // same pointer.
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_ImportStream(meta.data(), meta.size(), DCM_ORDERLITTLEEXPLICIT, &object), DCM_NORMAL);
    // No byte order is given; the transfer syntax in the meta group, Explicit VR Little Endian,
    // supplies it.
    Bytes stream = exported(DCM_PART10HEADER);
    // The preamble and DICM take 132 bytes. Stopping here on a shorter stream keeps the iterator
    // arithmetic below within the vector. The slice of meta from 12 to 54 skips the old group
    // length element and takes the OB (14 bytes) and UI (28 bytes) elements; the total becomes 14
    // + 28 + 16 = 58, or 3A hex.
    ASSERT_GT(stream.size(), 132u);
    // (0002,0000): OB 2 + 8 + 4, UI 20 + 8, the unknown element 4 + 8 + 4
    EXPECT_EQ(Bytes(stream.begin() + 132, stream.end()),
            bytes("02 00 00 00 'UL' 04 00 3A 00 00 00") + Bytes(meta.begin() + 12, meta.begin() + 54) +
                    bytes("02 00 99 00 'OB' 00 00 04 00 00 00 'ABCD'"));
}

// Items of a sequence in the meta group carry no preamble of their own.
TEST_F(Encoder, Part10ItemsInTheMetaGroupAreWrittenWithoutPreamble)
{
    addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, "1.2.840.10008.1.2");
    addSequence(DCM_MAKETAG(0x0002, 0x0099), {"1.2"});
    Bytes stream = exported(DCM_PART10HEADER);
    // After the preamble follow the group length (12), the UID element (8 + 18), the sequence
    // header (12), the item tag (8), the item's UID (8 + 4), the item delimiter (8) and the
    // sequence delimiter (8). A second preamble inside the item would add 132 bytes.
    ASSERT_EQ(stream.size(), 132u + 12 + 26 + 12 + 8 + 12 + 8 + 8);
    // The item's element is expected with its VR code: although the transfer syntax is Implicit
    // VR, sequences in group 0002 follow the explicit encoding of that group down into their
    // items.
    EXPECT_EQ(Bytes(stream.begin() + 132 + 12 + 26, stream.end()),
            bytes("02 00 99 00 'SQ' 00 00 FF FF FF FF  FE FF 00 E0 FF FF FF FF  08 00 55 11 'UI' 04 00 '1.2' 00"
                  "  FE FF 0D E0 00 00 00 00  FE FF DD E0 00 00 00 00"));
}

TEST_F(Encoder, SequencesAndItemsHaveUndefinedLengthsAndDelimiters)
{
    addSequence(DCM_MAKETAG(0x0008, 0x1140), {"1.2", "1.3"});
    Sink sink;
    ASSERT_EQ(exportTo(sink, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    EXPECT_EQ(sink.stream, bytes("08 00 40 11 'SQ' 00 00 FF FF FF FF"
                                 " FE FF 00 E0 FF FF FF FF  08 00 55 11 'UI' 04 00 '1.2' 00  FE FF 0D E0 00 00 00 00"
                                 " FE FF 00 E0 FF FF FF FF  08 00 55 11 'UI' 04 00 '1.3' 00  FE FF 0D E0 00 00 00 00"
                                 " FE FF DD E0 00 00 00 00"));
    // the header, each item and the rest are handed over separately; only the end is last
    ASSERT_EQ(sink.calls.size(), 4u);
    // The explicit SQ header takes 12 bytes, an item 8 + 12 + 8 = 28 with its tag, UID element and
    // delimiter, and the sequence delimiter 8. All 76 bytes would fit in the 4096-byte buffer, so
    // the split comes from the item boundaries and not from lack of room.
    const U32 lengths[] = {12, 28, 28, 8};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sink.calls[i].length, lengths[i]) << i;
        EXPECT_EQ(sink.calls[i].last, i == 3 ? 1 : 0) << i;
    }
}

TEST_F(Encoder, EmptySequenceAndEmptyObject)
{
    // An object without elements still causes one call, with length 0 and last set, so a receiver
    // that waits for the end mark gets it.
    Sink empty;
    ASSERT_EQ(exportTo(empty, DCM_ORDERLITTLE), DCM_NORMAL);
    ASSERT_EQ(empty.calls.size(), 1u);
    EXPECT_EQ(empty.calls[0].length, 0u);
    EXPECT_EQ(empty.calls[0].last, 1);

    // A sequence without items keeps its undefined length, so the delimiter has to follow the
    // header directly.
    addSequence(DCM_MAKETAG(0x0008, 0x1140), {});
    EXPECT_EQ(exported(DCM_ORDERLITTLE), bytes("08 00 40 11 FF FF FF FF  FE FF DD E0 00 00 00 00"));
    EXPECT_EQ(exported(DCM_ORDERBIGEXPLICIT), bytes("00 08 11 40 'SQ' 00 00 FF FF FF FF  FF FE E0 DD 00 00 00 00"));
}

TEST_F(Encoder, ValuesAreConvertedByRepresentation)
{
    // The swap unit follows the representation: 2 bytes for SS and each half of AT, 4 for SL, UL
    // and FL, 8 for FD. The FL and FD rows hold 1.0, which is 3F800000 and 3FF0000000000000 in
    // hex. Bytes left over after the last whole unit stay in place: 04 03 02 01 06 05 becomes 01
    // 02 03 04 06 05.
    struct {
        DCM_TAG tag;
        DCM_VALUEREPRESENTATION vr;
        Bytes held; // in host order (little endian hosts)
        unsigned long opt;
        Bytes header;
        Bytes value;
    } cases[] = {
        {DCM_MAKETAG(0x0018, 0x6020), DCM_SL, bytes("04 03 02 01"), DCM_ORDERBIG, bytes("00 18 60 20 00 00 00 04"),
         bytes("01 02 03 04")},
        {DCM_MAKETAG(0x0004, 0x1200), DCM_UL, bytes("04 03 02 01"), DCM_ORDERBIG, bytes("00 04 12 00 00 00 00 04"),
         bytes("01 02 03 04")},
        {DCM_MAKETAG(0x0028, 0x6120), DCM_SS, bytes("02 01"), DCM_ORDERBIG, bytes("00 28 61 20 00 00 00 02"),
         bytes("01 02")},
        {DCM_MAKETAG(0x0028, 0x6114), DCM_FL, bytes("00 00 80 3F"), DCM_ORDERBIG, bytes("00 28 61 14 00 00 00 04"),
         bytes("3F 80 00 00")},
        {DCM_MAKETAG(0x0018, 0x6028), DCM_FD, bytes("00 00 00 00 00 00 F0 3F"), DCM_ORDERBIG,
         bytes("00 18 60 28 00 00 00 08"), bytes("3F F0 00 00 00 00 00 00")},
        {DCM_MAKETAG(0x0018, 0x6028), DCM_FD, bytes("00 00 00 00 00 00 F0 3F"), DCM_ORDERLITTLE,
         bytes("18 00 28 60 08 00 00 00"), bytes("00 00 00 00 00 00 F0 3F")},
        {DCM_MAKETAG(0x0028, 0x0009), DCM_AT, bytes("28 00 10 00"), DCM_ORDERBIG, bytes("00 28 00 09 00 00 00 04"),
         bytes("00 28 00 10")},
        // lengths that are no multiple of the unit: whole units converted, the rest as held
        {DCM_MAKETAG(0x0004, 0x1200), DCM_UL, bytes("04 03 02 01 06 05"), DCM_ORDERBIG,
         bytes("00 04 12 00 00 00 00 06"), bytes("01 02 03 04 06 05")},
        {DCM_MAKETAG(0x0028, 0x0009), DCM_AT, bytes("28 00 10 00 06 05"), DCM_ORDERBIGEXPLICIT,
         bytes("00 28 00 09 'AT' 00 06"), bytes("00 28 00 10 06 05")},
        // Waveform Data is always written as OB with the long length form
        {DCM_MAKETAG(0x003A, 0x1000), DCM_OW, bytes("01 02 03 04"), DCM_ORDERLITTLEEXPLICIT,
         bytes("3A 00 00 10 'OB' 00 00 04 00 00 00"), bytes("01 02 03 04")},
        // representations without a standard VR code go out as OB with the long length form
        {DCM_MAKETAG(0x0009, 0x0010), DCM_UNKNOWN, bytes("01 02 03 04"), DCM_ORDERBIGEXPLICIT,
         bytes("00 09 00 10 'OB' 00 00 00 00 00 04"), bytes("01 02 03 04")},
    };
    if (!byteorder::hostIsLittle) GTEST_SKIP() << "held values are written for a little endian host";
    for (const auto &c : cases) {
        // Each row needs an empty object, otherwise elements of earlier rows would appear in the
        // stream. The first pass closes the object made by the fixture.
        DCM_CloseObject(&object);
        ASSERT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
        add(c.tag, c.vr, c.held.data(), static_cast<U32>(c.held.size()));
        EXPECT_EQ(exported(c.opt), c.header + c.value) << std::hex << c.tag << " vr " << std::dec << c.vr;
    }
}

TEST_F(Encoder, PixelDataHeldSwappedIsConvertedFromItsRecordedOrder)
{
    const unsigned char held[4] = {0x12, 0x34, 0x56, 0x78};
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, held, 4);
    // The mark says that the held bytes lie in the order opposite to the host's. The encoder has
    // to start from this mark, not from the host order.
    locateElement(&object, DCM_MAKETAG(0x7FE0, 0x0010))->byteOrder = ORDER_SWAPPED;
    const Bytes asHeld = bytes("12 34 56 78"), swapped = bytes("34 12 78 56");
    // On a little endian host the held bytes count as big endian, so the little endian export
    // swaps them to 34 12 78 56 and the big endian one writes them as held.
    bool heldLittle = !byteorder::hostIsLittle;
    EXPECT_EQ(exported(DCM_ORDERLITTLE), bytes("E0 7F 10 00 04 00 00 00") + (heldLittle ? asHeld : swapped));
    EXPECT_EQ(exported(DCM_ORDERBIG), bytes("7F E0 00 10 00 00 00 04") + (heldLittle ? swapped : asHeld));
}

// Encapsulated pixel data that an import left in the caller's buffer goes out
// whole, with its undefined length and its fragments as they lie.
TEST_F(Encoder, EncapsulatedPixelDataInTheImportBufferIsWrittenWhole)
{
    // An empty first item, one fragment of 4 bytes and the sequence delimiter: 8 + 12 + 8 = 28
    // bytes.
    const Bytes fragments = bytes("FE FF 00 E0 00 00 00 00  FE FF 00 E0 04 00 00 00 01 02 03 04"
                                  "  FE FF DD E0 00 00 00 00");
    // The object goes on referring to this buffer for its pixel data, so source must outlive the
    // exports and stay unchanged between them.
    Bytes source = bytes("28 00 00 01 02 00 00 00 10 00  E0 7F 10 00 FF FF FF FF") + fragments;
    DCM_CloseObject(&object);
    ASSERT_EQ(DCM_ImportStream(source.data(), source.size(), DCM_ORDERLITTLE, &object), DCM_NORMAL);
    EXPECT_EQ(exported(DCM_ORDERLITTLE), source);
    // The 28 bytes of fragments exceed a 21-byte buffer, so the value has to go out in more than
    // one piece here.
    EXPECT_EQ(exported(DCM_ORDERLITTLE, 21), source);
    EXPECT_EQ(exported(DCM_ORDERLITTLEEXPLICIT),
            bytes("28 00 00 01 'US' 02 00 10 00  E0 7F 10 00 'OW' 00 00 FF FF FF FF") + fragments);
}

TEST_F(Encoder, DiagnosticLines)
{
    const unsigned char wave[4] = {1, 2, 3, 4};
    add(DCM_MAKETAG(0x0009, 0x0010), DCM_UNKNOWN, wave, 4);
    add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
    add(DCM_MAKETAG(0x003A, 0x1000), DCM_OW, wave, 4);

    Sink sink;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DCM_Debug(TRUE);
    // The condition is kept and asserted only after both captures have ended and debugging is off,
    // so a failure here can't leave either switched on for later tests.
    CONDITION cond = exportTo(sink, DCM_ORDERLITTLE);
    DCM_Debug(FALSE);
    // Pushes out lines still held in the stdio buffer so that they belong to the captured text.
    std::fflush(stdout);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(cond, DCM_NORMAL);
    EXPECT_EQ(out, "Found waveform for export\n");
    EXPECT_EQ(err, "Export: (00090010) 4\n"
                   "Should not get to default in exportData: 00090010\n"
                   "Export: (00280010) 2\n"
                   "Export: (003a1000) 4\n");
}

// A 1000-byte word value handed over through small buffers gives the same
// stream as one large buffer, in pieces that fit, with only the end marked last.
TEST_F(Encoder, SmallBuffersHandOverInPieces)
{
    std::vector<U16> pixels(500);
    // Neighbouring words differ, as do the two bytes of the first ones (0x0102, 0x0203), so lost,
    // repeated or unswapped pieces show up. The cast lets the sum wrap at 16 bits.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<U16>(0x0102 + i * 0x0101);
    addText(DCM_MAKETAG(0x0008, 0x0018), DCM_UI, "1.2.3");
    add(DCM_MAKETAG(0x0028, 0x0010), DCM_US, &rows, 2);
    add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, pixels.data(), 1000);

    for (unsigned long opt : {DCM_ORDERLITTLE, DCM_ORDERBIG, DCM_ORDERLITTLEEXPLICIT, DCM_ORDERBIGEXPLICIT}) {
        // The stream is only 1032 bytes long in implicit and 1036 in explicit VR, so 8192 bytes
        // leave ample room for the reference copy.
        Bytes whole = exported(opt, 8192);
        ASSERT_GE(whole.size(), 1000u);
        bool little = opt == DCM_ORDERLITTLE || opt == DCM_ORDERLITTLEEXPLICIT;
        // Pixel data has the highest tag and is written last, so its words fill the final 1000
        // bytes. Decoding them checks the reference itself before the small buffers are compared
        // with it.
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(byteorder::load16(&whole[whole.size() - 1000 + 2 * i], little), pixels[i]) << opt << " " << i;

        // 21 is one more than the length refused in FailuresReportTheirConditions. The odd lengths
        // 21 and 63 can't be filled by 2-byte words alone, while 64 can.
        for (size_t bufferLength : {21, 63, 64}) {
            Sink sink;
            ASSERT_EQ(exportTo(sink, opt, bufferLength), DCM_NORMAL);
            EXPECT_EQ(sink.stream, whole) << "option " << opt << " buffer " << bufferLength;
            // The least possible number of calls is the size divided by the buffer length, rounded
            // up: 1032 / 21 gives 49 in integers, so at least 50 calls are needed.
            ASSERT_GT(sink.calls.size(), whole.size() / bufferLength);
            size_t total = 0;
            for (size_t i = 0; i < sink.calls.size(); ++i) {
                EXPECT_LE(sink.calls[i].length, bufferLength);
                EXPECT_EQ(sink.calls[i].last, i + 1 == sink.calls.size() ? 1 : 0) << i;
                total += sink.calls[i].length;
            }
            EXPECT_EQ(total, whole.size());
        }
    }
}

TEST_F(Encoder, FailuresReportTheirConditions)
{
    addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Doe^J");
    struct {
        const char *transferSyntax; // added as (0002,0010) when not null
        unsigned long opt;
        size_t bufferLength;
        CONDITION expected;
        const char *message; // top of the stack; null when nothing is pushed
    } cases[] = {
        {nullptr, 0, 4096, DCM_ILLEGALOPTION, "DCM illegal stream option: Byte order"},
        {nullptr, DCM_NORMALIZETEXT, 4096, DCM_ILLEGALOPTION, "DCM illegal stream option: Byte order"},
        {nullptr, DCM_PART10HEADER, 4096, DCM_ELEMENTNOTFOUND,
         "Requested element (2 10) not found in DCM_GetElementValue"},
        {nullptr, DCM_ORDERLITTLE, 20, DCM_EXPORTBUFFERTOOSMALL,
         "DCM Caller's export buffer length (20) is too short in exportStream"},
        {"1.2.840.10008.1.2.1", DCM_PART10HEADER, 131, DCM_EXPORTBUFFERTOOSMALL,
         "DCM Caller's export buffer length (131) is too short in exportPreamble"},
        {"1.2.840.10008.1.2.4.50", DCM_PART10HEADER, 4096, 0, nullptr},
    };
    // The rows share one object and their order matters: the third expects (0002,0010) to be
    // absent, so rows that add it must come later. The length 131 is one byte short of the 132
    // that preamble and DICM take.
    for (const auto &c : cases) {
        if (c.transferSyntax != nullptr) {
            // Takes out the UID of an earlier row, so that the object holds just the one under
            // test.
            DCM_RemoveGroup(&object, 0x0002);
            addText(DCM_MAKETAG(0x0002, 0x0010), DCM_UI, c.transferSyntax);
        }
        // Empties the condition stack, so that texts[0] below can only stem from this export.
        COND_PopCondition(TRUE);
        Sink sink;
        EXPECT_EQ(exportTo(sink, c.opt, c.bufferLength), c.expected) << c.opt;
        // All these failures are found before anything is handed over, so the callback must not
        // have been called at all.
        EXPECT_TRUE(sink.calls.empty()) << c.opt;
        std::vector<std::string> texts = conditionTexts();
        if (c.message == nullptr) {
            EXPECT_TRUE(texts.empty()) << c.opt;
        } else {
            ASSERT_FALSE(texts.empty()) << c.opt;
            EXPECT_EQ(texts[0], c.message);
        }
    }

    COND_PopCondition(TRUE);
    char buffer[64];
    Sink sink;
    // The pointer passed is valid but points to a null object, which is the case the routine has
    // to detect.
    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_ExportStream(&none, DCM_ORDERLITTLE, buffer, sizeof buffer, collect, &sink), DCM_NULLOBJECT);
    EXPECT_EQ(conditionTexts(), std::vector<std::string>{"NULL object passed to routine DCM_ExportStream"});
}

TEST_F(Encoder, RefusingCallbackEndsTheExport)
{
    addSequence(DCM_MAKETAG(0x0008, 0x1140), {"1.2", "1.3"});
    // The export makes four calls: sequence header, two items and the closing delimiter. Refusals
    // at 1, 2 and 4 cover the outer level, the inside of an item and the very last call.
    for (size_t refusing : {1, 2, 4}) {
        COND_PopCondition(TRUE);
        Sink sink;
        sink.abortAtCall = refusing;
        EXPECT_EQ(exportTo(sink, DCM_ORDERLITTLE), DCM_CALLBACKABORTED);
        // No call may follow the refused one. The stack must also hold exactly one text, even when
        // the refusal happened inside an item.
        EXPECT_EQ(sink.calls.size(), refusing);
        EXPECT_EQ(conditionTexts(), std::vector<std::string>{"DCM Callback aborted by user in exportStream"});
    }
}

TEST_F(Encoder, NullItemObjectEndsTheExport)
{
    LST_HEAD *items = LST_Create();
    // The zeroed memory leaves the item's object pointer null, which is what the export must
    // notice when it descends into the sequence.
    auto *item = static_cast<DCM_SEQUENCE_ITEM *>(std::calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
    LST_Enqueue(&items, item);
    DCM_ELEMENT e{};
    e.tag = DCM_MAKETAG(0x0008, 0x1140);
    e.representation = DCM_SQ;
    e.d.sq = items;
    ASSERT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
    Sink sink;
    EXPECT_EQ(exportTo(sink, DCM_ORDERLITTLE), DCM_NULLOBJECT);
    EXPECT_EQ(conditionTexts(), std::vector<std::string>{"NULL object passed to routine exportStream"});
}

// Values left in a file or stream: read chunk by chunk at the element's offset
// and converted from the order they lie in.
class LeftInSource : public Encoder {
protected:
    std::string path;
    // AA BB lie before the value and are not part of it, so a read that ignores the offset is
    // noticed. The value fills the remaining 28 bytes, up to the very end of the file.
    Bytes source = bytes("AA BB  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C");
    static constexpr U32 VALUE_OFFSET = 2, VALUE_LENGTH = 28;

    void SetUp() override
    {
        Encoder::SetUp();
        path = temporaryFile(source);
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override
    {
        Encoder::TearDown();
        unlink(path.c_str());
    }

    // Pixel data of 16-bit words whose bytes lie in the file in the other byte order.
    DCM_ELEMENT_ITEM *leaveInFile(U32 length = VALUE_LENGTH)
    {
        const U16 bits = 16;
        add(DCM_MAKETAG(0x0028, 0x0100), DCM_US, &bits, 2);
        // The element is first added with zeros in memory, to get an item of the right length.
        // Clearing the data pointer and setting offset and descriptor below then turns it into a
        // value that must be fetched from the file.
        std::vector<unsigned char> placeholder(length);
        add(DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, placeholder.data(), length);
        DCM_ELEMENT_ITEM *item = locateElement(&object, DCM_MAKETAG(0x7FE0, 0x0010));
        item->element.d.ot = nullptr;
        item->byteOrder = ORDER_SWAPPED;
        item->valueOffset = VALUE_OFFSET;
        object->fd = open(path.c_str(), O_RDONLY);
        // The name is needed for more than looks: the access error quotes it, as
        // UnreadableValueFailsWithFileAccessError checks.
        std::snprintf(object->fileName, sizeof object->fileName, "%s", path.c_str());
        return item;
    }
    // Relies on pixel data being the last element and on the stream having at least VALUE_LENGTH
    // bytes.
    Bytes pixelValue(const Bytes &stream) { return Bytes(stream.end() - VALUE_LENGTH, stream.end()); }
};

TEST_F(LeftInSource, FileValueIsCopiedThroughTheBufferAndSwapped)
{
    leaveInFile();
    const Bytes asStored(source.begin() + VALUE_OFFSET, source.end());
    Bytes swapped = asStored;
    byteorder::swapUnits16(swapped.data(), VALUE_LENGTH);
    bool storedLittle = !byteorder::hostIsLittle;
    // 21 and 23 are shorter than the 28-byte value, so it takes several reads, and both are odd,
    // so a chunk that simply filled the buffer would cut a 16-bit word in two.
    for (size_t bufferLength : {21, 23, 4096}) {
        Bytes little = exported(DCM_ORDERLITTLE, bufferLength), big = exported(DCM_ORDERBIG, bufferLength);
        EXPECT_EQ(pixelValue(little), storedLittle ? asStored : swapped) << bufferLength;
        EXPECT_EQ(pixelValue(big), storedLittle ? swapped : asStored) << bufferLength;
        // The bits element takes 8 + 2 bytes, the pixel header 8 and the value 28, together 46.
        EXPECT_EQ(big.size(), 10u + 8u + VALUE_LENGTH);
    }
}

TEST_F(LeftInSource, StreamValueIsReadThroughTheCallbacks)
{
    leaveInFile();
    close(object->fd);
    // With the descriptor closed and set to -1, the value can only come through the two callbacks.
    object->fd = -1;
    MemoryStream stream{source};
    object->userContext = &stream;
    object->readCallback = readStream;
    object->seekCallback = seekStream;
    Bytes expected(source.begin() + VALUE_OFFSET, source.end());
    if (byteorder::hostIsLittle) byteorder::swapUnits16(expected.data(), VALUE_LENGTH); // lies big endian
    EXPECT_EQ(pixelValue(exported(DCM_ORDERLITTLE, 25)), expected);
}

TEST_F(LeftInSource, EncapsulatedValueKeepsItsUndefinedLength)
{
    DCM_ELEMENT_ITEM *item = leaveInFile();
    // With an undefined length the value runs from its offset to the end of the source. It is
    // copied without any swap, although leaveInFile marked it as ORDER_SWAPPED, and no delimiter
    // is added to it.
    item->element.length = 0xFFFFFFFF;
    item->evenLength = 0;
    EXPECT_EQ(exported(DCM_ORDERLITTLE), bytes("28 00 00 01 02 00 00 00 10 00  E0 7F 10 00 FF FF FF FF") +
                    Bytes(source.begin() + VALUE_OFFSET, source.end()));
}

TEST_F(LeftInSource, UnreadableValueFailsWithFileAccessError)
{
    leaveInFile(VALUE_LENGTH + 2); // runs past the end of the file
    Sink sink;
    // The element claims 30 bytes from offset 2, but the file ends after 28 of them. The short
    // read must become an error rather than a shorter value.
    EXPECT_EQ(exportTo(sink, DCM_ORDERLITTLE), DCM_FILEACCESSERROR);
    EXPECT_EQ(conditionTexts(), std::vector<std::string>{"DCM failed to access file: " + path + " in exportData"});
}

} // namespace
