// The decoders' private interface: the field readers' shared arguments, the stream
// decoder's routines and the element rules that the in-memory import shares with it.
#ifndef KAJ_DCM_DECODER_H
#define KAJ_DCM_DECODER_H

#include "byteorder.h"
#include "dcm/private.h"
#include "dcm/source.h"

constexpr DCM_TAG itemTag = 0xFFFEE000u;
constexpr DCM_TAG itemDelimitationTag = 0xFFFEE00Du;
constexpr DCM_TAG sequenceDelimitationTag = 0xFFFEE0DDu;
constexpr DCM_TAG pixelDataTag = 0x7FE00010u;
constexpr U32 undefinedLength = 0xFFFFFFFFu;

// Items nest at most this deep: a crafted stream of nested items must not exhaust the stack.
constexpr int maximumNestingLevel = 64;
// A value larger than this from a source that cannot tell how much it really holds
// (a caller's stream) is read in pieces of this size, its storage growing as the bytes arrive.
constexpr U32 valueChunkSize = 1024 * 1024;

// How a stream encodes its elements.
struct Encoding {
    S32 byteOrder;  // ORDER_HOST or ORDER_SWAPPED
    KAJBOOLEAN explicitVR;
};
inline constexpr Encoding hostImplicit{ORDER_HOST, FALSE};
inline constexpr Encoding littleExplicit{byteorder::hostIsLittle ? ORDER_HOST : ORDER_SWAPPED, TRUE};
// The encoding that a byte-order selector names; other for the values 0 and 6..127.
Encoding encodingOf(U32 selector, Encoding other);

inline U16 streamU16(const unsigned char *p, S32 byteOrder)
{
    return byteorder::load16(p, (byteOrder == ORDER_HOST) == byteorder::hostIsLittle);
}
inline U32 streamU32(const unsigned char *p, S32 byteOrder)
{
    return byteorder::load32(p, (byteOrder == ORDER_HOST) == byteorder::hostIsLittle);
}

// The argument list that every field reader of the stream decoder shares. Each
// reader accounts the bytes of its field in remaining (when knownLength), position,
// the byte counter (when given) and the object's objectSize.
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
};

// ---- the stream decoder (decode.cpp, sequence.cpp) ----

CONDITION readFile1(const char *name, ByteSource *source, U32 size, U32 *position, int recursionLevel,
        unsigned long opt, DCM_OBJECT **parentObject, DCM_OBJECT **callerObject, U32 *byteCounter,
        KAJBOOLEAN *fileStillNeeded);
CONDITION readPreamble(const FieldArgs &args);
CONDITION readGroupElement(const FieldArgs &args, DCM_ELEMENT *element);
CONDITION readVRLength(const FieldArgs &args, DCM_ELEMENT *element);
CONDITION readData(const FieldArgs &args, int recursionLevel, KAJBOOLEAN *fileStillNeeded,
        KAJBOOLEAN normalizeText, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item);
CONDITION readSequence(const FieldArgs &args, U32 *sequenceLength, int recursionLevel, unsigned long opt,
        KAJBOOLEAN *fileStillNeeded, U32 *byteCount, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item);
CONDITION scanCompressedPixels(const FieldArgs &args, U32 *byteCount, DCM_ELEMENT_ITEM **item);

// Closes the object being decoded (the caller's variable becomes null), first
// dumping it in debug mode when dumpFirst is set. The source's own descriptor is
// taken from the object beforehand: the entry point that opened it closes it.
void releaseObject(const FieldArgs &args, bool dumpFirst);

// ---- element rules shared with the import (rules.cpp) ----

