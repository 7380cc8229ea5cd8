// The stream encoder: an object's elements in tag order, sequences and items,
// the Part 10 preamble and meta group, filled into the caller's buffer piece by piece.
#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "dcm/encoding.h"
#include "dcm/private.h"
#include "tags.h"

namespace {

// Stream byte orders of the export state.
constexpr int BYTEORDER_LITTLE = 1;
constexpr int BYTEORDER_BIG = 2;

// At a check point the buffer is handed over when this many bytes or fewer are
// free, so the fixed fields of the next element (at most 12 bytes) always fit.
constexpr U32 HANDOVER_THRESHOLD = 20;
constexpr U32 PREAMBLE_LENGTH = 132;

DCM_ELEMENT itemTemplate = {TAG_Item, DCM_DLM, "", 1, undefinedLength, {nullptr}};
DCM_ELEMENT itemDelimiterTemplate = {TAG_ItemDelimitationItem, DCM_DLM, "", 1, 0, {nullptr}};
DCM_ELEMENT sequenceDelimiterTemplate = {TAG_SequenceDelimitationItem, DCM_DLM, "", 1, 0, {nullptr}};

bool littleOrder(int byteOrder) { return byteOrder == BYTEORDER_LITTLE; }

// Whether bytes an element item describes as ORDER_HOST or ORDER_SWAPPED are little endian.
bool recordedLittle(const DCM_ELEMENT_ITEM *item)
{
    return item->byteOrder == ORDER_SWAPPED ? !byteorder::hostIsLittle : byteorder::hostIsLittle;
}

struct ExportState {
    unsigned char *buffer;
    U32 bufferLength;
    U32 bytesHeld;
    DCM_EXPORT_CALLBACK callback;
    void *ctx;
    int byteOrder;
    int explicitVR;
    int part10;
    U32 metaSelector;
    int level;

