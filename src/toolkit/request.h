// Parse requests: the elements through which a caller asks a parse or a value
// read for one attribute into a buffer of its own, plain or flagged as optional.
#ifndef KAJ_REQUEST_H
#define KAJ_REQUEST_H

#include <string.h>

#include "dicom_objects.h"

// A request for one attribute into the caller's buffer of length bytes.
inline DCM_ELEMENT parseRequest(DCM_TAG tag, DCM_VALUEREPRESENTATION representation, void *buffer, U32 length)
{
    DCM_ELEMENT e;
    memset(&e, 0, sizeof e);
    e.tag = tag;
    e.representation = representation;
    e.multiplicity = 1;
    e.length = length;
    e.d.ot = buffer;
    return e;
}

// An optional request: the parse ORs flag into *flags when it finds the attribute.
inline DCM_FLAGGED_ELEMENT flaggedRequest(DCM_ELEMENT e, S32 flag, S32 *flags)
{
    DCM_FLAGGED_ELEMENT f;
    f.e = e;
    f.flag = flag;
    f.flagAddress = flags;
    return f;
}

#endif
