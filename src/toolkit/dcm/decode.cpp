// The element decoder of files, caller streams and buffers: reads tag, VR and length of
// each element from a byte source, resolves the VR, reads or passes over the value.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unistd.h>

#include "dcm/decoder.h"
#include "dcm/filing.h"
#include "dcm/multiplicity.h"

namespace {

constexpr U32 preambleLength = 128;
// A value larger than this from a source that cannot tell how much it really holds
// (a caller's stream) is read in pieces of this size, its storage growing as the bytes arrive.
constexpr U32 valueChunkSize = 1024 * 1024;
// The first arena block of a top-level object (arena.cpp): its items take about
// 130 bytes each, so a typical image header fits.
constexpr U32 topLevelArenaBlock = 16 * 1024;

// evenLength: the length plus the pad byte of an odd length (0 for the undefined length).
U32 evenLengthOf(U32 length) { return length + (length & 1u); }

// Accounts for n bytes that a field or value took from the stream.
void account(const FieldArgs &a, U32 n)
{
    if (a.knownLength) *a.remaining -= n;
    *a.position += n;
    if (a.byteCounter != nullptr) *a.byteCounter += n;
    addObjectSize(a.object, n);
}

// The bytes left where a header or value must fit: the object's remaining count, or
// with whole headers what the source still holds (the two agree when the length is known).
long bytesLeft(const FieldArgs &a)
{
    if (a.policy->wholeHeaders) return static_cast<long>(a.source->available());
    return static_cast<long>(*a.remaining);
}

CONDITION pushShortStream(const FieldArgs &a, long left, const char *routine)
{
    a.guard->spoil(true);
    return COND_PushCondition(DCM_ILLEGALSTREAMLENGTH, DCM_Message(DCM_ILLEGALSTREAMLENGTH), left, routine);
}

CONDITION pushAccessError(const FieldArgs &a, const char *routine)
{
    return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), a.name, routine);
}

// Reads the four bytes of a tag, or of a VR and length; DCM_STREAMCOMPLETE, with
// nothing pushed, when the stream ended before them.
CONDITION readFieldBytes(const FieldArgs &a, unsigned char *b, const char *shortRoutine, const char *accessRoutine)
{
    if (*a.remaining == 0) return DCM_STREAMCOMPLETE;
    if (a.knownLength && *a.remaining < 4) return pushShortStream(a, static_cast<long>(*a.remaining), shortRoutine);
    if (a.source->read(b, 4) != 4) return pushAccessError(a, accessRoutine);
    account(a, 4);
    return DCM_NORMAL;
}

// Where stream VR codes are not taken, a code only selects the length form.
bool hasLongFormCode(const unsigned char *code)
{
    return (code[0] == 'O' && (code[1] == 'B' || code[1] == 'W')) || (code[0] == 'S' && code[1] == 'Q');
}

// A header measured whole must lie in the bytes left before any of it is taken:
// 8 bytes, or 12 for an explicit VR code of the long form.
CONDITION checkWholeHeader(const FieldArgs &a)
{
    std::uint64_t left = a.source->available();
    unsigned char header[8];
    bool fits = left >= 8;
    if (fits && left < 12 && a.explicitVR && a.source->peek(header, 8) == 8 && hasLongFormCode(header + 4))
        fits = false;
    return fits ? DCM_NORMAL : pushShortStream(a, static_cast<long>(left), "readFile");
}

// The long form's 32-bit length behind a VR code.
CONDITION readLongLength(const FieldArgs &a, DCM_ELEMENT *element)
{
    unsigned char b[4];
    if (a.knownLength && *a.remaining < 4) return pushShortStream(a, static_cast<long>(*a.remaining), "readVRLength");
    if (a.source->read(b, 4) != 4) return pushAccessError(a, "readVRLength");
    account(a, 4);
    element->length = streamU32(b, a.byteOrder);
    return DCM_NORMAL;
}

