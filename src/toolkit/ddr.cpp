// DICOMDIR navigation: the file-set identification and the patient, study,
// series and leaf record lists, found by following the records' byte offsets.
#include "dicom_ddr.h"
#include "ddrwalk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "dcm/private.h"
#include "request.h"
#include "tags.h"

namespace {

// A text field is read with its whole width as the capacity, so the parse
// refuses a value that would not fit with its terminating NUL.
template <size_t width>
DCM_ELEMENT text(DCM_TAG tag, DCM_VALUEREPRESENTATION representation, char (&field)[width])
{
    return parseRequest(tag, representation, field, static_cast<U32>(width));
}

// An optional element whose presence ORs nothing into flagWord.
DCM_FLAGGED_ELEMENT optional(DCM_ELEMENT e, S32 *flagWord)
{
    return flaggedRequest(e, 0, flagWord);
}

template <size_t count>
CONDITION parse(DCM_OBJECT **object, DCM_ELEMENT (&required)[count])
{
    return DCM_ParseObject(object, required, static_cast<int>(count), nullptr, 0, nullptr);
}

template <size_t count, size_t flaggedCount>
CONDITION parse(DCM_OBJECT **object, DCM_ELEMENT (&required)[count], DCM_FLAGGED_ELEMENT (&flagged)[flaggedCount])
{
    return DCM_ParseObject(object, required, static_cast<int>(count), flagged, static_cast<int>(flaggedCount), nullptr);
}

// A UL offset attribute; FALSE, with the read's condition left on the stack, when absent or too long.
KAJBOOLEAN readOffset(DCM_OBJECT **object, DCM_TAG tag, U32 *offset)
{
    *offset = 0;
    DCM_ELEMENT e[] = {parseRequest(tag, DCM_UL, offset, sizeof *offset)};
    return parse(object, e) == DCM_NORMAL;
}

// Appends a copy of a filled record; a copy that cannot be made is dropped,
// and the walk goes on with the memory fault noted.
template <typename Record>
DirectoryFault appendCopy(const Record &record, LST_HEAD **list)
{
    auto *copy = static_cast<Record *>(std::malloc(sizeof(Record)));
    if (copy == nullptr)
        return DirectoryFault::memory;
    std::memcpy(copy, &record, sizeof(Record));
    if (LST_Enqueue(list, copy) != LST_NORMAL)
        std::free(copy);
    return DirectoryFault::none;
}

template <typename Record>
void clearRecord(Record *record)
{
    std::memset(record, 0, sizeof(Record));
}

DirectoryFault addPatientRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_PATIENT patient;
    clearRecord(&patient);
    DCM_ELEMENT required[] = {
        parseRequest(TAG_OffsetOfReferencedLowerLevelDirEntity, DCM_UL, &patient.StudyLinkOffset, sizeof patient.StudyLinkOffset),
        text(TAG_PatientName, DCM_PN, patient.PatientName),
        text(TAG_PatientID, DCM_LO, patient.PatientID),
    };
    DCM_FLAGGED_ELEMENT flagged[] = {
        optional(text(TAG_PatientBirthdate, DCM_DA, patient.BirthDate), &patient.optionFlag),
        optional(text(TAG_PatientSex, DCM_CS, patient.Sex), &patient.optionFlag),
    };
    return parse(item, required, flagged) == DCM_NORMAL ? appendCopy(patient, list) : DirectoryFault::none;
}

DirectoryFault addStudyRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_STUDY study;
    clearRecord(&study);
    DCM_ELEMENT required[] = {
        parseRequest(TAG_OffsetOfReferencedLowerLevelDirEntity, DCM_UL, &study.SeriesLinkOffset, sizeof study.SeriesLinkOffset),
        text(TAG_StudyDate, DCM_DA, study.StudyDate),
        text(TAG_StudyTime, DCM_TM, study.StudyTime),
        text(TAG_StudyDescription, DCM_LO, study.StudyDescription),
        text(TAG_StudyInstanceUID, DCM_UI, study.StudyInstanceUID),
        text(TAG_StudyID, DCM_SH, study.StudyID),
        text(TAG_AccessionNumber, DCM_SH, study.AccessionNumber),
    };
    return parse(item, required) == DCM_NORMAL ? appendCopy(study, list) : DirectoryFault::none;
}