    unsigned char *writePosition() const { return buffer + bytesHeld; }
    U32 spaceLeft() const { return bufferLength - bytesHeld; }
};

CONDITION handOver(ExportState &state, int last)
{
    if (state.callback(state.buffer, state.bytesHeld, last, state.ctx) != DCM_NORMAL)
        return COND_PushCondition(DCM_CALLBACKABORTED, DCM_Message(DCM_CALLBACKABORTED), "exportStream");
    state.bytesHeld = 0;
    return DCM_NORMAL;
}

CONDITION handOverIfFull(ExportState &state)
{
    return state.spaceLeft() <= HANDOVER_THRESHOLD ? handOver(state, 0) : DCM_NORMAL;
}

CONDITION extractFileOptions(U32 opt, int *part10, int *explicitVR, int *byteOrder)
{
    *part10 = (opt & DCM_PART10HEADER) != 0;
    if ((opt & DCM_ORDERMASK) == 0)
        return COND_PushCondition(DCM_ILLEGALOPTION, DCM_Message(DCM_ILLEGALOPTION), "Byte order", "exportStream");
    // the unnamed selectors 6 to 127 write as DCM_ORDERLITTLE does
    Encoding encoding = encodingOf(opt & DCM_ORDERMASK, littleImplicit);
    *byteOrder = isLittle(encoding) ? BYTEORDER_LITTLE : BYTEORDER_BIG;
    *explicitVR = encoding.explicitVR;
    return DCM_NORMAL;
}

// The selector of everything after the meta group, from the object's transfer syntax;
// a transfer syntax the encoder cannot write gives 0 without a condition.
CONDITION setFileOptions(DCM_OBJECT **object, U32 *selector)
{
    char uid[65];
    DCM_ELEMENT e = {TAG_TransferSyntaxUID, DCM_UI, "", 1, sizeof uid, {uid}};
    CONDITION cond = DCM_ParseObject(object, &e, 1, nullptr, 0, nullptr);
    if (cond != DCM_NORMAL) return cond;

    *selector = syntaxSelector(uid, std::strlen(uid));
    return *selector != 0 ? DCM_NORMAL : unreportedFailure;
}

CONDITION exportPreamble(DCM_OBJECT **object, void *dst, U32 space, U32 *written)
{
    *written = 0;
    if (space < PREAMBLE_LENGTH)
        return COND_PushCondition(DCM_EXPORTBUFFERTOOSMALL, DCM_Message(DCM_EXPORTBUFFERTOOSMALL),
                static_cast<int>(space), "exportPreamble");
    auto *out = static_cast<unsigned char *>(dst);
    std::memcpy(out, (*object)->preamble, sizeof (*object)->preamble);
    std::memcpy(out + sizeof (*object)->preamble, "DICM", 4);
    *written = PREAMBLE_LENGTH;
    return DCM_NORMAL;
}

// Representations without a VR code of their own in the standard (an element the
// dictionary lacks, retired or context-dependent ones); readers take an unknown
// code to have a 32-bit length, so these go out as OB, whose value the decoder
// keeps under the dictionary's representation.
bool hasStandardCode(DCM_VALUEREPRESENTATION vr)
{
    switch (vr) {
    case DCM_DD:
    case DCM_OT:
    case DCM_UNKNOWN:
    case DCM_RET:
    case DCM_CTX:
        return false;
    default:
        return (vr >= DCM_AE && vr <= DCM_DT) || (vr >= DCM_UN && vr <= DCM_UV);
    }
}

// The VR code an element goes out with in explicit VR; Waveform Data is always OB.
void explicitCode(const DCM_ELEMENT *e, char code[4])
{
    std::strcpy(code, "OB");
    if (e->tag != TAG_WaveformData && hasStandardCode(e->representation)) mapVRtoASCII(e->representation, code);
}

// Whether a code's header takes two reserved bytes and a 32-bit length.
bool longFormCode(const char *code)
{
    const VRMAP *row = lookupVRCode(code);
    return row != nullptr && isLongHeaderVR(row->representation);
}

void exportVRLength(DCM_ELEMENT *e, void *dst, int byteOrder, U32 *written)
{
    auto *out = static_cast<unsigned char *>(dst);
    bool little = littleOrder(byteOrder);
    char code[4];
    explicitCode(e, code);
    bool longForm = longFormCode(code);
    out[0] = static_cast<unsigned char>(code[0]);
    out[1] = static_cast<unsigned char>(code[1]);
    if (longForm) {
        out[2] = 0;
        out[3] = 0;
        byteorder::store32(out + 4, e->length, little);
        *written = 8;
    } else {
        byteorder::store16(out + 2, static_cast<U16>(e->length), little);
        *written = 4;
    }
}

void exportFixedFields(DCM_ELEMENT *e, void *dst, U32 bufferLength, int byteOrder, int explicitVR, U32 *written)
{
    *written = 0;
    if (bufferLength < (explicitVR ? 12u : 8u)) return;
    auto *out = static_cast<unsigned char *>(dst);
    bool little = littleOrder(byteOrder);
    byteorder::store16(out, DCM_TAG_GROUP(e->tag), little);
    byteorder::store16(out + 2, DCM_TAG_ELEMENT(e->tag), little);
    if (explicitVR && e->representation != DCM_DLM) {
        U32 n;
        exportVRLength(e, out + 4, byteOrder, &n);
        *written = 4 + n;
    } else {
        byteorder::store32(out + 4, e->length, little);
        *written = 8;
    }
}

void writeFixedFields(ExportState &state, DCM_ELEMENT *e)
{
    U32 n;
    exportFixedFields(e, state.writePosition(), state.spaceLeft(), state.byteOrder, state.explicitVR, &n);
    state.bytesHeld += n;
}

// Copies whole units of a value, swapping each when asked. A tail shorter than
// one unit (a value whose length is no multiple of its unit) goes out unchanged,
// so every value ends; the encoder always offers more than a unit otherwise.
U32 copyUnits(const void *src, void *dst, U32 length, U32 unit, bool swap)
{
    U32 n = length < unit ? length : length - length % unit;
    std::memcpy(dst, src, n);
    if (swap && n >= unit) {
        if (unit == 2)
            byteorder::swapUnits16(dst, n);
        else if (unit == 4)
            byteorder::swapUnits32(dst, n);
        else
            byteorder::swapUnits64(dst, n);
    }
    return n;
}

// A value left in the file or stream is read straight into the buffer, from the
// element's export offset; an encapsulated value (undefined length) is copied as it lies.
CONDITION exportFileData(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, void *dst, U32 length, int byteOrder,
        U32 *written)
{
    DCM_OBJECT *obj = *object;
    bool swap = item->element.length != undefinedLength && recordedLittle(item) != littleOrder(byteOrder);
    U32 unit = swap ? swapUnitOf(obj, &item->element) : 1;
    U32 n = length < unit ? length : length - length % unit;

    if (!readValueBytes(object, item, item->exportOffset - item->valueOffset, n, dst))
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), obj->fileName, "exportData");

    if (unit > 1) {
        DCM_ELEMENT chunk = item->element;
        chunk.length = n;
        chunk.d.ot = dst;
        swapInPlace(object, &chunk);
    }
    item->exportOffset += n;
    *written = n;
    return DCM_NORMAL;
}