// The stream's VR code meets the element's VR so far (the dictionary's or the
// context's): the element's VR is what results, or false where the stream's may
// not replace it. OB says only that the writer did not know the VR: the dictionary's
// stays; so does UN, unless the dictionary knows no VR either.
bool meetStreamVR(DCM_VALUEREPRESENTATION streamVR, KAJBOOLEAN takeStreamVR, DCM_TAG tag, DCM_VALUEREPRESENTATION *vr)
{
    if (streamVR == DCM_UN && (*vr == DCM_UNKNOWN || *vr == DCM_CTX)) *vr = DCM_UN;
    if (streamVR != *vr && streamVR != DCM_OB && streamVR != DCM_UN) {
        if (*vr == DCM_UNKNOWN || *vr == DCM_CTX || takeStreamVR) *vr = streamVR;
        else if (tag != TAG_PixelData) return false;
    }
    return true;
}

// The VR (explicit VR only) and the length of a header, without the length checks.
CONDITION readVRLengthField(const FieldArgs &a, DCM_ELEMENT *element)
{
    unsigned char b[4];
    CONDITION cond = readFieldBytes(a, b, "readVRLength", "readVRLength");
    if (cond != DCM_NORMAL) return cond;
    element->length = 0;
    if (!a.explicitVR || (a.policy->streamVRCodes && element->representation == DCM_DLM)) {
        // Items and delimiters carry no VR in either encoding.
        element->length = streamU32(b, a.byteOrder);
    } else if (!a.policy->streamVRCodes) {
        if (hasLongFormCode(b)) cond = readLongLength(a, element);
        else element->length = streamU16(b + 2, a.byteOrder);
    } else {
        char code[3] = {static_cast<char>(b[0]), static_cast<char>(b[1]), '\0'};
        const VRMAP *row = lookupVRCode(code);
        if (row == nullptr)
            return COND_PushCondition(DCM_UNRECOGNIZEDVRCODE, DCM_Message(DCM_UNRECOGNIZEDVRCODE), code,
                    "readVRLength");
        DCM_VALUEREPRESENTATION streamVR = row->representation;
        DCM_VALUEREPRESENTATION &vr = element->representation;
        if (!meetStreamVR(streamVR, a.takeStreamVR, element->tag, &vr))
            return COND_PushCondition(DCM_VRMISMATCH, DCM_Message(DCM_VRMISMATCH), code,
                    static_cast<unsigned>(element->tag));
        // The length form follows the stream's VR, not the element's.
        if (isLongHeaderVR(streamVR)) cond = readLongLength(a, element);
        else element->length = streamU16(b + 2, a.byteOrder);
        // A UN value of undefined length, or of a tag the dictionary makes a sequence, is a
        // sequence in implicit VR little endian: it stays UN here for readFile1 to tell.
        // Encapsulated pixel data stays what it is.
        if (cond == DCM_NORMAL && streamVR == DCM_UN && (element->length == undefinedLength || vr == DCM_SQ) &&
                element->tag != TAG_PixelData)
            vr = DCM_UN;
    }
    if (cond != DCM_NORMAL) return cond;
    if (debug && a.policy->headerNotes) {
        char vr[4];
        mapVRtoASCII(element->representation, vr);
        std::fprintf(stderr, "%2s %6d %06x %s\n", vr, static_cast<int>(element->length), *a.position,
                element->description);
    }
    return DCM_NORMAL;
}

