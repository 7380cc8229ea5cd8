// The in-memory import: decodes encoded elements that the caller holds in a buffer,
// with its own element loop that never reads outside that buffer.
#include <cstdlib>
#include <cstring>

#include "dcm/decoder.h"

namespace {

// One call's walk over its part of the buffer.
struct ImportWalk {
    MemoryView view;
    KAJBOOLEAN knownLength;
    U32 remaining;
    U32 position;
    U32 *byteCounter;
    DCM_OBJECT **object;

    // Moves past n bytes that this object consumed; objectSize counts them when counted.
    void consume(U32 n, bool counted = true)
    {
        if (knownLength) remaining -= n;
        position += n;
        if (byteCounter != nullptr) *byteCounter += n;
        if (counted) addObjectSize(object, n);
        view.cursor += n;
    }

    CONDITION release(bool dumpFirst, CONDITION code)
    {
        if (dumpFirst && debug) DCM_DumpElements(object, 0);
        DCM_CloseObject(object);
        return code;
    }

    CONDITION shortBuffer(std::size_t left)
    {
        release(true, DCM_ILLEGALSTREAMLENGTH);
        return COND_PushCondition(DCM_ILLEGALSTREAMLENGTH, DCM_Message(DCM_ILLEGALSTREAMLENGTH),
                static_cast<long>(left), "readFile");
    }

