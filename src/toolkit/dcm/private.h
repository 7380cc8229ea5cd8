// The dcm module's private records behind the DCM_OBJECT handle and the helpers
// that the object model, value access, dumps, decoder and encoder share.
#ifndef KAJ_DCM_PRIVATE_H
#define KAJ_DCM_PRIVATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "condition.h"
#include "dicom.h"
#include "dicom_objects.h"
#include "dcm/dictionary_hash.h"
#include "lst.h"
#include "tags.h"

#define DCM_OBJECTKEY "KEY ACR NEMA V3 OBJECT"

// The length of an element or item delimited by a marker instead of counted.
constexpr U32 undefinedLength = 0xFFFFFFFFu;
// What a routine returns for the failures that are described as leaving no condition
// on the stack: no status code of any family, and nothing pushed.
constexpr CONDITION unreportedFailure = 0;

// byteOrder of an element item: how the stored or file bytes relate to the host
#define ORDER_HOST 1
#define ORDER_SWAPPED 2

struct ARENA_BLOCK;

struct dcm_object_record {
    char objectKey[32];
    DCM_OBJECTTYPE objectType;
    KAJBOOLEAN deleteOnClose;
    KAJBOOLEAN keepGroupLengths;
    S32 objectSize;
    U32 itemOffset;
    U16 bitsAllocated;
    U16 pixelRepresentation;
    int fd;
    char fileName[1024];
    void *userContext;
    DCM_READ_CALLBACK readCallback;
    DCM_SEEK_CALLBACK seekCallback;
    LST_HEAD *groupList;
    KAJBOOLEAN hasPreamble;
    unsigned char preamble[128];
    U32 metaTransferSyntax;
    S32 metaGroupLength;
    S32 longHeaderCount;
    char waveformDataVR[20];
    ARENA_BLOCK *arena;         // blocks of the items its decoding made, the newest first (arena.cpp)
    U32 arenaFirstBlock;        // bytes of the first block; 0 for the arena's smallest
    // Whether an element list may hold an item the close must release: one of its
    // own allocation or a sequence. Set where such an item joins a list, never
    // cleared; while it is unset a close leaves the items to the arena unvisited.
    bool itemsNeedRelease;
};
typedef struct dcm_object_record DCM_OBJECT_RECORD;

typedef struct {
    void *reserved[2];
    U16 group;
    S32 implicitLength;   // sum of evenLength + 8 over the elements other than (gggg,0000)
    S32 longHeaderCount;  // elements of a long-form VR (isLongHeaderVR)
    LST_HEAD *elementList;
} DCM_GROUP_ITEM;

typedef struct {
    void *reserved[2];
    DCM_ELEMENT element;
    S32 byteOrder;
    U32 valueOffset;
    U32 exportOffset;
    U32 storageLength;
    U32 sourceLength;
    U32 evenLength;
    // storageLength bytes of value storage follow the record in the same allocation
} DCM_ELEMENT_ITEM;

// The dcm module's debug flag; only DCM_Debug changes it. Any thread may set
// it while others trace, hence atomic; reading it is a single load.
extern std::atomic<KAJBOOLEAN> debug;

// The dictionary look-up of DCM_LookupElement without its push (dictionary.cpp):
// DCM_NORMAL, or the DCM_UNRECOGNIZEDGROUP or DCM_UNRECOGNIZEDELEMENT it would
// push, the element filled alike. pushLookupFailure pushes that condition.
CONDITION dictionaryLookup(DCM_ELEMENT *element);
CONDITION pushLookupFailure(DCM_TAG tag, CONDITION failure);
// What the look-up finds for a tag, for the decoder to copy into an element it
// makes: the representation, a description of 48 bytes padded with NULs (empty
// for a tag without a row), and the look-up's condition.
struct DICTIONARY_ROW {
    DCM_VALUEREPRESENTATION representation;
    const char *description;
    CONDITION found;
};
// A row fills one cache line: a look-up then touches one line for it.
struct alignas(64) DCM_DICT_ENTRY {
    DCM_TAG tag;
    DCM_VALUEREPRESENTATION representation;
    char description[48];
};
// The rows at their tags' slots (generated into dictionary_table.inc).
extern const U16 row_displacement[1u << rowBucketBits];
extern const DCM_DICT_ENTRY dictionary_rows[1u << rowSlotBits];
// The one slot a tag's row may have.
inline U32 dictionarySlotOf(DCM_TAG tag)
{
    const U32 bucket = (tag * rowBucketMultiplier) >> (32 - rowBucketBits);
    constexpr U32 last = (1u << rowSlotBits) - 1;
    return (((tag * rowSlotMultiplier) >> (32 - rowSlotBits)) ^ row_displacement[bucket]) & last;
}
// What the look-up finds for a tag without a row (dictionary.cpp), and the empty
// description, NUL-padded as the rows are, of a tag without a row of its own.
DICTIONARY_ROW dictionaryRowMissing(DCM_TAG tag);
extern const char noDescription[48];
// Inline: the decoder asks it of every element. Every group of the dictionary is
// even (the generator checks it), so the tag of a private group, the common one
// without a row, is of an unknown group unless it is the group's length.
inline DICTIONARY_ROW dictionaryRow(DCM_TAG tag)
{
    const DCM_DICT_ENTRY &row = dictionary_rows[dictionarySlotOf(tag)];
    if (row.tag == tag)
        return {row.representation, row.description, DCM_NORMAL};
    if ((DCM_TAG_GROUP(tag) & 1u) != 0 && DCM_TAG_ELEMENT(tag) != 0x0000)
        return {DCM_UNKNOWN, noDescription, DCM_UNRECOGNIZEDGROUP};
    return dictionaryRowMissing(tag);
}

