// Frames of the Pixel Data: the image's frame layout, where a frame lies in
// native or encapsulated data, and the public routines that copy, decode or hand it over.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dcm/decoder.h"
#include "dcm/rle.h"
#include "dcm/syntax.h"
#include "request.h"
#include "tags.h"

namespace {

CONDITION pushBadFrame(int frame, const char *reason, const char *routine)
{
    return COND_PushCondition(DCM_BADFRAME, DCM_Message(DCM_BADFRAME), frame, reason, routine);
}

// Number of Frames, an integer text; absent, empty or not positive means one frame.
U32 numberOfFrames(DCM_OBJECT **object)
{
    char text[20] = "";
    DCM_FLAGGED_ELEMENT request = flaggedRequest(parseRequest(TAG_NumberOfFrames, DCM_IS, text, sizeof text - 1), 0,
                                                 nullptr);
    (void)DCM_ParseObject(object, nullptr, 0, &request, 1, nullptr);
    text[sizeof text - 1] = '\0';
    long long frames = std::strtoll(text, nullptr, 10);
    return frames >= 1 && frames <= INT32_MAX ? static_cast<U32>(frames) : 1;
}

struct IMAGE {
    FRAME_LAYOUT layout;
    U32 frames;
    U32 frameBytes;
};

// The frame layout from Rows, Columns and Bits Allocated (required), Samples per
// Pixel (1 when absent) and Planar Configuration (colour by pixel when absent).
CONDITION readImage(DCM_OBJECT **object, int frame, const char *routine, IMAGE *image)
{
    U16 rows = 0, columns = 0, bitsAllocated = 0, samples = 1, planar = 0;
    DCM_ELEMENT required[] = {
        parseRequest(TAG_Rows, DCM_US, &rows, sizeof rows),
        parseRequest(TAG_Columns, DCM_US, &columns, sizeof columns),
        parseRequest(TAG_BitsAllocated, DCM_US, &bitsAllocated, sizeof bitsAllocated),
    };
    DCM_FLAGGED_ELEMENT optional[] = {
        flaggedRequest(parseRequest(TAG_SamplesPerPixel, DCM_US, &samples, sizeof samples), 0, nullptr),
        flaggedRequest(parseRequest(TAG_PlanarConfiguration, DCM_US, &planar, sizeof planar), 0, nullptr),
    };
    CONDITION cond = DCM_ParseObject(object, required, 3, optional, 2, nullptr);
    if (cond != DCM_NORMAL)
        return cond;
    if (bitsAllocated != 8 && bitsAllocated != 16 && bitsAllocated != 32)
        return pushBadFrame(frame, "bits allocated is not 8, 16 or 32", routine);
    image->layout = {rows, columns, samples, static_cast<uint32_t>(bitsAllocated / 8), planar == 1};
    const uint64_t bytes = image->layout.frameBytes();
    if (bytes == 0 || bytes > UINT32_MAX)
        return pushBadFrame(frame, "the frame holds no pixels or more than 4 GiB", routine);
    image->frameBytes = static_cast<U32>(bytes);
    image->frames = numberOfFrames(object);
    return DCM_NORMAL;
}

// ---- encapsulated pixel data ----------------------------------------------------

// Where one frame's fragments lie in the encapsulated value: from the item header
// at first up to stop, with bytes of fragment values in all.
struct FRAME_SPAN {
    U32 first;
    U32 stop;
    U32 bytes;
};

// An encapsulated value read item header by item header; every read stays
// within the value's span (sourceLength bytes from its offset table's header).
class ENCAPSULATED {
public:
    ENCAPSULATED(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item) : object_(object), item_(item) {}

    U32 end() const { return item_->sourceLength; }

    // The item header at position; false when it does not lie wholly inside the value.
    bool header(U32 position, DCM_TAG *tag, U32 *length) const
    {
        unsigned char bytes[8];
        if (position > end() || end() - position < 8 || !readValueBytes(object_, item_, position, 8, bytes))
            return false;
        *tag = DCM_MAKETAG(streamU16(bytes, item_->byteOrder), streamU16(bytes + 2, item_->byteOrder));
        *length = streamU32(bytes + 4, item_->byteOrder);
        return true;
    }

    // The fragment at position: 1 with its length, 0 at the value's end or its
    // Sequence Delimitation Item, -1 for anything else or a fragment that overruns the value.
    int fragment(U32 position, U32 *length) const
    {
        DCM_TAG tag;
        if (position == end())
            return 0;
        if (!header(position, &tag, length))
            return -1;
        if (tag == TAG_SequenceDelimitationItem)
            return 0;
        return tag == TAG_Item && *length <= end() - position - 8 ? 1 : -1;
    }

    // Entry index of the basic offset table, whose value starts after its 8-byte header.
    bool tableEntry(U32 index, U32 *entry) const
    {
        unsigned char bytes[4];
        if (!readValueBytes(object_, item_, 8 + 4 * index, 4, bytes))
            return false;
        *entry = streamU32(bytes, item_->byteOrder);
        return true;
    }

