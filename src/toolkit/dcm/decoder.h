// The decoder's private interface: the policy of an entry point, the owner of an object
// under construction, the field readers' shared arguments and the element rules.
#ifndef KAJ_DCM_DECODER_H
#define KAJ_DCM_DECODER_H

#include "byteorder.h"
#include "condstack.h"
#include "dcm/encoding.h"
#include "dcm/private.h"
#include "dcm/source.h"
#include "tags.h"

inline U16 streamU16(const unsigned char *p, S32 byteOrder)
{
    return byteorder::load16(p, (byteOrder == ORDER_HOST) == byteorder::hostIsLittle);
}
inline U32 streamU32(const unsigned char *p, S32 byteOrder)
{
    return byteorder::load32(p, (byteOrder == ORDER_HOST) == byteorder::hostIsLittle);
}

// What an entry point's decoding counts, names and honours. One decoder serves files,
// caller streams and buffers; it consults this record wherever the in-memory import's
// behaviour departs from a file's.
struct DecodePolicy {
    // Headers are measured whole before they are read (8 bytes, 12 for the explicit long
    // form): too few is DCM_ILLEGALSTREAMLENGTH with the bytes left ("readFile"), a length
    // beyond the bytes left a length error. Item headers are then taken in the 8-byte form
    // and checked only after their tag, fragment lengths before their evenness.
    bool wholeHeaders;
    // An explicit VR code is looked up and may replace the element's VR; otherwise it only
    // selects the length form (OB, OW and SQ the long one), whatever the tag.
    bool streamVRCodes;
    // DCM_PART10HEADER, DCM_TAKESTREAMVR and DCM_UNLINKONCLOSE take effect.
    bool fileOptions;
    // Elements of a long-form VR are counted in longHeaderCount.
    bool countLongHeaders;
    // Item objects record their item's stream position and inherit the enclosing
    // object's pixel representation.
    bool itemOffsets;
    bool inheritPixelRepresentation;
    // The per-header debug lines, the fragment lines and the waveform notice.
    bool headerNotes;
    // Routine names of the conditions: a sequence's list and nesting failures,
    // elements out of order, group item failures.
    const char *sequenceRoutine;
    const char *orderRoutine;
    const char *groupRoutine;
};
// Files and caller streams.
inline constexpr DecodePolicy streamPolicy{false, true, true, true, true, true, true, "readSequence",
        "checkAttributeOrder", "handleGroupItem"};

// Owns an object under construction for the routine that creates it (an entry point,
// or the sequence reader for an item). A failure that spoils the object releases it at
// once, as the failure's report; any other failure leaves a half-built object that the
// owner releases when it gives up, keeping its file. Inner steps never release.
class ObjectGuard {
public:
    // entryDescriptor: the descriptor the owner opened and closes itself, taken from
    // the object before it is released.
    explicit ObjectGuard(DCM_OBJECT **object, int entryDescriptor = -1) : object_(object), fd_(entryDescriptor) {}
    ~ObjectGuard();
    ObjectGuard(const ObjectGuard &) = delete;
    ObjectGuard &operator=(const ObjectGuard &) = delete;

    DCM_OBJECT **object() const { return object_; }
    // Releases the object now (first dumping it in debug mode when dumpFirst); a file
    // to be deleted on close goes with it.
    void spoil(bool dumpFirst);
    // Whether a half-built object is still there for the owner to release.
    bool holdsLeftover() const { return !kept_ && object_ != nullptr && *object_ != nullptr; }
    // The caller owns the object from here on; only a spoiling failure still releases it.
    void keep() { kept_ = true; }

private:
    void release();
    DCM_OBJECT **object_;
    int fd_;
    bool kept_ = false;
};

// The argument list that every field reader of the decoder shares. Each reader
// accounts the bytes of its field in remaining (when knownLength), position, the byte
// counter (when given) and the object's objectSize; a failure that spoils the object
// is reported to its guard.
struct FieldArgs {
    const char *name;
    ByteSource *source;
    U32 *remaining;
    U32 *position;
    KAJBOOLEAN knownLength;
    S32 byteOrder;
    KAJBOOLEAN explicitVR;
    KAJBOOLEAN takeStreamVR;
    DCM_OBJECT **object;
    U32 *byteCounter;
    const DecodePolicy *policy;
    ObjectGuard *guard;
};

// ---- the decoder (decode.cpp, sequence.cpp) ----

// Decodes one object (the top level, or an item at recursionLevel above 0) from the
// source into the guard's object, which it creates.
CONDITION readFile1(const char *name, ByteSource *source, U32 size, U32 *position, int recursionLevel,
        unsigned long opt, DCM_OBJECT **parentObject, ObjectGuard *guard, U32 *byteCounter,
        KAJBOOLEAN *fileStillNeeded, const DecodePolicy &policy);