CONDITION exportData(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, void *src, void *dst, U32 length, int byteOrder,
        U32 *written)
{
    if (item->element.d.ot == nullptr) return exportFileData(object, item, dst, length, byteOrder, written);
    if (item->element.length == undefinedLength) {
        // encapsulated fragments go out as they lie, like those left in a file
        std::memcpy(dst, src, length);
        *written = length;
        return DCM_NORMAL;
    }

    bool toHost = littleOrder(byteOrder) == byteorder::hostIsLittle;
    switch (item->element.representation) {
    case DCM_SS:
    case DCM_US:
    case DCM_OW: {
        // pixel data may be held in the order of the stream it came from
        bool fromLittle = item->element.tag == TAG_PixelData ? recordedLittle(item) : byteorder::hostIsLittle;
        *written = copyUnits(src, dst, length, 2, fromLittle != littleOrder(byteOrder));
        break;
    }
    // floating point values held in memory are in host order like the integers
    case DCM_UL:
    case DCM_SL:
    case DCM_FL:
    case DCM_OF:
    case DCM_OL:
        *written = copyUnits(src, dst, length, 4, !toHost);
        break;
    case DCM_FD:
    case DCM_OD:
    case DCM_OV:
    case DCM_SV:
    case DCM_UV:
        *written = copyUnits(src, dst, length, 8, !toHost);
        break;
    case DCM_AT:
        // each unit is a 16-bit group followed by a 16-bit element, both converted
        *written = copyUnits(src, dst, length, 4, false);
        if (!toHost && *written >= 4) byteorder::swapUnits16(dst, *written);
        break;
    case DCM_UNKNOWN:
    case DCM_RET:
    case DCM_CTX:
    case DCM_DLM:
        std::fprintf(stderr, "Should not get to default in exportData: %08x\n", item->element.tag);
        std::memcpy(dst, src, length);
        *written = length;
        break;
    default:
        std::memcpy(dst, src, length);
        *written = length;
        break;
    }
    return DCM_NORMAL;
}

// A group length counts each element's even length plus 8, and in explicit VR 4
// more for every header of the long form. Those headers are counted element by
// element rather than taken from longHeaderCount, which misses the elements written
// as OB for want of a code and stays 0 in objects from an in-memory import.
U32 computeGroupLength(DCM_GROUP_ITEM *group, int explicitVR)
{
    U32 length = static_cast<U32>(group->implicitLength);
    if (!explicitVR) return length;
    LST_HEAD **elements = &group->elementList;
    auto *item = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(elements));
    if (item != nullptr) LST_Position(elements, item);
    for (; item != nullptr; item = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(elements))) {
        char code[4];
        explicitCode(&item->element, code);
        if (DCM_TAG_ELEMENT(item->element.tag) != 0 && longFormCode(code)) length += 4;
    }
    return length;
}

CONDITION exportSequence(ExportState &state, DCM_ELEMENT_ITEM *item, U32 opt)
{
    DCM_ELEMENT header = item->element;
    header.length = undefinedLength;
    writeFixedFields(state, &header);
    CONDITION cond = handOver(state, 0);
    if (cond != DCM_NORMAL) return cond;

    // items never carry a preamble of their own
    U32 itemOpt = opt & ~DCM_PART10HEADER;
    LST_HEAD *items = item->element.d.sq;
    if (items != nullptr) {
        auto *sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(LST_Head(&items));
        if (sequenceItem != nullptr) LST_Position(&items, sequenceItem);
        while (sequenceItem != nullptr) {
            cond = exportStream(&sequenceItem->object, itemOpt, state.buffer, state.bufferLength, state.callback,
                    state.ctx, state.level + 1);
            if (cond != DCM_NORMAL) return cond;
            sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(LST_Next(&items));
        }
    }
    writeFixedFields(state, &sequenceDelimiterTemplate);
    return DCM_NORMAL;
}

