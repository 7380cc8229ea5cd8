/* Tests of DICOMDIR navigation: record lists of every level over directories
 * built in memory, broken and looping chains, and the record reading rules. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "condition.h"
#include "dcm/private.h"
#include "dicom_ddr.h"
#include "dicom_objects.h"
#include "lst.h"
#include "support.h"

namespace {

// The two links that shape the tree: one leads to the next record on the same level, the other to
// the first record of the level below.
constexpr DCM_TAG nextRecordTag = DCM_MAKETAG(0x0004, 0x1400);
constexpr DCM_TAG lowerLevelTag = DCM_MAKETAG(0x0004, 0x1420);

// ASSERT_EQ returns from this helper only, so after a failure the calling test still runs on. The
// handle is a by-value copy, and addText gets the address of that copy.
void putText(DCM_OBJECT *object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *text)
{
    ASSERT_EQ(addText(&object, tag, vr, text), DCM_NORMAL);
}

void putOffset(DCM_OBJECT *object, DCM_TAG tag, U32 value)
{
    ASSERT_EQ(addElement(&object, tag, DCM_UL, &value, 4), DCM_NORMAL);
}

// A DICOMDIR object: the root offset, then directory records added as items of
// the Directory Record Sequence, each at the stream offset it is given.
class Directory {
public:
    // A root of 0 still writes the element and stands for a directory with no records, while
    // withRoot = false leaves the element out. RootOffsetZeroOrMissing relies on the difference.
    // The checks are EXPECT because the ASSERT macros contain a return statement that a
    // constructor does not accept.
    explicit Directory(U32 root, bool withRoot = true)
    {
        EXPECT_EQ(DCM_CreateObject(&object, 0), DCM_NORMAL);
        if (withRoot)
            putOffset(object, DCM_MAKETAG(0x0004, 0x1200), root);
        items = LST_Create();
    }
    // A copy would close the same object and free the same items a second time.
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;
    ~Directory()
    {
        // Still set only when finish() was not called. The records then belong to this class, and
        // each item's object is closed before the item that points to it is freed. After finish()
        // they go with the object.
        if (items != nullptr) {
            while (auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Dequeue(&items))) {
                DCM_CloseObject(&item->object);
                free(item);
            }
            LST_Destroy(&items);
        }
        DCM_CloseObject(&object);
    }

    // A record at offset whose next record is at next (no (0004,1400) when next is absent).
    DCM_OBJECT *record(U32 offset, const U32 *next)
    {
        // The offset is set by hand here, as no file is parsed. The links of other records are
        // matched against it, so it must be unique within a directory.
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
        EXPECT_EQ(DCM_CreateObject(&item->object, 0), DCM_NORMAL);
        item->object->itemOffset = offset;
        if (next != nullptr)
            putOffset(item->object, nextRecordTag, *next);
        LST_Enqueue(&items, item);
        // The item list keeps ownership; the pointer is returned so that a test can add further
        // attributes before finish().
        return item->object;
    }
    // A next of 0 is written as an element and ends the chain, whereas nullptr in the other
    // overload omits the element. Pass 0 through a U32 variable, as the builders below do: a
    // literal 0 would fit both overloads and not compile.
    DCM_OBJECT *record(U32 offset, U32 next) { return record(offset, &next); }

    // A studies value of 0 gives a patient without lower records. The optional birth date and sex
    // are left to the test.
    DCM_OBJECT *patient(U32 offset, U32 next, U32 studies, const char *id, const char *name = "Doe^John")
    {
        DCM_OBJECT *r = record(offset, next);
        putOffset(r, lowerLevelTag, studies);
        putText(r, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, name);
        putText(r, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, id);
        return r;
    }

    // Without the accession number the record lacks a required attribute and is skipped by the
    // study walk. The description carries a trailing space, so that a test can see the padding
    // removed.
    DCM_OBJECT *study(U32 offset, U32 next, U32 series, const char *uid, bool withAccession = true)
    {
        DCM_OBJECT *r = record(offset, next);
        putOffset(r, lowerLevelTag, series);
        putText(r, DCM_MAKETAG(0x0008, 0x0020), DCM_DA, "20010101");
        putText(r, DCM_MAKETAG(0x0008, 0x0030), DCM_TM, "120000");
        putText(r, DCM_MAKETAG(0x0008, 0x1030), DCM_LO, "Head ");
        putText(r, DCM_MAKETAG(0x0020, 0x000D), DCM_UI, uid);
        putText(r, DCM_MAKETAG(0x0020, 0x0010), DCM_SH, "7");
        if (withAccession)
            putText(r, DCM_MAKETAG(0x0008, 0x0050), DCM_SH, "A12");
        return r;
    }

    // The number is stored as "3 " and expected back as "3".
    DCM_OBJECT *series(U32 offset, U32 next, U32 leaves, const char *uid)
    {
        DCM_OBJECT *r = record(offset, next);
        putOffset(r, lowerLevelTag, leaves);
        putText(r, DCM_MAKETAG(0x0008, 0x0060), DCM_CS, "CT");
        putText(r, DCM_MAKETAG(0x0020, 0x000E), DCM_UI, uid);
        putText(r, DCM_MAKETAG(0x0020, 0x0011), DCM_IS, "3 ");
        return r;
    }

    // Leaving out imageNumber matters only for an IMAGE record, where it makes the leaf walk fail.
    // The type and the file ID may carry a padding space that the reader has to strip.
    DCM_OBJECT *leaf(U32 offset, U32 next, const char *type, const char *instance, const char *imageNumber = nullptr)
    {
        DCM_OBJECT *r = record(offset, next);
        putText(r, DCM_MAKETAG(0x0004, 0x1430), DCM_CS, type);
        putText(r, DCM_MAKETAG(0x0004, 0x1500), DCM_CS, "PAT1\\ST1\\IM1 ");
        putText(r, DCM_MAKETAG(0x0004, 0x1510), DCM_UI, "1.2.840.10008.5.1.4.1.1.2");
        putText(r, DCM_MAKETAG(0x0004, 0x1511), DCM_UI, instance);
        putText(r, DCM_MAKETAG(0x0004, 0x1512), DCM_UI, "1.2.840.10008.1.2.1");
        if (imageNumber != nullptr)
            putText(r, DCM_MAKETAG(0x0020, 0x0013), DCM_IS, imageNumber);
        return r;
    }

    // Hands the records to the object as its Directory Record Sequence.
    DCM_OBJECT **finish()
    {
        // The sequence gets the undefined length 0xFFFFFFFF, so no byte count has to be worked out
        // for the items.
        DCM_ELEMENT e{};
        e.tag = DCM_MAKETAG(0x0004, 0x1220);
        e.representation = DCM_SQ;
        e.length = 0xFFFFFFFF;
        e.d.sq = items;
        EXPECT_EQ(DCM_AddElement(&object, &e), DCM_NORMAL);
        // The object owns the list from here on. Clearing the pointer keeps the destructor from
        // freeing the records twice, and it also means that no record can be added after this
        // call.
        items = nullptr;
        // Points into this Directory, so the result must not outlive it.
        return &object;
    }

    // Public because some tests pass the object on without finish(), to have a directory with no
    // record sequence.
    DCM_OBJECT *object = nullptr;

private:
    LST_HEAD *items = nullptr;
};

// The caller's side of a record list: created empty, emptied and destroyed at the end.
template <typename Record>
class RecordList {
public:
    // The DDR calls append to an existing list, so it has to be created before its address is
    // handed over.
    RecordList() : head(LST_Create()) {}
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;
    ~RecordList()
    {
        // The records on the list are the caller's and are released with free() one by one, before
        // the list itself is destroyed.
        while (void *record = LST_Dequeue(&head))
            free(record);
        LST_Destroy(&head);
    }
    // Follows the next pointers without dequeuing, so the list stays intact and can be read again
    // or appended to. The cast requires each record type to begin with its LST_NODE links. The
    // returned pointers are valid only as long as this RecordList.
    std::vector<Record *> records()
    {
        std::vector<Record *> all;
        for (auto *r = static_cast<Record *>(LST_Head(&head)); r != nullptr;
                r = reinterpret_cast<Record *>(reinterpret_cast<LST_NODE *>(r)->next))
            all.push_back(r);
        return all;
    }
    LST_HEAD *head;
};

// Record and width are deduced from the member pointer, so one helper serves character fields of
// every size. The field must be a direct member of Record and null-terminated, since the string is
// built from a plain char pointer.
template <typename Record, size_t width>
std::vector<std::string> column(RecordList<Record> &list, char (Record::*field)[width])
{
    std::vector<std::string> values;
    for (Record *r : list.records())
        values.emplace_back(r->*field);
    return values;
}

using Strings = std::vector<std::string>;

// The condition stack outlives a test, so it is cleared on both sides: a code left by one test
// must not show up in the checks of the next.
class DirectoryNavigation : public ::testing::Test {
protected:
    void SetUp() override { COND_PopCondition(TRUE); }
    void TearDown() override { COND_PopCondition(TRUE); }
};


TEST_F(DirectoryNavigation, FileSetIdentification)
{
    // Only the ID is required. The cases step over its limit: 16 characters come back whole, 17
    // come back as the first 16, and 18 are an error.
    struct Case {
        const char *id;  // null: absent
        const char *descriptor;
        const char *characterSet;
        CONDITION result;
    } cases[] = {
        {"SIXTEEN_CHARS_ID", nullptr, nullptr, DDR_NORMAL},
        {"DISC1 ", "README", "ISO_IR 100", DDR_NORMAL},
        // the width is the read limit: a value that fills it loses its last character
        {"SEVENTEEN_CHARSID", nullptr, nullptr, DDR_NORMAL},
        {"EIGHTEEN_CHARS_IDS", nullptr, nullptr, DDR_ERROR},
        {nullptr, "README", nullptr, DDR_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(absent)");
        Directory d(0);
        if (c.id) putText(d.object, DCM_MAKETAG(0x0004, 0x1130), DCM_CS, c.id);
        if (c.descriptor) putText(d.object, DCM_MAKETAG(0x0004, 0x1141), DCM_CS, c.descriptor);
        if (c.characterSet) putText(d.object, DCM_MAKETAG(0x0004, 0x1142), DCM_CS, c.characterSet);
        DDR_FILESETID id;
        // A non-zero fill reveals any field the call leaves unwritten, such as the option flag or
        // the text of an absent attribute.
        memset(&id, 0x55, sizeof id);
        ASSERT_EQ(DDR_GetFileSetID(&d.object, &id), c.result);
        if (c.result != DDR_NORMAL)
            continue;
        EXPECT_EQ(id.optionFlag, 0u);
        // Cut to 16 characters first, then stripped of trailing spaces: for "DISC1 " the last
        // non-space is at index 4, so 5 characters remain.
        std::string expected(c.id, std::min<size_t>(strlen(c.id), 16));
        EXPECT_EQ(id.FileSetID, expected.substr(0, expected.find_last_not_of(' ') + 1));
        EXPECT_STREQ(id.DescriptorFileID, c.descriptor ? c.descriptor : "");
        EXPECT_STREQ(id.SpecificCharacterSet, c.characterSet ? c.characterSet : "");
        // An absent descriptor or character set must not leave a condition behind.
        EXPECT_TRUE(conditionCodes().empty());
    }
}

TEST_F(DirectoryNavigation, PatientsFollowTheRootChainNotTheItemOrder)
{
    // The root is the third item added. The chain runs 300, 100, 200 and then 0, which gives ID-A,
    // ID-B, ID-C, while the item order would give ID-B, ID-C, ID-A.
    Directory d(300);
    d.patient(100, 200, 0, "ID-B", "Doe^Bea");
    d.patient(200, 0, 0, "ID-C");
    DCM_OBJECT *first = d.patient(300, 100, 0x1234, "ID-A ", "Doe^Al");
    // Only this patient gets the two optional attributes. The others must still be listed, with
    // empty fields and no condition on the stack.
    putText(first, DCM_MAKETAG(0x0010, 0x0030), DCM_DA, "19700101");
    putText(first, DCM_MAKETAG(0x0010, 0x0040), DCM_CS, "F ");
    DCM_OBJECT **object = d.finish();

    RecordList<DDR_PATIENT> patients;
    ASSERT_EQ(DDR_GetPatientList(object, &patients.head), DDR_NORMAL);
    ASSERT_EQ(column(patients, &DDR_PATIENT::PatientID), (Strings{"ID-A", "ID-B", "ID-C"}));
    EXPECT_EQ(column(patients, &DDR_PATIENT::PatientName), (Strings{"Doe^Al", "Doe^Bea", "Doe^John"}));
    EXPECT_EQ(column(patients, &DDR_PATIENT::BirthDate), (Strings{"19700101", "", ""}));
    EXPECT_EQ(column(patients, &DDR_PATIENT::Sex), (Strings{"F", "", ""}));
    // Read before the second call below; the pointer stays good because that call only appends.
    DDR_PATIENT *a = patients.records()[0];
    EXPECT_EQ(a->StudyLinkOffset, 0x1234u);
    EXPECT_EQ(a->optionFlag, 0);
    EXPECT_TRUE(conditionCodes().empty());

    // a second call appends to what the list already holds
    ASSERT_EQ(DDR_GetPatientList(object, &patients.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&patients.head), 6u);
}

TEST_F(DirectoryNavigation, RootOffsetZeroOrMissing)
{
    // A root offset of 0 is a valid empty directory: success, no records and no condition.
    Directory empty(0);
    RecordList<DDR_PATIENT> patients;
    EXPECT_EQ(DDR_GetPatientList(empty.finish(), &patients.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&patients.head), 0u);
    EXPECT_TRUE(conditionCodes().empty());

    // Without the root offset the patient at 100 cannot be reached, although it is in the
    // sequence. The patient list reports this as an error and leaves DCM_ELEMENTNOTFOUND on the
    // stack.
    Directory notDirectory(0, false);
    notDirectory.patient(100, 0, 0, "ID");
    DCM_OBJECT **object = notDirectory.finish();
    EXPECT_EQ(DDR_GetPatientList(object, &patients.head), DDR_ERROR);
    EXPECT_EQ(conditionCodes(), std::vector<CONDITION>{DCM_ELEMENTNOTFOUND});
    EXPECT_EQ(LST_Count(&patients.head), 0u);
    // with nothing to walk, the lower levels find nothing either
    RecordList<DDR_STUDY> studies;
    // The missing root is an error for the patient list but not here. A chain that names no record
    // is different: it makes the study list fail as well.
    EXPECT_EQ(DDR_GetStudyList(object, "ID", &studies.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&studies.head), 0u);

    // A null object behind a valid handle, a null output and a null key must each be refused with
    // DDR_ERROR.
    DCM_OBJECT *null = nullptr;
    EXPECT_EQ(DDR_GetPatientList(&null, &patients.head), DDR_ERROR);
    DDR_FILESETID id;
    EXPECT_EQ(DDR_GetFileSetID(&null, &id), DDR_ERROR);
    EXPECT_EQ(DDR_GetFileSetID(object, nullptr), DDR_ERROR);
    EXPECT_EQ(DDR_GetPatientList(object, nullptr), DDR_ERROR);
    EXPECT_EQ(DDR_GetStudyList(object, nullptr, &studies.head), DDR_ERROR);
}

// A record missing a required attribute, or with one too long for its field,
// is skipped with the read's condition left on the stack; a record without a
// next-record offset ends its chain.
TEST_F(DirectoryNavigation, UnreadableRecordsAreSkipped)
{
    // The chain is 100, 200, 300, 400. The first lacks a name, the second has an ID of 66
    // characters, the third has one of 64 that just fits, and the fourth has no next offset. The
    // skipped records still hand on their link, or the later ones would not be found.
    Directory d(100);
    DCM_OBJECT *noName = d.record(100, 200);
    putOffset(noName, lowerLevelTag, 0);
    putText(noName, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "NONAME");
    d.patient(200, 300, 0, std::string(66, 'X').c_str());
    d.patient(300, 400, 0, std::string(64, 'Y').c_str());
    DCM_OBJECT *last = d.record(400, nullptr);
    putOffset(last, lowerLevelTag, 0);
    putText(last, DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "Last^One");
    putText(last, DCM_MAKETAG(0x0010, 0x0020), DCM_LO, "LAST");
    // No record links to 500, so its presence in the sequence alone must not list it.
    d.patient(500, 0, 0, "UNREACHED");
    DCM_OBJECT **object = d.finish();

    RecordList<DDR_PATIENT> patients;
    // Skipping is no failure, so the call succeeds. Of the two codes expected below, one comes
    // from the missing name at 100 and one from the missing next offset at 400.
    ASSERT_EQ(DDR_GetPatientList(object, &patients.head), DDR_NORMAL);
    EXPECT_EQ(column(patients, &DDR_PATIENT::PatientID), (Strings{std::string(64, 'Y'), "LAST"}));
    // a value too long for its buffer is incomplete, which pushes nothing
    EXPECT_EQ(conditionCodes(), (std::vector<CONDITION>{DCM_ELEMENTNOTFOUND, DCM_ELEMENTNOTFOUND}));
}

TEST_F(DirectoryNavigation, StudiesOfEveryPatientWithTheID)
{
    // Two patient records share the ID P1, and the studies of both are wanted in chain order.
    // Study 1.2 has no accession number: it is dropped, but its link to 1200 is followed, so 1.3
    // is listed. P2's study must stay out.
    Directory d(100);
    d.patient(100, 200, 1000, "P1");
    d.patient(200, 300, 2000, "P2");
    d.patient(300, 0, 3000, "P1");
    d.study(1000, 1100, 0, "1.1");
    d.study(1100, 1200, 0, "1.2", false);
    d.study(1200, 0, 0, "1.3");
    d.study(2000, 0, 0, "2.1");
    d.study(3000, 0, 0, "3.1");
    DCM_OBJECT **object = d.finish();

    RecordList<DDR_STUDY> studies;
    ASSERT_EQ(DDR_GetStudyList(object, "P1", &studies.head), DDR_NORMAL);
    ASSERT_EQ(column(studies, &DDR_STUDY::StudyInstanceUID), (Strings{"1.1", "1.3", "3.1"}));
    // The single code is that of study 1.2's accession number.
    EXPECT_EQ(conditionCodes(), std::vector<CONDITION>{DCM_ELEMENTNOTFOUND});
    DDR_STUDY *s = studies.records()[0];
    EXPECT_STREQ(s->StudyDate, "20010101");
    EXPECT_STREQ(s->StudyTime, "120000");
    EXPECT_STREQ(s->StudyDescription, "Head");
    EXPECT_STREQ(s->StudyID, "7");
    EXPECT_STREQ(s->AccessionNumber, "A12");
    EXPECT_EQ(s->optionFlag, 0);

    // The key is compared exactly: a trailing space, a mere prefix or another letter case finds
    // nothing. Padding is stripped from the stored ID but not from the key. Finding nothing counts
    // as success.
    for (const char *key : {"P1 ", "P", "p1", ""}) {
        RecordList<DDR_STUDY> none;
        EXPECT_EQ(DDR_GetStudyList(object, key, &none.head), DDR_NORMAL) << key;
        EXPECT_EQ(LST_Count(&none.head), 0u) << key;
    }
}

// A small tree: patient P1 with studies S1 and S2 (S2 shares S1's UID under a
// second patient record P1), series under them and leaves under the series.
class Tree : public DirectoryNavigation {
protected:
    void SetUp() override
    {
        // The base version clears the condition stack and has to be called explicitly, since this
        // override hides it.
        DirectoryNavigation::SetUp();
        // Both patients are P1. The first leads to ST1 (1000) and ST2 (1100), the second to
        // another ST1 (1500). SE1 also occurs twice, under the first ST1 and under ST2, so a walk
        // that ignored the study would pick up leaf I3 by mistake.
        d.patient(100, 150, 1000, "P1");
        d.patient(150, 0, 1500, "P1");
        d.study(1000, 1100, 2000, "ST1");
        d.study(1100, 0, 2500, "ST2");
        d.study(1500, 0, 2600, "ST1");
        d.series(2000, 2100, 3000, "SE1");
        d.series(2100, 0, 3500, "SE2");
        d.series(2500, 0, 3600, "SE1");
        d.series(2600, 0, 3700, "SE3");
        d.leaf(3000, 3100, "IMAGE", "I1", "12 ");
        d.leaf(3100, 3200, "PRESENTATION", "PR1", "5");
        // The padded type must still be recognised as an image, or the number would not be read.
        d.leaf(3200, 0, "IMAGE ", "I2", "1");
        d.leaf(3500, 0, "IMAGE", "I9", "9");
        d.leaf(3600, 0, "IMAGE", "I3", "3");
        d.leaf(3700, 0, "IMAGE", "I4", "4");
        object = d.finish();
    }
    Directory d{100};
    // Set by finish() and pointing into d, so it is usable for as long as the fixture lives.
    DCM_OBJECT **object = nullptr;
};

TEST_F(Tree, SeriesOfEveryMatchingStudy)
{
    RecordList<DDR_SERIES> series;
    // ST1 at 1000 gives SE1 and SE2, and ST1 at 1500 under the second patient gives SE3. ST2's
    // series at 2500 is left out.
    ASSERT_EQ(DDR_GetSeriesList(object, "P1", "ST1", &series.head), DDR_NORMAL);
    ASSERT_EQ(column(series, &DDR_SERIES::SeriesInstanceUID), (Strings{"SE1", "SE2", "SE3"}));
    DDR_SERIES *s = series.records()[0];
    EXPECT_STREQ(s->Modality, "CT");
    EXPECT_STREQ(s->SeriesNumber, "3");
    EXPECT_EQ(s->LeafLinkOffset, 3000u);

    RecordList<DDR_SERIES> none;
    // An unknown patient and a UID that is only a prefix both give an empty list, not an error.
    EXPECT_EQ(DDR_GetSeriesList(object, "P2", "ST1", &none.head), DDR_NORMAL);
    EXPECT_EQ(DDR_GetSeriesList(object, "P1", "ST", &none.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&none.head), 0u);
    EXPECT_TRUE(conditionCodes().empty());
}

TEST_F(Tree, LeavesOfEveryMatchingSeries)
{
    RecordList<DDR_SERIES_LEAF> leaves;
    // Only the SE1 at 2000 lies under an ST1, so I3 from ST2's SE1 is absent. The leaves come in
    // chain order, not by image number: 12 precedes 1.
    ASSERT_EQ(DDR_GetSeriesLeafList(object, "P1", "ST1", "SE1", &leaves.head), DDR_NORMAL);
    ASSERT_EQ(column(leaves, &DDR_SERIES_LEAF::SOPInstanceUID), (Strings{"I1", "PR1", "I2"}));
    EXPECT_EQ(column(leaves, &DDR_SERIES_LEAF::RecordType), (Strings{"IMAGE", "PRESENTATION", "IMAGE"}));
    std::vector<DDR_SERIES_LEAF *> r = leaves.records();
    EXPECT_STREQ(r[0]->specific.image.ImageNumber, "12");
    EXPECT_STREQ(r[2]->specific.image.ImageNumber, "1");
    // The presentation record does carry an image number, "5", but the type-specific part is
    // filled for images only and must stay all zero here.
    const char zero[sizeof r[1]->specific] = {};
    EXPECT_EQ(memcmp(&r[1]->specific, zero, sizeof zero), 0);
    EXPECT_STREQ(r[0]->FileID, "PAT1\\ST1\\IM1");
    EXPECT_STREQ(r[0]->SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_STREQ(r[0]->TransferSyntaxUID, "1.2.840.10008.1.2.1");
    EXPECT_EQ(r[0]->optionFlag, 0);
    EXPECT_TRUE(conditionCodes().empty());

    RecordList<DDR_SERIES_LEAF> third;
    // SE3 is reachable only through the second patient record, so this fails if the search stops
    // at the first match for P1 or ST1.
    ASSERT_EQ(DDR_GetSeriesLeafList(object, "P1", "ST1", "SE3", &third.head), DDR_NORMAL);
    EXPECT_EQ(column(third, &DDR_SERIES_LEAF::SOPInstanceUID), (Strings{"I4"}));
}

// Below the study level a chain that names no record cuts the list short.
TEST_F(DirectoryNavigation, BrokenSeriesAndLeafChainsKeepWhatWasFound)
{
    // No record lies at 999 or 888. Study ST has an intact series chain whose first series has a
    // broken leaf chain, while ST-BROKEN has a broken series chain.
    Directory d(100);
    d.patient(100, 0, 1000, "P");
    d.study(1000, 1100, 2000, "ST");
    d.study(1100, 0, 2200, "ST-BROKEN");
    d.series(2000, 2100, 3000, "SE");
    d.series(2100, 0, 4000, "SE");
    d.series(2200, 999, 4000, "SE");
    d.leaf(3000, 888, "IMAGE", "I1", "1");
    d.leaf(4000, 0, "IMAGE", "I2", "2");
    DCM_OBJECT **object = d.finish();

    RecordList<DDR_SERIES> series;
    EXPECT_EQ(DDR_GetSeriesList(object, "P", "ST", &series.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&series.head), 2u);
    // The one series at 2200 is appended before its link fails, so the shared list grows from 2 to
    // 3 despite the error.
    EXPECT_EQ(DDR_GetSeriesList(object, "P", "ST-BROKEN", &series.head), DDR_ERROR);
    EXPECT_EQ(LST_Count(&series.head), 3u);

    RecordList<DDR_SERIES_LEAF> leaves;
    // The first SE breaks after I1 and that ends the whole call: the second SE with its intact
    // chain to I2 is not visited.
    EXPECT_EQ(DDR_GetSeriesLeafList(object, "P", "ST", "SE", &leaves.head), DDR_ERROR);
    EXPECT_EQ(column(leaves, &DDR_SERIES_LEAF::SOPInstanceUID), Strings{"I1"});
    // a broken series chain is reported before any leaf is read
    RecordList<DDR_SERIES_LEAF> none;
    EXPECT_EQ(DDR_GetSeriesLeafList(object, "P", "ST-BROKEN", "SE", &none.head), DDR_ERROR);
    EXPECT_EQ(LST_Count(&none.head), 0u);
    // A broken link is reported through the return value alone and pushes no condition.
    EXPECT_TRUE(conditionCodes().empty());
}

// A crafted directory whose offsets lead back to a record already read ends
// the walk there: each record is listed once and the walk succeeds.
TEST_F(DirectoryNavigation, LoopingChainsEnd)
{
    // Covers a loop of two records (100 and 200), a record naming itself (1000), and loops on the
    // series and leaf levels.
    Directory d(100);
    d.patient(100, 200, 1000, "P");
    d.patient(200, 100, 1000, "P");
    d.study(1000, 1000, 2000, "ST");
    d.series(2000, 2100, 3000, "SE");
    d.series(2100, 2000, 3000, "SE");
    d.leaf(3000, 3100, "IMAGE", "I1", "1");
    d.leaf(3100, 3000, "IMAGE", "I2", "2");
    DCM_OBJECT **object = d.finish();

    RecordList<DDR_PATIENT> patients;
    EXPECT_EQ(DDR_GetPatientList(object, &patients.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&patients.head), 2u);
    // both patients link to the same study chain, which loops onto itself
    RecordList<DDR_STUDY> studies;
    EXPECT_EQ(DDR_GetStudyList(object, "P", &studies.head), DDR_NORMAL);
    // One study per patient. The loop check applies to each walk separately, so the second patient
    // lists the shared study again.
    EXPECT_EQ(LST_Count(&studies.head), 2u);
    RecordList<DDR_SERIES> series;
    EXPECT_EQ(DDR_GetSeriesList(object, "P", "ST", &series.head), DDR_NORMAL);
    // Two studies found, each with the same two series: 2 x 2 = 4, still below the limit of seven.
    EXPECT_EQ(LST_Count(&series.head), 4u);
    // four series walk the shared leaf chain, but no list holds more records
    // than the directory's seven
    RecordList<DDR_SERIES_LEAF> leaves;
    EXPECT_EQ(DDR_GetSeriesLeafList(object, "P", "ST", "SE", &leaves.head), DDR_NORMAL);
    // Four series with two leaves each would give 8. The list stops at 7 and the call still
    // returns DDR_NORMAL, so a caller cannot tell from the result that it was cut.
    ASSERT_EQ(column(leaves, &DDR_SERIES_LEAF::SOPInstanceUID).size(), 7u);
    EXPECT_EQ(column(leaves, &DDR_SERIES_LEAF::SOPInstanceUID)[1], "I2");
    EXPECT_TRUE(conditionCodes().empty());
}

// A small crafted directory whose records every parent shares would list
// parents x children records (and a product over all four levels below the
// leaves): no list holds more records than the directory has, and the walk
// follows each offset by a search, not a pass over the sequence.
TEST_F(DirectoryNavigation, SharedChainsListNoMoreRecordsThanTheDirectoryHolds)
{
    // Unlimited, 300 patients sharing 300 studies would list 90000 entries. The offsets of the two
    // levels do not overlap: patients run from 1000 to 3990, studies from 100000 to 102990.
    constexpr U32 parents = 300, children = 300, first = 1000, step = 10;
    Directory d(first);
    for (U32 p = 0; p < parents; p++)
        d.patient(first + p * step, p + 1 < parents ? first + (p + 1) * step : 0, 100000, "P");
    for (U32 c = 0; c < children; c++)
        d.study(100000 + c * step, c + 1 < children ? 100000 + (c + 1) * step : 0, 0, "ST");
    DCM_OBJECT **object = d.finish();
    RecordList<DDR_STUDY> studies;
    EXPECT_EQ(DDR_GetStudyList(object, "P", &studies.head), DDR_NORMAL);
    // The limit is 300 + 300 = 600 records, which the first two patients already fill. Reaching it
    // is not an error.
    EXPECT_EQ(LST_Count(&studies.head), parents + children);
    EXPECT_TRUE(conditionCodes().empty());
}

// Where the walk cannot go on it stops with DDR_ERROR and prints nothing; what
// it appended before stays on the caller's list, its temporary lists are freed.
TEST_F(DirectoryNavigation, BrokenUpperChainsAndImagesWithoutNumberGiveAnError)
{
    // Each part below has its own block, so its directory and lists are also torn down while
    // stderr is being captured.
    testing::internal::CaptureStderr();
    {
        Directory d(100);
        d.patient(100, 777, 0, "P");
        DCM_OBJECT **object = d.finish();
        RecordList<DDR_PATIENT> patients;
        // P is read and appended before its link to 777 fails, so it stays on the list.
        EXPECT_EQ(DDR_GetPatientList(object, &patients.head), DDR_ERROR);
        EXPECT_EQ(column(patients, &DDR_PATIENT::PatientID), std::vector<std::string>{"P"});
        // the study level walks the patients first
        RecordList<DDR_STUDY> studies;
        // The failed patient walk ends the call before any study is looked up, even though P
        // itself was read.
        EXPECT_EQ(DDR_GetStudyList(object, "P", &studies.head), DDR_ERROR);
        EXPECT_EQ(LST_Count(&studies.head), 0u);
    }
    {
        // no Directory Record Sequence at all
        Directory d(100);
        // Without finish() the records stay with the Directory, and the object has a root offset
        // but no sequence to look it up in. The stack is cleared afterwards, as the check that
        // ends the captured part expects it empty.
        d.patient(100, 0, 0, "P");
        RecordList<DDR_PATIENT> patients;
        EXPECT_EQ(DDR_GetPatientList(&d.object, &patients.head), DDR_ERROR);
        (void)COND_PopCondition(TRUE);
    }
    {
        Directory d(100);
        d.patient(100, 0, 1000, "P");
        // The study links to 1010, where there is no record. The error is returned, but ST remains
        // on the list.
        d.study(1000, 1010, 0, "ST");
        DCM_OBJECT **object = d.finish();
        RecordList<DDR_STUDY> studies;
        EXPECT_EQ(DDR_GetStudyList(object, "P", &studies.head), DDR_ERROR);
        EXPECT_EQ(column(studies, &DDR_STUDY::StudyInstanceUID), std::vector<std::string>{"ST"});
        // a patient whose studies are not wanted never has its chain walked
        EXPECT_EQ(DDR_GetStudyList(object, "Q", &studies.head), DDR_NORMAL);
        // and the error reaches the series and leaf levels unchanged
        RecordList<DDR_SERIES> series;
        EXPECT_EQ(DDR_GetSeriesList(object, "P", "ST", &series.head), DDR_ERROR);
    }
    // Ends the capture begun above and returns the text; it must be called once for that capture.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(conditionCodes().empty());
    {
        Directory d(100);
        d.patient(100, 0, 1000, "P");
        d.study(1000, 0, 2000, "ST");
        d.series(2000, 0, 3000, "SE");
        d.leaf(3000, 3100, "IMAGE", "I1", "1");
        // An image without its number stops the leaf walk with an error, unlike a patient or study
        // lacking an attribute, which is skipped. So I1 stays, and I3 is not reached although its
        // record is complete.
        d.leaf(3100, 3200, "IMAGE", "I2");
        d.leaf(3200, 0, "IMAGE", "I3", "3");
        DCM_OBJECT **object = d.finish();
        RecordList<DDR_SERIES_LEAF> leaves;
        EXPECT_EQ(DDR_GetSeriesLeafList(object, "P", "ST", "SE", &leaves.head), DDR_ERROR);
        EXPECT_EQ(column(leaves, &DDR_SERIES_LEAF::SOPInstanceUID), std::vector<std::string>{"I1"});
        EXPECT_EQ(conditionCodes(), std::vector<CONDITION>{DCM_ELEMENTNOTFOUND});
    }
}

// The DICOMDIRs that pydicom installs: the same file-set in four encodings and
// orders, a one-series file-set, an empty one and one whose root is not a patient.
const std::string dicomdirs = "/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests/";

class InstalledDirectory : public DirectoryNavigation {
protected:
    void open(const std::string &name)
    {
        const std::string path = dicomdirs + name;
        // GTEST_SKIP and ASSERT_EQ return from open() only, not from the test. Each test therefore
        // has to check IsSkipped() after the call before it uses the object.
        if (access(path.c_str(), R_OK) != 0)
            GTEST_SKIP() << "pydicom's DICOMDIR test files are not installed (" << path << ")";
        ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_TAKESTREAMVR | DCM_TRYREMAPPEDNAME | DCM_PART10HEADER, &object),
                DCM_NORMAL)
                << name;
    }
    void TearDown() override
    {
        // Closes what a test still holds, also after a failed ASSERT. Tests that open several
        // files close each one themselves, because open() overwrites the pointer.
        if (object != nullptr)
            DCM_CloseObject(&object);
        DirectoryNavigation::TearDown();
    }
    DCM_OBJECT *object = nullptr;
};

// The part shared by the UIDs of the test file-set, to keep the expected values below readable.
const std::string studyPrefix = "1.3.6.1.4.1.5962.1.1.0.0.0.";

TEST_F(InstalledDirectory, EveryLevelOfTheTestFileSet)
{
    // All four files must yield identical lists, whatever their encoding and the order of their
    // items.
    for (const char *name : {"DICOMDIR", "DICOMDIR-implicit", "DICOMDIR-bigEnd", "DICOMDIR-reordered"}) {
        SCOPED_TRACE(name);
        open(name);
        if (IsSkipped())
            return;
        DDR_FILESETID id;
        ASSERT_EQ(DDR_GetFileSetID(&object, &id), DDR_NORMAL);
        EXPECT_STREQ(id.FileSetID, "PYDICOM_TEST");

        RecordList<DDR_PATIENT> patients;
        ASSERT_EQ(DDR_GetPatientList(&object, &patients.head), DDR_NORMAL);
        EXPECT_EQ(column(patients, &DDR_PATIENT::PatientID), (Strings{"77654033", "98890234"}));
        EXPECT_EQ(column(patients, &DDR_PATIENT::PatientName), (Strings{"Doe^Archibald", "Doe^Peter"}));

        RecordList<DDR_STUDY> studies;
        ASSERT_EQ(DDR_GetStudyList(&object, "98890234", &studies.head), DDR_NORMAL);
        // The expected UIDs are in no sorted order (their last parts are 1, 427, 133, 1), so the
        // comparison also proves that the chain order is kept.
        ASSERT_EQ(column(studies, &DDR_STUDY::StudyInstanceUID),
                (Strings{studyPrefix + "1194734704.16302.0.1", studyPrefix + "1196533885.18148.0.427",
                        studyPrefix + "1196533885.18148.0.133", studyPrefix + "1196533885.18148.0.1"}));
        EXPECT_STREQ(studies.records()[0]->StudyDescription, "");
        EXPECT_STREQ(studies.records()[1]->StudyDescription, "Carotids");
        EXPECT_STREQ(studies.records()[1]->StudyTime, "050743");

        RecordList<DDR_SERIES> series;
        ASSERT_EQ(DDR_GetSeriesList(&object, "98890234", (studyPrefix + "1196533885.18148.0.1").c_str(), &series.head),
                DDR_NORMAL);
        EXPECT_EQ(column(series, &DDR_SERIES::SeriesNumber), (Strings{"1", "2", "700"}));
        EXPECT_EQ(column(series, &DDR_SERIES::Modality), (Strings{"MR", "MR", "MR"}));

        RecordList<DDR_SERIES_LEAF> leaves;
        ASSERT_EQ(DDR_GetSeriesLeafList(&object, "77654033", (studyPrefix + "1196530851.28319.0.1").c_str(),
                          (studyPrefix + "1196530851.28319.0.2").c_str(), &leaves.head),
                DDR_NORMAL);
        // Gathered by hand because column() takes only direct members of the record, and the image
        // number sits deeper, in specific.image.
        std::vector<std::string> numbers;
        for (DDR_SERIES_LEAF *leaf : leaves.records())
            numbers.emplace_back(leaf->specific.image.ImageNumber);
        EXPECT_EQ(numbers, (Strings{"18", "180", "181", "182"}));
        // Guards the access to element 0 that follows.
        ASSERT_FALSE(leaves.records().empty());
        DDR_SERIES_LEAF *first = leaves.records()[0];
        EXPECT_STREQ(first->RecordType, "IMAGE");
        EXPECT_STREQ(first->FileID, "77654033\\CT2\\17106");
        EXPECT_STREQ(first->SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
        EXPECT_EQ(first->SOPInstanceUID, studyPrefix + "1196530851.28319.0.93");
        EXPECT_STREQ(first->TransferSyntaxUID, "1.2.840.10008.1.2.1");
        EXPECT_TRUE(conditionCodes().empty());
        // Released before the next round opens another file into the same pointer.
        DCM_CloseObject(&object);
    }
}

TEST_F(InstalledDirectory, OneSeriesOfFiftyImages)
{
    open("TINY_ALPHA/DICOMDIR");
    if (IsSkipped())
        return;
    RecordList<DDR_SERIES_LEAF> leaves;
    ASSERT_EQ(DDR_GetSeriesLeafList(&object, "12345678",
                      "1.2.826.0.1.3680043.8.498.64108189007039777171766333999874882472",
                      "1.2.826.0.1.3680043.8.498.73052100648462801855733330064330327590", &leaves.head),
            DDR_NORMAL);
    std::vector<DDR_SERIES_LEAF *> r = leaves.records();
    // ASSERT rather than EXPECT, since r[49] is read below.
    ASSERT_EQ(r.size(), 50u);
    // The images are numbered from 0, so position 0 holds "0" and position 49 holds "49".
    for (size_t i = 0; i < r.size(); i++)
        EXPECT_EQ(r[i]->specific.image.ImageNumber, std::to_string(i));
    EXPECT_STREQ(r[49]->FileID, "PT000000\\ST000000\\SE000000\\IM00001D");
}

TEST_F(InstalledDirectory, EmptyFileSetAndRootThatIsNoPatient)
{
    open("DICOMDIR-empty.dcm");
    if (IsSkipped())
        return;
    RecordList<DDR_PATIENT> patients;
    EXPECT_EQ(DDR_GetPatientList(&object, &patients.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&patients.head), 0u);
    // Has to come before the second open(), which stores the new object in the same member. The
    // patient list is reused because it is still empty.
    DCM_CloseObject(&object);

    // the record type is not examined: the root record is read as a patient and lacks a name
    open("DICOMDIR-nopatient");
    if (IsSkipped())
        return;
    EXPECT_EQ(DDR_GetPatientList(&object, &patients.head), DDR_NORMAL);
    EXPECT_EQ(LST_Count(&patients.head), 0u);
    // The unreadable root record is skipped like any other: the call succeeds, and only this code
    // tells that something was there.
    EXPECT_EQ(conditionCodes(), std::vector<CONDITION>{DCM_ELEMENTNOTFOUND});
}

// The last patient record of a real file-set made to name the first as its
// next record: the root chain loops through the decoded item offsets.
TEST_F(InstalledDirectory, PatientChainLoopingBackInAFile)
{
    const std::string source = dicomdirs + "DICOMDIR";
    std::ifstream in(source, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "pydicom's DICOMDIR test files are not installed (" << source << ")";
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // the second patient's item starts at 3126; its first element is (0004,1400) UL 0
    const std::string nextRecord("\x04\x00\x00\x14UL\x04\x00\x00\x00\x00\x00", 12);
    // The 8 bytes skipped are the item's tag and length, 4 each. Comparing the element first makes
    // sure the file is laid out as expected before it is patched. The string is built with an
    // explicit length of 12 because it contains zero bytes.
    ASSERT_EQ(bytes.compare(3126 + 8, nextRecord.size(), nextRecord), 0);
    // Little-endian: 0x018c is 1 x 256 + 140 = 396.
    const unsigned char first[4] = {0x8c, 0x01, 0, 0};  // 396, the first patient
    // The value starts another 8 bytes on, after tag (4), representation (2) and length (2), so
    // bytes 3142 to 3145 change and the file keeps its size.
    bytes.replace(3126 + 8 + 8, 4, reinterpret_cast<const char *>(first), 4);
    // DCM_OpenFile takes a path, so the patched bytes go to a temporary file. It is removed once
    // open, which on POSIX leaves an already open file readable.
    const std::string path = temporaryFile(bytes.data(), bytes.size());
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_TAKESTREAMVR | DCM_TRYREMAPPEDNAME | DCM_PART10HEADER, &object),
              DCM_NORMAL);
    unlink(path.c_str());

    RecordList<DDR_PATIENT> patients;
    EXPECT_EQ(DDR_GetPatientList(&object, &patients.head), DDR_NORMAL);
    // The walk ends when the second patient leads back to 396, so each patient appears once.
    EXPECT_EQ(column(patients, &DDR_PATIENT::PatientID), (Strings{"77654033", "98890234"}));
    RecordList<DDR_STUDY> studies;
    EXPECT_EQ(DDR_GetStudyList(&object, "98890234", &studies.head), DDR_NORMAL);
    // The same four studies as in the unpatched file: the looping patient chain must not list them
    // again.
    EXPECT_EQ(LST_Count(&studies.head), 4u);
}

}  // namespace
