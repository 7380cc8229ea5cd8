// Nested structure in element streams: sequences read item by item into item
// objects, encapsulated pixel data measured by its item headers and later delivered piece by piece.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dcm/decoder.h"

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

CONDITION DCM_GetCompressedValue(DCM_OBJECT **callerObject, DCM_TAG tag, void *buffer, U32 bufferSize,
        DCM_FRAGMENT_CALLBACK callback, void *ctx)
{
    CONDITION cond = checkObject(callerObject, "DCM_GetCompressedValue");
    if (cond != DCM_NORMAL) return cond;
    DCM_ELEMENT_ITEM *item = locateElement(callerObject, tag);
    if (item == nullptr)
        return COND_PushCondition(DCM_ELEMENTNOTFOUND, DCM_Message(DCM_ELEMENTNOTFOUND),
                static_cast<unsigned>(DCM_TAG_GROUP(tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(tag)),
                "DCM_GetEncodedValue");
    DCM_OBJECT *object = *callerObject;
    // Only encapsulated data left in an open file can be delivered.
    if (item->element.length != undefinedLength)
        return COND_PushCondition(DCM_UNEXPECTEDREPRESENTATION, DCM_Message(DCM_UNEXPECTEDREPRESENTATION),
                "DCM_GetCompressedValue", "encapsulated", static_cast<unsigned>(DCM_TAG_GROUP(tag)),
                static_cast<unsigned>(DCM_TAG_ELEMENT(tag)));
    if (object->fd == -1)
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), object->fileName,
                "DCM_GetCompressedValue");
    if (buffer == nullptr || callback == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetCompressedValue");
    if (bufferSize == 0)
        return COND_PushCondition(DCM_EXPORTBUFFERTOOSMALL, DCM_Message(DCM_EXPORTBUFFERTOOSMALL), 0,
                "DCM_GetCompressedValue");

    U32 remaining = item->sourceLength;
    U32 position = item->valueOffset;
    Encoding encoding = encodingOf(object->metaTransferSyntax, littleExplicit);
    if (lseek(object->fd, item->valueOffset, SEEK_SET) < 0)
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), object->fileName,
                "DCM_GetCompressedValue");
    ByteSource source = ByteSource::file(object->fd, true);
    // Reading item headers is not decoding: the object's size stays as it was.
    S32 objectSize = object->objectSize;
    U32 unknownRemaining = undefinedLength, headerBytes = 0;
    // The caller's object: only a failure that spoils it releases it.
    ObjectGuard guard(callerObject);
    guard.keep();
    FieldArgs a{"", &source, &unknownRemaining, &position, FALSE, encoding.byteOrder, encoding.explicitVR, FALSE,
            callerObject, &headerBytes, &streamPolicy, &guard};

    int frameIndex = 0;
    bool first = true;
    U32 *table = nullptr, entries = 0, currentOffset = 0;
    // Every way out before the end gives back the table and the object's size.
    auto giveUp = [&](CONDITION failure) {
        std::free(table);
        if (*callerObject != nullptr) (*callerObject)->objectSize = objectSize;
        return failure;
    };
    // A file that no longer holds the bytes its item headers promise cannot be read on.
    auto readExactly = [&](void *destination, U32 n) { return source.read(destination, n) == n; };
    auto shortRead = [&] {
        return giveUp(COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), object->fileName,
                "DCM_GetCompressedValue"));
    };
    while (remaining != 0) {
        headerBytes = 0;
        DCM_ELEMENT header;
        bool ended;
        cond = readItemHeader(a, FALSE, &header, &ended);
        if (ended) break;
        if (cond != DCM_NORMAL) return giveUp(cond);
        U32 itemLength = header.length;
        if (static_cast<unsigned long long>(headerBytes) + itemLength > remaining) {
            return giveUp(COND_PushCondition(DCM_ELEMENTLENGTHERROR, DCM_Message(DCM_ELEMENTLENGTHERROR),
                    static_cast<unsigned>(DCM_TAG_GROUP(header.tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(header.tag)),
                    static_cast<long>(header.length), static_cast<long>(remaining - headerBytes),
                    "DCM_GetCompressedValue"));
        }
        remaining -= headerBytes + itemLength;
        if (first) {
            first = false;
            if (itemLength != 0) {
                table = static_cast<U32 *>(std::malloc(itemLength));
                if (table == nullptr)
                    return giveUp(COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE),
                            static_cast<long>(itemLength), "DCM_GetCompressedValue"));
                entries = itemLength / 4;
                if (!readExactly(table, itemLength)) return shortRead();
                if (encoding.byteOrder == ORDER_SWAPPED) {
                    DCM_ELEMENT e{};
                    e.tag = tag;
                    e.representation = DCM_UL;
                    e.length = itemLength;
                    e.d.ul = table;
                    swapInPlace(callerObject, &e);
                }
                callback(table, itemLength, 0, 1, 0, ctx);
                currentOffset = 0;
            } else {
                currentOffset = undefinedLength;
            }
        } else {
            int previousIndex = frameIndex;
            for (U32 i = 0; i < entries; i++)
                if (table[i] == currentOffset) frameIndex = static_cast<int>(i) + 1;
            U32 left = itemLength;
            do {
                U32 piece = left < bufferSize ? left : bufferSize;
                if (!readExactly(buffer, piece)) return shortRead();
                callback(buffer, piece, frameIndex, frameIndex != previousIndex ? 1 : 0, 0, ctx);
                previousIndex = frameIndex;
                left -= piece;
            } while (left > 0);
            currentOffset += headerBytes + itemLength;
        }
        position += itemLength;
    }
    callback(buffer, 0, frameIndex, 0, 1, ctx);
    std::free(table);
    object->objectSize = objectSize;
    lseek(object->fd, static_cast<off_t>(source.offset()), SEEK_SET);
    return DCM_NORMAL;
}
