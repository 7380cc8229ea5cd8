// Nested structure in element streams: sequences read item by item into item
// objects, and encapsulated pixel data measured by its item headers (fragments.cpp delivers it).
#include <cstdio>

#include "dcm/decoder.h"

namespace {

// Items nest at most this deep: a crafted stream of nested items must not exhaust the stack.
constexpr int maximumNestingLevel = 64;

} // namespace

CONDITION readSequence(const FieldArgs &outer, U32 *sequenceLength, int recursionLevel, unsigned long opt,
        KAJBOOLEAN *fileStillNeeded, U32 *byteCount, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item)
{
    KAJBOOLEAN knownLength = *sequenceLength != undefinedLength ? TRUE : FALSE;
    const DecodePolicy &policy = *outer.policy;
    CONDITION cond = newSequenceElement(element, policy.sequenceRoutine, item);
    if (cond != DCM_NORMAL) return cond;

    U32 remaining = *sequenceLength;
    LimitScope bound(*outer.source, knownLength ? outer.source->offset() + remaining : ByteSource::unbounded);
    U32 itemBytes = 0;
    FieldArgs a = outer;
    a.remaining = &remaining;
    a.knownLength = knownLength;
    a.byteCounter = &itemBytes;

    for (bool done = remaining == 0; !done;) {
        debugSequenceLength(remaining);
        U32 itemStart = *a.position;
        itemBytes = 0;
        DCM_ELEMENT header;
        bool ended;
        cond = readItemHeader(a, knownLength, &header, &ended);
        if (ended) break;
        if (cond != DCM_NORMAL) return cond;
        *byteCount += itemBytes;
        itemBytes = 0;
        debugSequenceItem(header.tag, header.length);
        if (header.tag != TAG_Item) break;
        // A header measured whole is checked only once it is known to open an item.
        if (policy.wholeHeaders && header.length != undefinedLength && header.length > a.source->available())
            return pushLengthError(a, &header);

        if (recursionLevel + 1 > maximumNestingLevel)
            return COND_PushCondition(DCM_OBJECTCREATEFAILED, DCM_Message(DCM_OBJECTCREATEFAILED),
                    policy.sequenceRoutine);
        DCM_OBJECT *itemObject = nullptr;
        ObjectGuard itemGuard(&itemObject);
        cond = readFile1(a.name, a.source, header.length, a.position, recursionLevel + 1, opt, outer.object,
                &itemGuard, &itemBytes, fileStillNeeded, policy);
        if (cond != DCM_NORMAL) return cond;
        if (policy.itemOffsets) itemObject->itemOffset = itemStart;
        cond = appendSequenceItem(*item, itemObject);
        if (cond != DCM_NORMAL) return cond;
        itemGuard.keep();
        *byteCount += itemBytes;
        addObjectSize(outer.object, itemBytes);
        if (knownLength) remaining -= itemBytes;
        if (remaining == 0) done = true;
    }
    return DCM_NORMAL;
}

CONDITION scanCompressedPixels(const FieldArgs &outer, U32 *byteCount, DCM_ELEMENT_ITEM **item)
{
    U32 fragmentRemaining = (*item)->element.length;
    U32 privatePosition = 0, headerBytes = 0, headerTotal = 0;
    FieldArgs a = outer;
    a.name = "";
    a.remaining = &fragmentRemaining;
    a.position = &privatePosition;
    a.byteCounter = &headerBytes;
    *byteCount = 0;
    for (bool done = false; !done;) {
        headerBytes = 0;
        DCM_ELEMENT header;
        bool ended;
        CONDITION cond = readItemHeader(a, FALSE, &header, &ended);
        if (ended) break;
        if (cond != DCM_NORMAL) return cond;
        *byteCount += headerBytes;
        headerTotal += headerBytes;
        if (outer.policy->headerNotes) debugSequenceItem(header.tag, header.length);
        // Measured whole, a fragment must lie within the bytes left before it may be even.
        if (outer.policy->wholeHeaders && header.tag == TAG_Item) {
            if (header.length == undefinedLength || header.length > a.source->available())
                return pushLengthError(a, &header);
            if (header.length & 1u) return pushUnevenLength(a, &header);
        }
        if (header.tag != TAG_Item) {
            done = true;
        } else if (header.length != 0) {
            // A fragment has a length: without one there is no way past it.
            if (header.length == undefinedLength) {
                U32 left = *outer.remaining;
                outer.guard->spoil(true);
                return COND_PushCondition(DCM_ELEMENTLENGTHERROR, DCM_Message(DCM_ELEMENTLENGTHERROR), 0xFFFEu,
                        0xE000u, static_cast<long>(header.length), static_cast<long>(left), "readFile");
            }
            a.source->skip(header.length);
            privatePosition += header.length;
            *byteCount += header.length;
        }
        if (debug && outer.policy->headerNotes) std::fprintf(stderr, "Scanned Bytes: %d\n", static_cast<int>(headerTotal));
    }
    return DCM_NORMAL;
}