// Handle check of every public operation: DCM_NULLOBJECT or DCM_ILLEGALOBJECT pushed with routine.
CONDITION checkObject(DCM_OBJECT **object, const char *routine);

// The element arena (arena.cpp): a decoding makes its object's element and group
// items there, in a few blocks instead of one allocation each. arenaAllocate gives
// null for an item it does not hold (a large one, or no block to be had), which is
// then allocated alone; releaseElementItem frees an item unless the arena holds it,
// releaseGroupItem likewise a group with its element list; freeArena gives back every
// block when the object closes.
struct ARENA_BLOCK {
    ARENA_BLOCK *next;
    std::size_t size;
    std::size_t used;
    // size bytes follow the record
};
// Items above this are allocated alone: a large value would waste a block's rest.
constexpr std::size_t largestArenaItem = 2 * 1024;
void *arenaAllocateInNewBlock(DCM_OBJECT_RECORD *object, std::size_t bytes);
inline void *arenaAllocate(DCM_OBJECT_RECORD *object, std::size_t bytes)
{
    if (object == nullptr || bytes > largestArenaItem)
        return nullptr;
    bytes = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    ARENA_BLOCK *block = object->arena;
    if (block == nullptr || block->size - block->used < bytes)
        return arenaAllocateInNewBlock(object, bytes);
    void *p = reinterpret_cast<unsigned char *>(block + 1) + block->used;
    block->used += bytes;
    return p;
}
inline bool blockHolds(const ARENA_BLOCK *block, const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(block + 1);
    return at >= start && at < start + block->size;
}
// The block of the object's arena that holds address, or null.
inline const ARENA_BLOCK *arenaBlockOf(const DCM_OBJECT_RECORD *object, const void *address)
{
    for (const ARENA_BLOCK *block = object != nullptr ? object->arena : nullptr; block != nullptr; block = block->next)
        if (blockHolds(block, address))
            return block;
    return nullptr;
}
inline bool arenaHolds(const DCM_OBJECT_RECORD *object, const void *address)
{
    return arenaBlockOf(object, address) != nullptr;
}
// Whether one of the object's two newest blocks holds address: where an item made
// for the element being filed lies, if the arena holds it (a group item may have
// begun a block since). False says nothing of the older blocks.
inline bool recentArenaHolds(const DCM_OBJECT_RECORD *object, const void *address)
{
    const ARENA_BLOCK *newest = object->arena;
    return newest != nullptr && (blockHolds(newest, address) || (newest->next != nullptr && blockHolds(newest->next, address)));
}
// Frees items unless the arena holds them. A close releases every item in list
// order, which is mostly the order the decoder made them: each is first looked for
// in the block of the one before, so a large object's close does not walk its
// blocks once for every item.
class ArenaRelease {
public:
    explicit ArenaRelease(DCM_OBJECT_RECORD *object) : object_(object) {}
    bool holds(const void *address)
    {
        if (last_ != nullptr && blockHolds(last_, address))
            return true;
        const ARENA_BLOCK *block = arenaBlockOf(object_, address);
        if (block != nullptr)
            last_ = block;
        return block != nullptr;
    }
    void operator()(DCM_ELEMENT_ITEM *item)
    {
        if (!holds(item))
            std::free(item);
    }

private:
    DCM_OBJECT_RECORD *object_;
    const ARENA_BLOCK *last_ = nullptr;
};
inline void releaseElementItem(DCM_OBJECT_RECORD *object, DCM_ELEMENT_ITEM *item) { ArenaRelease{object}(item); }
// The result of destroying the group's element list, which must be empty: the group
// stays when that fails. inArena: whether the object's arena holds the group.
CONDITION releaseGroupItem(DCM_GROUP_ITEM *group, bool inArena);
void freeArena(DCM_OBJECT_RECORD *object);

// The value storage directly behind an element item.
inline void *itemStorage(DCM_ELEMENT_ITEM *item) { return item + 1; }

