// The viewer's open: a headerless attempt, then a Part 10 one, over one descriptor,
// so that a first attempt failing on the preamble costs no system call of its own.
#ifndef KAJ_DCM_OPEN_H
#define KAJ_DCM_OPEN_H

#include "dicom_objects.h"

// What DCM_OpenFile(name, first) and, when that fails, DCM_OpenFile(name, second)
// do, with the same conditions and the same object, the file opened, measured and
// its first read-ahead read only once. Options that open the file their own way
// (a length-to-end header, removal on close) or remapped names in only one of
// the two take the two opens as they stand.
CONDITION openFileEither(const char *name, unsigned long first, unsigned long second, DCM_OBJECT **object);

#endif