    bool read(U32 position, U32 length, void *buffer) const
    {
        return readValueBytes(object_, item_, position, length, buffer) == TRUE;
    }

private:
    DCM_OBJECT **object_;
    DCM_ELEMENT_ITEM *item_;
};

constexpr const char *malformedFragment = "a fragment item is malformed or overruns the pixel data";

// Walks fragments from span->first up to stop exactly or, with stop at the
// value's end, up to the end of the fragments; sets span->stop and span->bytes.
// The reason when the walk cannot be made, or null.
const char *walkFragments(const ENCAPSULATED &value, U32 stop, FRAME_SPAN *span)
{
    U32 position = span->first, length = 0;
    span->bytes = 0;
    while (position < stop) {
        int found = value.fragment(position, &length);
        if (found == 0)
            break;
        if (found < 0)
            return malformedFragment;
        position += 8 + length;
        span->bytes += length;
    }
    if (stop != value.end() && position != stop)
        return "an offset table entry does not begin a fragment";
    span->stop = position;
    return nullptr;
}

// Finds frame (1 to frames) through the basic offset table or, when the table
// is empty, by counting fragments: one frame takes them all, as many fragments
// as frames give one each. The reason when the frame cannot be found, or null.
const char *locateFrame(const ENCAPSULATED &value, U32 frame, U32 frames, FRAME_SPAN *span)
{
    DCM_TAG tag;
    U32 tableLength;
    if (!value.header(0, &tag, &tableLength) || tag != TAG_Item || tableLength % 4 != 0 ||
        tableLength > value.end() - 8)
        return "the basic offset table item is malformed";
    const U32 fragments = 8 + tableLength;
    if (tableLength != 0) {
        const U32 entries = tableLength / 4;
        U32 start, next = 0;
        if (frame > entries || !value.tableEntry(frame - 1, &start) ||
            (frame < entries && !value.tableEntry(frame, &next)))
            return "the basic offset table has no entry for the frame";
        const U32 room = value.end() - fragments;
        if (start > room || (frame < entries && (next < start || next > room)))
            return "a basic offset table entry lies past the pixel data";
        span->first = fragments + start;
        return walkFragments(value, frame < entries ? fragments + next : value.end(), span);
    }
    span->first = fragments;
    if (frames == 1)
        return walkFragments(value, value.end(), span);
    U32 count = 0, position = fragments, length = 0;
    int found;
    while ((found = value.fragment(position, &length)) > 0) {
        if (++count == frame)
            *span = {position, position + 8 + length, length};
        position += 8 + length;
    }
    if (found < 0)
        return malformedFragment;
    if (count != frames)
        return "without a basic offset table the fragments are not one per frame";
    return nullptr;
}

// Joins the fragments of span into buffer, which holds span.bytes bytes.
bool readFragments(const ENCAPSULATED &value, const FRAME_SPAN &span, unsigned char *buffer)
{
    U32 length = 0;
    for (U32 position = span.first; position < span.stop; position += 8 + length) {
        if (value.fragment(position, &length) <= 0 || !value.read(position + 8, length, buffer))
            return false;
        buffer += length;
    }
    return true;
}

// The pixel data item of an object whose frames lie in the way its transfer
// syntax says: encapsulated for the compressed syntaxes, with a length otherwise.
CONDITION locatePixelData(DCM_OBJECT **object, int frame, FRAME_STORAGE storage, const char *routine,
                          DCM_ELEMENT_ITEM **item)
{
    *item = locateElement(object, TAG_PixelData);
    if (*item == nullptr)
        return pushNotFound(TAG_PixelData, routine);
    const bool encapsulated = (*item)->element.length == undefinedLength;
    if (encapsulated && storage == FRAME_STORAGE::native)
        return pushBadFrame(frame, "native pixel data is encapsulated", routine);
    if (!encapsulated && storage != FRAME_STORAGE::native)
        return pushBadFrame(frame, "compressed pixel data is not encapsulated", routine);
    return DCM_NORMAL;
}

CONDITION checkFrameNumber(int frame, U32 frames, const char *routine)
{
    if (frame < 1 || static_cast<U32>(frame) > frames)
        return COND_PushCondition(DCM_FRAMENOTFOUND, DCM_Message(DCM_FRAMENOTFOUND), frame,
                                  static_cast<int>(frames), routine);
    return DCM_NORMAL;
}

CONDITION checkBuffer(U32 length, U32 needed, const char *routine)
{
    if (length < needed)
        return COND_PushCondition(DCM_EXPORTBUFFERTOOSMALL, DCM_Message(DCM_EXPORTBUFFERTOOSMALL),
                                  static_cast<int>(length), routine);
    return DCM_NORMAL;
}

CONDITION pushAccessError(DCM_OBJECT **object, const char *routine)
{
    return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), (*object)->fileName, routine);
}

