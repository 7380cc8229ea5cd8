// Natives of DICOM.DDR.DIRInterface: count the patient, study, series and leaf
// records of a DICOMDIR and copy one record, chosen by index, into Java fields.
#include <stddef.h>
#include <stdlib.h>

#include <initializer_list>
#include <span>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "bridge/raise.h"
#include "lst.h"

namespace {

// The bytes of the key strings of one call, obtained in parameter order and
// given back together once the traversal that needed them has returned.
class KeyBytes {
public:
    explicit KeyBytes(JNIEnv *env) : env(env) {}
    KeyBytes(const KeyBytes &) = delete;
    KeyBytes &operator=(const KeyBytes &) = delete;

    // False when the key is null or its bytes cannot be had.
    bool add(jstring key)
    {
        if (key == nullptr)
            return false;
        const char *bytes = env->GetStringUTFChars(key, nullptr);
        if (bytes == nullptr)
            return false;
        strings[count] = key;
        text[count] = bytes;
        count++;
        return true;
    }

    void release()
    {
        for (int i = 0; i < count; i++)
            env->ReleaseStringUTFChars(strings[i], text[i]);
        count = 0;
    }

    const char *text[3] = {nullptr, nullptr, nullptr};

private:
    JNIEnv *env;
    jstring strings[3] = {nullptr, nullptr, nullptr};
    int count = 0;
};

void freeRecords(LST_HEAD **list)
{
    while (void *record = LST_Dequeue(list))
        free(record);
    (void)LST_Destroy(list);
}

// Tells the caller why the walk could not list the directory; false when it could.
bool raiseFault(JNIEnv *env, DirectoryFault fault)
{
    switch (fault) {
    case DirectoryFault::none:
        return false;
    case DirectoryFault::brokenChain:
        raiseUnprinted(env, JavaFault::content, "Directory record offset names no directory record");
        break;
    case DirectoryFault::imageNumber:
        raiseConditions(env, JavaFault::content);
        break;
    case DirectoryFault::memory:
        raiseUnprinted(env, JavaFault::memory, "Unable to allocate a directory record");
        break;
    }
    return true;
}

// One traversal from the directory's root into a new list; null when a key is
// null, and null with the exception raised when the list cannot be made or the
// walk stopped on a fault, which lists nothing.
template <typename Walk> LST_HEAD *listRecords(JNIEnv *env, std::initializer_list<jstring> keys, Walk walk)
{
    KeyBytes bytes(env);
    for (jstring key : keys) {
        if (!bytes.add(key)) {
            bytes.release();
            return nullptr;
        }
    }
    LST_HEAD *list = LST_Create();
    DirectoryFault fault = DirectoryFault::memory;
    if (list != nullptr)
        (void)walk(bytes.text, &list, &fault);
    bytes.release();
    if (raiseFault(env, fault)) {
        if (list != nullptr)
            freeRecords(&list);
        return nullptr;
    }
    return list;
}

jint countRecords(LST_HEAD *list)
{
    if (list == nullptr)
        return 0;
    U32 count = LST_Count(&list);
    freeRecords(&list);
    return static_cast<jint>(count);
}

// A Java String field and the record's text field it is set from.
struct FieldSource {
    const char *field;
    size_t offset;
    bool personName = false;
};

constexpr FieldSource patientFields[] = {
    {"PatientName", offsetof(DDR_PATIENT, PatientName), true},
    {"PatientID", offsetof(DDR_PATIENT, PatientID)},
    {"BirthDate", offsetof(DDR_PATIENT, BirthDate)},
    {"Sex", offsetof(DDR_PATIENT, Sex)},
};

constexpr FieldSource studyFields[] = {
    {"StudyDate", offsetof(DDR_STUDY, StudyDate)},
    {"StudyTime", offsetof(DDR_STUDY, StudyTime)},
    {"StudyDescription", offsetof(DDR_STUDY, StudyDescription)},
    {"StudyInstanceUID", offsetof(DDR_STUDY, StudyInstanceUID)},
    {"StudyID", offsetof(DDR_STUDY, StudyID)},
    {"AccessionNumber", offsetof(DDR_STUDY, AccessionNumber)},
};

constexpr FieldSource seriesFields[] = {
    {"Modality", offsetof(DDR_SERIES, Modality)},
    {"SeriesInstanceUID", offsetof(DDR_SERIES, SeriesInstanceUID)},
    {"SeriesNumber", offsetof(DDR_SERIES, SeriesNumber)},
};

constexpr FieldSource leafFields[] = {
    {"RecordType", offsetof(DDR_SERIES_LEAF, RecordType)},
    {"FileID", offsetof(DDR_SERIES_LEAF, FileID)},
    {"SOPClassUID", offsetof(DDR_SERIES_LEAF, SOPClassUID)},
    {"SOPInstanceUID", offsetof(DDR_SERIES_LEAF, SOPInstanceUID)},
    {"TransferSyntax", offsetof(DDR_SERIES_LEAF, TransferSyntaxUID)},
};

// Record index (0 for any negative index) taken off the list, the records
// before it freed; null when the list is shorter.
void *takeRecord(LST_HEAD **list, jint index)
{
    void *record = LST_Dequeue(list);
    for (jint k = index; k > 0 && record != nullptr; k--) {
        free(record);
        record = LST_Dequeue(list);
    }
    return record;
}

// Sets the fields of target from record index of the list, stopping at the
// first field the target's class lacks; every record is freed either way. The
// records' texts are in the directory's character set.
void setRecordAttributes(JNIEnv *env, jlong handle, LST_HEAD *list, jint index, jobject target,
                         std::span<const FieldSource> fields)
{
    if (list == nullptr)
        return;
    void *record = takeRecord(&list, index);
    if (record != nullptr && target != nullptr) {
        DCM_OBJECT *object = handleObject(handle);
        CharacterSet set = directoryCharacterSet(&object);
        jclass cls = env->GetObjectClass(target);
        for (const FieldSource &f : fields) {
            // The record's texts are terminated within their fields by the parse that filled them.
            if (!setStringField(env, cls, target, f.field, static_cast<const char *>(record) + f.offset, set,
                                f.personName))
                break;
        }
        env->DeleteLocalRef(cls);
    }
    free(record);
    freeRecords(&list);
}

LST_HEAD *patients(JNIEnv *env, jlong handle)
{
    DCM_OBJECT *object = handleObject(handle);
    return listRecords(env, {}, [&](const char *const *, LST_HEAD **list, DirectoryFault *fault) {
        return ddrPatientList(&object, list, fault);
    });
}

LST_HEAD *studies(JNIEnv *env, jlong handle, jstring patientID)
{
    DCM_OBJECT *object = handleObject(handle);
    return listRecords(env, {patientID}, [&](const char *const *keys, LST_HEAD **list, DirectoryFault *fault) {
        return ddrStudyList(&object, keys[0], list, fault);
    });
}

LST_HEAD *series(JNIEnv *env, jlong handle, jstring patientID, jstring studyInstanceUID)
{
    DCM_OBJECT *object = handleObject(handle);
    return listRecords(env, {patientID, studyInstanceUID},
                       [&](const char *const *keys, LST_HEAD **list, DirectoryFault *fault) {
                           return ddrSeriesList(&object, keys[0], keys[1], list, fault);
                       });
}

LST_HEAD *leaves(JNIEnv *env, jlong handle, jstring patientID, jstring studyInstanceUID,
                 jstring seriesInstanceUID)
{
    DCM_OBJECT *object = handleObject(handle);
    return listRecords(env, {patientID, studyInstanceUID, seriesInstanceUID},
                       [&](const char *const *keys, LST_HEAD **list, DirectoryFault *fault) {
                           return ddrSeriesLeafList(&object, keys[0], keys[1], keys[2], list, fault);
                       });
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getPatientCount(JNIEnv *env, jobject, jlong handle)
{
    return countRecords(patients(env, handle));
}

JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setPatientAttributes(JNIEnv *env, jobject, jlong handle,
                                                                         jint index, jobject target)
{
    setRecordAttributes(env, handle, patients(env, handle), index, target, patientFields);
}

JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getStudyCount(JNIEnv *env, jobject, jlong handle,
                                                                 jstring patientID)
{
    return countRecords(studies(env, handle, patientID));
}

JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setStudyAttributes(JNIEnv *env, jobject, jlong handle,
                                                                       jstring patientID, jint index,
                                                                       jobject target)
{
    setRecordAttributes(env, handle, studies(env, handle, patientID), index, target, studyFields);
}

JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getSeriesCount(JNIEnv *env, jobject, jlong handle,
                                                                  jstring patientID, jstring studyInstanceUID)
{
    return countRecords(series(env, handle, patientID, studyInstanceUID));
}

JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setSeriesAttributes(JNIEnv *env, jobject, jlong handle,
                                                                        jstring patientID,
                                                                        jstring studyInstanceUID, jint index,
                                                                        jobject target)
{
    setRecordAttributes(env, handle, series(env, handle, patientID, studyInstanceUID), index, target, seriesFields);
}

JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getLeafCount(JNIEnv *env, jobject, jlong handle,
                                                                jstring patientID, jstring studyInstanceUID,
                                                                jstring seriesInstanceUID)
{
    return countRecords(leaves(env, handle, patientID, studyInstanceUID, seriesInstanceUID));
}

JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setLeafAttributes(JNIEnv *env, jobject, jlong handle,
                                                                      jstring patientID, jstring studyInstanceUID,
                                                                      jstring seriesInstanceUID, jint index,
                                                                      jobject target)
{
    setRecordAttributes(env, handle, leaves(env, handle, patientID, studyInstanceUID, seriesInstanceUID), index, target,
                        leafFields);
}

} // extern "C"
