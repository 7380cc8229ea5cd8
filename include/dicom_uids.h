/* UIDs: generation from the counter file named by UIDFILE, and the registry
 * of well-known UIDs. */
#ifndef KAJ_DICOM_UIDS_H
#define KAJ_DICOM_UIDS_H

#include "dicom.h"

#ifdef __cplusplus
extern "C" {
#endif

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

KAJ_EXPORT char *UID_Message(CONDITION condition);

#ifdef __cplusplus
}
#endif

#endif
