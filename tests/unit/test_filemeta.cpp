// Tests of the file meta module: default records, writing a record into an
// object, reading it back, the failures, and Part 10 files made from such objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "condition.h"
#include "dicom_objects.h"
#include "support.h"

namespace {

// The two UIDs that addImageIdentity puts into the object and that the tests expect back in the
// record. They are 25 and 23 characters long, both odd, so a size that counted a pad byte would
// show.
constexpr char ctImageStorage[] = "1.2.840.10008.5.1.4.1.1.2";
constexpr char instanceUID[] = "1.2.840.908172.7.5.99.1";

// Adds a meta record to the object fixture. A test may leave its result in record without freeing
// it; records read into local variables are freed by the test itself.
class FileMeta : public ObjectTest {
protected:
    void TearDown() override
    {
        // A null record is accepted here and a freed one is set to null, so TearDown also works
        // after tests that made no record. Part10Export calls it in the middle of a test.
        DCM_FreeFileMeta(&record);
        ObjectTest::TearDown();
    }

    void addText(DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
    {
        // The "::" selects the shared helper, which this member of the same name hides.
        ASSERT_EQ(::addText(&object, tag, vr, text), DCM_NORMAL);
    }
    // DCM_DefaultFileMeta takes the record's two media storage UIDs from these elements, so they
    // must be in the object before it is called.
    void addImageIdentity()
    {
        addText(DCM_MAKETAG(0x0008, 0x0016), DCM_UI, ctImageStorage);
        addText(DCM_MAKETAG(0x0008, 0x0018), DCM_UI, instanceUID);
    }
    bool holds(DCM_TAG tag)
    {
        U32 size;
        if (DCM_GetElementSize(&object, tag, &size) == DCM_NORMAL) return true;
        // A failed lookup pushes a condition. Taking off just that one keeps the stack as it was,
        // so tests can ask for absent elements and still check that the stack is empty or look at
        // the top text.
        COND_PopCondition(FALSE);
        return false;
    }
    U32 sizeOf(DCM_TAG tag)
    {
        // Starting at 0 gives the caller a defined value when the lookup fails; the failure itself
        // is recorded by the EXPECT.
        U32 size = 0;
        EXPECT_EQ(DCM_GetElementSize(&object, tag, &size), DCM_NORMAL);
        return size;
    }

    DCM_FILE_META *record = nullptr;
};

TEST_F(FileMeta, DefaultRecordTakesTheObjectsIdentity)
{
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    ASSERT_NE(record, nullptr);
    // Equality, not a bit test: the source title and private creator bits must be clear in a
    // default record.
    EXPECT_EQ(record->flag, DCM_METAVERSIONNAME);
    EXPECT_EQ(record->fileMetaInformationVersion[0], 0x00);
    EXPECT_EQ(record->fileMetaInformationVersion[1], 0x01);
    EXPECT_STREQ(record->mediaStorageSOPClassUID, ctImageStorage);
    EXPECT_STREQ(record->mediaStorageSOPInstanceUID, instanceUID);
    // The default is implicit VR little endian, whatever the caller may later export.
    EXPECT_STREQ(record->transferSyntaxUID, "1.2.840.10008.1.2");
    EXPECT_STREQ(record->implementationClassUID, "1.2.840.908172.7.5.2001.4.6.1");
    EXPECT_STREQ(record->implementationVersionName, "HOLKAJ13MAR98");
    EXPECT_STREQ(record->sourceApplicationEntityTitle, "");
    EXPECT_STREQ(record->privateInformationCreatorUID, "");
    EXPECT_EQ(record->privateInformation, nullptr);
    // ASSERT stops at the first byte that is not zero and so avoids a message for each of the
    // rest.
    for (unsigned char byte : record->preamble) ASSERT_EQ(byte, 0);
}

TEST_F(FileMeta, SetAddsTheSixElementsAndGetReadsThemBack)
{
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);