    CONDITION tooLong(DCM_TAG tag, U32 length, std::size_t left)
    {
        release(true, DCM_ELEMENTLENGTHERROR);
        return COND_PushCondition(DCM_ELEMENTLENGTHERROR, DCM_Message(DCM_ELEMENTLENGTHERROR),
                static_cast<unsigned>(DCM_TAG_GROUP(tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(tag)),
                static_cast<long>(length), static_cast<long>(left), "readFile");
    }

    CONDITION uneven(DCM_TAG tag, U32 length)
    {
        release(true, DCM_UNEVENELEMENTLENGTH);
        return COND_PushCondition(DCM_UNEVENELEMENTLENGTH, DCM_Message(DCM_UNEVENELEMENTLENGTH),
                static_cast<unsigned>(DCM_TAG_GROUP(tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(tag)),
                static_cast<long>(length), "readFile");
    }
};

bool hasLongForm(const unsigned char *code)
{
    return (code[0] == 'O' && (code[1] == 'B' || code[1] == 'W')) || (code[0] == 'S' && code[1] == 'Q');
}

// Measures encapsulated pixel data by its item headers, all inside the buffer:
// the offset table and fragments up to the Sequence Delimitation Item.
CONDITION measureEncapsulated(ImportWalk &w, S32 byteOrder, U32 *byteCount, U32 *headerBytes)
{
    MemoryView v = w.view;
    *byteCount = *headerBytes = 0;
    for (;;) {
        if (v.left() < 8) return w.shortBuffer(v.left());
        DCM_TAG tag = DCM_MAKETAG(streamU16(v.cursor, byteOrder), streamU16(v.cursor + 2, byteOrder));
        U32 length = streamU32(v.cursor + 4, byteOrder);
        v.cursor += 8;
        *byteCount += 8;
        *headerBytes += 8;
        if (tag != itemTag) return DCM_NORMAL;
        if (length == undefinedLength || length > v.left()) return w.tooLong(tag, length, v.left());
        if (length & 1u) return w.uneven(tag, length);
        v.cursor += length;
        *byteCount += length;
    }
}

CONDITION importSequence(const char *name, ImportWalk &w, int recursionLevel, unsigned long opt,
        S32 byteOrder, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item)
{
    CONDITION cond = newSequenceElement(element, "readFile", item);
    if (cond != DCM_NORMAL) return cond;

    bool knownSequence = element->length != undefinedLength;
    U32 sequenceRemaining = element->length;
    // The items of a sequence of known length stay inside it.
    const unsigned char *sequenceEnd = knownSequence ? w.view.cursor + element->length : w.view.end;
    while (!knownSequence || sequenceRemaining > 0) {
        debugSequenceLength(sequenceRemaining);
        MemoryView inSequence{w.view.cursor, sequenceEnd};
        if (inSequence.left() < 8) return w.shortBuffer(inSequence.left());
        const unsigned char *p = w.view.cursor;
        U16 group = streamU16(p, byteOrder), elementNumber = streamU16(p + 2, byteOrder);
        U32 length = streamU32(p + 4, byteOrder);
        w.consume(8);
        inSequence.cursor += 8;
        if (knownSequence) sequenceRemaining -= 8;
        debugSequenceItem(DCM_MAKETAG(group, elementNumber), length);
        if (DCM_MAKETAG(group, elementNumber) != itemTag) break;
        if (length != undefinedLength && length > inSequence.left())
            return w.tooLong(itemTag, length, inSequence.left());
        if (recursionLevel + 1 > maximumNestingLevel)
            return COND_PushCondition(DCM_OBJECTCREATEFAILED, DCM_Message(DCM_OBJECTCREATEFAILED), "readFile");

        MemoryView itemView = length != undefinedLength ? inSequence.first(length) : inSequence;
        DCM_OBJECT *itemObject = nullptr;
        U32 itemBytes = 0;
        cond = readFile(name, itemView, length, w.position, recursionLevel + 1, opt, &itemObject, &itemBytes);
        if (cond != DCM_NORMAL) {
            if (itemObject != nullptr) DCM_CloseObject(&itemObject);
            return cond;
        }
        cond = appendSequenceItem(*item, &itemObject);
        if (cond != DCM_NORMAL) return cond;
        w.consume(itemBytes);
        if (knownSequence) sequenceRemaining -= itemBytes;
    }
    return DCM_NORMAL;
}

} // namespace

CONDITION readFile(const char *name, MemoryView view, U32 size, U32 position, int recursionLevel,
        unsigned long opt, DCM_OBJECT **callerObject, U32 *byteCounter)
{
    Encoding encoding = encodingOf(static_cast<U32>(opt & DCM_ORDERMASK), hostImplicit);
    bool normalizeText = (opt & DCM_NORMALIZETEXT) != 0;
    if (byteCounter != nullptr) *byteCounter = 0;
    CONDITION cond = DCM_CreateObject(callerObject, opt);
    if (cond != DCM_NORMAL) return cond;

    KAJBOOLEAN knownLength = size != undefinedLength ? TRUE : FALSE;
    if (knownLength && size < view.left()) view.end = view.cursor + size;
    ImportWalk w{view, knownLength, size, position, byteCounter, callerObject};
    ElementFiling filing;

    while (!(knownLength && w.remaining == 0)) {
        std::size_t left = w.view.left();
        if (left < 8) return w.shortBuffer(left);
        const unsigned char *p = w.view.cursor;
        DCM_ELEMENT e{};
        e.tag = DCM_MAKETAG(streamU16(p, encoding.byteOrder), streamU16(p + 2, encoding.byteOrder));
        U32 headerLength = 8;
        if (!encoding.explicitVR) {
            e.length = streamU32(p + 4, encoding.byteOrder);
        } else if (hasLongForm(p + 4)) {
            if (left < 12) return w.shortBuffer(left);
            e.length = streamU32(p + 8, encoding.byteOrder);
            headerLength = 12;
        } else {
            e.length = streamU16(p + 6, encoding.byteOrder);
        }
        w.consume(headerLength);

        if (e.length != undefinedLength && (e.length & 1u)) return w.uneven(e.tag, e.length);
        if (e.length != undefinedLength && e.length > w.remaining) return w.tooLong(e.tag, e.length, w.remaining);
        if (e.length != undefinedLength && e.length > w.view.left()) return w.tooLong(e.tag, e.length, w.view.left());
        if (e.tag == itemDelimitationTag || e.tag == sequenceDelimitationTag) return DCM_NORMAL;
        lookupElement(callerObject, &e);

        DCM_ELEMENT_ITEM *item = nullptr;
        if (e.representation == DCM_SQ) {
            cond = importSequence(name, w, recursionLevel, opt, encoding.byteOrder, &e, &item);
            if (cond != DCM_NORMAL) {
                if (item != nullptr) discardElementItem(item);
                return cond;
            }
        } else if (e.tag == pixelDataTag) {
            U32 span = e.length, headerBytes = 0;
            if (e.length == undefinedLength) {
                cond = measureEncapsulated(w, encoding.byteOrder, &span, &headerBytes);
                if (cond != DCM_NORMAL) return cond;
            }
            cond = newElementItem(&e, FALSE, &item);
            if (cond != DCM_NORMAL) return w.release(false, cond);
            item->byteOrder = encoding.byteOrder;
            item->valueOffset = w.position;
            item->element.d.ob = const_cast<unsigned char *>(w.view.cursor);
            item->element.representation = (*callerObject)->bitsAllocated == 8 ? DCM_OB : DCM_OW;
            item->sourceLength = span;
            item->evenLength = evenLengthOf(e.length);
            w.consume(span, false);
            addObjectSize(callerObject, headerBytes + item->evenLength);
        } else {
            // Only sequences and pixel data may have the undefined length.
            if (e.length == undefinedLength) return w.tooLong(e.tag, e.length, w.view.left());
            cond = newElementItem(&e, TRUE, &item);
            if (cond != DCM_NORMAL) return w.release(false, cond);
            std::memcpy(itemStorage(item), w.view.cursor, e.length);
            if (encoding.byteOrder == ORDER_SWAPPED) valueToHostOrder(callerObject, &item->element);
            if (normalizeText) verifyFormat(item);
            item->evenLength = evenLengthOf(item->element.length);
            w.consume(item->sourceLength, false);
            addObjectSize(callerObject, item->evenLength);
        }

        bool spoilt = false;
        cond = fileElement(callerObject, &filing, item, false, "readFile", "readFile", &spoilt);
        if (cond != DCM_NORMAL) return spoilt ? w.release(false, cond) : cond;
    }
    patchGroupLengths(callerObject);
    return DCM_NORMAL;
}

CONDITION DCM_ImportStream(unsigned char *buffer, unsigned long length, unsigned long opt, DCM_OBJECT **callerObject)
{
    if ((opt & DCM_ORDERMASK) == 0)
        return COND_PushCondition(DCM_ILLEGALOPTION, DCM_Message(DCM_ILLEGALOPTION), "Byte order", "DCM_ImportStream");
    if (buffer == nullptr && length != 0)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ImportStream");
    // Positions and lengths are 32-bit; the largest value is the undefined length.
    if (length >= undefinedLength)
        return COND_PushCondition(DCM_ILLEGALSTREAMLENGTH, DCM_Message(DCM_ILLEGALSTREAMLENGTH),
                static_cast<long>(length), "DCM_ImportStream");
    MemoryView view{buffer, buffer + length};
    CONDITION cond = readFile("", view, static_cast<U32>(length), 0, 0, opt, callerObject, nullptr);
    // Whatever the failure, the caller gets no half-built object.
    if (cond != DCM_NORMAL && callerObject != nullptr && *callerObject != nullptr) DCM_CloseObject(callerObject);
    return cond;
}
