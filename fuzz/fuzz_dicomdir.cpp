// libFuzzer target over the DICOMDIR walks: the first byte picks the import's
// options, the rest is imported and walked at every level, every record's keys
// selecting the level below, as the directory natives walk it.
#include <stdio.h>

#include "dicom_ddr.h"
#include "fuzz_entry.h"

namespace {

// Takes every record off the list and frees it; the list is destroyed.
template <typename Record, typename Visit> void drain(LST_HEAD **list, Visit visit)
{
    while (auto *record = static_cast<Record *>(LST_Dequeue(list))) {
        visit(*record);
        free(record);
    }
    (void)LST_Destroy(list);
}

// The walks below one key path; a level whose list cannot be made is skipped.
template <typename Record, typename Walk, typename Visit> void level(Walk walk, Visit visit)
{
    LST_HEAD *list = LST_Create();
    if (list == nullptr) return;
    (void)walk(&list);
    drain<Record>(&list, visit);
}

// Records past the first few of a level add no new paths, only time.
constexpr int recordsPerLevel = 4;

void walkDirectory(DCM_OBJECT **object)
{
    DDR_FILESETID fileSet;
    (void)DDR_GetFileSetID(object, &fileSet);
    int patients = 0;
    level<DDR_PATIENT>([&](LST_HEAD **l) { return DDR_GetPatientList(object, l); }, [&](const DDR_PATIENT &p) {
        if (patients++ >= recordsPerLevel) return;
        int studies = 0;
        level<DDR_STUDY>([&](LST_HEAD **l) { return DDR_GetStudyList(object, p.PatientID, l); },
                [&](const DDR_STUDY &s) {
                    if (studies++ >= recordsPerLevel) return;
                    int series = 0;
                    level<DDR_SERIES>(
                            [&](LST_HEAD **l) { return DDR_GetSeriesList(object, p.PatientID, s.StudyInstanceUID, l); },
                            [&](const DDR_SERIES &e) {
                                if (series++ >= recordsPerLevel) return;
                                level<DDR_SERIES_LEAF>(
                                        [&](LST_HEAD **l) {
                                            return DDR_GetSeriesLeafList(object, p.PatientID, s.StudyInstanceUID,
                                                    e.SeriesInstanceUID, l);
                                        },
                                        [](const DDR_SERIES_LEAF &leaf) { fuzzentry::touch(&leaf, sizeof leaf); });
                            });
                });
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // An exact-size copy, so a read past the buffer is a sanitizer report.
    size_t length = size - 1;
    unsigned char *buffer = static_cast<unsigned char *>(malloc(length ? length : 1));
    if (!buffer) return 0;
    memcpy(buffer, data + 1, length);
    DCM_OBJECT *object = nullptr;
    if (DCM_ImportStream(buffer, length, fuzzentry::optionsFromByte(data[0]), &object) == DCM_NORMAL) {
        walkDirectory(&object);
        (void)DCM_CloseObject(&object);
    }
    free(buffer);
    (void)COND_PopCondition(TRUE);
    return 0;
}
