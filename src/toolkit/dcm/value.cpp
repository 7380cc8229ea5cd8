// Reading element values back out of an object: whole or in pieces, at an
// offset, through parse lists, sequences, and the byte-order conversion.
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "byteorder.h"
#include "dcm/private.h"
#include "dcm/source.h"
#include "tags.h"

// Reports the tag as separate group and element numbers. It lies outside the unnamed namespace
// because the directory index in ddr.cpp pushes the same report.
CONDITION pushNotFound(DCM_TAG tag, const char *routine)
{
    return COND_PushCondition(DCM_ELEMENTNOTFOUND, DCM_Message(DCM_ELEMENTNOTFOUND), groupOf(tag), elementOf(tag),
            routine);
}

namespace {

// The not-found report of the walking finders: a group that exists without any
// elements is named twice.
CONDITION pushNotFoundInGroup(DCM_OBJECT **object, DCM_TAG tag, const char *routine, const char *emptyGroupRoutine)
{
    DCM_GROUP_ITEM *group = locateGroup(object, DCM_TAG_GROUP(tag));
    if (group != nullptr && LST_Count(&group->elementList) == 0)
        return COND_PushCondition(DCM_ELEMENTNOTFOUND, DCM_Message(DCM_ELEMENTNOTFOUND), groupOf(tag), groupOf(tag),
                emptyGroupRoutine);
    return pushNotFound(tag, routine);
}

// A sequence holds a list of items rather than bytes, so both byte-copying readers refuse it with
// this report; DCM_GetSequenceList and DCM_GetSequenceByOffset are the ways to its content.
CONDITION pushSequenceValue(DCM_TAG tag, const char *routine)
{
    return COND_PushCondition(DCM_CANNOTGETSEQUENCEVALUE, DCM_Message(DCM_CANNOTGETSEQUENCEVALUE),
            static_cast<unsigned>(tag), routine);
}

// Copied bytes of a value kept in the other byte order are converted in the caller's buffer.
void convertCopied(DCM_OBJECT **object, const DCM_ELEMENT_ITEM *item, void *buffer, U32 length)
{
    if (item->byteOrder != ORDER_SWAPPED)
        return;
    // The stored item's tag and representation choose the swap unit, not those the caller asked
    // with. Only this local copy is redirected to the caller's buffer, so the object's own value
    // keeps its byte order.
    DCM_ELEMENT copied = item->element;
    copied.length = length;
    copied.d.ot = buffer;
    swapInPlace(object, &copied);
}

// A value read into the caller's buffer from position 0; DCM_NORMAL only when all of it fit.
CONDITION readWhole(DCM_OBJECT **object, DCM_ELEMENT *element, U32 *returned)
{
    // A null context means position 0. A value longer than the buffer gives DCM_GETINCOMPLETE,
    // which DCM_ParseObject treats as a failure.
    void *position = nullptr;
    return DCM_GetElementValue(object, element, returned, &position);
}

}  // namespace

// Fetches raw bytes from wherever the value lies: in memory, in the open file or behind the
// caller's stream callbacks. TRUE means that all length bytes arrived; after FALSE the buffer may
// hold a part of them. Byte order is not touched here, so callers convert the result themselves.
KAJBOOLEAN readValueBytes(DCM_OBJECT **callerObject, DCM_ELEMENT_ITEM *item, U32 position, U32 length, void *buffer)
{
    if (item->element.d.ot != nullptr) {
        // Bytes past the span are missing as bytes past the end of a file are:
        // what lies before the end is copied and the read falls short.
        U32 span = heldSpan(item);
        // The comparison keeps the unsigned subtraction from wrapping when position lies past the
        // span. With a span of 8, position 6 and length 4, two bytes are available, two are copied
        // and the result is FALSE.
        U32 available = position < span ? span - position : 0;
        U32 n = length < available ? length : available;
        // The callers let a null buffer through when no bytes are wanted, and memcpy must not be
        // given a null pointer even for a count of 0.
        if (n != 0)
            memcpy(buffer, item->element.d.ob + position, n);
        return n == length ? TRUE : FALSE;
    }
    DCM_OBJECT_RECORD *object = *callerObject;
    off_t start = static_cast<off_t>(item->valueOffset) + position;
    if (object->fd != -1)
        return readAt(object->fd, buffer, length, static_cast<std::uint64_t>(start)) == length ? TRUE : FALSE;
    // the stream is asked even for no bytes; only a short delivery fails
    if (object->seekCallback == nullptr || object->readCallback == nullptr)
        return length == 0 ? TRUE : FALSE;
    // Starts at 0 so that a callback which never sets it counts as having delivered nothing. The
    // callbacks' own results are ignored; this count alone decides.
    U32 received = 0;
    (void)object->seekCallback(object->userContext, static_cast<S32>(start), 0);
    (void)object->readCallback(object->userContext, buffer, length, &received);
    return received >= length ? TRUE : FALSE;
}

