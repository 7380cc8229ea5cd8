// The DICOMDIR list walks as the library's own callers use them: the described
// result, and beside it why a walk stopped where its caller must tell the user.
#ifndef KAJ_DDRWALK_H
#define KAJ_DDRWALK_H

#include "dicom_ddr.h"

enum class DirectoryFault {
    none,
    brokenChain, // a patient or study chain names an offset that no record has: DDR_ERROR
    imageNumber, // an IMAGE record without a readable Image Number, its condition on the stack: DDR_ERROR
    memory,      // a record or the walk's own bookkeeping could not be allocated: the record is dropped
};

// DDR_GetPatientList, DDR_GetStudyList, DDR_GetSeriesList and DDR_GetSeriesLeafList,
// each also storing the walk's first fault (or none) in *fault.
CONDITION ddrPatientList(DCM_OBJECT **object, LST_HEAD **lst, DirectoryFault *fault);
CONDITION ddrStudyList(DCM_OBJECT **object, const char *patientID, LST_HEAD **lst, DirectoryFault *fault);
CONDITION ddrSeriesList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        LST_HEAD **seriesList, DirectoryFault *fault);
CONDITION ddrSeriesLeafList(DCM_OBJECT **object, const char *patientID, const char *studyInstanceUID,
        const char *seriesInstanceUID, LST_HEAD **leafList, DirectoryFault *fault);

#endif
