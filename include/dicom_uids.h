/* UIDs: generation from the counter file named by UIDFILE, and the registry
 * of well-known UIDs. */
#ifndef KAJ_DICOM_UIDS_H
#define KAJ_DICOM_UIDS_H

#include "dicom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Any thread may make UIDs: the counter file's name is fixed once for the
 * process, and the file's lock makes threads, like processes, take turns on it.
 * The registry is read-only and free to share. */

#define UID_NORMAL ((CONDITION)0x00010121)
#define UID_NOUIDFILENAME ((CONDITION)0x00020122)
#define UID_GENERATEFAILED ((CONDITION)0x00030122)
#define UID_FILEOPENFAILURE ((CONDITION)0x00050122)
#define UID_FILECREATEFAILURE ((CONDITION)0x00060122)
#define UID_ILLEGALROOT ((CONDITION)0x00070122)
#define UID_ILLEGALNUMERIC ((CONDITION)0x00080122)
#define UID_NODEVICETYPE ((CONDITION)0x00090122)
#define UID_NOROOT ((CONDITION)0x000a0122)
#define UID_UIDNOTFOUND ((CONDITION)0x000b0122)

/* The kind of identifier UID_NewUID makes; each kind but UID_DEVICE has its
 * own counter in the counter file. */
typedef enum {
    UID_PATIENT = 2,
    UID_VISIT = 3,
    UID_STUDY = 4,
    UID_SERIES = 5,
    UID_IMAGE = 6,
    UID_RESULTS = 7,
    UID_INTERPRETATION = 8,
    UID_PRINTER = 9,
    UID_DEVICE = 10,
    UID_STUDYCOMPONENT = 11,
    UID_STORAGECOMMITTRANSACTION = 12
} UID_TYPE;

/* The contents of the counter file. */
typedef struct {
    U32 patient;
    U32 visit;
    U32 study;
    U32 series;
    U32 image;
    U32 results;
    U32 interpretation;
    U32 printer;
    U32 deviceType;
    U32 serialNumber;
    U32 studyComponent;
    U32 storageCommitTransaction;
    char root[65];
} UID_BLOCK;

typedef enum {
    UID_CLASS_K_APPLICATIONCONTEXT = 0,
    UID_CLASS_K_IMPLEMENTATION = 1,
    UID_CLASS_K_SOPCLASS = 2,
    UID_CLASS_K_METASOPCLASS = 3,
    UID_CLASS_K_TRANSFERSYNTAX = 4,
    UID_CLASS_K_WELLKNOWNUID = 5
} UID_CLASS;

/* One row of the registry of well-known UIDs. */
typedef struct {
    UID_CLASS UIDclass;
    char UID[65];
    char description[64];
    char originator[32];
} UID_DESCRIPTION;

/* Writes a new UID of the given kind into uid (root.device.serial.kind.counter,
 * or root.device.serial for UID_DEVICE: up to 100 characters and a NUL) and
 * saves the advanced counter in the file named by UIDFILE. */
KAJ_EXPORT CONDITION UID_NewUID(UID_TYPE type, char *uid);
/* Advances the patient, study or series counter and stores its new value;
 * other kinds leave value untouched. The file is rewritten either way. */
KAJ_EXPORT CONDITION UID_NewNumber(UID_TYPE type, unsigned long *value);
/* Copies the registry row of UID into description, or pushes UID_UIDNOTFOUND
 * and describes the UID as not found. */
KAJ_EXPORT CONDITION UID_Lookup(const char *UID, UID_DESCRIPTION *description);
/* Calls callback with each registry row in order. */
KAJ_EXPORT void UID_ScanDictionary(void (*callback)(const UID_DESCRIPTION *row, void *ctx), void *ctx);
KAJ_EXPORT char *UID_Message(CONDITION condition);

#ifdef __cplusplus
}
#endif

#endif
