// DCM_GetCompressedValue: the fragments of encapsulated pixel data left in the
// object's file, read item by item and handed to the caller frame by frame.
#include <cstdlib>
#include <unistd.h>

#include "dcm/decoder.h"

// Walks the items of an undefined-length value in the object's open file and passes their bytes to
// the callback. The first item, the offset table, goes out whole from a block of its own and then
// decides which frame number each later fragment carries. Fragments pass through the caller's
// buffer in pieces of at most bufferSize bytes. A last call without data marks the end, and a
// failure returns without making it. The table is freed and the buffer refilled along the way, so
// the callback must copy what it wants to keep.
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
    // With no room each piece would be 0 bytes and the copy loop below would never finish.
    if (bufferSize == 0)
        return COND_PushCondition(DCM_EXPORTBUFFERTOOSMALL, DCM_Message(DCM_EXPORTBUFFERTOOSMALL), 0,
                "DCM_GetCompressedValue");

    U32 remaining = item->sourceLength;
    U32 position = item->valueOffset;
    Encoding encoding = encodingOf(object->metaTransferSyntax, littleExplicit);
    // The descriptor must stand at the first item header before the source starts reading from it.
    if (lseek(object->fd, item->valueOffset, SEEK_SET) < 0)
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), object->fileName,
                "DCM_GetCompressedValue");
    ByteSource source = ByteSource::file(object->fd, true);
    // Reading item headers is not decoding: the object's size stays as it was.
    S32 objectSize = object->objectSize;
    U32 unknownRemaining = undefinedLength, headerBytes = 0;
    // The caller's object: only a failure that spoils it releases it.
    ObjectGuard guard(callerObject);
    // Called before any reading, so an ordinary early return leaves the object with the caller.
    guard.keep();
    FieldArgs a{"", &source, &unknownRemaining, &position, FALSE, encoding.byteOrder, encoding.explicitVR, FALSE,
            callerObject, &headerBytes, &streamPolicy, &guard};

    int frameIndex = 0;
    bool first = true;
    U32 *table = nullptr, entries = 0, currentOffset = 0;
    // Every way out before the end gives back the table and the object's size.
    auto giveUp = [&](CONDITION failure) {
        std::free(table);
        // The object may already have been released by a failed header read, leaving no size to
        // restore.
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
        // Counts this item's header alone, since both remaining and currentOffset add it per item.
        headerBytes = 0;
        DCM_ELEMENT header;
        bool ended;
        cond = readItemHeader(a, FALSE, &header, &ended);
        if (ended) break;
        if (cond != DCM_NORMAL) return giveUp(cond);
        U32 itemLength = header.length;
        // The sum is made in 64 bits: 8 + 0xFFFFFFFF would wrap to 7 in 32 bits and pass the
        // check.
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
                // A table of 12 bytes gives 3 entries; a tail shorter than 4 bytes is delivered
                // but not looked up.
                entries = itemLength / 4;
                if (!readExactly(table, itemLength)) return shortRead();
                // Entries must be in host order before they are compared with currentOffset or
                // shown to the callback.
                if (encoding.byteOrder == ORDER_SWAPPED) {
                    DCM_ELEMENT e{};
                    e.tag = tag;
                    e.representation = DCM_UL;
                    e.length = itemLength;
                    e.d.ul = table;
                    swapInPlace(callerObject, &e);
                }
                // The table goes out in one call whatever bufferSize is, as index 0 with the start
                // flag set.
                callback(table, itemLength, 0, 1, 0, ctx);
                currentOffset = 0;
            } else {
                // With no entries nothing is ever matched, so every fragment goes out as index 0
                // with the start flag clear.
                currentOffset = undefinedLength;
            }
        } else {
            int previousIndex = frameIndex;
            // Offsets count from the first fragment's item header. With entries 0 and 108, a first
            // fragment of 100 bytes is frame 1; the next starts at 8 + 100 = 108 and is frame 2. A
            // fragment no entry points to continues the current frame, and of equal entries the
            // last wins.
            for (U32 i = 0; i < entries; i++)
                if (table[i] == currentOffset) frameIndex = static_cast<int>(i) + 1;
            U32 left = itemLength;
            // Runs once even for an empty fragment, so a frame that begins with one still gets its
            // start flag. A fragment of 10000 bytes and a buffer of 4096 give pieces of 4096, 4096
            // and 1808.
            do {
                U32 piece = left < bufferSize ? left : bufferSize;
                if (!readExactly(buffer, piece)) return shortRead();
                callback(buffer, piece, frameIndex, frameIndex != previousIndex ? 1 : 0, 0, ctx);
                // Clears the start flag for the remaining pieces of this fragment.
                previousIndex = frameIndex;
                left -= piece;
            } while (left > 0);
            currentOffset += headerBytes + itemLength;
        }
        position += itemLength;
    }
    callback(buffer, 0, frameIndex, 0, 1, ctx);
    std::free(table);
    // Success does not pass through giveUp, so the table and the size are handled here as well.
    object->objectSize = objectSize;
    lseek(object->fd, static_cast<off_t>(source.offset()), SEEK_SET);
    return DCM_NORMAL;
}