DirectoryFault addSeriesRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_SERIES series;
    clearRecord(&series);
    DCM_ELEMENT required[] = {
        parseRequest(TAG_OffsetOfReferencedLowerLevelDirEntity, DCM_UL, &series.LeafLinkOffset, sizeof series.LeafLinkOffset),
        text(TAG_Modality, DCM_CS, series.Modality),
        text(TAG_SeriesInstanceUID, DCM_UI, series.SeriesInstanceUID),
        text(TAG_SeriesNumber, DCM_IS, series.SeriesNumber),
    };
    return parse(item, required) == DCM_NORMAL ? appendCopy(series, list) : DirectoryFault::none;
}

// Every IMAGE record carries its number; FALSE, with the read's condition on
// the stack, for one whose number cannot be read.
KAJBOOLEAN addImageLeafAttributes(DCM_OBJECT **item, DDR_SERIES_LEAF *leaf)
{
    DCM_ELEMENT required[] = {text(TAG_ImageNumber, DCM_IS, leaf->specific.image.ImageNumber)};
    return parse(item, required) == DCM_NORMAL;
}

// An IMAGE record without its number is not listed, and its walk stops there.
DirectoryFault addLeafRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_SERIES_LEAF leaf;
    clearRecord(&leaf);
    DCM_ELEMENT required[] = {
        text(TAG_DirectoryRecordType, DCM_CS, leaf.RecordType),
        text(TAG_ReferencedFileID, DCM_CS, leaf.FileID),
        text(TAG_ReferencedSOPClassUIDInFile, DCM_UI, leaf.SOPClassUID),
        text(TAG_ReferencedSOPInstanceUIDInFile, DCM_UI, leaf.SOPInstanceUID),
        text(TAG_ReferencedTransferSyntaxInFile, DCM_UI, leaf.TransferSyntaxUID),
    };
    if (parse(item, required) != DCM_NORMAL)
        return DirectoryFault::none;
    if (std::strcmp(leaf.RecordType, "IMAGE") == 0 && !addImageLeafAttributes(item, &leaf))
        return DirectoryFault::imageNumber;
    return appendCopy(leaf, list);
}

// 0, the end of the chain, when the record has no readable next-record offset.
U32 offsetNextRecord(DCM_OBJECT **item)
{
    U32 offset;
    return readOffset(item, TAG_OffsetOfNextDirectoryRecord, &offset) ? offset : 0;
}

// The records of the Directory Record Sequence by the stream offset of their
// items, built once for one public call, so that following an offset costs a
// binary search instead of a pass over the sequence. Each chain walk stamps
// the records it passes: a crafted directory may link a record back to an
// earlier one, and the walk ends there instead of circling.
class RecordIndex {
public:
    explicit RecordIndex(DCM_OBJECT **object) : object_(object) {}
    RecordIndex(const RecordIndex &) = delete;
    RecordIndex &operator=(const RecordIndex &) = delete;
    ~RecordIndex() { std::free(entries_); }

    DCM_OBJECT **object() const { return object_; }

    // Builds the index for the first walk, which runs once the root offset has
    // been read (so the object is known to be one); false when it could not
    // be allocated.
    bool prepare()
    {
        if (!built_)
            build();
        return entries_ != nullptr || !sequenceUsable_;
    }
    // The number of records: no honest list holds more.
    size_t size() const { return count_; }
    // A new stamp for the records of the next chain walk.
    U32 beginWalk() { return ++walks_; }