// Reads a value from a source that cannot tell how much it holds: the storage
// grows as the bytes arrive, so a false length costs no more than the bytes delivered.
CONDITION readGrowingValue(const FieldArgs &a, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item)
{
    DCM_ELEMENT first = *element;
    first.length = valueChunkSize;
    CONDITION cond = newElementItem(&first, TRUE, item);
    if (cond != DCM_NORMAL) return cond;
    U32 capacity = valueChunkSize, got = 0, wanted = element->length;
    while (got < wanted) {
        if (got == capacity) {
            U32 grown = wanted - capacity > capacity ? capacity * 2 : evenLengthOf(wanted);
            auto *bigger = static_cast<DCM_ELEMENT_ITEM *>(std::realloc(*item, sizeof(DCM_ELEMENT_ITEM) + grown));
            if (bigger == nullptr) {
                std::free(*item);
                *item = nullptr;
                return COND_PushCondition(DCM_ELEMENTCREATEFAILED, DCM_Message(DCM_ELEMENTCREATEFAILED),
                        "readFile", static_cast<unsigned>(DCM_TAG_GROUP(element->tag)),
                        static_cast<unsigned>(DCM_TAG_ELEMENT(element->tag)), static_cast<int>(grown));
            }
            *item = bigger;
            capacity = grown;
        }
        U32 piece = (wanted < capacity ? wanted : capacity) - got;
        U32 n = a.source->read(static_cast<unsigned char *>(itemStorage(*item)) + got, piece);
        got += n;
        if (n < piece) {
            std::free(*item);
            *item = nullptr;
            return pushAccessError(a, "readFile");
        }
    }
    (*item)->element = *element;
    (*item)->element.d.ot = itemStorage(*item);
    (*item)->storageLength = capacity;
    (*item)->sourceLength = (*item)->evenLength = element->length;
    return DCM_NORMAL;
}

} // namespace

ObjectGuard::~ObjectGuard()
{
    if (!kept_) release();
}

void ObjectGuard::spoil(bool dumpFirst)
{
    if (object_ == nullptr || *object_ == nullptr) return;
    if (dumpFirst && debug) DCM_DumpElements(object_, 0);
    if ((*object_)->fd == fd_) (*object_)->fd = -1;
    DCM_CloseObject(object_);
}

void ObjectGuard::release()
{
    if (object_ == nullptr || *object_ == nullptr) return;
    // A leftover keeps its file: only a spoiling failure deletes it.
    (*object_)->deleteOnClose = FALSE;
    if ((*object_)->fd == fd_) (*object_)->fd = -1;
    DCM_CloseObject(object_);
}

