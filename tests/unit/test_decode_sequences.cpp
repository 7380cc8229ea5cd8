// Sequences and encapsulated pixel data in decoded files: item objects and their
// offsets, lengths of both kinds, nesting bounds, fragment scans and fragment delivery.
#include "decode_fixture.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Each test lays out a byte stream with Encoder, opens it through openBytes or import into the
// fixture's object, and then checks the parsed tree, its offsets and sizes, or the texts on the
// condition stack. Positions expected in the file come from Encoder::size() taken while the stream
// is being written, so the order of the encoding calls matters. For encapsulated pixel data,
// encapsulated() builds a whole Part 10 file and collectPiece records what DCM_GetCompressedValue
// hands to its callback, as a list of Piece values to compare. A test that opens a second stream
// closes the object first, because the fixture holds one at a time.
constexpr DCM_TAG sequenceTag = 0x00081140;  // Referenced Image Sequence

// Gives the item objects in list order. An absent tag and a sequence without items both give an
// empty vector, so a test that must tell them apart asks itemOf as well. The pointers still belong
// to the parent object and must not be used after it is closed.
std::vector<DCM_OBJECT *> itemsOf(DCM_OBJECT *object, DCM_TAG tag)
{
    std::vector<DCM_OBJECT *> items;
    DCM_ELEMENT_ITEM *item = itemOf(object, tag);
    if (item == nullptr) return items;
    // The cast to DCM_SEQUENCE_ITEM relies on the list node being the first thing in the item.
    for (auto *node = static_cast<LST_NODE *>(LST_Head(&item->element.d.sq)); node != nullptr; node = node->next)
        items.push_back(reinterpret_cast<DCM_SEQUENCE_ITEM *>(node)->object);
    return items;
}

using Sequences = DecodeTest;

TEST_F(Sequences, ASequenceOfLengthZeroHasNoItems)
{
    Encoder e(true, true);
    e.header(0x0008, 0x1140, "SQ", 0).text(0x0010, 0x0010, "PN", "AB");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL);
    DCM_ELEMENT_ITEM *sq = itemOf(object, sequenceTag);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(LST_Count(&sq->element.d.sq), 0u);
    EXPECT_EQ(textOf(object, 0x00100010), "AB");
    // In explicit VR, SQ takes the long header with a 32-bit length and PN the short one, so one
    // long header is counted.
    EXPECT_EQ(object->longHeaderCount, 1);
}

TEST_F(Sequences, UndefinedLengthsEndAtTheirDelimiters)
{
    Encoder e(false, true);
    e.text(0x0008, 0x0060, "CS", "OT");
    std::size_t sequenceStart = e.size();
    e.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF);
    // Taken before item() writes its header: itemOffset is the position of the item's own tag, not
    // of its first element. Here that is 10 + 8 = 18, and the second item follows 8 + 12 + 8 bytes
    // later, at 46.
    std::size_t firstItem = e.size();
    e.item().text(0x0008, 0x1150, "UI", "1.20").itemEnd();
    std::size_t secondItem = e.size();
    e.item().text(0x0008, 0x1155, "UI", "3.40").itemEnd();
    e.sequenceEnd();
    e.text(0x0010, 0x0010, "PN", "AB");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();

    DCM_ELEMENT_ITEM *sq = itemOf(object, sequenceTag);
    // The marker for an undefined length is kept in the three length fields; the measured size
    // does not replace it.
    EXPECT_EQ(sq->element.length, 0xFFFFFFFFu);
    EXPECT_EQ(sq->sourceLength, 0xFFFFFFFFu);
    EXPECT_EQ(sq->evenLength, 0xFFFFFFFFu);
    std::vector<DCM_OBJECT *> items = itemsOf(object, sequenceTag);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(textOf(items[0], 0x00081150), "1.20");
    EXPECT_EQ(textOf(items[1], 0x00081155), "3.40");
    EXPECT_EQ(items[0]->itemOffset, firstItem);
    EXPECT_EQ(items[1]->itemOffset, secondItem);
    // An item counts its elements and its delimiter: 12 + 8.
    EXPECT_EQ(items[0]->objectSize, 20);
    EXPECT_EQ(items[0]->deleteOnClose, FALSE);
    // The outer object counts every byte of the stream, including the item headers that the items
    // leave out of their own sizes.
    EXPECT_EQ(object->objectSize, static_cast<S32>(e.size()));
    EXPECT_EQ(textOf(object, 0x00100010), "AB");
    EXPECT_GT(secondItem, sequenceStart);

    DCM_OBJECT *found = nullptr;
    // The lookup key is the same header offset as itemOffset, and the result is the object in the
    // list itself, not a copy.
    ASSERT_EQ(DCM_GetSequenceByOffset(&object, sequenceTag, static_cast<U32>(secondItem), &found), DCM_NORMAL);
    EXPECT_EQ(found, items[1]);
}