// Gives the size in bytes of the units to be reversed, where 1 means that nothing is swapped.
// Pixel data marked DCM_OW with 8 bits allocated gives 1, with 16 bits 2; any other DCM_OW element
// gives 2 regardless of bitsAllocated.
U32 swapUnitOf(const DCM_OBJECT *object, const DCM_ELEMENT *element)
{
    switch (element->representation) {
    case DCM_US:
    case DCM_SS:
    case DCM_OW:
    case DCM_AT:  // a tag is two 16-bit numbers, group then element
        // pixel data of other than 16 bits is bytes, whatever its VR says
        return element->tag == TAG_PixelData && object->bitsAllocated != 16 ? 1 : 2;
    case DCM_UL:
    case DCM_SL:
    case DCM_OF:
    case DCM_OL:
        return 4;
    case DCM_OD:
    case DCM_OV:
    case DCM_SV:
    case DCM_UV:
        return 8;
    default:
        return 1;
    }
}

// Reverses each unit within element->length bytes at d.ot. A second call on the same bytes would
// undo the first, so a copied value must be converted exactly once.
void swapInPlace(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    switch (swapUnitOf(*object, element)) {
    case 2: byteorder::swapUnits16(element->d.ot, element->length); return;
    case 4: byteorder::swapUnits32(element->d.ot, element->length); return;
    case 8: byteorder::swapUnits64(element->d.ot, element->length); return;
    default: return;
    }
}

// Reads a value in pieces, with *ctx holding the next position as a number in a pointer. Start
// with null and repeat while the result is DCM_GETINCOMPLETE: a 10-byte value read through a
// 4-byte buffer gives 4, 4 and 2 bytes, *ctx becomes 4, 8 and 10, and the third call returns
// DCM_NORMAL. Each piece is converted by itself, so for a swapped value the buffer must hold whole
// units.
CONDITION DCM_GetElementValue(DCM_OBJECT **object, DCM_ELEMENT *element, U32 *rtnLength, void **ctx)
{
    CONDITION cond = checkObject(object, "DCM_GetElementValue");
    if (cond != DCM_NORMAL)
        return cond;
    if (element == nullptr || ctx == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementValue");
    DCM_ELEMENT_ITEM *item = locateElement(object, element->tag);
    if (item == nullptr)
        return pushNotFoundInGroup(object, element->tag, "DCM_GetElementValue", "DCM_GetElementValue");
    if (element->representation == DCM_SQ || item->element.representation == DCM_SQ)
        return pushSequenceValue(element->tag, "DCM_GetElementValue");

    U32 position = static_cast<U32>(reinterpret_cast<std::uintptr_t>(*ctx));
    U32 length = item->element.length;
    // Must precede the subtraction below, which would wrap for a position past the end. A position
    // equal to the length is allowed and yields 0 bytes with DCM_NORMAL.
    if (position > length)
        return COND_PushCondition(DCM_ILLEGALCONTEXT, DCM_Message(DCM_ILLEGALCONTEXT), "DCM_GetElementValue");
    U32 n = element->length < length - position ? element->length : length - position;
    // Set before the bytes are read, so the count describes delivered data only when the call ends
    // in DCM_NORMAL or DCM_GETINCOMPLETE.
    if (rtnLength != nullptr)
        *rtnLength = n;
    if (n != 0 && element->d.ot == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementValue");
    if (!readValueBytes(object, item, position, n, element->d.ot))
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), (*object)->fileName,
                "DCM_GetElementValue");
    // Conversion and the new context follow only a full read, so a failed one leaves *ctx where it
    // was.
    convertCopied(object, item, element->d.ot, n);
    *ctx = reinterpret_cast<void *>(static_cast<std::uintptr_t>(position + n));
    return position + n == length ? DCM_NORMAL : DCM_GETINCOMPLETE;
}

