/* Utilities: wildcard patterns, DICOM date and time texts and ranges, blank
 * squeezing, today's date and time, and elapsed-time stamps. */
#ifndef KAJ_UTILITY_H
#define KAJ_UTILITY_H

#include "dicom.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UTL_MATCH ((CONDITION)0x00030181)
#define UTL_NOMATCH ((CONDITION)0x00040181)

/* UTL_MATCH when the whole value matches the wildcard pattern (* and ?).
 * Threads take turns on the system library's one compiled expression. */
KAJ_EXPORT CONDITION UTL_RegexMatch(const char *pattern, const char *value);
/* The pattern as an anchored regular expression; the caller frees it. */
KAJ_EXPORT char *UTL_ConvertRegex(const char *pattern);
KAJ_EXPORT S32 UTL_ConvertDatetoLong(const char *date);
KAJ_EXPORT void UTL_ConvertLongtoDate(S32 date, char *text);
KAJ_EXPORT double UTL_ConvertTimetoFloat(const char *time);
KAJ_EXPORT void UTL_ConvertFloattoTime(double seconds, char *text);
KAJ_EXPORT void UTL_SqueezeBlanks(char *text);
/* Both remove the blanks of value in place. */
KAJ_EXPORT CONDITION UTL_DateMatch(const char *range, char *value);
KAJ_EXPORT CONDITION UTL_TimeMatch(const char *range, char *value);
KAJ_EXPORT void UTL_GetDicomDate(char *text);
KAJ_EXPORT void UTL_GetDicomTime(char *text);
/* Timestamps may be made, read and released on any thread. */
KAJ_EXPORT void *UTL_GetTimeStamp(void);
KAJ_EXPORT double UTL_DeltaTime(void *stamp);
KAJ_EXPORT void UTL_ReleaseTimeStamp(void *stamp);

#ifdef __cplusplus
}
#endif

#endif