// Frame (from 1) of native pixel data, each sample turned into host byte order.
CONDITION copyNativeFrame(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, int frame, const IMAGE &image,
                          void *buffer, const char *routine)
{
    const uint64_t offset = static_cast<uint64_t>(frame - 1) * image.frameBytes;
    if (offset + image.frameBytes > item->element.length)
        return COND_PushCondition(DCM_BADLENGTH, DCM_Message(DCM_BADLENGTH), static_cast<int>(offset),
                                  static_cast<int>(image.frameBytes), static_cast<int>(item->element.length),
                                  routine);
    if (!readValueBytes(object, item, static_cast<U32>(offset), image.frameBytes, buffer))
        return pushAccessError(object, routine);
    if (item->byteOrder == ORDER_SWAPPED && image.layout.bytesPerSample == 2)
        byteorder::swapUnits16(buffer, image.frameBytes);
    else if (item->byteOrder == ORDER_SWAPPED && image.layout.bytesPerSample == 4)
        byteorder::swapUnits32(buffer, image.frameBytes);
    return DCM_NORMAL;
}

// Frame (from 1) of RLE Lossless data, decoded into the image's layout.
CONDITION decodeRLE(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, int frame, const IMAGE &image, void *buffer,
                    const char *routine)
{
    const ENCAPSULATED value(object, item);
    FRAME_SPAN span{};
    if (const char *reason = locateFrame(value, static_cast<U32>(frame), image.frames, &span))
        return pushBadFrame(frame, reason, routine);
    auto *encoded = static_cast<unsigned char *>(std::malloc(span.bytes > 0 ? span.bytes : 1));
    if (encoded == nullptr)
        return COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE), static_cast<long>(span.bytes),
                                  routine);
    if (!readFragments(value, span, encoded)) {
        std::free(encoded);
        return pushAccessError(object, routine);
    }
    RLE_FAULT fault = decodeRLEFrame({encoded, span.bytes}, image.layout,
                                     {static_cast<uint8_t *>(buffer), image.frameBytes});
    std::free(encoded);
    return fault == RLE_FAULT::none ? DCM_NORMAL : pushBadFrame(frame, rleFaultText(fault), routine);
}

} // namespace

CONDITION DCM_GetDecodedFrame(DCM_OBJECT **object, int frame, void *buffer, U32 length, U32 *frameLength)
{
    constexpr const char *routine = "DCM_GetDecodedFrame";
    TRANSFER_SYNTAX syntax;
    CONDITION cond = transferSyntaxOf(object, routine, &syntax);
    if (cond != DCM_NORMAL)
        return cond;
    IMAGE image;
    cond = readImage(object, frame, routine, &image);
    if (cond != DCM_NORMAL)
        return cond;
    if (frameLength != nullptr)
        *frameLength = image.frameBytes;
    cond = checkFrameNumber(frame, image.frames, routine);
    if (cond != DCM_NORMAL)
        return cond;
    if (syntax.storage != FRAME_STORAGE::native && syntax.storage != FRAME_STORAGE::rle)
        return COND_PushCondition(DCM_UNSUPPORTEDCOMPRESSION, DCM_Message(DCM_UNSUPPORTEDCOMPRESSION), syntax.uid,
                                  syntax.name, routine);
    DCM_ELEMENT_ITEM *item;
    cond = locatePixelData(object, frame, syntax.storage, routine, &item);
    if (cond != DCM_NORMAL || buffer == nullptr)
        return cond;
    cond = checkBuffer(length, image.frameBytes, routine);
    if (cond != DCM_NORMAL)
        return cond;
    return syntax.storage == FRAME_STORAGE::native ? copyNativeFrame(object, item, frame, image, buffer, routine)
                                                   : decodeRLE(object, item, frame, image, buffer, routine);
}

CONDITION DCM_GetCompressedFrame(DCM_OBJECT **object, int frame, void *buffer, U32 length, U32 *frameLength)
{
    constexpr const char *routine = "DCM_GetCompressedFrame";
    TRANSFER_SYNTAX syntax;
    CONDITION cond = transferSyntaxOf(object, routine, &syntax);
    if (cond != DCM_NORMAL)
        return cond;
    const U32 frames = numberOfFrames(object);
    cond = checkFrameNumber(frame, frames, routine);
    if (cond != DCM_NORMAL)
        return cond;
    if (syntax.storage != FRAME_STORAGE::rle && syntax.storage != FRAME_STORAGE::encapsulated)
        return pushBadFrame(frame, "the pixel data is not compressed frame by frame", routine);
    DCM_ELEMENT_ITEM *item;
    cond = locatePixelData(object, frame, syntax.storage, routine, &item);
    if (cond != DCM_NORMAL)
        return cond;
    const ENCAPSULATED value(object, item);
    FRAME_SPAN span{};
    if (const char *reason = locateFrame(value, static_cast<U32>(frame), frames, &span))
        return pushBadFrame(frame, reason, routine);
    if (frameLength != nullptr)
        *frameLength = span.bytes;
    if (buffer == nullptr)
        return DCM_NORMAL;
    cond = checkBuffer(length, span.bytes, routine);
    if (cond != DCM_NORMAL)
        return cond;
    return readFragments(value, span, static_cast<unsigned char *>(buffer)) ? DCM_NORMAL
                                                                            : pushAccessError(object, routine);
}