    // The record at offset in *record, and whether the walk of stamp has not
    // passed it yet. A record that no offset names pushes what a search of the
    // sequence pushes: the missing sequence, or nothing.
    enum Found { fresh, passed, missing };
    Found enter(U32 offset, U32 stamp, DCM_OBJECT **record)
    {
        Entry *end = entries_ + count_;
        Entry *e = std::lower_bound(entries_, end, offset, [](const Entry &a, U32 o) { return a.offset < o; });
        if (e == end || e->offset != offset) {
            if (!sequenceFound_)
                (void)pushNotFound(TAG_DirectoryRecordSequence, "DCM_PrintSequenceList");
            return missing;
        }
        *record = e->object;
        if (e->stamp == stamp)
            return passed;
        e->stamp = stamp;
        return fresh;
    }

private:
    struct Entry {
        U32 offset;
        U32 order;
        U32 stamp;
        DCM_OBJECT *object;
    };

    void build()
    {
        built_ = true;
        DCM_ELEMENT_ITEM *sequence = locateElement(object_, TAG_DirectoryRecordSequence);
        sequenceFound_ = sequence != nullptr;
        sequenceUsable_ = sequence != nullptr && sequence->element.representation == DCM_SQ &&
                          sequence->element.d.sq != nullptr;
        if (!sequenceUsable_)
            return;
        LST_HEAD **items = &sequence->element.d.sq;
        // One entry more than there are items, so that an empty sequence has an index too.
        entries_ = static_cast<Entry *>(std::malloc((LST_Count(items) + 1) * sizeof(Entry)));
        if (entries_ == nullptr)
            return;
        auto *item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(items));
        if (item != nullptr)
            (void)LST_Position(items, item);
        for (; item != nullptr; item = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(items))) {
            if (item->object != nullptr) {
                entries_[count_] = {item->object->itemOffset, static_cast<U32>(count_), 0, item->object};
                count_++;
            }
        }
        // Of records that share an offset the first in the sequence is the one found.
        std::sort(entries_, entries_ + count_, [](const Entry &a, const Entry &b) {
            return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
        });
    }

    DCM_OBJECT **object_;
    Entry *entries_ = nullptr;
    size_t count_ = 0;
    U32 walks_ = 0;
    bool built_ = false;
    bool sequenceFound_ = false;
    bool sequenceUsable_ = false;
};

// One list being filled from chains: how many records its walks may still
// visit. Records shared between chains (or chains that loop through one
// another) would otherwise let a small directory fill lists far longer than
// itself; an honest directory visits each record once.
struct ListBudget {
    bool started = false;
    size_t left = 0;
};

using RecordReader = DirectoryFault (*)(DCM_OBJECT **item, LST_HEAD **list);

// Keeps the first fault of a walk; a later one says less about what went wrong.
void note(DirectoryFault *fault, DirectoryFault found)
{
    if (*fault == DirectoryFault::none)
        *fault = found;
}

// Reads every record of the chain that starts at first into list. FALSE when an
// offset names no item of the Directory Record Sequence (or there is none), with
// brokenChain noted, or when a record stops the walk (an IMAGE record without its
// number). A record that cannot be copied is dropped and the walk goes on; a
// loop, or a spent budget, ends the chain as its end would.
KAJBOOLEAN walkChain(RecordIndex &records, U32 first, RecordReader readRecord, LST_HEAD **list, ListBudget *budget,
        DirectoryFault *fault)
{
    if (!records.prepare()) {
        note(fault, DirectoryFault::memory);
        return TRUE;
    }
    if (!budget->started)
        *budget = {true, records.size()};
    const U32 stamp = records.beginWalk();
    for (U32 offset = first; offset != 0;) {
        DCM_OBJECT *item = nullptr;
        RecordIndex::Found found = records.enter(offset, stamp, &item);
        if (found == RecordIndex::missing) {
            note(fault, DirectoryFault::brokenChain);
            return FALSE;
        }
        if (found == RecordIndex::passed || budget->left == 0)
            break;
        budget->left--;
        DirectoryFault read = readRecord(&item, list);
        note(fault, read);
        if (read == DirectoryFault::imageNumber)
            return FALSE;
        offset = offsetNextRecord(&item);
    }
    return TRUE;
}

