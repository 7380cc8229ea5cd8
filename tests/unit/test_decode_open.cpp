// The read entry points: option checks, remapped names, empty files, the length-to-end
// header, caller streams through their callbacks, and the dump tool over the sample file.
#include "decode_fixture.h"
#include "dcm/decoder.h"
#include "dcm/open.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>

namespace {

using OpenFile = DecodeTest;

TEST_F(OpenFile, TheOptionWordNeedsASelectorOrPart10)
{
    // The path does not exist either, so getting the option error shows that the options are
    // checked before the file is touched.
    EXPECT_EQ(DCM_OpenFile("/nonexistent", 0, &object), DCM_ILLEGALOPTION);
    // Skipping the length-to-end header says nothing about byte order, so that flag is not enough.
    EXPECT_EQ(DCM_OpenFile("/nonexistent", DCM_SKIPLENGTHTOEND, &object), DCM_ILLEGALOPTION);
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM illegal stream option: Byte order",
                                        "DCM illegal stream option: Byte order"}));
    COND_PopCondition(TRUE);
    // The callbacks are null, which is harmless here because the option check comes before they
    // are needed.
    EXPECT_EQ(DCM_ReadStream(&object, DCM_NORMALIZETEXT, 0, nullptr, nullptr, nullptr), DCM_ILLEGALOPTION);
    COND_PopCondition(TRUE);

    // This UID is Explicit VR Little Endian, so the data set is encoded that way. The option word
    // names no order, and the decoder has to take it from the file header.
    Bytes file = part10Header("1.2.840.10008.1.2.1");
    Encoder data(true, true);
    data.text(0x0010, 0x0010, "PN", "AB");
    file.insert(file.end(), data.bytes.begin(), data.bytes.end());
    ASSERT_EQ(openBytes(file, DCM_PART10HEADER), DCM_NORMAL);
    EXPECT_EQ(textOf(object, nameTag), "AB");
}

TEST_F(OpenFile, MissingAndEmptyFiles)
{
    EXPECT_EQ(DCM_OpenFile("/nonexistent/img", DCM_ORDERLITTLE, &object), DCM_FILEOPENFAILED);
    EXPECT_EQ(conditionDump(), "   20092 DCM failed to open file: /nonexistent/img in DCM_OpenFile\n");
    COND_PopCondition(TRUE);

    // The descriptor count is compared after the failure to show that the failed open closed its
    // file.
    U32 before = countOpenDescriptors();
    EXPECT_EQ(openBytes(Bytes{}, DCM_ORDERLITTLE), DCM_FILEACCESSERROR);
    // An empty file fails by its return code alone and pushes no condition, unlike a missing file.
    EXPECT_EQ(conditionDump(), "");
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(countOpenDescriptors(), before);
}