// The scan count grows by the eight bytes of each item header and leaves the fragment bodies out:
// 16 after the empty table and the fragment header, 24 after the delimiter, although two more
// bytes lie between them.
TEST_F(Sequences, DebugModeTracesSequencesAndFragments)
{
    Encoder e(false, true);
    e.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item(0).sequenceEnd();
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(2).raw("ab").sequenceEnd();
    CONDITION cond = DCM_NORMAL;
    // The condition is carried out of the lambda because an ASSERT inside it would leave only the
    // lambda, not the test.
    std::string err = debugTraceOf([&] { cond = openBytes(e.bytes, DCM_ORDERLITTLE); });
    ASSERT_EQ(cond, DCM_NORMAL);
    for (const char *line : {"Sequence Length: -1 ffffffff\n", "Sequence item: fffe e000 0 (0)\n",
                 "Sequence item: fffe e0dd 0 (0)\n", "Sequence item: fffe e000 2 (2)\n", "Scanned Bytes: 16\n",
                 "Scanned Bytes: 24\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;

    // The in-memory import traces its sequences in the same lines.
    DCM_CloseObject(&object);
    err = debugTraceOf([&] { cond = import(e.bytes, DCM_ORDERLITTLE); });
    ASSERT_EQ(cond, DCM_NORMAL) << conditionDump();
    for (const char *line :
            {"Sequence Length: -1 ffffffff\n", "Sequence item: fffe e000 0 (0)\n", "Sequence item: fffe e0dd 0 (0)\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;
}

TEST_F(Sequences, DefinedLengthsEndExactlyWithoutDelimiters)
{
    Encoder body(true, true);
    body.text(0x0008, 0x1150, "UI", "1.20");
    Encoder e(true, true);
    // Each item is an 8-byte header and a 12-byte body, so the sequence announces 2 * 20 = 40
    // bytes. With no delimiter to stop at, a reader that miscounts would take the name that
    // follows for part of the sequence, or lose it.
    e.header(0x0008, 0x1140, "SQ", 2 * (8 + body.size()));
    e.item(body.size()).raw(body.bytes).item(body.size()).raw(body.bytes);
    e.text(0x0010, 0x0010, "PN", "AB");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLEEXPLICIT), DCM_NORMAL) << conditionDump();
    ASSERT_EQ(itemsOf(object, sequenceTag).size(), 2u);
    EXPECT_EQ(itemOf(object, sequenceTag)->element.length, 2 * (8 + body.size()));
    EXPECT_EQ(textOf(object, 0x00100010), "AB");
    EXPECT_EQ(object->objectSize, static_cast<S32>(e.size()));
}

TEST_F(Sequences, AnyOtherTagEndsTheSequenceAndIsConsumed)
{
    Encoder e(false, true);
    e.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item().text(0x0008, 0x1150, "UI", "12").itemEnd();
    // The length of zero matters: the reader has taken these eight bytes as the end of the
    // sequence, and the next header has to start right behind them.
    e.header(0x0010, 0x0010, "PN", 0);  // read as the header that ends the sequence
    e.text(0x0010, 0x0020, "LO", "ID");
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(itemsOf(object, sequenceTag).size(), 1u);
    // The name ended the sequence and was not added to the outer object.
    EXPECT_EQ(itemOf(object, 0x00100010), nullptr);
}

TEST_F(Sequences, ItemsInheritThePixelRepresentationUnlessTheyHaveTheirOwn)
{
    Encoder e(false, true);
    // Implicit VR carries no representation, so the reader has to choose between US and SS for
    // (0028,0106) from the pixel representation. The outer value 1 makes it signed in the first
    // item, while the 0 in the second item overrides that for its own elements.
    e.us(0x0028, 0x0103, 1).header(0x0028, 0x3000, "SQ", 0xFFFFFFFF);
    e.item().us(0x0028, 0x0106, 1).itemEnd();
    e.item().us(0x0028, 0x0103, 0).us(0x0028, 0x0106, 1).itemEnd();
    e.sequenceEnd();
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    std::vector<DCM_OBJECT *> items = itemsOf(object, 0x00283000);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(itemOf(items[0], 0x00280106)->element.representation, DCM_SS);
    EXPECT_EQ(itemOf(items[1], 0x00280106)->element.representation, DCM_US);
}

TEST_F(Sequences, PixelDataInAnItemStaysInTheFileWithADescriptorOfItsOwn)
{
    Encoder e(false, true);
    e.header(0x0088, 0x0200, "SQ", 0xFFFFFFFF).item();
    e.us(0x0028, 0x0100, 8);
    // An implicit VR header is eight bytes long, so the value starts that far behind the tag. The
    // expected offset counts from the start of the file, not of the item: 8 + 8 + 10 + 8 = 34.
    std::size_t valueAt = e.size() + 8;
    e.header(0x7FE0, 0x0010, "OB", 4).raw("wxyz").itemEnd().sequenceEnd();
    // Counted before the file is opened, so that the comparison after the close also covers the
    // descriptor held by the item.
    U32 before = countOpenDescriptors();
    ASSERT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    std::vector<DCM_OBJECT *> items = itemsOf(object, 0x00880200);
    ASSERT_EQ(items.size(), 1u);
    DCM_OBJECT *icon = items[0];
    EXPECT_NE(icon->fd, -1);
    EXPECT_EQ(itemOf(icon, pixelTag)->valueOffset, valueAt);
    EXPECT_EQ(itemOf(icon, pixelTag)->element.representation, DCM_OB);
    char value[4];
    DCM_ELEMENT request = pixelRequest(value, 4);
    ASSERT_EQ(DCM_GetElementValueOffset(&icon, &request, 0), DCM_NORMAL);
    EXPECT_EQ(std::string(value, 4), "wxyz");
    DCM_CloseObject(&object);
    EXPECT_EQ(countOpenDescriptors(), before);
}

// A directory of many icon images must open even when the process has no
// descriptors left for all of them: the icons past that point cannot be read.
TEST_F(Sequences, ItemsOpenEvenWhenDescriptorsRunOut)
{
    Encoder e(false, true);
    e.header(0x0004, 0x1220, "SQ", 0xFFFFFFFF);
    const int records = 12;
    for (int i = 0; i < records; i++) {
        e.item().us(0x0028, 0x0100, 8);
        e.header(0x7FE0, 0x0010, "OB", 4).raw("wxyz").itemEnd();
    }
    e.sequenceEnd();
    // Written before the limit is lowered, since creating the file needs a descriptor too.
    TempFile file(e.bytes);
    // Leave the process four free descriptors: the file and three item descriptors.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    // F_GETFD fails on a number that is not open, so this finds the highest descriptor in use
    // below 65536.
    for (int fd = 0; fd < 65536; fd++)
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    // Only the soft limit is changed in the copy. The hard limit stays, which lets the process
    // raise the soft one again below.
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    // valgrind keeps descriptors of its own above the limit and refuses to move it
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0) GTEST_SKIP() << "the descriptor limit cannot be lowered here";
    std::vector<int> fillers;
    // Fills the gaps below the highest descriptor until open fails. After that, raising the limit
    // by four leaves exactly four numbers free.
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    tight.rlim_cur += 4;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The result is checked only after the fillers are closed and the limit is restored, so a
    // failed open cannot leave the later tests short of descriptors.
    CONDITION cond = DCM_OpenFile(file.path.c_str(), DCM_ORDERLITTLE, &object);
    for (int fd : fillers) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(cond, DCM_NORMAL) << conditionDump();

    std::vector<DCM_OBJECT *> items = itemsOf(object, 0x00041220);
    ASSERT_EQ(items.size(), static_cast<std::size_t>(records));
    EXPECT_NE(items.front()->fd, -1);
    EXPECT_EQ(items.back()->fd, -1);
    char value[4];
    DCM_ELEMENT request = pixelRequest(value, 4);
    ASSERT_EQ(DCM_GetElementValueOffset(&items.front(), &request, 0), DCM_NORMAL);
    EXPECT_EQ(std::string(value, 4), "wxyz");
    // Descriptors are plentiful again by now, yet the read still fails: an item opened without one
    // does not get one later.
    EXPECT_EQ(DCM_GetElementValueOffset(&items.back(), &request, 0), DCM_FILEACCESSERROR);
}

TEST_F(Sequences, NestingIsBounded)
{
    Encoder e(false, true);
    // Every level is properly closed, so depth is the one thing wrong with this stream. The test
    // shows that the bound lies below 200 but does not fix its value.
    const int depth = 200;
    for (int i = 0; i < depth; i++) e.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item();
    for (int i = 0; i < depth; i++) e.itemEnd().sequenceEnd();
    EXPECT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_FILEOPENFAILED);
    EXPECT_EQ(object, nullptr);
    // The return value is just the general open failure; the reader's own reason is the text at
    // index 1.
    EXPECT_EQ(conditionTexts().at(1), "DCM failed to create object in readSequence");
}