template <typename Record>
void releaseList(LST_HEAD **list)
{
    while (Record *record = static_cast<Record *>(LST_Dequeue(list)))
        std::free(record);
    (void)LST_Destroy(list);
}

// Takes every record off the temporary list parents; each whose key equals
// wanted contributes the chain at its link. The temporary list is released in
// any case; FALSE at the first chain that stops short.
template <typename Parent>
KAJBOOLEAN walkMatchingChains(RecordIndex &records, LST_HEAD **parents, char (Parent::*key)[65], const char *wanted,
        U32 Parent::*link, RecordReader readRecord, LST_HEAD **list, DirectoryFault *fault)
{
    KAJBOOLEAN intact = TRUE;
    ListBudget budget;
    while (intact) {
        auto *parent = static_cast<Parent *>(LST_Dequeue(parents));
        if (parent == nullptr)
            break;
        if (std::strcmp(parent->*key, wanted) == 0)
            intact = walkChain(records, parent->*link, readRecord, list, &budget, fault);
        std::free(parent);
    }
    releaseList<Parent>(parents);
    return intact;
}

// The records of the chains below every parent record (gathered into a
// temporary list by fetchParents) whose key equals wanted. A failed gathering
// gives its condition and a chain that stops short DDR_ERROR. A broken chain
// at this level is described, not a fault: it only cuts the list short.
template <typename Parent, typename FetchParents>
CONDITION childrenOfMatching(RecordIndex &records, FetchParents fetchParents, char (Parent::*key)[65],
        const char *wanted, U32 Parent::*link, RecordReader readRecord, LST_HEAD **list, DirectoryFault *fault)
{
    LST_HEAD *parents = LST_Create();
    if (parents == nullptr) {
        note(fault, DirectoryFault::memory);
        return DDR_ERROR;
    }
    CONDITION cond = fetchParents(&parents);
    if (cond != DDR_NORMAL) {
        releaseList<Parent>(&parents);
        return cond;
    }
    DirectoryFault own = DirectoryFault::none;
    KAJBOOLEAN intact = walkMatchingChains(records, &parents, key, wanted, link, readRecord, list, &own);
    if (own != DirectoryFault::brokenChain)
        note(fault, own);
    return intact ? DDR_NORMAL : DDR_ERROR;
}

KAJBOOLEAN usable(LST_HEAD **list)
{
    return list != nullptr && *list != nullptr;
}

}  // namespace

CONDITION DDR_GetFileSetID(DCM_OBJECT **object, DDR_FILESETID *fileSetID)
{
    if (fileSetID == nullptr)
        return DDR_ERROR;
    clearRecord(fileSetID);
    // The flag word of the optional attributes. Their flag value is 0, so the
    // parse never changes it; each call has its own, as threads may share none.
    S32 flag = 0;
    DCM_ELEMENT required[] = {text(TAG_FileSetID, DCM_CS, fileSetID->FileSetID)};
    DCM_FLAGGED_ELEMENT flagged[] = {
        optional(text(TAG_FileSetDescriptorID, DCM_CS, fileSetID->DescriptorFileID), &flag),
        optional(text(TAG_SpecificCharacterSet_0004, DCM_CS, fileSetID->SpecificCharacterSet), &flag),
    };
    return parse(object, required, flagged) == DCM_NORMAL ? DDR_NORMAL : DDR_ERROR;
}

