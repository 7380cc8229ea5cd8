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

/* Every text field holds a NUL-terminated value without trailing blanks; its
 * width is one more than the longest value it takes. */

/* The file-set identification of the DICOMDIR's top-level data set. */
typedef struct {
    U32 optionFlag;
    char FileSetID[17];
    char DescriptorFileID[17];
    char SpecificCharacterSet[17];
} DDR_FILESETID;

/* A patient record; StudyLinkOffset starts the chain of its studies. */
typedef struct {
    void *reserved[2];
    S32 optionFlag;
    U32 StudyLinkOffset;
    char PatientName[65];
    char PatientID[65];
    char BirthDate[9];
    char Sex[17];
} DDR_PATIENT;

/* A study record; SeriesLinkOffset starts the chain of its series. */
typedef struct {
    void *reserved[2];
    S32 optionFlag;
    U32 SeriesLinkOffset;
    char StudyDate[9];
    char StudyTime[17];
    char StudyDescription[65];
    char StudyInstanceUID[65];
    char StudyID[17];
    char AccessionNumber[17];
} DDR_STUDY;

/* A series record; LeafLinkOffset starts the chain of its leaf records. */
typedef struct {
    void *reserved[2];
    S32 optionFlag;
    U32 LeafLinkOffset;
    char Modality[17];
    char SeriesInstanceUID[65];
    char SeriesNumber[13];
} DDR_SERIES;

/* The part of a leaf record that only IMAGE records have. */
typedef struct {
    char ImageNumber[13];
} DDR_IMAGE;

/* A leaf record of a series (an image or another referenced file); FileID keeps
 * the path components joined by backslashes. specific is all zero unless
 * RecordType is "IMAGE". */
typedef struct {
    void *reserved[2];
    S32 optionFlag;
    char RecordType[17];
    char FileID[129];
    char SOPClassUID[65];
    char SOPInstanceUID[65];
    char TransferSyntaxUID[65];
    union {
        DDR_IMAGE image;
    } specific;
} DDR_SERIES_LEAF;

/* All routines read the decoded DICOMDIR object. The list routines append
 * malloc'd records to the caller's list in directory order, never empty it
 * first, and push no conditions of their own; a record lacking a required
 * attribute is left out with the failed read's condition on the stack. The
 * caller dequeues and frees every record. */

/* Fills the record from File-set ID (required) and the descriptor file's ID and
 * character set (optional, empty when absent); DDR_ERROR without a File-set ID. */
KAJ_EXPORT CONDITION DDR_GetFileSetID(DCM_OBJECT **object, DDR_FILESETID *fileSetID);
/* One DDR_PATIENT per record of the root directory entity; DDR_ERROR when the
 * object has no root offset, or when a root chain offset names no record (the
 * records before it stay on the list). */
KAJ_EXPORT CONDITION DDR_GetPatientList(DCM_OBJECT **object, LST_HEAD **lst);
/* One DDR_STUDY per study of every patient whose PatientID equals patientID
 * exactly; DDR_ERROR, keeping what was appended, when the root chain or a
 * study chain names an offset that no record has. */
KAJ_EXPORT CONDITION DDR_GetStudyList(DCM_OBJECT **object, const char *patientID, LST_HEAD **lst);
/* One DDR_SERIES per series of every matching study of every matching patient;
 * DDR_ERROR, keeping what was appended, when a series chain is broken. */
KAJ_EXPORT CONDITION DDR_GetSeriesList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        LST_HEAD **seriesList);
/* One DDR_SERIES_LEAF per leaf record of every matching series; DDR_ERROR,
 * keeping what was appended, when a leaf chain is broken, and when an IMAGE
 * record has no readable Image Number: that record is not listed, the walk
 * stops there and the failed read's condition stays on the stack. */
KAJ_EXPORT CONDITION DDR_GetSeriesLeafList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList);

#ifdef __cplusplus
}
#endif

#endif