CONDITION pushLengthError(const FieldArgs &a, const DCM_ELEMENT *e)
{
    long left = bytesLeft(a);
    a.guard->spoil(true);
    return COND_PushCondition(DCM_ELEMENTLENGTHERROR, DCM_Message(DCM_ELEMENTLENGTHERROR),
            static_cast<unsigned>(DCM_TAG_GROUP(e->tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(e->tag)),
            static_cast<long>(e->length), left, "readFile");
}

CONDITION pushUnevenLength(const FieldArgs &a, const DCM_ELEMENT *e)
{
    a.guard->spoil(true);
    return COND_PushCondition(DCM_UNEVENELEMENTLENGTH, DCM_Message(DCM_UNEVENELEMENTLENGTH),
            static_cast<unsigned>(DCM_TAG_GROUP(e->tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(e->tag)),
            static_cast<long>(e->length), "readFile");
}

CONDITION readPreamble(const FieldArgs &a)
{
    if (*a.remaining == 0) return DCM_STREAMCOMPLETE;
    if (a.knownLength && *a.remaining < preambleLength + 4)
        return pushShortStream(a, static_cast<long>(*a.remaining), "readPreamble");
    unsigned char prefix[4];
    U32 got = a.source->read((*a.object)->preamble, preambleLength);
    if (got == preambleLength) got += a.source->read(prefix, 4);
    if (got != preambleLength + 4) return pushAccessError(a, "readPreamble");
    account(a, preambleLength + 4);
    if (std::memcmp(prefix, "DICM", 4) != 0) return unreportedFailure;
    (*a.object)->hasPreamble = TRUE;
    return DCM_NORMAL;
}

CONDITION readGroupElement(const FieldArgs &a, DCM_ELEMENT *element)
{
    unsigned char b[4];
    if (a.policy->wholeHeaders && *a.remaining != 0) {
        CONDITION cond = checkWholeHeader(a);
        if (cond != DCM_NORMAL) return cond;
    }
    CONDITION cond = readFieldBytes(a, b, "readFile", "readGroupElement");
    if (cond != DCM_NORMAL) return cond;
    U16 group = streamU16(b, a.byteOrder);
    U16 elementNumber = streamU16(b + 2, a.byteOrder);
    std::memset(element, 0, sizeof(*element));
    element->tag = DCM_MAKETAG(group, elementNumber);
    if (debug && a.policy->headerNotes)
        std::fprintf(stderr, "%04x %04x ", static_cast<unsigned>(group), static_cast<unsigned>(elementNumber));
    lookupElement(a.object, element);
    return DCM_NORMAL;
}

CONDITION readVRLength(const FieldArgs &a, DCM_ELEMENT *element)
{
    CONDITION cond = readVRLengthField(a, element);
    if (cond != DCM_NORMAL) return cond;
    if (element->length != undefinedLength && (element->length & 1u)) return pushUnevenLength(a, element);
    if (element->length != undefinedLength && element->length > static_cast<unsigned long>(bytesLeft(a)))
        return pushLengthError(a, element);
    return DCM_NORMAL;
}

CONDITION readItemHeader(const FieldArgs &a, KAJBOOLEAN tagKnownLength, DCM_ELEMENT *header, bool *ended)
{
    // Measured whole, an item header is always tag and 32-bit length, its length unchecked.
    FieldArgs headerArgs = a;
    if (a.policy->wholeHeaders) headerArgs.explicitVR = FALSE;
    FieldArgs tagArgs = headerArgs;
    tagArgs.knownLength = tagKnownLength;
    CONDITION cond = readGroupElement(tagArgs, header);
    *ended = cond == DCM_STREAMCOMPLETE;
    if (cond != DCM_NORMAL) return cond;
    return a.policy->wholeHeaders ? readVRLengthField(headerArgs, header) : readVRLength(a, header);
}

namespace {

// A value read into memory is kept in host order, its text normalised when asked.
void valueToHost(const FieldArgs &a, KAJBOOLEAN normalizeText, DCM_ELEMENT_ITEM *item)
{
    if (a.byteOrder == ORDER_SWAPPED) valueToHostOrder(a.object, &item->element);
    if (normalizeText) verifyFormat(item);
}

// Accounts for the value bytes the element spans in the stream, and for the
// header bytes before them not yet accounted; the object grows by those and the
// value's even length after normalisation.
void accountValue(const FieldArgs &a, DCM_ELEMENT_ITEM *item, U32 header = 0)
{
    const U32 spanned = header + item->sourceLength;
    const U32 evenLength = evenLengthOf(item->element.length);
    if (a.knownLength) *a.remaining -= spanned;
    *a.position += spanned;
    if (a.byteCounter != nullptr) *a.byteCounter += spanned;
    item->evenLength = evenLength;
    addObjectSize(a.object, header + evenLength);
}

// Reads a value into the storage of a new element item.
CONDITION readValue(const FieldArgs &a, DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item)
{
    // A value the source cannot deliver is a short read, found without allocating for it.
    if (element->length > a.source->available()) return pushAccessError(a, "readFile");
    if (element->length > valueChunkSize && !a.source->knowsItsSize()) return readGrowingValue(a, element, item);
    CONDITION cond = newElementItem(element, TRUE, item, *a.object);
    if (cond != DCM_NORMAL) return cond;
    if (a.source->read(itemStorage(*item), element->length) != element->length) {
        releaseElementItem(*a.object, *item);
        *item = nullptr;
        return pushAccessError(a, "readFile");
    }
    return DCM_NORMAL;
}

// Passes over a pixel data value, measuring encapsulated data by its item headers.
CONDITION passOverPixelData(const FieldArgs &a, int recursionLevel, DCM_ELEMENT_ITEM **item)
{
    DCM_ELEMENT_ITEM *it = *item;
    DCM_OBJECT *o = *a.object;
    it->byteOrder = a.byteOrder;
    it->valueOffset = *a.position;
    it->exportOffset = 0;
    // A value left in a caller's buffer is referred to where it lies.
    it->element.d.ot = a.source->isMemory() ? const_cast<unsigned char *>(a.source->here()) : nullptr;
    it->element.representation = o->bitsAllocated == 8 ? DCM_OB : DCM_OW;
    if (it->element.length == undefinedLength) {
        U32 count = 0;
        CONDITION cond = scanCompressedPixels(a, &count, item);
        if (cond != DCM_NORMAL) return cond;
        it->sourceLength = count;
    } else {
        a.source->skip(it->element.length);
    }
    // Every object that leaves a value in the file owns a descriptor of its own:
    // the top-level object the source's, an item object a duplicate of it. With no
    // descriptor left to duplicate the item still decodes; only its value cannot be read later.
    if (a.source->isFile() && o->fd == -1) {
        o->fd = recursionLevel == 0 ? a.source->fd() : dup(a.source->fd());
        if (o->fd < 0) o->fd = -1;
    }
    return DCM_NORMAL;
}

// An item made alone without storage behind its record (nothing points into it),
// moved into the object's arena where that can hold it.
DCM_ELEMENT_ITEM *intoArena(DCM_OBJECT *object, DCM_ELEMENT_ITEM *item)
{
    void *moved = item->storageLength == 0 ? arenaAllocate(object, sizeof *item) : nullptr;
    if (moved == nullptr) return item;
    std::memcpy(moved, item, sizeof *item);
    std::free(item);
    return static_cast<DCM_ELEMENT_ITEM *>(moved);
}

} // namespace

CONDITION readData(const FieldArgs &a, int recursionLevel, KAJBOOLEAN *fileStillNeeded, KAJBOOLEAN normalizeText,
        DCM_ELEMENT *element, DCM_ELEMENT_ITEM **item)
{
    *item = nullptr;
    bool pixelData = element->tag == TAG_PixelData;
    // Only sequences, items and pixel data may have the undefined length: refuse it before any storage is made.
    if (!pixelData && element->length == undefinedLength) return pushLengthError(a, element);

    // The pixel data item is allocated alone: a failed pass over it may release the
    // object, and its arena with it, before the item is given back.
    CONDITION cond = pixelData ? newElementItem(element, FALSE, item) : readValue(a, element, item);
    if (cond != DCM_NORMAL) {
        a.guard->spoil(false);
        return cond;
    }
    if (pixelData) {
        if (fileStillNeeded != nullptr) *fileStillNeeded = TRUE;
        // A failure here leaves the object to the caller; the scan's length failures released it already.
        cond = passOverPixelData(a, recursionLevel, item);
        if (cond != DCM_NORMAL) {
            std::free(*item);
            *item = nullptr;
            return cond;
        }
        // Passed over, it moves into the arena, so that a close need not visit it.
        *item = intoArena(*a.object, *item);
    }

    if (!pixelData) valueToHost(a, normalizeText, *item);
    accountValue(a, *item);
    return DCM_NORMAL;
}

namespace {

// The common element taken in one pass over the read-ahead: its header and value lie
// whole in it, within the bytes left, and it is none of the elements the field readers
// treat apart (items and delimiters, pixel data, waveform data, sequences, UN, the
// undefined length, a failure of any check). The item is the one the field readers
// and readData make of it, accounted alike. Null, with nothing taken, for any other
// element, for an item the arena cannot hold and in debug mode: the caller then reads
// it field by field. onePassFits: whether the decoding allows the one pass at all
// (a known length, headers not measured whole, stream VR codes taken), which holds
// for the whole object. The item's multiplicity is counted. *buffered is what the
// source's bufferedAhead() tells, and what it then tells again, the element taken.
[[gnu::always_inline]] inline DCM_ELEMENT_ITEM *takeBufferedElement(const FieldArgs &a, KAJBOOLEAN normalizeText,
        bool onePassFits, std::span<const unsigned char> *buffered)
{
    constexpr U32 shortHeader = 8, longHeader = 12;
    const std::span<const unsigned char> ahead = *buffered;
    if (ahead.size() < shortHeader || !onePassFits || debug) return nullptr;
    const unsigned char *p = ahead.data();
    const DCM_TAG tag = DCM_MAKETAG(streamU16(p, a.byteOrder), streamU16(p + 2, a.byteOrder));
    if (DCM_TAG_GROUP(tag) == 0xFFFE || tag == TAG_PixelData || tag == TAG_WaveformData) return nullptr;
    U32 header = shortHeader, length;
    DCM_VALUEREPRESENTATION streamVR = DCM_UNKNOWN;
    if (a.explicitVR) {
        const VRMAP *row = lookupVRPair(p[4], p[5]);
        if (row == nullptr || row->representation == DCM_UN) return nullptr;
        streamVR = row->representation;
        if (isLongHeaderVR(streamVR)) {
            header = longHeader;
            if (ahead.size() < longHeader) return nullptr;
            length = streamU32(p + 8, a.byteOrder);
        } else {
            length = streamU16(p + 6, a.byteOrder);
        }
    } else {
        length = streamU32(p + 4, a.byteOrder);
    }
    if ((length & 1u) != 0 || *a.remaining < header || length > *a.remaining - header) return nullptr;
    if (length > ahead.size() - header) return nullptr;

    const DICTIONARY_ROW row = dictionaryRow(tag);
    DCM_VALUEREPRESENTATION vr = row.representation;
    if (vr == DCM_CTX) vr = contextRepresentation(a.object, tag, vr);
    if (a.explicitVR && !meetStreamVR(streamVR, a.takeStreamVR, tag, &vr)) return nullptr;
    // Sequences, UN and delimiters are the field readers' (every representation a
    // look-up gives is below 64).
    constexpr std::uint64_t fieldReadVRs = 1ull << DCM_SQ | 1ull << DCM_UN | 1ull << DCM_DLM;
    if ((fieldReadVRs >> vr) & 1u) return nullptr;
    auto *item = static_cast<DCM_ELEMENT_ITEM *>(arenaAllocate(*a.object, sizeof(DCM_ELEMENT_ITEM) + length));
    if (item == nullptr) return nullptr;

    if (row.found != DCM_NORMAL) reportLookupFailure(tag, row.found);
    fillDecodedItem(item, tag, vr, row.description, length);
    // The item's storage reaches the next multiple of 16 bytes (the arena rounds to
    // it); where the read-ahead does too, the copy counts the multiplicity, unless
    // normalisation is to change the text first. Otherwise it is counted after.
    static_assert(sizeof(DCM_ELEMENT_ITEM) % 16 == 0 && alignof(std::max_align_t) % 16 == 0);
    static_assert(largestArenaItem <= longestCountedValue);
    auto *storage = static_cast<unsigned char *>(itemStorage(item));
    const MULTIPLICITY_RULE rule = multiplicityRule(vr);
    const bool countedInCopy = !normalizeText && ((length + 15) & ~15u) <= ahead.size() - header;
    if (countedInCopy)
        item->element.multiplicity = multiplicityOf(
                rule, length, copyCountingSeparators(storage, p + header, length, rule == MULTIPLICITY_RULE::text));
    else
        std::memcpy(storage, p + header, length);
    a.source->passBuffered(header + length);
    *buffered = ahead.subspan(header + length);
    valueToHost(a, normalizeText, item);
    accountValue(a, item, header);
    if (!countedInCopy) computeVM(a.object, &item->element);
    return item;
}

// One-pass elements taken and filed one after the other, as the loop of readFile1
// takes and files them, until an element that is none (left for the field readers)
// or the end; the bytes taken are counted in locals and accounted when the run ends,
// so that the counts need not go through memory for every element. A filing failure
// is returned with objectSpoilt as fileElement tells it.
CONDITION takeBufferedRun(const FieldArgs &a, KAJBOOLEAN normalizeText, ElementFiling *filing,
        const DecodePolicy &policy, bool *objectSpoilt)
{
    U32 remaining = *a.remaining, position = *a.position, counted = 0;
    FieldArgs run = a;
    run.remaining = &remaining;
    run.position = &position;
    run.byteCounter = a.byteCounter != nullptr ? &counted : nullptr;
    CONDITION cond = DCM_NORMAL;
    *objectSpoilt = false;
    // Nothing but the run's own takes moves the source meanwhile.
    std::span<const unsigned char> ahead = a.source->bufferedAhead();
    while (remaining != 0) {
        DCM_ELEMENT_ITEM *item = takeBufferedElement(run, normalizeText, true, &ahead);
        if (item == nullptr) break;
        cond = fileElement(a.object, filing, item, true, policy.countLongHeaders, policy.orderRoutine,
                policy.groupRoutine, objectSpoilt);
        if (cond != DCM_NORMAL) break;
    }
    *a.remaining = remaining;
    *a.position = position;
    if (a.byteCounter != nullptr) *a.byteCounter += counted;
    return cond;
}

// Whether a UN element is a sequence: of undefined length, or named one by the dictionary.
bool isUNSequence(DCM_OBJECT **object, const DCM_ELEMENT &e)
{
    if (e.representation != DCM_UN) return false;
    if (e.length == undefinedLength) return true;
    DCM_ELEMENT known = e;
    lookupElement(object, &known);
    return known.representation == DCM_SQ;
}

} // namespace

CONDITION readFile1(const char *name, ByteSource *source, U32 size, U32 *position, int recursionLevel,
        unsigned long opt, DCM_OBJECT **parentObject, ObjectGuard *guard, U32 *byteCounter,
        KAJBOOLEAN *fileStillNeeded, const DecodePolicy &policy)
{
    DCM_OBJECT **callerObject = guard->object();
    bool part10 = policy.fileOptions && (opt & DCM_PART10HEADER) != 0;
    if (part10) opt = (opt & ~static_cast<unsigned long>(DCM_ORDERMASK | DCM_PART10HEADER)) | DCM_ORDERLITTLEEXPLICIT;
    Encoding encoding = encodingOf(static_cast<U32>(opt & DCM_ORDERMASK), hostImplicit);
    KAJBOOLEAN takeStreamVR = policy.fileOptions && (opt & DCM_TAKESTREAMVR) ? TRUE : FALSE;
    KAJBOOLEAN normalizeText = (opt & DCM_NORMALIZETEXT) ? TRUE : FALSE;

    if (byteCounter != nullptr) *byteCounter = 0;
    CONDITION cond = DCM_CreateObject(callerObject, opt);
    if (cond != DCM_NORMAL) return cond;
    DCM_OBJECT *object = *callerObject;
    // The name, cut to the field as a formatted copy would cut it.
    const std::size_t nameLength = strnlen(name, sizeof(object->fileName) - 1);
    std::memcpy(object->fileName, name, nameLength);
    object->fileName[nameLength] = '\0';
    object->fd = -1;
    object->userContext = source->context();
    object->readCallback = source->readCallback();
    object->seekCallback = source->seekCallback();
    object->metaTransferSyntax = 0;
    // A top-level object's header of a hundred elements or so then fits one block.
    if (recursionLevel == 0) object->arenaFirstBlock = topLevelArenaBlock;
    object->deleteOnClose = (policy.fileOptions && (opt & DCM_UNLINKONCLOSE) && recursionLevel == 0) ? TRUE : FALSE;
    if (policy.inheritPixelRepresentation && parentObject != nullptr && *parentObject != nullptr)
        object->pixelRepresentation = (*parentObject)->pixelRepresentation;

    KAJBOOLEAN knownLength = size != undefinedLength ? TRUE : FALSE;
    U32 remaining = size;
    LimitScope bound(*source, knownLength ? source->offset() + size : ByteSource::unbounded);
    FieldArgs a{name, source, &remaining, position, knownLength, encoding.byteOrder, encoding.explicitVR,
            takeStreamVR, callerObject, byteCounter, &policy, guard};

    if (recursionLevel == 0 && part10) {
        cond = readPreamble(a);
        if (cond != DCM_NORMAL) return cond;
    }

    ElementFiling filing;
    bool switched = false;
    const bool onePassFits = knownLength && !policy.wholeHeaders && policy.streamVRCodes;
    for (bool done = false; !done;) {
        DCM_ELEMENT_ITEM *item = nullptr;
        // Past a Part 10 stream's meta group (whose end switches the encoding) the
        // one-pass elements are taken in runs.
        if (onePassFits && (!part10 || switched)) {
            bool spoilt = false;
            cond = takeBufferedRun(a, normalizeText, &filing, policy, &spoilt);
            if (cond != DCM_NORMAL) {
                if (spoilt) guard->spoil(false);
                return cond;
            }
            if (remaining == 0) break;
        } else {
            std::span<const unsigned char> ahead = a.source->bufferedAhead();
            item = takeBufferedElement(a, normalizeText, onePassFits, &ahead);
        }
        const bool onePass = item != nullptr;
        if (item == nullptr) {
            DCM_ELEMENT e;
            cond = readGroupElement(a, &e);
            if (cond == DCM_STREAMCOMPLETE) break;
            if (cond != DCM_NORMAL) return cond;
            if (e.tag == TAG_WaveformData && policy.headerNotes) std::fprintf(stderr, "Found waveform\n");
            cond = readVRLength(a, &e);
            if (cond != DCM_NORMAL) return cond;
            if (e.tag == TAG_ItemDelimitationItem || e.tag == TAG_SequenceDelimitationItem) return DCM_NORMAL;

            // Sequences that their VR does not name: a UN one, whose items are in implicit VR little
            // endian, and in implicit VR one of undefined length whose tag the dictionary lacks.
            bool unSequence = isUNSequence(callerObject, e);
            if (unSequence || (e.length == undefinedLength && e.representation == DCM_UNKNOWN && !a.explicitVR))
                e.representation = DCM_SQ;

            if (e.representation == DCM_SQ) {
                FieldArgs items = a;
                unsigned long itemOpt = opt;
                if (unSequence) {
                    items.byteOrder = littleImplicit.byteOrder;
                    items.explicitVR = FALSE;
                    itemOpt = (opt & ~static_cast<unsigned long>(DCM_ORDERMASK)) | DCM_ORDERLITTLE;
                }
                U32 sequenceLength = e.length, count = 0;
                cond = readSequence(items, &sequenceLength, recursionLevel, itemOpt, fileStillNeeded, &count, &e,
                        &item);
                if (cond != DCM_NORMAL) {
                    if (item != nullptr) freeElementItem(*callerObject, item);
                    return cond;
                }
                if (knownLength) remaining -= count;
                if (byteCounter != nullptr) *byteCounter += count;
            } else {
                cond = readData(a, recursionLevel, fileStillNeeded, normalizeText, &e, &item);
                if (cond != DCM_NORMAL) return cond;
            }
        }
        bool spoilt = false;
        cond = fileElement(callerObject, &filing, item, onePass, policy.countLongHeaders, policy.orderRoutine,
                policy.groupRoutine, &spoilt);
        if (cond != DCM_NORMAL) {
            if (spoilt) guard->spoil(false);
            return cond;
        }
        if (knownLength && remaining == 0) done = true;

        // After the meta group a Part 10 stream continues in the transfer syntax it names;
        // one it does not know (a compressed one) is explicit VR little endian, in its items too.
        if (part10 && !switched &&
                static_cast<long long>(object->objectSize) == static_cast<long long>(object->metaGroupLength) + 144) {
            switched = true;
            U32 selector = object->metaTransferSyntax & DCM_ORDERMASK;
            if (selector < DCM_ORDERHOST || selector > DCM_ORDERBIGEXPLICIT) selector = DCM_ORDERLITTLEEXPLICIT;
            opt = (opt & ~static_cast<unsigned long>(DCM_ORDERMASK)) | selector;
            Encoding dataSet = encodingOf(selector, littleExplicit);
            a.byteOrder = dataSet.byteOrder;
            a.explicitVR = dataSet.explicitVR;
        }
    }
    patchGroupLengths(callerObject);
    return DCM_NORMAL;
}