namespace {

// The four walks over one index, each level gathering its parents through the one above.
CONDITION listPatients(RecordIndex &records, LST_HEAD **lst, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    U32 root;
    if (!usable(lst) || !readOffset(records.object(), TAG_OffsetOfTheFirstDirOfRootDirEntity, &root))
        return DDR_ERROR;
    ListBudget budget;
    return walkChain(records, root, addPatientRecord, lst, &budget, fault) ? DDR_NORMAL : DDR_ERROR;
}

CONDITION listStudies(RecordIndex &records, const char *patientID, LST_HEAD **lst, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    if (patientID == nullptr || !usable(lst))
        return DDR_ERROR;
    LST_HEAD *patients = LST_Create();
    if (patients == nullptr) {
        *fault = DirectoryFault::memory;
        return DDR_ERROR;
    }
    // A directory without a root lists no patients; a broken root chain stops here.
    (void)listPatients(records, &patients, fault);
    if (*fault == DirectoryFault::brokenChain) {
        releaseList<DDR_PATIENT>(&patients);
        return DDR_ERROR;
    }
    return walkMatchingChains(records, &patients, &DDR_PATIENT::PatientID, patientID, &DDR_PATIENT::StudyLinkOffset,
                   addStudyRecord, lst, fault)
            ? DDR_NORMAL
            : DDR_ERROR;
}

CONDITION listSeries(RecordIndex &records, const char *patientID, const char *studyInstanceUID, LST_HEAD **list,
        DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    if (studyInstanceUID == nullptr || !usable(list))
        return DDR_ERROR;
    return childrenOfMatching(
            records, [&](LST_HEAD **studies) { return listStudies(records, patientID, studies, fault); },
            &DDR_STUDY::StudyInstanceUID, studyInstanceUID, &DDR_STUDY::SeriesLinkOffset, addSeriesRecord, list,
            fault);
}

CONDITION listLeaves(RecordIndex &records, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    if (seriesInstanceUID == nullptr || !usable(leafList))
        return DDR_ERROR;
    return childrenOfMatching(
            records,
            [&](LST_HEAD **series) { return listSeries(records, patientID, studyInstanceUID, series, fault); },
            &DDR_SERIES::SeriesInstanceUID, seriesInstanceUID, &DDR_SERIES::LeafLinkOffset, addLeafRecord,
            leafList, fault);
}

}  // namespace

CONDITION ddrPatientList(DCM_OBJECT **object, LST_HEAD **lst, DirectoryFault *fault)
{
    RecordIndex records(object);
    return listPatients(records, lst, fault);
}

CONDITION ddrStudyList(DCM_OBJECT **object, const char *patientID, LST_HEAD **lst, DirectoryFault *fault)
{
    RecordIndex records(object);
    return listStudies(records, patientID, lst, fault);
}

CONDITION ddrSeriesList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        LST_HEAD **seriesList, DirectoryFault *fault)
{
    RecordIndex records(object);
    return listSeries(records, patientID, studyInstanceUID, seriesList, fault);
}

CONDITION ddrSeriesLeafList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList, DirectoryFault *fault)
{
    RecordIndex records(object);
    return listLeaves(records, patientID, studyInstanceUID, seriesInstanceUID, leafList, fault);
}

CONDITION DDR_GetPatientList(DCM_OBJECT **object, LST_HEAD **lst)
{
    DirectoryFault fault;
    return ddrPatientList(object, lst, &fault);
}

CONDITION DDR_GetStudyList(DCM_OBJECT **object, const char *patientID, LST_HEAD **lst)
{
    DirectoryFault fault;
    return ddrStudyList(object, patientID, lst, &fault);
}

CONDITION DDR_GetSeriesList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        LST_HEAD **seriesList)
{
    DirectoryFault fault;
    return ddrSeriesList(object, patientID, studyInstanceUID, seriesList, &fault);
}

CONDITION DDR_GetSeriesLeafList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList)
{
    DirectoryFault fault;
    return ddrSeriesLeafList(object, patientID, studyInstanceUID, seriesInstanceUID, leafList, &fault);
}