// Positions are 32-bit: a file beyond the largest int is read to its end all the
// same (a sparse file whose pixel data reaches past 2 GiB, then one more element).
TEST_F(OpenFile, FilesLargerThan2GiBAreReadToTheirEnd)
{
    // 0x90000000 is 2415919104: above the largest signed 32-bit value, 2147483647, yet still a
    // valid unsigned 32-bit length.
    constexpr U32 pixelLength = 0x90000000u;
    Encoder head(false, true);
    head.us(0x0028, 0x0100, 16).header(0x7FE0, 0x0010, "OW", pixelLength);
    Encoder tail(false, true);
    tail.text(0x7FE1, 0x0010, "LO", "AB");
    TempFile file(head.bytes);
    int fd = open(file.path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The head size is widened to off_t before the addition. Writing at this position leaves a
    // hole for the pixel bytes, so the file takes up almost no disk space.
    off_t tailAt = static_cast<off_t>(head.size()) + pixelLength;
    ASSERT_EQ(pwrite(fd, tail.bytes.data(), tail.size(), tailAt), static_cast<ssize_t>(tail.size()));
    close(fd);
    ASSERT_EQ(DCM_OpenFile(file.path.c_str(), DCM_ORDERLITTLE, &object), DCM_NORMAL) << conditionDump();
    // The pixel value starts right after the 10-byte US element and the 8-byte pixel header, at
    // 18.
    EXPECT_EQ(itemOf(object, pixelTag)->valueOffset, head.size());
    EXPECT_EQ(textOf(object, 0x7FE10010), "AB");
}

TEST_F(OpenFile, RemappedNamesAreTriedWithAndWithoutATrailingDot)
{
    char mapped[64];
    // Backslashes become slashes and letters become lower case. The drive prefix is kept, so the
    // result is a relative path whose first directory is named "c:".
    remapFileName("C:\\DIR\\Img1.DCM", mapped);
    EXPECT_STREQ(mapped, "c:/dir/img1.dcm");

    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a string literal.
    char dir[] = "/tmp/kajremapXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string root = dir;
    ASSERT_EQ(mkdir((root + "/c:").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/c:/dir").c_str(), 0700), 0);
    Encoder e(false, true);
    e.text(0x0010, 0x0010, "PN", "AB");
    // The file on disk ends in a dot and the requested name does not, so the open succeeds only by
    // trying the remapped name with a dot added.
    std::string withDot = root + "/c:/dir/img1.";
    {
        std::ofstream out(withDot, std::ios::binary);
        out.write(reinterpret_cast<const char *>(e.bytes.data()), static_cast<std::streamsize>(e.size()));
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The remapped name is relative, so it is found only from inside the temporary directory. The
    // old working directory is put back straight after the opens.
    ASSERT_EQ(chdir(dir), 0);
    EXPECT_EQ(DCM_OpenFile("C:\\DIR\\IMG1", DCM_ORDERLITTLE, &object), DCM_FILEOPENFAILED);
    COND_PopCondition(TRUE);
    EXPECT_EQ(DCM_OpenFile("C:\\DIR\\IMG1", DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME, &object), DCM_NORMAL);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(textOf(object, nameTag), "AB");
    // The object keeps the name the caller asked for, not the remapped one that was opened.
    EXPECT_STREQ(object->fileName, "C:\\DIR\\IMG1");
    // Removed from the inside out, because rmdir accepts only empty directories.
    unlink(withDot.c_str());
    rmdir((root + "/c:/dir").c_str());
    rmdir((root + "/c:").c_str());
    rmdir(dir);
}

// The 24-byte header, then a sequence whose first item follows its 8-byte header.
Bytes lengthToEndFile(U32 lengthToEnd, const Bytes &dataSet)
{
    Encoder e(false, true);
    e.ul(0x0008, 0x0000, 12).ul(0x0008, 0x0001, lengthToEnd).raw(dataSet);
    return e.bytes;
}

TEST_F(OpenFile, TheLengthToEndHeaderIsSkippedAndBoundsTheDataSet)
{
    Encoder data(false, true);
    data.header(0x0008, 0x1140, "SQ", 0xFFFFFFFF).item().text(0x0008, 0x1150, "UI", "12").itemEnd().sequenceEnd();
    data.text(0x0010, 0x0010, "PN", "AB");
    // Length to End counts the bytes after the 24-byte header, which is exactly the data set.
    Bytes file = lengthToEndFile(static_cast<U32>(data.size()), data.bytes);
    file.insert(file.end(), {0xde, 0xad, 0xbe, 0xef});  // beyond Length to End: never read
    ASSERT_EQ(openBytes(file, DCM_ORDERLITTLE | DCM_SKIPLENGTHTOEND), DCM_NORMAL) << conditionDump();
    DCM_ELEMENT_ITEM *sq = itemOf(object, 0x00081140);
    auto *first = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&sq->element.d.sq));
    // The skipped header still counts in file offsets: 24 bytes, then the 8-byte sequence header,
    // put the first item at 32.
    EXPECT_EQ(first->object->itemOffset, 32u);
    EXPECT_EQ(textOf(object, nameTag), "AB");
    EXPECT_EQ(itemOf(object, 0x00080001), nullptr);
    // The object size, by contrast, leaves out the skipped header and the bytes beyond Length to
    // End.
    EXPECT_EQ(object->objectSize, static_cast<S32>(data.size()));
}

TEST_F(OpenFile, AnUnreadableLengthToEndHeaderFailsTheOpen)
{
    // Ten bytes cannot hold the 24-byte header, so reading it fails before any element is looked
    // up.
    TempFile shortFile(Bytes(10, 0));
    EXPECT_EQ(DCM_OpenFile(shortFile.path.c_str(), DCM_ORDERLITTLE | DCM_SKIPLENGTHTOEND, &object), DCM_FILEOPENFAILED);
    // The outer failure is listed first and its cause second, which is why other tests look at
    // index 1 for the cause.
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM failed to open file: " + shortFile.path + " in DCM_OpenFile",
                                        "DCM failed to access file: " + shortFile.path + " in (DCM)readLengthToEnd"}));
    COND_PopCondition(TRUE);

    Encoder wrong(false, true);
    // The header is long enough here, but its second element is (0008,0002), so the lookup of
    // (0008,0001) is what fails.
    wrong.ul(0x0008, 0x0000, 12).ul(0x0008, 0x0002, 40).raw(Bytes(40, 0));
    TempFile noLength(wrong.bytes);
    U32 before = countOpenDescriptors();
    EXPECT_EQ(DCM_OpenFile(noLength.path.c_str(), DCM_ORDERLITTLE | DCM_SKIPLENGTHTOEND, &object), DCM_FILEOPENFAILED);
    EXPECT_EQ(conditionTexts().at(1), "Requested element (8 1) not found in DCM_GetElementValue");
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(countOpenDescriptors(), before);
}