// Reads exactly element->length bytes from offset and keeps no position between calls. Unlike
// DCM_GetElementValue it does not shorten a request that runs past the value's end but refuses it.
// For a swapped value, offset and length must fall on unit boundaries.
CONDITION DCM_GetElementValueOffset(DCM_OBJECT **object, DCM_ELEMENT *element, U32 offset)
{
    CONDITION cond = checkObject(object, "DCM_GetElementValue");
    if (cond != DCM_NORMAL)
        return cond;
    if (element == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementValueOffset");
    DCM_ELEMENT_ITEM *item = locateElement(object, element->tag);
    if (item == nullptr)
        return pushNotFound(element->tag, "DCM_GetElementValueOffset");
    if (element->representation == DCM_SQ || item->element.representation == DCM_SQ)
        return pushSequenceValue(element->tag, "DCM_GetElementValueOffset");
    U32 length = item->element.length;
    if (offset > length)
        return COND_PushCondition(DCM_BADOFFSET, DCM_Message(DCM_BADOFFSET), static_cast<int>(offset),
                static_cast<int>(length), "DCM_GetElementValueLength");
    // The sum is formed in 64 bits because it could wrap in 32: offset 8 with length 0xFFFFFFFC
    // would come out as 4 and pass.
    if (static_cast<std::uint64_t>(offset) + element->length > length)
        return COND_PushCondition(DCM_BADLENGTH, DCM_Message(DCM_BADLENGTH), static_cast<int>(offset),
                static_cast<int>(element->length), static_cast<int>(length), "DCM_GetElementValueLength");
    if (element->length != 0 && element->d.ot == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementValueOffset");
    if (!readValueBytes(object, item, offset, element->length, element->d.ot))
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), (*object)->fileName,
                "DCM_GetElementValueValue");
    convertCopied(object, item, element->d.ot, element->length);
    return DCM_NORMAL;
}