CONDITION exportElement(ExportState &state, DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, U32 opt)
{
    DCM_ELEMENT *e = &item->element;
    if (e->tag == TAG_WaveformData) std::fputs("Found waveform for export\n", stdout);
    CONDITION cond = handOverIfFull(state);
    if (cond != DCM_NORMAL) return cond;
    if (e->representation == DCM_SQ) return exportSequence(state, item, opt);

    // A value in memory goes out with its pad byte, so every written value has
    // an even length; a value left in the file spans sourceLength bytes there, and
    // so does encapsulated pixel data (undefined length) wherever it lies.
    unsigned char *value = static_cast<unsigned char *>(e->d.ot);
    bool encapsulated = e->length == undefinedLength;
    U32 length = item->sourceLength;
    if (value != nullptr && !encapsulated) {
        length = item->evenLength;
        if (value == itemStorage(item) && length > item->storageLength) length = item->storageLength;
    }
    DCM_ELEMENT header = *e;
    header.length = encapsulated ? undefinedLength : length;
    writeFixedFields(state, &header);

    item->exportOffset = item->valueOffset;
    U32 exported = 0;
    while (exported < length) {
        if (debug) std::fprintf(stderr, "Export: (%08x) %d\n", e->tag, static_cast<int>(item->sourceLength));
        U32 chunk = length - exported;
        if (chunk > state.spaceLeft()) chunk = state.spaceLeft();
        U32 written = 0;
        cond = exportData(object, item, value == nullptr ? nullptr : value + exported, state.writePosition(), chunk,
                state.byteOrder, &written);
        if (cond != DCM_NORMAL) return cond;
        exported += written;
        state.bytesHeld += written;
        cond = handOverIfFull(state);
        if (cond != DCM_NORMAL) return cond;
    }
    return DCM_NORMAL;
}

CONDITION exportGroup(ExportState &state, DCM_OBJECT **object, DCM_GROUP_ITEM *group, U32 opt)
{
    LST_HEAD **elements = &group->elementList;
    auto *item = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(elements));
    if (item == nullptr) return DCM_NORMAL;

    // The group length is recomputed for every group but written only for the
    // command and meta groups.
    if (DCM_TAG_ELEMENT(item->element.tag) == 0x0000)
        storeGroupLength(group, computeGroupLength(group, state.explicitVR));
    LST_Position(elements, item);
    if (DCM_TAG_ELEMENT(item->element.tag) == 0x0000 && group->group != 0x0000 && group->group != 0x0002)
        item = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(elements));
    while (item != nullptr) {
        CONDITION cond = exportElement(state, object, item, opt);
        if (cond != DCM_NORMAL) return cond;
        item = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(elements));
    }
    return DCM_NORMAL;
}

} // namespace

CONDITION exportStream(DCM_OBJECT **object, U32 opt, void *buffer, U32 bufferLength, DCM_EXPORT_CALLBACK callback,
        void *ctx, int level)
{
    CONDITION cond = checkObject(object, "exportStream");
    if (cond != DCM_NORMAL) return cond;

    ExportState state = {static_cast<unsigned char *>(buffer), bufferLength, 0, callback, ctx, 0, 0, 0, 0, level};
    if (opt & DCM_PART10HEADER) {
        opt = (opt & ~DCM_ORDERMASK) | DCM_ORDERLITTLEEXPLICIT;
        cond = setFileOptions(object, &state.metaSelector);
        if (cond != DCM_NORMAL) return cond;
    }
    cond = extractFileOptions(opt, &state.part10, &state.explicitVR, &state.byteOrder);
    if (cond != DCM_NORMAL) return cond;

    if (state.part10) {
        U32 written;
        cond = exportPreamble(object, state.writePosition(), state.spaceLeft(), &written);
        if (cond != DCM_NORMAL) return cond;
        state.bytesHeld += written;
    } else if (bufferLength <= HANDOVER_THRESHOLD) {
        // smaller buffers could not take the fixed fields and would make no progress
        return COND_PushCondition(DCM_EXPORTBUFFERTOOSMALL, DCM_Message(DCM_EXPORTBUFFERTOOSMALL),
                static_cast<int>(bufferLength), "exportStream");
    }
    if (level > 0) writeFixedFields(state, &itemTemplate);

    LST_HEAD **groups = &(*object)->groupList;
    auto *group = static_cast<DCM_GROUP_ITEM *>(LST_Head(groups));
    if (group != nullptr) LST_Position(groups, group);
    while (group != nullptr) {
        // the meta group is written in explicit VR little endian, the rest in its transfer syntax
        if (state.part10 && group->group != 0x0002 && opt != state.metaSelector) {
            opt = state.metaSelector;
            cond = extractFileOptions(opt, &state.part10, &state.explicitVR, &state.byteOrder);
            if (cond != DCM_NORMAL) return cond;
        }
        cond = exportGroup(state, object, group, opt);
        if (cond != DCM_NORMAL) return cond;
        group = static_cast<DCM_GROUP_ITEM *>(LST_Next(groups));
    }

    if (level > 0) {
        cond = handOverIfFull(state);
        if (cond != DCM_NORMAL) return cond;
        writeFixedFields(state, &itemDelimiterTemplate);
    }
    return handOver(state, level == 0 ? 1 : 0);
}