// Representation and description from the dictionary (DCM_UNKNOWN and an empty
// description for a tag it lacks, leaving no condition), then the context rules.
void lookupElement(DCM_OBJECT **object, DCM_ELEMENT *element);
void ctxSensitiveLookup(DCM_OBJECT **object, DCM_ELEMENT *element);
// Converts a value read from a stream of the other byte order into host order:
// the units swapInPlace converts, and the floating point values too.
void valueToHostOrder(DCM_OBJECT **object, DCM_ELEMENT *element);
CONDITION computeVM(DCM_OBJECT **object, DCM_ELEMENT *element);
CONDITION verifyFormat(DCM_ELEMENT_ITEM *item);
bool isLongHeaderVR(DCM_VALUEREPRESENTATION vr);
// Tags must ascend within an object; pushes DCM_ELEMENTOUTOFORDER with routine otherwise.
CONDITION checkAttributeOrder(DCM_ELEMENT *element, S32 *lastGroup, S32 *lastElement, const char *routine);
// Makes the group item for group current, appending a new one when the group changes.
// Pushes its failure with routine; the caller releases the object.
CONDITION handleGroupItem(DCM_OBJECT **object, DCM_GROUP_ITEM **current, U16 group, const char *routine);
// Counts the item in its group and keeps it (or frees a group length the object
// drops, after noting a meta group length); pushes DCM_LISTFAILURE ("readFile") and frees the item when it cannot be appended.
CONDITION keepElement(DCM_OBJECT **object, DCM_GROUP_ITEM *group, DCM_ELEMENT_ITEM *item,
        bool countLongHeaders);
// Where a decoder files the elements of one object: the last tag taken and the group being filled.
struct ElementFiling {
    S32 lastGroup = -1, lastElement = -1;
    DCM_GROUP_ITEM *group = nullptr;
};
// Computes the item's multiplicity, checks that its tag ascends (pushing with orderRoutine)
// and keeps it in its group (group failures pushed with groupRoutine). Every failure frees
// the item; *objectSpoilt tells whether the object itself must then be released, which
// is so for every failure after the order check.
CONDITION fileElement(DCM_OBJECT **object, ElementFiling *filing, DCM_ELEMENT_ITEM *item, bool countLongHeaders,
        const char *orderRoutine, const char *groupRoutine, bool *objectSpoilt);
// Stores every group's recomputed length into its kept group length element.
void patchGroupLengths(DCM_OBJECT **object);
// A sequence element with an empty item list. Pushes DCM_LISTFAILURE with routine when
// the list cannot be made, leaving the element item for the caller to discard.
CONDITION newSequenceElement(DCM_ELEMENT *element, const char *routine, DCM_ELEMENT_ITEM **item);
// The debug lines of a sequence: the length left before each item, and each item's header.
void debugSequenceLength(U32 remaining);
void debugSequenceItem(DCM_TAG tag, U32 length);
// Appends a decoded item object to the sequence, which then owns it. On failure the
// object is closed and DCM_MALLOCFAILURE or DCM_LISTFAILURE ("readFile") is pushed.
CONDITION appendSequenceItem(DCM_ELEMENT_ITEM *sequence, DCM_OBJECT **itemObject);
// Frees an element item that belongs to no list, with the item objects of a sequence.
void discardElementItem(DCM_ELEMENT_ITEM *item);
// evenLength: the length plus the pad byte of an odd length (0 for the undefined length).
inline U32 evenLengthOf(U32 length) { return length + (length & 1u); }
inline void addObjectSize(DCM_OBJECT **object, U32 n)
{
    (*object)->objectSize = static_cast<S32>(static_cast<U32>((*object)->objectSize) + n);
}

// ---- the in-memory import (import.cpp) ----

CONDITION readFile(const char *name, MemoryView view, U32 size, U32 position, int recursionLevel,
        unsigned long opt, DCM_OBJECT **callerObject, U32 *byteCounter);

// ---- file opening helpers (open.cpp) ----

void remapFileName(const char *name, char *mapped);
int fileSize(int fd);
CONDITION readLengthToEnd(int fd, const char *name, unsigned long opt, U32 *lengthToEnd);

#endif