    // The version is binary and has a fixed size of 2, while the sizes below follow from the text.
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0001)), 2u);
    // text elements take their string length, not the field width
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0002)), std::strlen(ctImageStorage));
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0003)), std::strlen(instanceUID));
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0010)), std::strlen("1.2.840.10008.1.2"));
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0012)), std::strlen("1.2.840.908172.7.5.2001.4.6.1"));
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0013)), std::strlen("HOLKAJ13MAR98"));
    // Both optional elements are left out because their bits are clear in the default flag.
    EXPECT_FALSE(holds(DCM_MAKETAG(0x0002, 0x0016)));
    EXPECT_FALSE(holds(DCM_MAKETAG(0x0002, 0x0100)));
    // holds has removed the conditions of its own failed lookups, so an empty stack here also
    // means that DCM_SetFileMeta left none.
    EXPECT_EQ(COND_TopCondition(nullptr, nullptr, 0), COND_NORMAL);

    DCM_FILE_META *read = nullptr;
    ASSERT_EQ(DCM_GetFileMeta(&object, &read), DCM_NORMAL);
    EXPECT_EQ(read->flag, DCM_METAVERSIONNAME);
    // The version holds a zero byte, so a string comparison would stop before the second byte.
    EXPECT_EQ(std::memcmp(read->fileMetaInformationVersion, record->fileMetaInformationVersion, 2), 0);
    EXPECT_STREQ(read->mediaStorageSOPClassUID, ctImageStorage);
    EXPECT_STREQ(read->mediaStorageSOPInstanceUID, instanceUID);
    EXPECT_STREQ(read->transferSyntaxUID, record->transferSyntaxUID);
    EXPECT_STREQ(read->implementationClassUID, record->implementationClassUID);
    EXPECT_STREQ(read->implementationVersionName, "HOLKAJ13MAR98");
    EXPECT_STREQ(read->sourceApplicationEntityTitle, "");
    EXPECT_EQ(read->privateInformation, nullptr);
    EXPECT_EQ(DCM_FreeFileMeta(&read), DCM_NORMAL);
}

TEST_F(FileMeta, OptionalElementsFollowTheirFlagBits)
{
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    std::strcpy(record->sourceApplicationEntityTitle, "STATION1");
    std::strcpy(record->privateInformationCreatorUID, "1.2.3.4");
    // Plain assignment drops DCM_METAVERSIONNAME. The version name is still filled in the record,
    // yet its element must be missing: the bit decides, not the text.
    record->flag = DCM_METASOURCEAE | DCM_METAPRIVATECREATOR;
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);
    EXPECT_FALSE(holds(DCM_MAKETAG(0x0002, 0x0013)));
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0016)), 8u);
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0100)), 7u);

    // A clear bit neither adds nor removes: the source title set above stays.
    std::strcpy(record->sourceApplicationEntityTitle, "OTHER");
    record->flag = DCM_METAVERSIONNAME;
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);

    DCM_FILE_META *read = nullptr;
    ASSERT_EQ(DCM_GetFileMeta(&object, &read), DCM_NORMAL);
    // The flag read back reflects the elements present, not the last flag written: the second call
    // added the version name, and the other two remain from the first.
    EXPECT_EQ(read->flag, DCM_METAVERSIONNAME | DCM_METASOURCEAE | DCM_METAPRIVATECREATOR);
    // "OTHER" was in the record on the second call, but with its bit clear it must not replace the
    // stored title.
    EXPECT_STREQ(read->sourceApplicationEntityTitle, "STATION1");
    EXPECT_STREQ(read->privateInformationCreatorUID, "1.2.3.4");
    DCM_FreeFileMeta(&read);
    EXPECT_EQ(COND_TopCondition(nullptr, nullptr, 0), COND_NORMAL);
}

TEST_F(FileMeta, TablesAimAtOneWorkingRecord)
{
    const DCM_TAG required[] = {DCM_MAKETAG(0x0002, 0x0001), DCM_MAKETAG(0x0002, 0x0002),
                                DCM_MAKETAG(0x0002, 0x0003), DCM_MAKETAG(0x0002, 0x0010),
                                DCM_MAKETAG(0x0002, 0x0012)};
    // The first entry is the 2-byte version. The others have 65 bytes, 64 characters and a
    // terminator, so the order of the table matters to this loop.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(metaRequired[i].tag, required[i]);
        EXPECT_EQ(metaRequired[i].length, i == 0 ? 2u : 65u);
    }
    const DCM_TAG optional[] = {DCM_MAKETAG(0x0002, 0x0013), DCM_MAKETAG(0x0002, 0x0016),
                                DCM_MAKETAG(0x0002, 0x0100)};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(metaOptional[i].e.tag, optional[i]);
        // The two short texts have 17 bytes, 16 characters and a terminator; the UID at index 2
        // has 65.
        EXPECT_EQ(metaOptional[i].e.length, i == 2 ? 65u : 17u);
        // The bits follow the table order: 1, 2 and 4.
        EXPECT_EQ(metaOptional[i].flag, 1 << i);
        // The three entries must update the same flag word, because a record carries a single flag
        // for its optional elements.
        EXPECT_EQ(metaOptional[i].flagAddress, metaOptional[0].flagAddress);
    }

    // After a read the working record holds the values read.
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);
    DCM_FILE_META *read = nullptr;
    ASSERT_EQ(DCM_GetFileMeta(&object, &read), DCM_NORMAL);
    // The tables are global and point into one shared working record, so the values of a read can
    // be seen through them even though the caller got a record of its own.
    EXPECT_STREQ(metaRequired[1].d.string, ctImageStorage);
    EXPECT_EQ(*metaOptional[0].flagAddress, DCM_METAVERSIONNAME);
    DCM_FreeFileMeta(&read);
}