// With DCM_UNLINKONCLOSE a failed open deletes the file only where the decoder
// itself released the object; a failure it leaves to the caller (an order error,
// a scan that meets the end of the file) keeps the file for another attempt.
TEST_F(OpenFile, AFailedOpenDeletesTheFileOnlyWhereTheDecoderReleasedTheObject)
{
    Bytes part10 = part10Header("1.2.840.10008.1.2.1");
    Encoder dataSet(true, true);
    dataSet.text(0x0010, 0x0010, "PN", "AB");
    part10.insert(part10.end(), dataSet.bytes.begin(), dataSet.bytes.end());
    Encoder unfinished(false, true);
    unfinished.header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).item(0).item(2).raw("ab");
    Encoder odd(false, true);
    // The value has an odd length of 3, with a fourth byte behind it so that the data does not run
    // out.
    odd.header(0x0010, 0x0010, "PN", 3).raw("ABC ");
    struct Case {
        const char *what;
        Bytes bytes;
        unsigned long opt;
        bool deleted;
    } cases[] = {
        {"preamble read headerless", part10, DCM_ORDERLITTLE, false},
        {"fragments without their delimiter", unfinished.bytes, DCM_ORDERLITTLE, false},
        {"odd length", odd.bytes, DCM_ORDERLITTLE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        EXPECT_EQ(DCM_OpenFile(file.path.c_str(), c.opt | DCM_UNLINKONCLOSE, &object), DCM_FILEOPENFAILED);
        EXPECT_EQ(object, nullptr);
        // access fails once the file is gone, so a nonzero result means that it was deleted.
        EXPECT_EQ(access(file.path.c_str(), F_OK) != 0, c.deleted);
        EXPECT_EQ(conditionTexts().size(), 2u) << conditionDump();
        COND_PopCondition(TRUE);
    }

    // The viewer's second attempt then finds the file, and closing deletes it.
    TempFile file(part10);
    // The headerless attempt takes the preamble for elements and fails. If it deleted the file
    // despite that, the Part 10 attempt below would have nothing to open.
    EXPECT_EQ(DCM_OpenFile(file.path.c_str(), DCM_ORDERLITTLE | DCM_UNLINKONCLOSE, &object), DCM_FILEOPENFAILED);
    COND_PopCondition(TRUE);
    ASSERT_EQ(DCM_OpenFile(file.path.c_str(), DCM_PART10HEADER | DCM_UNLINKONCLOSE, &object), DCM_NORMAL)
            << conditionDump();
    EXPECT_EQ(DCM_CloseObject(&object), DCM_NORMAL);
    EXPECT_NE(access(file.path.c_str(), F_OK), 0);
}

// A caller stream over bytes in memory that records how the decoder used it: how
// far it asked to read and the flag of each seek, which the shared stream does not note.
struct TracedStream {
    Bytes data;
    std::size_t pos = 0;
    // The largest single request, which shows whether a huge declared length is asked for in one
    // piece.
    U32 largestRead = 0;
    // The highest position plus length asked for, even where the data ends sooner, so that reading
    // ahead shows up.
    std::size_t furthestRequested = 0;
    std::vector<std::pair<S32, int>> seeks;
};

