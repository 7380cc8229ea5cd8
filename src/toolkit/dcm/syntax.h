// Transfer syntaxes by UID: their names and how an image's frames are stored
// under each, shared by the frame routines and the bridge's frame natives.
#ifndef KAJ_DCM_SYNTAX_H
#define KAJ_DCM_SYNTAX_H

#include "dicom_objects.h"

enum class FRAME_STORAGE {
    native,        // uncompressed, frame after frame
    rle,           // RLE Lossless fragments, decoded here
    encapsulated,  // fragments of another compression, handed over as they are
    deflated,      // the whole data set compressed: no frame can be read
};

struct TRANSFER_SYNTAX {
    char uid[65];
    const char *name;
    FRAME_STORAGE storage;
};

// The object's transfer syntax, from its (0002,0010). Without one, or with an
// unknown UID, the pixel data itself tells: encapsulated when its length is
// undefined, otherwise native. An invalid object gives checkObject's condition,
// pushed with routine.
CONDITION transferSyntaxOf(DCM_OBJECT **object, const char *routine, TRANSFER_SYNTAX *syntax);

#endif