TEST_F(FileMeta, GetFailsWithoutGroupTwo)
{
    addImageIdentity();
    // An address that no allocation returns: if the failing call wrote null or a new record here,
    // the comparison would show it.
    record = reinterpret_cast<DCM_FILE_META *>(0x1);  // must stay untouched
    EXPECT_EQ(DCM_GetFileMeta(&object, &record), DCM_ELEMENTNOTFOUND);
    EXPECT_EQ(record, reinterpret_cast<DCM_FILE_META *>(0x1));
    // Must happen before TearDown, which would otherwise try to free the address 0x1.
    record = nullptr;
    // (0002,0001) is the first entry in the table of required elements, so it is the one reported
    // missing.
    EXPECT_EQ(topText(), "Requested element (2 1) not found in DCM_GetElementValue");
}

TEST_F(FileMeta, GetFailsOnAValueWiderThanItsField)
{
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);
    // 70 characters can't fit the 65-byte field. The read must fail with DCM_GETINCOMPLETE and
    // hand out no shortened UID.
    std::string wide(70, '7');
    // The element has to be removed first, so that the wide value takes its place.
    ASSERT_EQ(DCM_RemoveElement(&object, DCM_MAKETAG(0x0002, 0x0003)), DCM_NORMAL);
    addText(DCM_MAKETAG(0x0002, 0x0003), DCM_UI, wide.c_str());

    DCM_FILE_META *read = nullptr;
    EXPECT_EQ(DCM_GetFileMeta(&object, &read), DCM_GETINCOMPLETE);
    // The caller's pointer stays null on failure, so there is nothing to free.
    EXPECT_EQ(read, nullptr);
}

TEST_F(FileMeta, SetKeepsTextsWithinTheirFields)
{
    addImageIdentity();
    ASSERT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
    // With the 65 bytes of the field full, an unbounded string length would run on into the next
    // field of the record.
    std::memset(record->transferSyntaxUID, '1', sizeof record->transferSyntaxUID);  // no terminator
    std::memset(record->implementationVersionName, 'V', sizeof record->implementationVersionName);
    ASSERT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);
    // The last byte of a field is kept for the terminator: 65 gives 64 characters here, and 17
    // gives 16 for the version name.
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0010)), 64u);
    EXPECT_EQ(sizeOf(DCM_MAKETAG(0x0002, 0x0013)), 16u);
}

TEST_F(FileMeta, DefaultWithoutSOPIdentityReturnsThePartlyFilledRecord)
{
    // Just the class UID is added; the missing instance UID (0008,0018) makes the default record
    // incomplete.
    addText(DCM_MAKETAG(0x0008, 0x0016), DCM_UI, ctImageStorage);
    // The result is 0 and not a DCM condition, yet the record is allocated and handed over, so the
    // caller has to free it.
    EXPECT_EQ(DCM_DefaultFileMeta(&object, &record), 0u);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fileMetaInformationVersion[1], 0x01);
    // The version is filled but the transfer syntax and flag are not, which shows that filling
    // stops at the missing identity. A caller must not write such a record as if it were complete.
    EXPECT_STREQ(record->transferSyntaxUID, "");
    EXPECT_EQ(record->flag, 0);
}

