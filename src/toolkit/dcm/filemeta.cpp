// File meta information: moving group 0002 of a Part 10 object to and from a
// DCM_FILE_META record, the default record for an object, and freeing records.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dcm/private.h"
#include "tags.h"

namespace {

// The working record through which every value passes, in both directions;
// the two exported tables aim their value pointers at its fields. Threads
// reading or writing the meta of their own objects take turns on it.
DCM_FILE_META meta;
// Held for the whole parse or modify call, since the tables point into the shared record. The
// mutex is not recursive, so nothing run under it may call DCM_GetFileMeta or DCM_SetFileMeta.
std::mutex metaLock;

// Implicit VR little endian, which syntaxSelector maps to DCM_ORDERLITTLE.
constexpr char defaultTransferSyntax[] = "1.2.840.10008.1.2";
constexpr char implementationClass[] = "1.2.840.908172.7.5.2001.4.6.1";
constexpr char implementationVersion[] = "HOLKAJ13MAR98";

// Each text field's last byte is its terminator, so a caller's record that
// fills a field completely cannot make the string lengths run into the next field.
void terminateTexts(DCM_FILE_META &record)
{
    record.mediaStorageSOPClassUID[sizeof record.mediaStorageSOPClassUID - 1] = '\0';
    record.mediaStorageSOPInstanceUID[sizeof record.mediaStorageSOPInstanceUID - 1] = '\0';
    record.transferSyntaxUID[sizeof record.transferSyntaxUID - 1] = '\0';
    record.implementationClassUID[sizeof record.implementationClassUID - 1] = '\0';
    record.implementationVersionName[sizeof record.implementationVersionName - 1] = '\0';
    record.sourceApplicationEntityTitle[sizeof record.sourceApplicationEntityTitle - 1] = '\0';
    record.privateInformationCreatorUID[sizeof record.privateInformationCreatorUID - 1] = '\0';
}

CONDITION pushNullAddress(const char *routine)
{
    return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), routine);
}

// N comes from the array itself, so a plain pointer does not compile here. Longer text is cut to N
// - 1 characters and shorter text is padded with zeros.
template <size_t N>
void copyText(char (&field)[N], const char *text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

}  // namespace

// A length of 65 holds the 64 characters a UID may have plus a terminator; the version is two raw
// bytes. Both callers pass the entry count as a literal 5, which must change with the table.
DCM_ELEMENT metaRequired[5] = {
    {TAG_FileMetaInformationVersion, DCM_OB, "", 1, 2, {.ob = meta.fileMetaInformationVersion}},
    {TAG_MediaStoredSOPClassUID, DCM_UI, "", 1, 65, {.string = meta.mediaStorageSOPClassUID}},
    {TAG_MediaStoredSOPInstanceUID, DCM_UI, "", 1, 65, {.string = meta.mediaStorageSOPInstanceUID}},
    {TAG_TransferSyntaxUID, DCM_UI, "", 1, 65, {.string = meta.transferSyntaxUID}},
    {TAG_ImplementationClassUID, DCM_UI, "", 1, 65, {.string = meta.implementationClassUID}},
};

// All entries share meta.flag, each with its own bit, so one word records which optional values a
// record carries.
DCM_FLAGGED_ELEMENT metaOptional[3] = {
    {{TAG_ImplementationVersionName, DCM_SH, "", 1, 17, {.string = meta.implementationVersionName}},
     DCM_METAVERSIONNAME, &meta.flag},
    {{TAG_SourceApplicationEntityTitle, DCM_AE, "", 1, 17, {.string = meta.sourceApplicationEntityTitle}},
     DCM_METASOURCEAE, &meta.flag},
    {{TAG_PrivateInformationCreator, DCM_UI, "", 1, 65, {.string = meta.privateInformationCreatorUID}},
     DCM_METAPRIVATECREATOR, &meta.flag},
};

// On success the caller owns a new record, to be released with DCM_FreeFileMeta; on failure
// *fileMeta is left untouched.
CONDITION DCM_GetFileMeta(DCM_OBJECT **object, DCM_FILE_META **fileMeta)
{
    CONDITION cond = checkObject(object, "DCM_GetFileMeta");
    if (cond != DCM_NORMAL) return cond;
    if (fileMeta == nullptr) return pushNullAddress("DCM_GetFileMeta");

    std::lock_guard<std::mutex> hold(metaLock);
    // Clears what the previous call left, including a privateInformation pointer that
    // DCM_SetFileMeta copied from its caller. Without this the new record would share that
    // pointer, and DCM_FreeFileMeta would free memory belonging to someone else.
    std::memset(&meta, 0, sizeof meta);
    cond = DCM_ParseObject(object, metaRequired, 5, metaOptional, 3, nullptr);
    if (cond != DCM_NORMAL) return cond;

    auto *record = static_cast<DCM_FILE_META *>(std::malloc(sizeof(DCM_FILE_META)));
    if (record == nullptr) return unreportedFailure;
    *record = meta;
    *fileMeta = record;
    return DCM_NORMAL;
}

CONDITION DCM_SetFileMeta(DCM_OBJECT **object, DCM_FILE_META *fileMeta)
{
    if (fileMeta == nullptr) return pushNullAddress("DCM_SetFileMeta");
    std::lock_guard<std::mutex> hold(metaLock);
    meta = *fileMeta;
    // Only the working copy is terminated; the caller's record stays as it was.
    terminateTexts(meta);
    return DCM_ModifyElements(object, metaRequired, 5, metaOptional, 3, nullptr);
}

CONDITION DCM_DefaultFileMeta(DCM_OBJECT **object, DCM_FILE_META **fileMeta)
{
    if (fileMeta == nullptr) return pushNullAddress("DCM_DefaultFileMeta");
    // Zeroed memory leaves the flags clear and privateInformation null, so the record can go to
    // DCM_FreeFileMeta even when a later step fails and it is already in *fileMeta.
    auto *record = static_cast<DCM_FILE_META *>(std::calloc(1, sizeof(DCM_FILE_META)));
    *fileMeta = record;
    if (record == nullptr) return unreportedFailure;

    record->fileMetaInformationVersion[0] = 0x00;
    record->fileMetaInformationVersion[1] = 0x01;

    // These point into the new record rather than the shared one, so no lock is taken.
    DCM_ELEMENT sopIdentity[2] = {
        {TAG_SOPClassUID, DCM_UI, "", 1, sizeof record->mediaStorageSOPClassUID,
         {.string = record->mediaStorageSOPClassUID}},
        {TAG_SOPInstanceUID, DCM_UI, "", 1, sizeof record->mediaStorageSOPInstanceUID,
         {.string = record->mediaStorageSOPInstanceUID}},
    };
    if (DCM_ParseObject(object, sopIdentity, 2, nullptr, 0, nullptr) != DCM_NORMAL) return unreportedFailure;

    copyText(record->transferSyntaxUID, defaultTransferSyntax);
    copyText(record->implementationClassUID, implementationClass);
    copyText(record->implementationVersionName, implementationVersion);
    // Marks the optional version name filled in above as present.
    record->flag |= DCM_METAVERSIONNAME;
    return DCM_NORMAL;
}

CONDITION DCM_FreeFileMeta(DCM_FILE_META **fileMeta)
{
    if (fileMeta == nullptr || *fileMeta == nullptr) return unreportedFailure;
    // Must come before the record holding the pointer is freed; a null pointer is accepted by
    // free.
    std::free((*fileMeta)->privateInformation);
    std::free(*fileMeta);
    *fileMeta = nullptr;
    return DCM_NORMAL;
}
