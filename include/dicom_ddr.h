/* DICOMDIR navigation: the records of the patient, study, series and image
 * levels of a media directory, read from a DICOMDIR object. */
#ifndef KAJ_DICOM_DDR_H
#define KAJ_DICOM_DDR_H

#include "dicom.h"
#include "lst.h"
#include "dicom_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDR_NORMAL ((CONDITION)0x00010251)
#define DDR_ERROR ((CONDITION)0x00020252)

#ifdef __cplusplus
}
#endif

#endif
