// The transfer syntaxes whose frames the toolkit knows how to find, with their
// names for messages; an object's own syntax is read from its meta group.
#include "dcm/syntax.h"

#include <cstring>

#include "dcm/private.h"
#include "tags.h"

namespace {

// Both strings are literals, so the name pointer copied into a TRANSFER_SYNTAX stays valid for the
// whole run and is not to be freed.
struct SYNTAX_ROW {
    const char *uid;
    const char *name;
    FRAME_STORAGE storage;
};

// Rows are matched on the whole UID, so their order does not matter even though the first UID is a
// prefix of all the others. A syntax left out still works through the pixel data fallback in
// transferSyntaxOf, but without a name of its own.
constexpr SYNTAX_ROW syntaxes[] = {
    {"1.2.840.10008.1.2", "Implicit VR Little Endian", FRAME_STORAGE::native},
    {"1.2.840.10008.1.2.1", "Explicit VR Little Endian", FRAME_STORAGE::native},
    {"1.2.840.10008.1.2.2", "Explicit VR Big Endian", FRAME_STORAGE::native},
    {"1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian", FRAME_STORAGE::deflated},
    {"1.2.840.10008.1.2.5", "RLE Lossless", FRAME_STORAGE::rle},
    {"1.2.840.10008.1.2.4.50", "JPEG Baseline (Process 1)", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.57", "JPEG Lossless, Non-Hierarchical (Process 14)", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.70", "JPEG Lossless, Non-Hierarchical, First-Order Prediction (Process 14 [Selection Value 1])",
     FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless Image Compression", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy (Near-Lossless) Image Compression", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.90", "JPEG 2000 Image Compression (Lossless Only)", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.91", "JPEG 2000 Image Compression", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.92", "JPEG 2000 Part 2 Multi-component Image Compression (Lossless Only)",
     FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.93", "JPEG 2000 Part 2 Multi-component Image Compression", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.100", "MPEG2 Main Profile / Main Level", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.101", "MPEG2 Main Profile / High Level", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.102", "MPEG-4 AVC/H.264 High Profile / Level 4.1", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.103", "MPEG-4 AVC/H.264 BD-compatible High Profile / Level 4.1", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.104", "MPEG-4 AVC/H.264 High Profile / Level 4.2 For 2D Video", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.105", "MPEG-4 AVC/H.264 High Profile / Level 4.2 For 3D Video", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.106", "MPEG-4 AVC/H.264 Stereo High Profile / Level 4.2", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.107", "HEVC/H.265 Main Profile / Level 5.1", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.108", "HEVC/H.265 Main 10 Profile / Level 5.1", FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.201", "High-Throughput JPEG 2000 Image Compression (Lossless Only)",
     FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.202", "High-Throughput JPEG 2000 with RPCL Options Image Compression (Lossless Only)",
     FRAME_STORAGE::encapsulated},
    {"1.2.840.10008.1.2.4.203", "High-Throughput JPEG 2000 Image Compression", FRAME_STORAGE::encapsulated},
};

} // namespace

// Reads the UID into the caller's structure, trims its padding and looks it up in the table. Only
// an invalid object fails: a missing, overlong or unreadable UID is treated as an empty one, and
// an empty or unlisted UID is settled by the pixel data's length.
CONDITION transferSyntaxOf(DCM_OBJECT **object, const char *routine, TRANSFER_SYNTAX *syntax)
{
    CONDITION cond = checkObject(object, routine);
    if (cond != DCM_NORMAL)
        return cond;
    *syntax = TRANSFER_SYNTAX{};
    DCM_ELEMENT_ITEM *item = locateElement(object, TAG_TransferSyntaxUID);
    U32 length = item != nullptr ? item->element.length : 0;
    // The length test keeps one byte for the NUL: 64 characters fit the 65-byte field, 65 do not.
    // It must come before the read, which writes straight into that field.
    if (item == nullptr || length >= sizeof syntax->uid || !readValueBytes(object, item, 0, length, syntax->uid))
        length = 0;
    // A UID is padded to an even length with a NUL or, wrongly, a blank.
    while (length > 0 && (syntax->uid[length - 1] == '\0' || syntax->uid[length - 1] == ' '))
        length--;
    // Needed in spite of the cleared structure: a read that falls short may have left some bytes
    // behind, and trimmed blanks are still there. With length 0 this makes the UID empty.
    syntax->uid[length] = '\0';

    for (const SYNTAX_ROW &row : syntaxes) {
        if (std::strcmp(row.uid, syntax->uid) == 0) {
            syntax->name = row.name;
            syntax->storage = row.storage;
            return DCM_NORMAL;
        }
    }
    // Reached only when no row matched. An object without pixel data counts as native, since there
    // is no undefined length to show otherwise.
    DCM_ELEMENT_ITEM *pixels = locateElement(object, TAG_PixelData);
    const bool encapsulated = pixels != nullptr && pixels->element.length == undefinedLength;
    // The UID itself stays in syntax->uid, so a caller can still report which unknown syntax was
    // met.
    syntax->name = syntax->uid[0] == '\0' ? "no transfer syntax" : "unknown transfer syntax";
    syntax->storage = encapsulated ? FRAME_STORAGE::encapsulated : FRAME_STORAGE::native;
    return DCM_NORMAL;
}