// A short read is not an error: it returns DCM_NORMAL with a smaller count. With 10 bytes of data,
// position 8 and a request for 4, it delivers 2, and at the end it delivers 0.
CONDITION streamRead(void *ctx, void *buffer, U32 length, U32 *returned)
{
    auto *s = static_cast<TracedStream *>(ctx);
    s->largestRead = std::max(s->largestRead, length);
    s->furthestRequested = std::max(s->furthestRequested, s->pos + length);
    // A seek may leave the position past the end. The test before the subtraction keeps the
    // unsigned difference from wrapping to a huge count.
    std::size_t n = std::min<std::size_t>(length, s->pos < s->data.size() ? s->data.size() - s->pos : 0);
    std::memcpy(buffer, s->data.data() + s->pos, n);
    s->pos += n;
    *returned = static_cast<U32>(n);
    return DCM_NORMAL;
}

CONDITION streamSeek(void *ctx, S32 offset, int flag)
{
    auto *s = static_cast<TracedStream *>(ctx);
    s->seeks.emplace_back(offset, flag);
    // Flag 1 moves relative to the current position, any other flag sets the position from the
    // start. Nothing is clamped here, since streamRead copes with a position past the end.
    s->pos = flag == 1 ? s->pos + offset : static_cast<std::size_t>(offset);
    return DCM_NORMAL;
}

using ReadStream = DecodeTest;

TEST_F(ReadStream, ValuesAreReadExactlyAndPixelDataIsPassedOverWithSeeks)
{
    TracedStream s;
    Encoder e(true, true);
    e.text(0x0010, 0x0010, "PN", "Doe^John").us(0x0028, 0x0100, 8);
    // An explicit OB header is 12 bytes long. The elements before it take 16 + 10 = 26, so the
    // value starts at 38 and the stream ends at 44.
    std::size_t valueAt = e.size() + 12;
    e.header(0x7FE0, 0x0010, "OB", 6).raw("pixels");
    s.data = e.bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLEEXPLICIT, static_cast<long>(s.data.size()), &s, streamRead,
                      streamSeek),
            DCM_NORMAL)
            << conditionDump();
    EXPECT_EQ(s.furthestRequested, s.data.size() - 6);  // nothing is read ahead, the pixels are skipped
    // One relative seek over the 6 pixel bytes, and none for the elements whose values are read.
    EXPECT_EQ(s.seeks, (std::vector<std::pair<S32, int>>{{6, 1}}));
    EXPECT_EQ(textOf(object, nameTag), "Doe^John");
    EXPECT_EQ(object->userContext, &s);
    EXPECT_EQ(object->fd, -1);
    EXPECT_STREQ(object->fileName, "");
    EXPECT_EQ(itemOf(object, pixelTag)->valueOffset, valueAt);

    char value[6];
    DCM_ELEMENT request = pixelRequest(value, 6);
    // The pixels were passed over while decoding, so this read has to go back through the
    // callbacks to the recorded offset.
    ASSERT_EQ(DCM_GetElementValueOffset(&object, &request, 0), DCM_NORMAL);
    EXPECT_EQ(std::string(value, 6), "pixels");
}

// Every field of every group and element item, and the value bytes held, in list order.
std::string itemRecords(DCM_OBJECT *object)
{
    std::string out = "size " + std::to_string(object->objectSize) + "\n";
    // The casts in these loops rely on the list links lying at the start of each group and element
    // item.
    for (LST_NODE *g = object->groupList->head; g != nullptr; g = g->next) {
        auto *group = reinterpret_cast<DCM_GROUP_ITEM *>(g);
        char line[192];
        snprintf(line, sizeof line, "group %04x %d %d\n", group->group, group->implicitLength, group->longHeaderCount);
        out += line;
        for (LST_NODE *n = group->elementList->head; n != nullptr; n = n->next) {
            auto *item = reinterpret_cast<DCM_ELEMENT_ITEM *>(n);
            const DCM_ELEMENT &e = item->element;
            snprintf(line, sizeof line, "%08x %d [%s] %u %u %d %u %u %u %u %u:", e.tag, e.representation,
                    e.description, e.multiplicity, e.length, item->byteOrder, item->valueOffset, item->exportOffset,
                    item->storageLength, item->sourceLength, item->evenLength);
            out += line;
            // The whole description field, past its NUL too: a decoder clears it.
            out += std::string(e.description, sizeof e.description);
            // An element without a value in memory adds no bytes. Building the string with an
            // explicit length keeps NUL bytes in binary values.
            if (e.d.ot != nullptr) out += std::string(static_cast<const char *>(e.d.ot), item->storageLength);
            out += "\n";
        }
    }
    return out;
}

