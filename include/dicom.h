/* Basic types shared by every part of the toolkit: status codes, truth values
 * and fixed-width integers, plus the export marker of the public routines. */
#ifndef KAJ_DICOM_H
#define KAJ_DICOM_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define KAJ_EXPORT __attribute__((visibility("default")))
#else
#define KAJ_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* value << 16 | facility << 4 | severity */
typedef uint32_t CONDITION;

/* 0 is FALSE; any non-zero value counts as true */
typedef uint32_t KAJBOOLEAN;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint16_t U16;
typedef int16_t S16;
typedef uint32_t U32;
typedef int32_t S32;
typedef uint16_t U_SHORT;
typedef uint32_t U_LONG;
typedef uint32_t MASK_32;

#ifdef __cplusplus
}
#endif

#endif