TEST_F(FileMeta, InvalidHandlesAndRecords)
{
    DCM_OBJECT *none = nullptr;
    EXPECT_EQ(DCM_GetFileMeta(&none, &record), DCM_NULLOBJECT);
    EXPECT_EQ(topText(), "NULL object passed to routine DCM_GetFileMeta");
    // A null address for the handle is treated like a handle that is null.
    EXPECT_EQ(DCM_GetFileMeta(nullptr, &record), DCM_NULLOBJECT);

    // Memory that is not an object, aligned for one and 256 pointers long (2048 bytes with 8-byte
    // pointers), so that the handle check has room to look at it as an object.
    alignas(8) char bogus[sizeof(void *) * 256] = "not an object";
    DCM_OBJECT *illegal = reinterpret_cast<DCM_OBJECT *>(bogus);
    EXPECT_EQ(DCM_GetFileMeta(&illegal, &record), DCM_ILLEGALOBJECT);
    EXPECT_EQ(topText(), "Illegal object passed to routine DCM_GetFileMeta");
    EXPECT_EQ(record, nullptr);

    DCM_FILE_META local{};
    EXPECT_EQ(DCM_SetFileMeta(&none, &local), DCM_NULLOBJECT);

    // a missing record address is a pushed failure, and the object stays as it was
    addImageIdentity();
    // The three calls run in order while the array is built, so their conditions lie on the stack
    // with the last entry on top.
    struct Case {
        CONDITION code;
        const char *message;
    } cases[] = {
        {DCM_GetFileMeta(&object, nullptr), "DCM NULL address passed to routine DCM_GetFileMeta"},
        {DCM_SetFileMeta(&object, nullptr), "DCM NULL address passed to routine DCM_SetFileMeta"},
        {DCM_DefaultFileMeta(&object, nullptr), "DCM NULL address passed to routine DCM_DefaultFileMeta"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.code, DCM_NULLADDRESS) << c.message;
    }
    // Walks backwards from entry 2 to entry 0, taking one condition off after each comparison,
    // since topText shows just the newest.
    for (int i = 2; i >= 0; i--) {
        EXPECT_EQ(topText(), cases[i].message);
        COND_PopCondition(FALSE);
    }
    // The call without a record must have failed before adding its first element.
    EXPECT_FALSE(holds(DCM_MAKETAG(0x0002, 0x0001)));
}

TEST_F(FileMeta, FreeReleasesThePrivateInformationAndClearsThePointer)
{
    // calloc leaves the other fields zero, so the buffer attached next is the single allocation
    // inside the record.
    record = static_cast<DCM_FILE_META *>(std::calloc(1, sizeof(DCM_FILE_META)));
    record->privateInformation = static_cast<unsigned char *>(std::malloc(16));
    record->privateInformationLength = 16;
    EXPECT_EQ(DCM_FreeFileMeta(&record), DCM_NORMAL);
    EXPECT_EQ(record, nullptr);
    // record is null after the first call. Freeing it again does nothing and returns 0, and the
    // same holds for a null address on the next line.
    EXPECT_EQ(DCM_FreeFileMeta(&record), 0u);
    EXPECT_EQ(DCM_FreeFileMeta(nullptr), 0u);
}

// Objects prepared with a default meta record export as Part 10 files that an
// independent reader accepts, in each transfer syntax the record can name.
class Part10Export : public FileMeta {
protected:
    // Writes an image with the given transfer syntax in its meta group and returns the path. The
    // file lies outside a fixture directory, so the caller must unlink it. The identity goes in
    // before the default record, which is built from it.
    std::string writePart10(const char *transferSyntax)
    {
        addImageIdentity();
        addText(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "DOE^JOHN");
        EXPECT_EQ(DCM_DefaultFileMeta(&object, &record), DCM_NORMAL);
        // Replaces the default syntax before DCM_SetFileMeta copies the record into the object; a
        // change made afterwards would not reach the file.
        std::strcpy(record->transferSyntaxUID, transferSyntax);
        EXPECT_EQ(DCM_SetFileMeta(&object, record), DCM_NORMAL);
        // The process id keeps test programs running at the same time from using one file.
        std::string path = ::testing::TempDir() + "filemeta_" + std::to_string(getpid()) + ".dcm";
        // The same options serve the three syntaxes, though one of them is big endian: with the
        // Part 10 header the data set follows the syntax in the meta group, as the readers in the
        // tests below confirm.
        EXPECT_EQ(DCM_WriteFile(&object, DCM_ORDERLITTLE | DCM_PART10HEADER, path.c_str()), DCM_NORMAL);
        return path;
    }
};