TEST_F(Sequences, AnItemWithoutItsDelimiterStaysInsideASequenceOfDefinedLength)
{
    Encoder inner(false, true);
    // The inner bytes are 8 + 10 = 18, which is also the length the sequence announces. The item
    // is still open when they run out, and the name behind them must not be read as one of its
    // elements.
    inner.item().text(0x0008, 0x1150, "UI", "12");  // no Item Delimitation Item
    Encoder e(false, true);
    e.header(0x0008, 0x1140, "SQ", inner.size()).raw(inner.bytes).text(0x0010, 0x0010, "PN", "AB");
    EXPECT_EQ(openBytes(e.bytes, DCM_ORDERLITTLE), DCM_FILEOPENFAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(conditionTexts().at(1).find("in readGroupElement"), std::string::npos) << conditionDump();
}

// Encapsulated pixel data: an offset table item, fragments and the delimiter.
Bytes encapsulated(const std::vector<U32> &table, const std::vector<std::string> &fragments, std::size_t *valueAt)
{
    Bytes file = part10Header("1.2.840.10008.1.2.4.50");
    // Data sets in a compressed transfer syntax are explicit VR little endian, whatever the
    // fragments contain.
    Encoder e(true, true);
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
    *valueAt = file.size() + e.size();
    // The table item is written even when the table is empty, because the first item is always
    // taken as the offset table. With an empty table the first fragment's header is therefore at
    // valueAt + 8.
    e.item(4 * table.size());
    for (U32 offset : table) e.u32(offset);
    // Fragments are written as given, without padding, so callers pass texts of even length.
    for (const std::string &f : fragments) e.item(f.size()).raw(f);
    e.sequenceEnd();
    file.insert(file.end(), e.bytes.begin(), e.bytes.end());
    return file;
}

// One call of the delivery callback. The bytes are copied, since the caller's buffer is filled
// again for the next piece.
struct Piece {
    std::string bytes;
    int frameIndex, startsFrame, lastCall;
    bool operator==(const Piece &o) const
    {
        return bytes == o.bytes && frameIndex == o.frameIndex && startsFrame == o.startsFrame && lastCall == o.lastCall;
    }
};
// Found by googletest when a comparison fails. It prints the size in place of the bytes, as an
// offset table is not readable text.
std::ostream &operator<<(std::ostream &os, const Piece &p)
{
    return os << "{" << p.bytes.size() << " bytes, frame " << p.frameIndex << ", starts " << p.startsFrame << ", last "
              << p.lastCall << "}";
}

// The context must be a std::vector<Piece>. Returning DCM_NORMAL lets the delivery go on, and a
// call of length zero is recorded as an empty piece.
CONDITION collectPiece(void *buffer, U32 length, int frameIndex, int startsFrame, int lastCall, void *ctx)
{
    static_cast<std::vector<Piece> *>(ctx)->push_back(
            {std::string(static_cast<char *>(buffer), length), frameIndex, startsFrame, lastCall});
    return DCM_NORMAL;
}

TEST_F(Sequences, EncapsulatedPixelDataIsMeasuredByItsItemHeaders)
{
    std::size_t valueAt = 0;
    Bytes file = encapsulated({}, {"ab", "cdef", "gh"}, &valueAt);
    ASSERT_EQ(openBytes(file, DCM_PART10HEADER), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *pixels = itemOf(object, pixelTag);
    // The table header, three fragments with their headers and the delimiter: 8 + 10 + 12 + 10 + 8
    // = 48. The measured size goes into sourceLength, while element.length keeps the undefined
    // marker.
    EXPECT_EQ(pixels->sourceLength, 8u + (8 + 2) + (8 + 4) + (8 + 2) + 8);
    EXPECT_EQ(pixels->valueOffset, valueAt);
    EXPECT_EQ(pixels->element.length, 0xFFFFFFFFu);
    EXPECT_EQ(pixels->evenLength, 0u);
    EXPECT_EQ(pixels->element.representation, DCM_OB);
    EXPECT_EQ(object->objectSize, static_cast<S32>(file.size() - 8));  // fragment bodies are not counted

    std::vector<Piece> pieces;
    char buffer[16];
    ASSERT_EQ(DCM_GetCompressedValue(&object, pixelTag, buffer, sizeof(buffer), collectPiece, &pieces), DCM_NORMAL);
    // An empty table produces no piece and leaves the frame index at 0. Two empty calls close the
    // delivery, and lastCall is set on the second alone.
    std::vector<Piece> expected = {{"ab", 0, 0, 0}, {"cdef", 0, 0, 0}, {"gh", 0, 0, 0}, {"", 0, 0, 0}, {"", 0, 0, 1}};
    EXPECT_EQ(pieces, expected);
}

TEST_F(Sequences, TheOffsetTableNamesTheFrameOfEachFragment)
{
    std::size_t valueAt = 0;
    // Table entries count from the first fragment's header, so the second frame begins behind one
    // header and six bytes, at 14.
    Bytes file = encapsulated({0, 8 + 6}, {"abcdef", "ghij"}, &valueAt);
    ASSERT_EQ(openBytes(file, DCM_PART10HEADER), DCM_NORMAL) << conditionDump();
    S32 sizeBefore = object->objectSize;
    std::vector<Piece> pieces;
    // Smaller than the first fragment, which therefore arrives as "abcd" and "ef" with startsFrame
    // set on the first part only. The 8-byte table still comes as one piece, so it does not pass
    // through this buffer. Frames are numbered from 1 once there is a table.
    char buffer[4];
    ASSERT_EQ(DCM_GetCompressedValue(&object, pixelTag, buffer, sizeof(buffer), collectPiece, &pieces), DCM_NORMAL);
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[0].bytes.size(), 8u);  // the table itself
    EXPECT_EQ(pieces[0].startsFrame, 1);
    std::vector<Piece> rest(pieces.begin() + 1, pieces.end());
    std::vector<Piece> expected = {
            {"abcd", 1, 1, 0}, {"ef", 1, 0, 0}, {"ghij", 2, 1, 0}, {"", 2, 0, 0}, {"", 2, 0, 1}};
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(object->objectSize, sizeBefore);
}

TEST_F(Sequences, CompressedValueRefusesWhatItCannotDeliver)
{
    std::size_t valueAt = 0;
    ASSERT_EQ(openBytes(encapsulated({}, {"ab"}, &valueAt), DCM_PART10HEADER), DCM_NORMAL);
    std::vector<Piece> pieces;
    char buffer[4];
    // The size passed is zero although the array has four bytes; the refusal depends on the
    // argument.
    EXPECT_EQ(DCM_GetCompressedValue(&object, pixelTag, buffer, 0, collectPiece, &pieces), DCM_EXPORTBUFFERTOOSMALL);
    EXPECT_EQ(DCM_GetCompressedValue(&object, 0x00280100, buffer, 4, collectPiece, &pieces),
            DCM_UNEXPECTEDREPRESENTATION);
    EXPECT_EQ(DCM_GetCompressedValue(&object, 0x00100010, buffer, 4, collectPiece, &pieces), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(conditionTexts().at(0), "Requested element (10 10) not found in DCM_GetEncodedValue");
    EXPECT_TRUE(pieces.empty());
    DCM_CloseObject(&object);

    // An imported object has no file to read fragments from.
    Encoder e(false, true);
    e.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(2).raw("ab").sequenceEnd();
    ASSERT_EQ(import(e.bytes, DCM_ORDERLITTLE), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(DCM_GetCompressedValue(&object, pixelTag, buffer, 4, collectPiece, &pieces), DCM_FILEACCESSERROR);
    EXPECT_TRUE(pieces.empty());
}

TEST_F(Sequences, AnOddFragmentLengthFailsTheScan)
{
    std::size_t valueAt = 0;
    Bytes file = encapsulated({}, {"ab"}, &valueAt);
    // Skips the empty table item (8) and the fragment's tag (4) to reach the low byte of its
    // little-endian length, turning 2 into 3.
    file[valueAt + 8 + 4] = 3;  // the fragment's length
    EXPECT_EQ(openBytes(file, DCM_PART10HEADER), DCM_FILEOPENFAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(conditionTexts().at(1), "DCM attempt to add data element (fffe e000) with uneven length (3)  in readFile");
}

TEST_F(Sequences, EncapsulatedDataWithoutItsDelimiterFailsAtTheEndOfTheFile)
{
    std::size_t valueAt = 0;
    Bytes file = encapsulated({}, {"ab"}, &valueAt);
    // The delimiter is a tag and a zero length, eight bytes, so the file now ends right after the
    // last fragment and the scan looks for another header there.
    file.resize(file.size() - 8);
    EXPECT_EQ(openBytes(file, DCM_PART10HEADER), DCM_FILEOPENFAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(conditionTexts().at(1), "DCM failed to access file:  in readGroupElement");
}

// A file cut short after opening no longer holds what its item headers promise:
// the read reports the file, and the object keeps its size.
TEST_F(Sequences, ACompressedValueCutShortIsAFileAccessError)
{
    std::size_t valueAt = 0;
    Bytes file = encapsulated({0, 8 + 6}, {"abcdef", "ghij"}, &valueAt);
    // The first cut leaves four of the table's eight bytes. The second keeps the whole table and
    // the first fragment's header, but three of its six bytes.
    for (std::size_t cut : {valueAt + 8 + 4, valueAt + 8 + 8 + 8 + 3}) {
        SCOPED_TRACE(cut);
        TempFile cutShort(file);
        ASSERT_EQ(DCM_OpenFile(cutShort.path.c_str(), DCM_PART10HEADER, &object), DCM_NORMAL) << conditionDump();
        S32 sizeBefore = object->objectSize;
        // The file is shortened after the open, whose scan has already accepted the full lengths,
        // so the shortage first shows when the values are read. Each round needs a new file for
        // this reason.
        ASSERT_EQ(truncate(cutShort.path.c_str(), static_cast<off_t>(cut)), 0);
        std::vector<Piece> pieces;
        char buffer[16];
        EXPECT_EQ(DCM_GetCompressedValue(&object, pixelTag, buffer, sizeof(buffer), collectPiece, &pieces),
                DCM_FILEACCESSERROR);
        EXPECT_EQ(conditionTexts().at(0).rfind("DCM failed to access file: ", 0), 0u);
        EXPECT_EQ(object->objectSize, sizeBefore);
        EXPECT_LE(pieces.size(), 1u) << "at most the table was delivered";
        (void)COND_PopCondition(TRUE);
        DCM_CloseObject(&object);
    }
}

} // namespace