CONDITION readPreamble(const FieldArgs &args);
CONDITION readGroupElement(const FieldArgs &args, DCM_ELEMENT *element);
CONDITION readVRLength(const FieldArgs &args, DCM_ELEMENT *element);
// The 8-byte header of an item, a delimiter or a fragment; ended is set when the
// stream had nothing left for its tag. With whole headers its length is not checked.
CONDITION readItemHeader(const FieldArgs &args, KAJBOOLEAN tagKnownLength, DCM_ELEMENT *header, bool *ended);
// DCM_ELEMENTLENGTHERROR for the element's length against the bytes left, spoiling the object.
CONDITION pushLengthError(const FieldArgs &args, const DCM_ELEMENT *element);
// DCM_UNEVENELEMENTLENGTH for the element's length, spoiling the object.
CONDITION pushUnevenLength(const FieldArgs &args, const DCM_ELEMENT *element);
CONDITION readData(const FieldArgs &args, int recursionLevel, KAJBOOLEAN *fileStillNeeded,
        KAJBOOLEAN normalizeText, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item);
CONDITION readSequence(const FieldArgs &args, U32 *sequenceLength, int recursionLevel, unsigned long opt,
        KAJBOOLEAN *fileStillNeeded, U32 *byteCount, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item);
CONDITION scanCompressedPixels(const FieldArgs &args, U32 *byteCount, DCM_ELEMENT_ITEM **item);

// ---- element rules (rules.cpp) ----

// Representation and description from the dictionary (DCM_UNKNOWN and an empty
// description for a tag it lacks, leaving no condition), then the context rules.
void lookupElement(DCM_OBJECT **object, DCM_ELEMENT *element);
// The part of lookupElement that follows dictionaryLookup's result: a condition
// pushed and popped again where the push would be seen, nothing otherwise.
// Inline: the decoder asks it of every tag the dictionary lacks.
inline void reportLookupFailure(DCM_TAG tag, CONDITION lookup)
{
    // A tag the dictionary lacks is no failure here: its condition is popped at
    // once, so it is pushed only where that push would be seen.
    if (lookup != DCM_NORMAL && pushWouldBeSeen()) {
        pushLookupFailure(tag, lookup);
        COND_PopCondition(FALSE);
    }
}
// The representation of a tag whose dictionary VR vr depends on the object (pixel
// representation, waveform sample VR); vr itself for the other tags.
DCM_VALUEREPRESENTATION contextRepresentation(DCM_OBJECT **object, DCM_TAG tag, DCM_VALUEREPRESENTATION vr);
void ctxSensitiveLookup(DCM_OBJECT **object, DCM_ELEMENT *element);
// Converts a value read from a stream of the other byte order into host order:
// the units swapInPlace converts, and the floating point values too.
void valueToHostOrder(DCM_OBJECT **object, DCM_ELEMENT *element);
CONDITION computeVM(DCM_OBJECT **object, DCM_ELEMENT *element);
CONDITION verifyFormat(DCM_ELEMENT_ITEM *item);
// Makes the group item for group current, appending a new one when the group changes.
// Pushes its failure with routine; the caller releases the object.
CONDITION handleGroupItem(DCM_OBJECT **object, DCM_GROUP_ITEM **current, U16 group, const char *routine);
// Stores every group's recomputed length into its kept group length element.
void patchGroupLengths(DCM_OBJECT **object);
// A sequence element with an empty item list. Pushes DCM_LISTFAILURE with routine when
// the list cannot be made, leaving the element item for the caller to discard.
CONDITION newSequenceElement(DCM_ELEMENT *element, const char *routine, DCM_ELEMENT_ITEM **item);
// The debug lines of a sequence: the length left before each item, and each item's header.
void debugSequenceLength(U32 remaining);
void debugSequenceItem(DCM_TAG tag, U32 length);
// Appends a decoded item object to the sequence, which then owns it. On failure
// DCM_MALLOCFAILURE or DCM_LISTFAILURE ("readFile") is pushed and the object stays its owner's.
CONDITION appendSequenceItem(DCM_ELEMENT_ITEM *sequence, DCM_OBJECT *itemObject);
inline void addObjectSize(DCM_OBJECT **object, U32 n)
{
    (*object)->objectSize = static_cast<S32>(static_cast<U32>((*object)->objectSize) + n);
}

// ---- file opening helpers (open.cpp) ----

void remapFileName(const char *name, char *mapped);
CONDITION readLengthToEnd(int fd, const char *name, unsigned long opt, U32 *lengthToEnd);

#endif