TEST_F(Part10Export, DecoderReadsTheMetaBackWithoutThePreamble)
{
    const char *syntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"};
    for (const char *syntax : syntaxes) {
        SCOPED_TRACE(syntax);
        // writePart10 adds its elements to object, so each round needs a fresh object and record.
        // The fixture's own functions are called again, and the last round is cleaned up by the
        // test framework.
        TearDown();
        SetUp();
        std::string path = writePart10(syntax);
        // a preamble of non-zero bytes in the file must not reach the record
        FILE *file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        unsigned char preamble[128];
        std::memset(preamble, 0xAB, sizeof preamble);
        // Mode "r+b" overwrites in place: just the first 128 bytes change, and the "DICM" behind
        // them stays.
        ASSERT_EQ(std::fwrite(preamble, 1, sizeof preamble, file), sizeof preamble);
        std::fclose(file);

        DCM_OBJECT *read = nullptr;
        ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_PART10HEADER, &read), DCM_NORMAL);
        // Removed as soon as it is open, so that a failing ASSERT further down leaves no file
        // behind.
        unlink(path.c_str());
        DCM_FILE_META *meta = nullptr;
        ASSERT_EQ(DCM_GetFileMeta(&read, &meta), DCM_NORMAL);
        EXPECT_EQ(meta->flag, DCM_METAVERSIONNAME);  // no source title, no private creator
        EXPECT_STREQ(meta->transferSyntaxUID, syntax);
        EXPECT_STREQ(meta->mediaStorageSOPClassUID, ctImageStorage);
        EXPECT_STREQ(meta->mediaStorageSOPInstanceUID, instanceUID);
        // record still holds what writePart10 set, apart from the record just read from the file.
        EXPECT_STREQ(meta->implementationClassUID, record->implementationClassUID);
        EXPECT_STREQ(meta->implementationVersionName, "HOLKAJ13MAR98");
        EXPECT_STREQ(meta->sourceApplicationEntityTitle, "");
        EXPECT_EQ(meta->fileMetaInformationVersion[1], 0x01);
        // The file now starts with 0xAB bytes; the record's preamble must be zero all the same.
        for (unsigned char byte : meta->preamble) ASSERT_EQ(byte, 0);
        DCM_FreeFileMeta(&meta);
        DCM_CloseObject(&read);
    }
}

TEST_F(Part10Export, IndependentReaderAcceptsTheFile)
{
    if (access("/usr/bin/dcmdump", X_OK) != 0) GTEST_SKIP() << "dcmdump (dcmtk) is not installed";
    // dcmdump prints a known UID by its name after "=", so the table gives the name to look for in
    // its output.
    const struct {
        const char *uid;
        const char *name;
    } syntaxes[] = {
        {"1.2.840.10008.1.2", "LittleEndianImplicit"},
        {"1.2.840.10008.1.2.1", "LittleEndianExplicit"},
        {"1.2.840.10008.1.2.2", "BigEndianExplicit"},
    };
    for (const auto &syntax : syntaxes) {
        SCOPED_TRACE(syntax.name);
        TearDown();
        SetUp();
        std::string path = writePart10(syntax.uid);

        FILE *file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        unsigned char head[132];
        // Reads 132 bytes, the 128 of the preamble and the 4 letters that mark a Part 10 file.
        ASSERT_EQ(std::fread(head, 1, sizeof head, file), sizeof head);
        std::fclose(file);
        EXPECT_EQ(std::memcmp(head + 128, "DICM", 4), 0);

        // Option -dc turns off dcmdump's automatic correction of values, and 2>&1 puts its
        // messages into the text searched below.
        std::string dump = commandOutput("/usr/bin/dcmdump -dc " + path + " 2>&1");
        unlink(path.c_str());
        EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
        // Warnings count as failures too: the file has to be accepted without a remark, not merely
        // be readable.
        EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0002,0001) OB 00\\01"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("(0002,0010) UI =") + syntax.name), std::string::npos) << dump;
        // No closing bracket in the pattern: the name has 13 characters, so the file holds a pad
        // byte after it. The instance UID with its 23 characters is matched in the same way.
        EXPECT_NE(dump.find("(0002,0013) SH [HOLKAJ13MAR98"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("(0002,0003) UI [") + instanceUID), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0010) PN [DOE^JOHN]"), std::string::npos) << dump;
    }
}

}  // namespace