// The record around an item's element: no list links yet, host order, no value
// offsets, storage bytes of storage behind the record, lengths length.
inline void fillItemRecord(DCM_ELEMENT_ITEM *item, std::size_t storage, U32 length)
{
    item->reserved[0] = item->reserved[1] = nullptr;
    item->byteOrder = ORDER_HOST;
    item->valueOffset = 0;
    item->exportOffset = 0;
    item->storageLength = static_cast<U32>(storage);
    item->sourceLength = length;
    item->evenLength = length;
}

// Fills a new element item's record as newElementItem does, without clearing what
// it then writes: the element, then the record around it (d points at the storage
// when allocateData).
inline void initElementItem(DCM_ELEMENT_ITEM *item, const DCM_ELEMENT *element, std::size_t storage,
                            KAJBOOLEAN allocateData)
{
    item->element = *element;
    item->element.d.ot = allocateData ? itemStorage(item) : nullptr;
    fillItemRecord(item, storage, element->length);
}

// Fills the record of a decoded element whose value the item holds behind it, as
// initElementItem fills it from an element cleared before and then filled in; the
// caller counts the multiplicity.
inline void fillDecodedItem(DCM_ELEMENT_ITEM *item, DCM_TAG tag, DCM_VALUEREPRESENTATION vr, const char *description,
                            U32 length)
{
    DCM_ELEMENT &e = item->element;
    e.tag = tag;
    e.representation = vr;
    std::memcpy(e.description, description, sizeof e.description);
    e.multiplicity = 0;
    e.length = length;
    e.d.ot = itemStorage(item);
    fillItemRecord(item, length, length);
}

// Object model helpers (object.cpp), shared with the decoder and file meta code.
// With an arena object, the item comes from that object's arena where it can.
CONDITION newElementItem(DCM_ELEMENT *element, KAJBOOLEAN allocateData, DCM_ELEMENT_ITEM **item,
                         DCM_OBJECT_RECORD *arena = nullptr);
CONDITION findCreateGroup(DCM_OBJECT **object, unsigned short group, DCM_GROUP_ITEM **groupItem);
CONDITION insertNewElement(DCM_OBJECT **object, DCM_ELEMENT *element);
// Inline: the decoder calls it for every element it keeps.
inline CONDITION updateObjectType(DCM_OBJECT **object, DCM_ELEMENT *element)
{
    DCM_OBJECT_RECORD *o = *object;
    // Only an object of no type yet, or a command so far, changes its type.
    if (o->objectType != DCM_OBJECTUNKNOWN && o->objectType != DCM_OBJECTCOMMAND)
        return DCM_NORMAL;
    const bool command = DCM_TAG_GROUP(element->tag) == 0x0000;
    if (o->objectType == DCM_OBJECTUNKNOWN)
        o->objectType = command ? DCM_OBJECTCOMMAND : DCM_OBJECTELEMENTLIST;
    else if (!command)
        o->objectType = DCM_OBJECTELEMENTLIST;
    return DCM_NORMAL;
}
// The object's record of the elements that steer decoding and value access (object.cpp
// for the texts). Inline: the decoder asks it of every element it keeps, and few are these.
void recordTransferSyntax(DCM_OBJECT_RECORD *object, const DCM_ELEMENT &e);
void recordWaveformDataVR(DCM_OBJECT_RECORD *object, const DCM_ELEMENT &e);
inline CONDITION updateSpecialElements(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item)
{
    const DCM_ELEMENT &e = item->element;
    // A stream may declare any of these tags a sequence; its value is then an
    // item list, not the number or text the object records. Asked only of these.
    const auto recordable = [&e] { return e.d.ot != nullptr && e.representation != DCM_SQ; };
    switch (e.tag) {
    case TAG_GroupLength_0002:
        if (recordable() && e.length >= 4) {
            U32 value;
            std::memcpy(&value, e.d.ot, 4);
            (*object)->metaGroupLength = static_cast<S32>(value);
        }
        break;
    case TAG_TransferSyntaxUID:
        if (recordable())
            recordTransferSyntax(*object, e);
        break;
    case TAG_BitsAllocated:
        if (recordable() && e.length >= 2)
            std::memcpy(&(*object)->bitsAllocated, e.d.ot, 2);
        break;
    case TAG_PixelRepresentation:
        if (recordable() && e.length >= 2)
            std::memcpy(&(*object)->pixelRepresentation, e.d.ot, 2);
        break;
    case TAG_DataValueRepresentation:
        if (recordable())
            recordWaveformDataVR(*object, e);
        break;
    default:
        break;
    }
    return DCM_NORMAL;
}
// Frees an element item that belongs to no list, with the item objects of a sequence.
void freeElementItem(DCM_OBJECT_RECORD *object, DCM_ELEMENT_ITEM *item);
// The group with that number, left current in groupList; null when absent.
// locateElement likewise leaves the element it finds current in its group's list.
DCM_GROUP_ITEM *locateGroup(DCM_OBJECT **object, unsigned short group);
DCM_ELEMENT_ITEM *locateElement(DCM_OBJECT **object, DCM_TAG tag);
// Stores length into the group's length element (gggg,0000) when it leads the group
// with room for it; the object model, the decoder and the encoder keep it this way.
void storeGroupLength(DCM_GROUP_ITEM *group, U32 length);

