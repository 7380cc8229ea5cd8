// DICOMDIR navigation: the file-set identification and the patient, study,
// series and leaf record lists, found by following the records' byte offsets.
#include "dicom_ddr.h"
#include "ddrwalk.h"

#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "request.h"

namespace {

constexpr DCM_TAG fileSetIDTag = DCM_MAKETAG(0x0004, 0x1130);
constexpr DCM_TAG descriptorFileIDTag = DCM_MAKETAG(0x0004, 0x1141);
constexpr DCM_TAG descriptorCharacterSetTag = DCM_MAKETAG(0x0004, 0x1142);
constexpr DCM_TAG rootRecordTag = DCM_MAKETAG(0x0004, 0x1200);
constexpr DCM_TAG recordSequenceTag = DCM_MAKETAG(0x0004, 0x1220);
constexpr DCM_TAG nextRecordTag = DCM_MAKETAG(0x0004, 0x1400);
constexpr DCM_TAG lowerLevelTag = DCM_MAKETAG(0x0004, 0x1420);
constexpr DCM_TAG recordTypeTag = DCM_MAKETAG(0x0004, 0x1430);
constexpr DCM_TAG fileIDTag = DCM_MAKETAG(0x0004, 0x1500);
constexpr DCM_TAG sopClassTag = DCM_MAKETAG(0x0004, 0x1510);
constexpr DCM_TAG sopInstanceTag = DCM_MAKETAG(0x0004, 0x1511);
constexpr DCM_TAG transferSyntaxTag = DCM_MAKETAG(0x0004, 0x1512);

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
        parseRequest(lowerLevelTag, DCM_UL, &patient.StudyLinkOffset, sizeof patient.StudyLinkOffset),
        text(DCM_MAKETAG(0x0010, 0x0010), DCM_PN, patient.PatientName),
        text(DCM_MAKETAG(0x0010, 0x0020), DCM_LO, patient.PatientID),
    };
    DCM_FLAGGED_ELEMENT flagged[] = {
        optional(text(DCM_MAKETAG(0x0010, 0x0030), DCM_DA, patient.BirthDate), &patient.optionFlag),
        optional(text(DCM_MAKETAG(0x0010, 0x0040), DCM_CS, patient.Sex), &patient.optionFlag),
    };
    return parse(item, required, flagged) == DCM_NORMAL ? appendCopy(patient, list) : DirectoryFault::none;
}

DirectoryFault addStudyRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_STUDY study;
    clearRecord(&study);
    DCM_ELEMENT required[] = {
        parseRequest(lowerLevelTag, DCM_UL, &study.SeriesLinkOffset, sizeof study.SeriesLinkOffset),
        text(DCM_MAKETAG(0x0008, 0x0020), DCM_DA, study.StudyDate),
        text(DCM_MAKETAG(0x0008, 0x0030), DCM_TM, study.StudyTime),
        text(DCM_MAKETAG(0x0008, 0x1030), DCM_LO, study.StudyDescription),
        text(DCM_MAKETAG(0x0020, 0x000D), DCM_UI, study.StudyInstanceUID),
        text(DCM_MAKETAG(0x0020, 0x0010), DCM_SH, study.StudyID),
        text(DCM_MAKETAG(0x0008, 0x0050), DCM_SH, study.AccessionNumber),
    };
    return parse(item, required) == DCM_NORMAL ? appendCopy(study, list) : DirectoryFault::none;
}

DirectoryFault addSeriesRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_SERIES series;
    clearRecord(&series);
    DCM_ELEMENT required[] = {
        parseRequest(lowerLevelTag, DCM_UL, &series.LeafLinkOffset, sizeof series.LeafLinkOffset),
        text(DCM_MAKETAG(0x0008, 0x0060), DCM_CS, series.Modality),
        text(DCM_MAKETAG(0x0020, 0x000E), DCM_UI, series.SeriesInstanceUID),
        text(DCM_MAKETAG(0x0020, 0x0011), DCM_IS, series.SeriesNumber),
    };
    return parse(item, required) == DCM_NORMAL ? appendCopy(series, list) : DirectoryFault::none;
}

// Every IMAGE record carries its number; FALSE, with the read's condition on
// the stack, for one whose number cannot be read.
KAJBOOLEAN addImageLeafAttributes(DCM_OBJECT **item, DDR_SERIES_LEAF *leaf)
{
    DCM_ELEMENT required[] = {text(DCM_MAKETAG(0x0020, 0x0013), DCM_IS, leaf->specific.image.ImageNumber)};
    return parse(item, required) == DCM_NORMAL;
}