// Gives the length as the object records it, without reading the value. It can be undefinedLength,
// as for encapsulated pixel data, so it must be checked before it serves as an allocation size.
CONDITION DCM_GetElementSize(DCM_OBJECT **object, DCM_TAG tag, U32 *size)
{
    CONDITION cond = checkObject(object, "DCM_GetElementSize");
    if (cond != DCM_NORMAL)
        return cond;
    if (size == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementSize");
    DCM_ELEMENT_ITEM *item = locateElement(object, tag);
    if (item == nullptr)
        return pushNotFound(tag, "DCM_GetElementSize");
    *size = item->element.length;
    return DCM_NORMAL;
}

CONDITION DCM_GetElement(DCM_OBJECT **object, DCM_TAG tag, DCM_ELEMENT *element)
{
    CONDITION cond = checkObject(object, "DCM_GetElementVM");
    if (cond != DCM_NORMAL)
        return cond;
    if (element == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementVM");
    DCM_ELEMENT_ITEM *item = locateElement(object, tag);
    if (item == nullptr)
        return pushNotFound(tag, "DCM_GetElementVM");
    *element = item->element;
    // The copy must not carry a pointer into the object's own storage. The caller sets a buffer
    // and its length here before using the element to read the value.
    element->d.ot = nullptr;
    return DCM_NORMAL;
}

// Ends a text inside its buffer and strips trailing blanks. With capacity 16 and the 4 bytes "AB
// ", the NUL first goes to index 4 and then moves back to index 2. A text of blanks alone becomes
// empty, and a length that reaches the capacity puts the NUL on the last byte.
void terminateText(char *buffer, U32 capacity, U32 length)
{
    if (capacity == 0)
        return;
    U32 end = length < capacity ? length : capacity - 1;
    buffer[end] = '\0';
    while (end > 0 && buffer[end - 1] == ' ')
        buffer[--end] = '\0';
}

// Reads the required elements first and returns at the first that fails, then tries the flagged
// ones, whose failures are skipped. On an early return *parseCount is not written, and buffers
// filled so far keep their new content.
CONDITION DCM_ParseObject(DCM_OBJECT **object, DCM_ELEMENT *vector, int count, DCM_FLAGGED_ELEMENT *flaggedVector,
        int flaggedCount, int *parseCount)
{
    CONDITION cond = checkObject(object, "DCM_ParseObject");
    if (cond != DCM_NORMAL)
        return cond;
    if ((vector == nullptr && count > 0) || (flaggedVector == nullptr && flaggedCount > 0))
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ParseObject");
    int parsed = 0;
    for (int i = 0; i < count; i++) {
        DCM_ELEMENT *e = &vector[i];
        U32 returned = 0;
        cond = readWhole(object, e, &returned);
        if (cond != DCM_NORMAL)
            return cond;
        if (DCM_IsString(e->representation))
            terminateText(e->d.string, e->length, returned);
        parsed++;
    }
    for (int i = 0; i < flaggedCount; i++) {
        DCM_FLAGGED_ELEMENT *f = &flaggedVector[i];
        U32 returned = 0;
        cond = readWhole(object, &f->e, &returned);
        if (cond != DCM_NORMAL) {
            // A value longer than its buffer pushes nothing; popping then
            // would drop a condition the caller had before the parse.
            if (cond != DCM_GETINCOMPLETE)
                (void)COND_PopCondition(FALSE);
            continue;
        }
        parsed++;
        if (DCM_IsString(f->e.representation))
            terminateText(f->e.d.string, f->e.length, returned);
        // ORed in, so several elements can share one flag word. The parse never clears it; the
        // caller sets its starting value.
        if (f->flagAddress != nullptr)
            *f->flagAddress |= f->flag;
    }
    if (parseCount != nullptr)
        *parseCount = parsed;
    return DCM_NORMAL;
}

// Hands out the object's own list, not a copy: it stays the object's property and is valid only as
// long as the object keeps it. The walking position is part of the list, so two walks over it must
// not be interleaved.
CONDITION DCM_GetSequenceList(DCM_OBJECT **object, DCM_TAG tag, LST_HEAD **list)
{
    CONDITION cond = checkObject(object, "DCM_GetSequenceList");
    if (cond != DCM_NORMAL)
        return cond;
    if (list == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetSequenceList");
    DCM_ELEMENT_ITEM *item = locateElement(object, tag);
    if (item == nullptr)
        return pushNotFoundInGroup(object, tag, "DCM_GetSequenceList", "DCM_GetSequenceTag");
    *list = item->element.d.sq;
    return DCM_NORMAL;
}

// Finds the item whose itemOffset equals offset by a pass over the whole sequence, the first match
// winning. The object returned still belongs to the sequence and must not be released by the
// caller.
CONDITION DCM_GetSequenceByOffset(DCM_OBJECT **object, DCM_TAG tag, U32 offset, DCM_OBJECT **itemObject)
{
    CONDITION cond = checkObject(object, "DCM_PrintSequenceList");
    if (cond != DCM_NORMAL)
        return cond;
    if (itemObject == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_PrintSequenceList");
    DCM_ELEMENT_ITEM *item = locateElement(object, tag);
    if (item == nullptr)
        return pushNotFound(tag, "DCM_PrintSequenceList");
    // only a sequence's value is a list of items
    if (item->element.representation != DCM_SQ || item->element.d.sq == nullptr)
        return unreportedFailure;
    LST_HEAD **items = &item->element.d.sq;
    auto *sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(items));
    // LST_Next goes on from the list's current position, which an earlier walk may have left
    // anywhere, so it is set to the head first.
    if (sequenceItem != nullptr)
        (void)LST_Position(items, sequenceItem);
    for (; sequenceItem != nullptr; sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(items))) {
        if (sequenceItem->object != nullptr && sequenceItem->object->itemOffset == offset) {
            *itemObject = sequenceItem->object;
            return DCM_NORMAL;
        }
    }
    // No item at that offset: nothing is pushed and *itemObject is left unchanged, whereas a
    // missing sequence element does push a condition.
    return unreportedFailure;
}