// openFile's open over one descriptor gives what its two attempts give: the
// headerless one, then, when that fails, the Part 10 one: the same result, the
// same object, the same conditions, and no descriptor left behind.
TEST_F(OpenFile, TheViewersOpenEqualsItsTwoAttempts)
{
    // The two option words differ only in their selector, so any difference in outcome comes from
    // how the file is read.
    constexpr unsigned long headerless = DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;
    constexpr unsigned long part10 = DCM_PART10HEADER | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR;
    auto withHeader = [](const Bytes &dataSet) {
        Bytes file = part10Header("1.2.840.10008.1.2.1");
        file.insert(file.end(), dataSet.begin(), dataSet.end());
        return file;
    };
    Encoder small(true, true), large(true, true), implicit(false, true);
    small.text(0x0010, 0x0010, "PN", "Doe^John").us(0x0028, 0x0010, 2).header(0x7FE0, 0x0010, "OW", 6).raw("pixels");
    // a header past the first read-ahead
    large.header(0x0009, 0x0010, "OB", 9000).raw(std::string(9000, 'x'));
    large.text(0x0010, 0x0010, "PN", "Roe^Jane").header(0x7FE0, 0x0010, "OW", 6).raw("pixels");
    implicit.text(0x0010, 0x0010, "PN", "Doe^John").header(0x7FE0, 0x0010, "OW", 6).raw("pixels");
    // The cases cover success at the second attempt, success at the first, failure of both, and a
    // file with no bytes at all.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"Part 10", withHeader(small.bytes)},
        {"Part 10, long header", withHeader(large.bytes)},
        {"headerless", implicit.bytes},
        {"neither", Bytes(300, 0xFF)},
        {"empty", Bytes{}},
    };
    // Puts all that a caller can observe into one string: the result, the conditions, the pixel
    // bytes read back and the item records. Two ways of opening are then equal when their strings
    // are.
    auto attempt = [](const char *path, auto open) {
        DCM_OBJECT *opened = nullptr;
        const CONDITION cond = open(path, &opened);
        std::string outcome = std::to_string(cond) + "\n" + conditionDump();
        COND_PopCondition(TRUE);
        if (opened != nullptr) {
            char value[6] = {};
            DCM_ELEMENT request = pixelRequest(value, 6);
            // Reading the pixels after the open shows that the descriptor left in the object still
            // works.
            if (DCM_GetElementValueOffset(&opened, &request, 0) == DCM_NORMAL) outcome += std::string(value, 6);
            COND_PopCondition(TRUE);
            outcome += itemRecords(opened);
            DCM_CloseObject(&opened);
        }
        return outcome;
    };
    const U32 before = countOpenDescriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.bytes);
        // The conditions are not popped between the two calls, so the string holds those of both
        // attempts. The single open has to push the same ones.
        const std::string twice = attempt(file.path.c_str(), [&](const char *path, DCM_OBJECT **opened) {
            CONDITION cond = DCM_OpenFile(path, headerless, opened);
            return cond == DCM_NORMAL ? cond : DCM_OpenFile(path, part10, opened);
        });
        const std::string once = attempt(file.path.c_str(), [&](const char *path, DCM_OBJECT **opened) {
            return openFileEither(path, headerless, part10, opened);
        });
        EXPECT_EQ(once, twice);
        EXPECT_EQ(countOpenDescriptors(), before);
    }
    // The file cannot be opened even once, yet the same condition is expected twice, as two
    // separate attempts would push it.
    EXPECT_EQ(attempt("/nonexistent/img", [&](const char *path, DCM_OBJECT **opened) {
        return openFileEither(path, headerless, part10, opened);
    }), std::to_string(DCM_FILEOPENFAILED) + "\n" +
            "   20092 DCM failed to open file: /nonexistent/img in DCM_OpenFile\n"
            "   20092 DCM failed to open file: /nonexistent/img in DCM_OpenFile\n");
}