// A tag's halves as the %x conversions of the condition texts take them.
inline unsigned groupOf(DCM_TAG tag) { return DCM_TAG_GROUP(tag); }
inline unsigned elementOf(DCM_TAG tag) { return DCM_TAG_ELEMENT(tag); }

// Value access helpers (value.cpp).
// DCM_ELEMENTNOTFOUND for tag, pushed with routine.
CONDITION pushNotFound(DCM_TAG tag, const char *routine);
// The unit whose bytes a change of byte order reverses in the element's value: 2, 4
// or 8, or 1 for a value of bytes or texts. Reading, value access and encoding share it.
U32 swapUnitOf(const DCM_OBJECT *object, const DCM_ELEMENT *element);
// Reverses each unit of swapUnitOf in the element's value.
void swapInPlace(DCM_OBJECT **object, DCM_ELEMENT *element);
// Copies length bytes of the item's value, starting position bytes into it, from
// its storage, the object's file or the object's stream; FALSE (nothing pushed)
// when fewer bytes arrive. No byte-order conversion.
KAJBOOLEAN readValueBytes(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, U32 position, U32 length, void *buffer);
// The bytes a value held in memory spans: its length, or for encapsulated data
// left in the caller's buffer (undefined length) the span its item headers measured.
inline U32 heldSpan(const DCM_ELEMENT_ITEM *item)
{
    return item->element.length == undefinedLength ? item->sourceLength : item->element.length;
}
// The element as a visitor of the object is handed it: a value of undefined length
// kept in a caller's buffer goes without its address, as one left in a file does,
// because its length bounds nothing a visitor could read.
inline DCM_ELEMENT visibleElement(const DCM_ELEMENT_ITEM *item)
{
    DCM_ELEMENT e = item->element;
    if (e.length == undefinedLength && e.representation != DCM_SQ)
        e.d.ot = nullptr;
    return e;
}
// Ends a text value read into a buffer of capacity bytes: a NUL at length (on the
// last byte when the text fills the buffer), then trailing blanks become NULs.
void terminateText(char *buffer, U32 capacity, U32 length);

// The VR code table of explicit VR streams (rules.cpp), shared with the encoder.
typedef struct {
    DCM_VALUEREPRESENTATION representation;
    char code[4];
} VRMAP;
// The row whose code equals code as a string, or null.
const VRMAP *lookupVRCode(const char *code);
// The same for the string of the two bytes first and second (the code of an
// explicit VR header), inline: the decoder asks it of every element.
extern const VRMAP *const vrMapRows;
extern const unsigned char *const vrCodeRows;
inline const VRMAP *lookupVRPair(unsigned char first, unsigned char second)
{
    const unsigned char row = vrCodeRows[first | second << 8];
    return row == 0 ? nullptr : &vrMapRows[row - 1];
}
// The code of the first row with vr (at least 3 bytes), or the empty string.
void mapVRtoASCII(DCM_VALUEREPRESENTATION vr, char *code);

// Encoder (encode.cpp), used by the export entry points: encodes one object
// (level 0) or sequence item (level above 0) into buffer, handing each filled
// stretch to callback; ends with a hand-over whose last flag is set at level 0.
CONDITION exportStream(DCM_OBJECT **object, U32 opt, void *buffer, U32 bufferLength, DCM_EXPORT_CALLBACK callback,
        void *ctx, int level);

// Representations whose explicit VR header takes two reserved bytes and a 32-bit
// length; elements of them are counted in longHeaderCount.
inline bool isLongHeaderVR(DCM_VALUEREPRESENTATION vr)
{
    // One bit per representation: the decoder asks this of every element.
    constexpr std::uint64_t longHeaders = 1ull << DCM_OB | 1ull << DCM_OW | 1ull << DCM_SQ | 1ull << DCM_UN |
            1ull << DCM_UT | 1ull << DCM_UC | 1ull << DCM_UR | 1ull << DCM_OF | 1ull << DCM_OD | 1ull << DCM_OL |
            1ull << DCM_OV | 1ull << DCM_SV | 1ull << DCM_UV;
    static_assert(DCM_UV < 64);
    const auto bit = static_cast<unsigned>(vr);
    return bit < 64 && ((longHeaders >> bit) & 1u) != 0;
}

#endif