// An IMAGE record without its number is not listed, and its walk stops there.
DirectoryFault addLeafRecord(DCM_OBJECT **item, LST_HEAD **list)
{
    DDR_SERIES_LEAF leaf;
    clearRecord(&leaf);
    DCM_ELEMENT required[] = {
        text(recordTypeTag, DCM_CS, leaf.RecordType),
        text(fileIDTag, DCM_CS, leaf.FileID),
        text(sopClassTag, DCM_UI, leaf.SOPClassUID),
        text(sopInstanceTag, DCM_UI, leaf.SOPInstanceUID),
        text(transferSyntaxTag, DCM_UI, leaf.TransferSyntaxUID),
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
    return readOffset(item, nextRecordTag, &offset) ? offset : 0;
}

// The offsets one chain walk has followed. A crafted directory may link a
// record back to an earlier one; the walk ends there instead of circling.
class VisitedOffsets {
public:
    VisitedOffsets() = default;
    VisitedOffsets(const VisitedOffsets &) = delete;
    VisitedOffsets &operator=(const VisitedOffsets &) = delete;
    ~VisitedOffsets() { std::free(offsets_); }

    // FALSE when offset was seen before, or cannot be remembered (then with
    // outOfMemory set).
    KAJBOOLEAN enter(U32 offset)
    {
        for (size_t i = 0; i < count_; i++)
            if (offsets_[i] == offset)
                return FALSE;
        if (count_ == capacity_) {
            size_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
            auto *larger = static_cast<U32 *>(std::realloc(offsets_, grown * sizeof(U32)));
            if (larger == nullptr) {
                outOfMemory = true;
                return FALSE;
            }
            offsets_ = larger;
            capacity_ = grown;
        }
        offsets_[count_++] = offset;
        return TRUE;
    }

    bool outOfMemory = false;

private:
    U32 *offsets_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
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
// number). A record that cannot be copied is dropped and the walk goes on.
KAJBOOLEAN walkChain(DCM_OBJECT **object, U32 first, RecordReader readRecord, LST_HEAD **list,
        DirectoryFault *fault)
{
    VisitedOffsets visited;
    for (U32 offset = first; offset != 0 && visited.enter(offset);) {
        DCM_OBJECT *item = nullptr;
        if (DCM_GetSequenceByOffset(object, recordSequenceTag, offset, &item) != DCM_NORMAL) {
            note(fault, DirectoryFault::brokenChain);
            return FALSE;
        }
        DirectoryFault found = readRecord(&item, list);
        note(fault, found);
        if (found == DirectoryFault::imageNumber)
            return FALSE;
        offset = offsetNextRecord(&item);
    }
    if (visited.outOfMemory)
        note(fault, DirectoryFault::memory);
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
KAJBOOLEAN walkMatchingChains(DCM_OBJECT **object, LST_HEAD **parents, char (Parent::*key)[65], const char *wanted,
        U32 Parent::*link, RecordReader readRecord, LST_HEAD **list, DirectoryFault *fault)
{
    KAJBOOLEAN intact = TRUE;
    while (intact) {
        auto *parent = static_cast<Parent *>(LST_Dequeue(parents));
        if (parent == nullptr)
            break;
        if (std::strcmp(parent->*key, wanted) == 0)
            intact = walkChain(object, parent->*link, readRecord, list, fault);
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
CONDITION childrenOfMatching(DCM_OBJECT **object, FetchParents fetchParents, char (Parent::*key)[65],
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
    KAJBOOLEAN intact = walkMatchingChains(object, &parents, key, wanted, link, readRecord, list, &own);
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
    DCM_ELEMENT required[] = {text(fileSetIDTag, DCM_CS, fileSetID->FileSetID)};
    DCM_FLAGGED_ELEMENT flagged[] = {
        optional(text(descriptorFileIDTag, DCM_CS, fileSetID->DescriptorFileID), &flag),
        optional(text(descriptorCharacterSetTag, DCM_CS, fileSetID->SpecificCharacterSet), &flag),
    };
    return parse(object, required, flagged) == DCM_NORMAL ? DDR_NORMAL : DDR_ERROR;
}

CONDITION ddrPatientList(DCM_OBJECT **object, LST_HEAD **lst, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    U32 root;
    if (!usable(lst) || !readOffset(object, rootRecordTag, &root))
        return DDR_ERROR;
    return walkChain(object, root, addPatientRecord, lst, fault) ? DDR_NORMAL : DDR_ERROR;
}

CONDITION ddrStudyList(DCM_OBJECT **object, const char *patientID, LST_HEAD **lst, DirectoryFault *fault)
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
    (void)ddrPatientList(object, &patients, fault);
    if (*fault == DirectoryFault::brokenChain) {
        releaseList<DDR_PATIENT>(&patients);
        return DDR_ERROR;
    }
    return walkMatchingChains(object, &patients, &DDR_PATIENT::PatientID, patientID, &DDR_PATIENT::StudyLinkOffset,
                   addStudyRecord, lst, fault)
            ? DDR_NORMAL
            : DDR_ERROR;
}

CONDITION ddrSeriesList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        LST_HEAD **seriesList, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    if (studyInstanceUID == nullptr || !usable(seriesList))
        return DDR_ERROR;
    return childrenOfMatching(
            object, [&](LST_HEAD **studies) { return ddrStudyList(object, patientID, studies, fault); },
            &DDR_STUDY::StudyInstanceUID, studyInstanceUID, &DDR_STUDY::SeriesLinkOffset, addSeriesRecord,
            seriesList, fault);
}

CONDITION ddrSeriesLeafList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList, DirectoryFault *fault)
{
    *fault = DirectoryFault::none;
    if (seriesInstanceUID == nullptr || !usable(leafList))
        return DDR_ERROR;
    return childrenOfMatching(
            object,
            [&](LST_HEAD **series) { return ddrSeriesList(object, patientID, studyInstanceUID, series, fault); },
            &DDR_SERIES::SeriesInstanceUID, seriesInstanceUID, &DDR_SERIES::LeafLinkOffset, addLeafRecord,
            leafList, fault);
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