TEST_F(ReadStream, AFileDecodesAsItsStreamWhereElementsCrossTheFirstReadAhead)
{
    // A file's elements are taken from its 8 KiB first read-ahead, in one pass where
    // an element lies whole in it; a stream's are read field by field. Elements whose
    // header or value cross the read-ahead's end, and those after them, decode alike.
    for (bool explicitVR : {true, false}) {
        // The step of 2 keeps the length even, as the decoder demands. In explicit VR the first
        // element takes 12 + pad bytes: it ends at 8172 for 8160, exactly at 8192 for 8180 and at
        // 8212 for 8200. The boundary therefore moves through the headers and values that follow.
        for (unsigned long pad = 8160; pad <= 8200; pad += 2) {
            SCOPED_TRACE(std::to_string(pad) + (explicitVR ? " explicit" : " implicit"));
            Encoder e(explicitVR, true);
            e.header(0x0009, 0x0010, "OB", pad).raw(std::string(pad, 'x'));
            // The group length of 99 is not the true size of group 0028, which is 10 + 16 + 10 =
            // 36 bytes. Both ways of reading must treat the mismatch alike.
            e.text(0x0009, 0x1001, "LO", "PRIVATE ").text(0x0010, 0x0010, "PN", "Doe^John").ul(0x0028, 0x0000, 99);
            e.us(0x0028, 0x0010, 512).text(0x0028, 0x0030, "DS", "0.5\\0.5 ").us(0x0028, 0x0100, 16);
            const unsigned long opt = explicitVR ? DCM_ORDERLITTLEEXPLICIT : DCM_ORDERLITTLE;
            ASSERT_EQ(openBytes(e.bytes, opt), DCM_NORMAL) << conditionDump();
            TracedStream s;
            s.data = e.bytes;
            DCM_OBJECT *streamed = nullptr;
            ASSERT_EQ(DCM_ReadStream(&streamed, opt, static_cast<long>(s.data.size()), &s, streamRead, streamSeek),
                    DCM_NORMAL)
                    << conditionDump();
            // The first decoding came from a file and the second from callbacks, so equal records
            // show that the read-ahead changes nothing in the result.
            EXPECT_EQ(itemRecords(object), itemRecords(streamed));
            DCM_CloseObject(&streamed);
            DCM_CloseObject(&object);
        }
    }
}

TEST_F(ReadStream, LengthsZeroAndUnknown)
{
    TracedStream empty;
    // A length of 0 says that there is nothing to read, so the result is an empty object and not a
    // failure.
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, 0, &empty, streamRead, streamSeek), DCM_NORMAL);
    EXPECT_EQ(LST_Count(&object->groupList), 0u);
    DCM_CloseObject(&object);

    // Unknown length: only a delimiter ends the object normally.
    TracedStream delimited;
    // The four extra bytes after the delimiter are there to show where reading stops.
    delimited.data = Encoder(false, true).text(0x0010, 0x0010, "PN", "AB").sequenceEnd().u32(0xFFFFFFFF).bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &delimited, streamRead, streamSeek), DCM_NORMAL);
    EXPECT_EQ(textOf(object, nameTag), "AB");
    // Reading ends right behind the delimiter, at 10 + 8 = 18 of 22 bytes, which leaves the rest
    // of the stream to the caller.
    EXPECT_EQ(delimited.pos, delimited.data.size() - 4);
    DCM_CloseObject(&object);

    TracedStream runsOut;
    runsOut.data = Encoder(false, true).text(0x0010, 0x0010, "PN", "AB").bytes;
    // With an unknown length, running out of data between two elements is an error, even though
    // the last element was complete.
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &runsOut, streamRead, streamSeek), DCM_READSTREAMFAILED);
    EXPECT_EQ(object, nullptr);
    // The two spaces after "file:" are there because a stream has an empty file name.
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM Failed to read stream in DCM_ReadStream",
                                        "DCM failed to access file:  in readGroupElement"}));
}

// The decoder calls a function only when it needs it: without a seek function a
// pixel value is read and passed over; without a read function nothing arrives.
TEST_F(ReadStream, MissingCallbacksAreNeededOnlyWhenUsed)
{
    // With a length of 0 no callback is needed, so null pointers are accepted.
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, 0, nullptr, nullptr, nullptr), DCM_NORMAL) << conditionDump();
    EXPECT_EQ(LST_Count(&object->groupList), 0u);
    DCM_CloseObject(&object);

    TracedStream s;
    Encoder e(false, true);
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 6).raw("pixels").text(0x7FE1, 0x0010, "LO", "AB");
    s.data = e.bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, static_cast<long>(s.data.size()), &s, streamRead, nullptr),
            DCM_NORMAL)
            << conditionDump();
    EXPECT_EQ(itemOf(object, pixelTag)->valueOffset, 10u + 8u);
    // The element after the pixels is found, so exactly 6 bytes were consumed by reading in place
    // of the seek.
    EXPECT_EQ(textOf(object, 0x7FE10010), "AB");
    DCM_CloseObject(&object);

    // The unknown length forces a read of the first header, which is where the absent function is
    // noticed.
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &s, nullptr, streamSeek), DCM_READSTREAMFAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(conditionTexts().at(1), "DCM failed to access file:  in readGroupElement");
}

TEST_F(ReadStream, AFailureLeftToTheCallerPushesNoDeletionFailure)
{
    TracedStream s;
    s.data = Encoder(false, true).text(0x0010, 0x0020, "LO", "ID").text(0x0010, 0x0010, "PN", "AB").bytes;
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE | DCM_UNLINKONCLOSE, static_cast<long>(s.data.size()), &s,
                      streamRead, streamSeek),
            DCM_READSTREAMFAILED);
    EXPECT_EQ(object, nullptr);
    // Exactly two conditions: a third one, about a file that could not be deleted, would hide the
    // real cause from the caller.
    EXPECT_EQ(conditionTexts(), (std::vector<std::string>{"DCM Failed to read stream in DCM_ReadStream",
                                        "DCM group/element out of order (0010 0010) in checkAttributeOrder"}));
}

TEST_F(ReadStream, AReadReportingMoreThanAskedFails)
{
    TracedStream s;
    s.data = Encoder(false, true).text(0x0010, 0x0010, "PN", "AB").bytes;
    // Delivers the real bytes but claims one more than was asked for. A decoder that believed the
    // count would take in a byte that was never written to its buffer.
    auto overReport = [](void *ctx, void *buffer, U32 length, U32 *returned) -> CONDITION {
        streamRead(ctx, buffer, length, returned);
        *returned = length + 1;
        return DCM_NORMAL;
    };
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, static_cast<long>(s.data.size()), &s, overReport, streamSeek),
            DCM_READSTREAMFAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(conditionTexts().at(1), "DCM failed to access file:  in readGroupElement");
}

TEST_F(ReadStream, ALargeDeclaredLengthGrowsOnlyAsBytesArrive)
{
    TracedStream s;
    // The header declares 2147483632 bytes and 16 follow, so allocating by the declared length
    // would waste almost 2 GiB.
    s.data = Encoder(false, true).header(0x0010, 0x0010, "PN", 0x7FFFFFF0).raw("only a few bytes").bytes;
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &s, streamRead, streamSeek), DCM_READSTREAMFAILED);
    EXPECT_EQ(object, nullptr);
    // Each request stays within 1 MiB, whatever length the element declares.
    EXPECT_LE(s.largestRead, 1024u * 1024u);
    EXPECT_EQ(conditionTexts().at(1), "DCM failed to access file:  in readFile");
    COND_PopCondition(TRUE);

    // A stated stream size is the caller's claim, not bytes in hand.
    s.pos = 0;
    s.largestRead = 0;
    // The stated size is large enough for the 8-byte header and the declared value, so the length
    // check passes and the failure has to come from the missing bytes.
    EXPECT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, 0x7FFFFFFF, &s, streamRead, streamSeek), DCM_READSTREAMFAILED);
    EXPECT_LE(s.largestRead, 1024u * 1024u);
    COND_PopCondition(TRUE);

    // A value beyond one piece still arrives whole.
    std::string big(3 * 1024 * 1024 + 2, 'x');
    TracedStream whole;
    whole.data = Encoder(false, true).header(0x0009, 0x0010, "OB", big.size()).raw(big).bytes;
    // The value arrives complete, but an unknown length needs a delimiter to end on, so the read
    // still fails. The same data succeeds below once a delimiter follows it.
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &whole, streamRead, streamSeek), DCM_READSTREAMFAILED);
    COND_PopCondition(TRUE);
    whole.pos = 0;
    whole.data = Encoder(false, true).header(0x0009, 0x0010, "OB", big.size()).raw(big).sequenceEnd().bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE, -1, &whole, streamRead, streamSeek), DCM_NORMAL);
    EXPECT_EQ(textOf(object, 0x00090010), big);
    EXPECT_EQ(itemOf(object, 0x00090010)->storageLength, big.size());
}

TEST_F(ReadStream, EncapsulatedPixelDataIsScannedThroughTheCallbacks)
{
    TracedStream s;
    Encoder e(true, true);
    e.us(0x0028, 0x0100, 8).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF);
    e.item(0).item(4).raw("abcd").item(2).raw("ef").sequenceEnd().text(0x7FE1, 0x0010, "LO", "AB");
    s.data = e.bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLEEXPLICIT, static_cast<long>(s.data.size()), &s, streamRead,
                      streamSeek),
            DCM_NORMAL)
            << conditionDump();
    // Only the fragment contents, 4 and 2 bytes, are passed over with seeks. The item headers are
    // read, and the empty offset table has nothing to skip.
    EXPECT_EQ(s.seeks, (std::vector<std::pair<S32, int>>{{4, 1}, {2, 1}}));
    // The empty offset table (8), the fragments (8 + 4 and 8 + 2) and the delimiter (8) make 38
    // bytes.
    EXPECT_EQ(itemOf(object, pixelTag)->sourceLength, 8u + 12u + 10u + 8u);
    EXPECT_EQ(textOf(object, 0x7FE10010), "AB");
}

TEST_F(ReadStream, UnlinkOnCloseHasNoFileToDelete)
{
    TracedStream s;
    s.data = Encoder(false, true).text(0x0010, 0x0010, "PN", "AB").bytes;
    ASSERT_EQ(DCM_ReadStream(&object, DCM_ORDERLITTLE | DCM_UNLINKONCLOSE, static_cast<long>(s.data.size()), &s,
                      streamRead, streamSeek),
            DCM_NORMAL);
    EXPECT_TRUE(object->deleteOnClose);
    // The flag is accepted when the stream is read, and the lack of a file shows up only here,
    // when closing tries to delete it.
    EXPECT_EQ(DCM_CloseObject(&object), DCM_FILEDELETEFAILED);
}

// Runs a command, collecting its standard output and standard error and its exit status.
int run(const std::string &command, std::string *out, std::string *err)
{
    // Each run gets its own file: concurrent test runs must not read each other's output.
    std::string errPath = temporaryFile(Bytes{});
    if (errPath.empty()) return -1;
    int status = -1;
    *out = commandOutput(command + " 2>" + errPath, &status);
    *err = fileText(errPath);
    unlink(errPath.c_str());
    // The exit status means something only if the process ended by itself. A command killed by a
    // signal gives -1, like a missing temporary file.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KajDump, DumpsTheSampleAndReportsUnreadableFiles)
{
    std::string tool = std::string(KAJ_BINARY_DIR) + "/tools/kajdump";
    std::string sample = std::string(KAJ_SOURCE_DIR) + "/tests/data/sample.dcm";
    std::string out, err;
    ASSERT_EQ(run(tool + " " + sample, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(out.rfind("\nDCM Dump Elements\nObject type: ELEMENT LIST\nObject size: 920\n", 0), 0u) << out;
    EXPECT_NE(out.find("0010 0010       14 //               PAT Patient Name//Sample^Patient\n"), std::string::npos);
    EXPECT_NE(out.find("DCM Dump Sequence\n"), std::string::npos);
    // The 32 pixel bytes are not printed. The dump only notes that they are on disk.
    EXPECT_NE(out.find("7fe0 0010       32 //                 PXL Pixel Data//Data on disk\n"), std::string::npos);

    // One unreadable file makes the exit status 1 but does not keep the readable one from being
    // dumped.
    ASSERT_EQ(run(tool + " --vm 4 " + sample + " /nonexistent.dcm", &out, &err), 1);
    EXPECT_NE(err.find("DCM failed to open file: /nonexistent.dcm in DCM_OpenFile"), std::string::npos) << err;
    EXPECT_NE(out.find("DCM Dump Elements Complete"), std::string::npos);
    // A call without files is a usage error with its own status, 2, distinct from the 1 for a file
    // that fails.
    EXPECT_EQ(run(tool, &out, &err), 2);
    EXPECT_EQ(err.rfind("usage: kajdump [--debug] [--vm N] FILE...\n", 0), 0u) << err;
}

TEST(SampleData, TheCheckedInSampleIsWhatTheScriptWrites)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    char dir[] = "/tmp/kajsampleXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string script = std::string(KAJ_SOURCE_DIR) + "/scripts/make-test-data";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + dir).c_str()), 0);
    std::string made = std::string(dir) + "/sample.dcm";
    // The files are compared byte for byte, so a change to the script's output has to come with a
    // regenerated sample.
    EXPECT_EQ(fileText(made), fileText(std::string(KAJ_SOURCE_DIR) + "/tests/data/sample.dcm"));
    unlink(made.c_str());
    rmdir(dir);
}

} // namespace
