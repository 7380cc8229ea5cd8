// The object model: creating and closing objects, finding, adding and removing elements
// and groups, group lengths, the registry of live objects and the debug flag.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <mutex>

#include "dcm/encoding.h"
#include "dcm/private.h"
#include "tags.h"

// Keeps an object as a list of groups, each with its own list of elements, and keeps the byte
// totals in step as elements are inserted. The functions that take an existing object first pass
// it through checkObject, which consults a mutex-guarded set of live records. Adding has a fixed
// order: findCreateGroup leaves the group list positioned on the wanted group, and
// insertNewElement takes its group from that position. Items added here set itemsNeedRelease,
// which tells DCM_CloseObject that elements must be visited one by one. Sequence items are objects
// themselves, so closing an object recurses through closeSequence.
std::atomic<KAJBOOLEAN> debug{FALSE};

namespace {

// The records of every live object, so that a handle passed again after its
// object was closed is refused without reading the freed record. An
// open-addressing set of addresses with linear probing; it only ever grows.
// Threads create, check and close their own objects at the same time, so
// every use of the set holds its mutex, and a record is filed in one step
// that first makes room for it.
struct LiveObjects {
    std::uintptr_t *slots = nullptr;  // 0 marks an empty slot
    std::size_t capacity = 0;         // a power of two, or 0 before the first object
    std::size_t count = 0;
    std::mutex lock;
};
LiveObjects live;

// The capacity must be a nonzero power of two, because the mask capacity - 1 stands in for a
// modulo: with 64 slots the mask is 63 and the result lies in 0 to 63.
std::size_t slotOf(std::uintptr_t key, std::size_t capacity)
{
    // The low four bits go first, since aligned allocations tend to agree in them. The
    // multiplication carries differences upwards, and the fold below brings the high half back
    // into the low bits that the mask keeps.
    std::uint64_t h = static_cast<std::uint64_t>(key >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32)) & (capacity - 1);
}

// The caller holds the lock, or owns the table alone, and guarantees an empty slot, or the probe
// would never end. Nothing checks for duplicates: the key must not be in the table yet.
void placeKey(std::uintptr_t *slots, std::size_t capacity, std::uintptr_t key)
{
    std::size_t i = slotOf(key, capacity);
    while (slots[i] != 0)
        i = (i + 1) & (capacity - 1);
    slots[i] = key;
}

// Makes room for one more record; on failure reports the bytes it asked for.
bool reserveLiveSlot(std::size_t *bytesRequested)
{
    // The table stays at most three quarters full, so each probe run ends at an empty slot. With
    // 64 slots the 48th record still fits (48 * 4 = 192 = 64 * 3), and the 49th doubles the table
    // to 128.
    if ((live.count + 1) * 4 <= live.capacity * 3)
        return true;
    std::size_t capacity = live.capacity == 0 ? 64 : live.capacity * 2;
    // calloc matters here: zeroed slots are empty slots.
    auto *slots = static_cast<std::uintptr_t *>(calloc(capacity, sizeof(std::uintptr_t)));
    // The old table is still in place at this point, so a failed growth loses no registered
    // record.
    if (slots == nullptr) {
        *bytesRequested = capacity * sizeof(std::uintptr_t);
        return false;
    }
    // Keys cannot be copied slot for slot, because a key's home depends on the capacity; each one
    // is placed anew.
    for (std::size_t i = 0; i < live.capacity; i++)
        if (live.slots[i] != 0)
            placeKey(slots, capacity, live.slots[i]);
    free(live.slots);
    live.slots = slots;
    live.capacity = capacity;
    return true;
}

// Returns the slot index, or SIZE_MAX when the key is absent. The lock must be held, and the key
// must not be 0, which would match an empty slot; checkObject turns null handles away before
// asking.
std::size_t findLive(std::uintptr_t key)
{
    if (live.capacity == 0)
        return SIZE_MAX;
    for (std::size_t i = slotOf(key, live.capacity);; i = (i + 1) & (live.capacity - 1)) {
        if (live.slots[i] == key)
            return i;
        if (live.slots[i] == 0)
            return SIZE_MAX;
    }
}

bool isLive(const DCM_OBJECT_RECORD *record)
{
    // Only the address is compared and the record is never dereferenced, so this may be asked
    // about a pointer whose memory has already been freed.
    std::lock_guard<std::mutex> hold(live.lock);
    return findLive(reinterpret_cast<std::uintptr_t>(record)) != SIZE_MAX;
}

// Files the record; on failure reports the bytes the set asked for to grow.
bool registerLive(DCM_OBJECT_RECORD *record, std::size_t *bytesRequested)
{
    // One lock covers both growing and placing; otherwise another thread could take the slot just
    // reserved or replace the table in between.
    std::lock_guard<std::mutex> hold(live.lock);
    if (!reserveLiveSlot(bytesRequested))
        return false;
    placeKey(live.slots, live.capacity, reinterpret_cast<std::uintptr_t>(record));
    live.count++;
    return true;
}

// Removal shifts later members of the probe run back, so no tombstones are needed.
void unregisterLive(DCM_OBJECT_RECORD *record)
{
    // The mutex is not recursive and is released on return, before DCM_CloseObject goes on to
    // close sequence items, which come through here themselves.
    std::lock_guard<std::mutex> hold(live.lock);
    std::size_t hole = findLive(reinterpret_cast<std::uintptr_t>(record));
    if (hole == SIZE_MAX)
        return;
    std::size_t mask = live.capacity - 1;
    live.slots[hole] = 0;
    // Example: homes 5, 5 and 6 sit in slots 5, 6 and 7, and slot 5 is cleared. The member at 6 is
    // 1 from home and 1 from the hole, so it moves to 5; the one at 7 then moves to 6 in the same
    // way. Without the shift, findLive would stop at the empty slot 5 and miss the second member.
    for (std::size_t i = (hole + 1) & mask; live.slots[i] != 0; i = (i + 1) & mask) {
        // A member already in its home slot has distance 0 and stays put. Masking the differences
        // keeps the distances right when a run wraps from the last slot to slot 0.
        std::size_t home = slotOf(live.slots[i], live.capacity);
        // the member at i may fill the hole when its home does not lie in (hole, i]
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            live.slots[hole] = live.slots[i];
            live.slots[i] = 0;
            hole = i;
        }
    }
    live.count--;
}

// The byte that pads an odd-length value of this representation, or -1 when
// such a value cannot be stored.
int padByte(DCM_VALUEREPRESENTATION representation)
{
    // The result is an int so that the NUL pad, 0, stays distinct from -1; insertNewElement tests
    // for a negative value, not for zero.
    switch (representation) {
    case DCM_AE: case DCM_AS: case DCM_CS: case DCM_DA: case DCM_DS: case DCM_IS:
    case DCM_LT: case DCM_LO: case DCM_PN: case DCM_SH: case DCM_ST: case DCM_TM:
    case DCM_UT: case DCM_UC: case DCM_UR:
        return ' ';
    case DCM_UI:
        return '\0';
    default:
        return -1;
    }
}

// Adding as unsigned makes a total beyond the signed range wrap instead of being undefined:
// 2147483647 plus 1 is stored as -2147483648, and a cast back to U32 reads it as 2147483648.
void addSigned(S32 *counter, U32 amount)
{
    *counter = static_cast<S32>(static_cast<U32>(*counter) + amount);
}
void subtractSigned(S32 *counter, U32 amount)
{
    *counter = static_cast<S32>(static_cast<U32>(*counter) - amount);
}

// An allocation of the given size failed: the caller's variable is cleared.
CONDITION objectCreateFailed(DCM_OBJECT **object, std::size_t bytes)
{
    COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE), static_cast<long>(bytes),
            "DCM_CreateObject");
    *object = nullptr;
    return COND_PushCondition(DCM_OBJECTCREATEFAILED, DCM_Message(DCM_OBJECTCREATEFAILED), "DCM_CreateObject");
}

// Closes every item object of a sequence and frees its items and its list.
void closeSequence(LST_HEAD **list)
{
    if (*list == nullptr)
        return;
    DCM_SEQUENCE_ITEM *sequenceItem;
    // Closing an item closes the sequences inside it as well, so recursion goes as deep as the
    // nesting. The result is ignored so that one item that cannot be closed does not keep the rest
    // from being freed.
    while ((sequenceItem = static_cast<DCM_SEQUENCE_ITEM *>(LST_Pop(list))) != nullptr) {
        (void)DCM_CloseObject(&sequenceItem->object);
        free(sequenceItem);
    }
    (void)LST_Destroy(list);
}

}  // namespace

// An element item owns its storage (same allocation) and, for a sequence, its items.
void freeElementItem(DCM_OBJECT_RECORD *object, DCM_ELEMENT_ITEM *item)
{
    // The sequence has to be closed first, because the pointer to its list lives in the item that
    // is released next.
    if (item->element.representation == DCM_SQ)
        closeSequence(&item->element.d.sq);
    releaseElementItem(object, item);
}

void storeGroupLength(DCM_GROUP_ITEM *group, U32 length)
{
    // Looking at the head is enough: element number 0 sorts before all others in its group. A
    // group without such an element, as when group lengths are dropped, is left alone.
    auto *first = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(&group->elementList));
    // Only a value with room for the 32-bit length takes it (a stream may declare a
    // shorter one); a sequence's value is an item list and holds no storage.
    if (first == nullptr || DCM_TAG_ELEMENT(first->element.tag) != 0 || first->element.representation == DCM_SQ ||
        first->element.d.ul == nullptr || first->storageLength < 4)
        return;
    memcpy(first->element.d.ul, &length, 4);
}

// Searches the whole list without relying on its order. It moves the list's current position, so a
// caller that depends on LST_Current must set the position again afterwards.
DCM_GROUP_ITEM *locateGroup(DCM_OBJECT **object, unsigned short groupNumber)
{
    LST_HEAD **groups = &(*object)->groupList;
    auto *group = static_cast<DCM_GROUP_ITEM *>(LST_Head(groups));
    if (group != nullptr)
        (void)LST_Position(groups, group);
    for (; group != nullptr; group = static_cast<DCM_GROUP_ITEM *>(LST_Next(groups)))
        if (group->group == groupNumber)
            return group;
    return nullptr;
}

// Returns the first match. insertNewElement files a repeated tag behind the existing one, so of
// two elements added with the same tag the earlier is found.
DCM_ELEMENT_ITEM *locateElement(DCM_OBJECT **object, DCM_TAG tag)
{
    DCM_GROUP_ITEM *group = locateGroup(object, DCM_TAG_GROUP(tag));
    if (group == nullptr)
        return nullptr;
    LST_HEAD **elements = &group->elementList;
    auto *item = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(elements));
    if (item != nullptr)
        (void)LST_Position(elements, item);
    for (; item != nullptr; item = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(elements)))
        if (item->element.tag == tag)
            return item;
    return nullptr;
}

CONDITION checkObject(DCM_OBJECT **object, const char *routine)
{
    if (object == nullptr || *object == nullptr)
        return COND_PushCondition(DCM_NULLOBJECT, DCM_Message(DCM_NULLOBJECT), routine);
    // The order matters: the key is read only once the registry has vouched for the address, since
    // a closed record's memory may be gone.
    if (!isLive(*object) ||
        memcmp((*object)->objectKey, DCM_OBJECTKEY, sizeof DCM_OBJECTKEY) != 0)
        return COND_PushCondition(DCM_ILLEGALOBJECT, DCM_Message(DCM_ILLEGALOBJECT), routine);
    return DCM_NORMAL;
}

CONDITION DCM_CreateObject(DCM_OBJECT **object, unsigned long opt)
{
    // With no caller variable there is nothing to clear, so this failure cannot go through
    // objectCreateFailed. Every later failure leaves the caller's variable null.
    if (object == nullptr) {
        COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_CreateObject");
        return COND_PushCondition(DCM_OBJECTCREATEFAILED, DCM_Message(DCM_OBJECTCREATEFAILED), "DCM_CreateObject");
    }
    std::size_t bytes = sizeof(DCM_OBJECT_RECORD);
    auto *record = static_cast<DCM_OBJECT_RECORD *>(malloc(bytes));
    if (record == nullptr)
        return objectCreateFailed(object, bytes);
    memset(record, 0, sizeof *record);
    strcpy(record->objectKey, DCM_OBJECTKEY);
    record->objectType = DCM_OBJECTUNKNOWN;
    record->deleteOnClose = FALSE;
    record->keepGroupLengths = (opt & DCM_DROPGROUPLENGTHS) ? FALSE : TRUE;
    record->pixelRepresentation = 0xFFFF;
    // The zero fill is not enough here, as 0 is a valid descriptor and DCM_CloseObject closes
    // anything other than -1.
    record->fd = -1;
    record->metaGroupLength = -1;
    record->groupList = LST_Create();
    if (record->groupList == nullptr) {
        free(record);
        *object = nullptr;
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_CreateObject");
    }
    // Registering comes last, so a record becomes a valid handle only when it is complete. On
    // failure bytes holds the size the set asked for, and that is what gets reported instead of
    // the record's size.
    if (!registerLive(record, &bytes)) {
        (void)LST_Destroy(&record->groupList);
        free(record);
        return objectCreateFailed(object, bytes);
    }
    *object = record;
    return DCM_NORMAL;
}

CONDITION DCM_CloseObject(DCM_OBJECT **callerObject)
{
    if (debug)
        fprintf(stderr, "Starting DCM_CloseObject\n");
    CONDITION cond = checkObject(callerObject, "DCM_CloseObject");
    if (cond != DCM_NORMAL)
        return cond;
    DCM_OBJECT_RECORD *object = *callerObject;
    // dead from here on: a failure below has released part of the object
    unregisterLive(object);

    // The file is closed here, well before the possible unlink near the end.
    if (object->fd != -1)
        (void)close(object->fd);
    if (debug)
        fprintf(stderr, "DCM_CloseObject: Legal object and file closed\n");

    // Each list is walked from its head and then left empty, instead of unlinking
    // its nodes one at a time: nothing else sees the lists of a dead object.
    const bool tracing = debug;
    ArenaRelease release(object);
    // The casts from a list node to its item hold only while the list links sit at the very start
    // of the group and element structs.
    for (LST_NODE *groupNode = object->groupList->head; groupNode != nullptr;) {
        auto *group = reinterpret_cast<DCM_GROUP_ITEM *>(groupNode);
        // The successor is read before the group is released, since the node is part of the
        // group's own memory; the element loop does the same.
        groupNode = groupNode->next;
        if (tracing)
            fprintf(stderr, "DCM_CloseObject: group %04x\n", static_cast<unsigned>(group->group));
        // Items that are all the arena's, none a sequence, need no visit unless traced.
        LST_NODE *first = object->itemsNeedRelease || tracing ? group->elementList->head : nullptr;
        for (LST_NODE *itemNode = first; itemNode != nullptr;) {
            auto *item = reinterpret_cast<DCM_ELEMENT_ITEM *>(itemNode);
            itemNode = itemNode->next;
            if (tracing)
                fprintf(stderr, "DCM_CloseObject: Element %08x\n", static_cast<unsigned>(item->element.tag));
            if (item->element.representation == DCM_SQ) {
                if (tracing)
                    fprintf(stderr, "Sequence List Address: %x\n",
                            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(item->element.d.sq)));
                closeSequence(&item->element.d.sq);
            }
            if (tracing)
                fprintf(stderr, "DCM_CloseObject: free %8x\n",
                        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(item)));
            release(item);
        }
        *group->elementList = LST_HEAD{};
        // The list head was reset above because its nodes are already released or belong to the
        // arena, so the list has to count as empty when it is destroyed. Whether the arena holds
        // the group decides how its memory is given back.
        if (releaseGroupItem(group, release.holds(group)) != LST_NORMAL)
            return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_CloseObject");
    }
    *object->groupList = LST_HEAD{};
    if (LST_Destroy(&object->groupList) != LST_NORMAL)
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_CloseObject");
    // The arena may go only now: the loops above still read groups and elements that can lie in
    // it.
    freeArena(object);

    cond = DCM_NORMAL;
    // The file name is stored in the record, so the unlink must precede the free. A failed unlink
    // is reported, but the object is still freed and the caller's pointer cleared.
    if (object->deleteOnClose && unlink(object->fileName) != 0)
        cond = COND_PushCondition(DCM_FILEDELETEFAILED, DCM_Message(DCM_FILEDELETEFAILED), object->fileName,
                strerror(errno));
    free(object);
    *callerObject = nullptr;
    return cond;
}

CONDITION DCM_AddElement(DCM_OBJECT **callerObject, DCM_ELEMENT *element)
{
    CONDITION cond = checkObject(callerObject, "DCM_AddElement");
    if (cond != DCM_NORMAL)
        return cond;
    if (element == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_AddElement");
    unsigned group = groupOf(element->tag), number = elementOf(element->tag);
    // group lengths belong to the object, which maintains them itself
    if (number == 0)
        return COND_PushCondition(DCM_ILLEGALADD, DCM_Message(DCM_ILLEGALADD), group, number, "DCM_AddElement");

    // Works on a copy, so the dictionary lookup does not alter the caller's element.
    DCM_ELEMENT work = *element;
    // A tag the dictionary does not know is no error: the pushed condition is taken off again and
    // the caller's own description is used, copied afresh in case the lookup changed it.
    if (DCM_LookupElement(&work) != DCM_NORMAL) {
        (void)COND_PopCondition(FALSE);
        work = *element;
    } else {
        // These two dictionary entries do not settle the representation, so the caller's is taken,
        // and the comparison below then passes.
        if (work.representation == DCM_OT || work.representation == DCM_CTX)
            work.representation = element->representation;
        // A caller that gives DCM_UNKNOWN accepts the dictionary's representation; any other value
        // must agree with it.
        if (element->representation != DCM_UNKNOWN && element->representation != work.representation)
            return COND_PushCondition(DCM_ILLEGALREPRESENTATION, DCM_Message(DCM_ILLEGALREPRESENTATION), group,
                    number, "DCM_AddElement");
    }

    DCM_GROUP_ITEM *groupItem;
    // Must run directly before insertNewElement, which is not handed the group but reads it from
    // the list position set here.
    cond = findCreateGroup(callerObject, static_cast<unsigned short>(group), &groupItem);
    if (cond == DCM_NORMAL)
        cond = insertNewElement(callerObject, &work);
    if (cond == DCM_NORMAL)
        cond = updateObjectType(callerObject, &work);
    if (cond != DCM_NORMAL)
        return COND_PushCondition(DCM_INSERTFAILED, DCM_Message(DCM_INSERTFAILED), group, number, "DCM_AddElement");
    return DCM_NORMAL;
}

// Finds the group or creates it in ascending order, and on success leaves the group list
// positioned on it. groupItem may be null when the caller needs only that position.
CONDITION findCreateGroup(DCM_OBJECT **callerObject, unsigned short group, DCM_GROUP_ITEM **groupItem)
{
    DCM_OBJECT_RECORD *object = *callerObject;
    auto *next = static_cast<DCM_GROUP_ITEM *>(LST_Head(&object->groupList));
    if (next != nullptr)
        (void)LST_Position(&object->groupList, next);
    while (next != nullptr) {
        if (next->group == group) {
            if (groupItem != nullptr)
                *groupItem = next;
            return DCM_NORMAL;
        }
        // Groups are ascending, so the first larger one is where the new group belongs: with 0008,
        // 0010 and 0028 present, 0020 stops at 0028 and goes in before it. If none is larger, next
        // ends up null and the group is appended.
        if (next->group > group)
            break;
        next = static_cast<DCM_GROUP_ITEM *>(LST_Next(&object->groupList));
    }

    auto *item = static_cast<DCM_GROUP_ITEM *>(malloc(sizeof(DCM_GROUP_ITEM)));
    if (item == nullptr)
        return COND_PushCondition(DCM_ELEMENTCREATEFAILED, DCM_Message(DCM_ELEMENTCREATEFAILED), "findCreateGroup",
                static_cast<unsigned>(group), 0xFFFFu, static_cast<int>(sizeof(DCM_GROUP_ITEM)));
    memset(item, 0, sizeof *item);
    item->group = group;
    item->implicitLength = 0;
    item->longHeaderCount = 0;
    item->elementList = LST_Create();
    if (item->elementList == nullptr) {
        free(item);
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "findCreateGroup");
    }
    CONDITION listCond = next != nullptr ? LST_Insert(&object->groupList, item, LST_END_BEFORE)
                                         : LST_Enqueue(&object->groupList, item);
    if (listCond != LST_NORMAL) {
        (void)LST_Destroy(&item->elementList);
        free(item);
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "findCreateGroup");
    }
    (void)LST_Position(&object->groupList, item);
    if (groupItem != nullptr)
        *groupItem = item;

    // The new group starts with its own length element, value 0. It adds 4 + 8 = 12 bytes to
    // objectSize but nothing to implicitLength, because a group length does not count itself.
    if (object->keepGroupLengths) {
        DCM_ELEMENT groupLength{};
        groupLength.tag = DCM_MAKETAG(group, 0);
        groupLength.representation = DCM_UL;
        groupLength.multiplicity = 1;
        groupLength.length = 4;
        DCM_ELEMENT_ITEM *lengthItem;
        CONDITION cond = newElementItem(&groupLength, TRUE, &lengthItem);
        if (cond != DCM_NORMAL)
            return cond;
        memset(lengthItem->element.d.ul, 0, 4);
        if (LST_Enqueue(&item->elementList, lengthItem) != LST_NORMAL) {
            free(lengthItem);
            return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "findCreateGroup");
        }
        // This item did not come from the object's arena, so DCM_CloseObject must visit the
        // elements to free it.
        object->itemsNeedRelease = true;
        addSigned(&object->objectSize, groupLength.length + 8);
    }
    return DCM_NORMAL;
}

// Makes an item whose value storage follows it in the same allocation. *item is set only on
// success.
CONDITION newElementItem(DCM_ELEMENT *element, KAJBOOLEAN allocateData, DCM_ELEMENT_ITEM **item,
                         DCM_OBJECT_RECORD *arena)
{
    // A sequence gets no storage, since its value is a list. Other lengths are rounded up to even,
    // so 5 bytes get 6 and the pad byte has room.
    std::size_t storage = 0;
    if (allocateData && element->representation != DCM_SQ)
        storage = (static_cast<std::size_t>(element->length) + 1) & ~static_cast<std::size_t>(1);
    std::size_t total = sizeof(DCM_ELEMENT_ITEM) + storage;
    if (debug)
        fprintf(stderr, "newElementItem: malloc %8d %8d ", static_cast<int>(storage), static_cast<int>(total));
    // an undefined length (0xFFFFFFFF) rounds past what a storage length can hold
    DCM_ELEMENT_ITEM *newItem = nullptr;
    // The arena is tried first and malloc is the fallback, so an item's origin varies; releasing
    // code must tell the two apart and not call free on just any item.
    if (storage <= UINT32_MAX) {
        newItem = static_cast<DCM_ELEMENT_ITEM *>(arenaAllocate(arena, total));
        if (newItem == nullptr)
            newItem = static_cast<DCM_ELEMENT_ITEM *>(malloc(total));
    }
    if (debug)
        fprintf(stderr, "%8x\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(newItem)));
    if (newItem == nullptr)
        return COND_PushCondition(DCM_ELEMENTCREATEFAILED, DCM_Message(DCM_ELEMENTCREATEFAILED), "newElementItem",
                groupOf(element->tag), elementOf(element->tag), static_cast<int>(storage));
    initElementItem(newItem, element, storage, allocateData);
    *item = newItem;
    return DCM_NORMAL;
}

// Expects findCreateGroup to have positioned the group list, and the element's values to be in
// host byte order.
CONDITION insertNewElement(DCM_OBJECT **callerObject, DCM_ELEMENT *element)
{
    DCM_OBJECT_RECORD *object = *callerObject;
    unsigned group = groupOf(element->tag), number = elementOf(element->tag);
    DCM_ELEMENT_ITEM *item;
    CONDITION cond = newElementItem(element, TRUE, &item);
    if (cond != DCM_NORMAL)
        return cond;
    item->byteOrder = ORDER_HOST;

    // Only the pointer is taken over, not a copy of the items. The failure paths below free the
    // new item alone and leave the list untouched.
    if (element->representation == DCM_SQ) {
        // the caller's item list passes to the object
        item->element.d.sq = element->d.sq;
    } else {
        // An even length gives 0 here, so only an odd length without a pad byte is refused.
        int pad = (element->length & 1) ? padByte(element->representation) : 0;
        if (pad < 0) {
            free(item);
            return COND_PushCondition(DCM_UNEVENELEMENTLENGTH, DCM_Message(DCM_UNEVENELEMENTLENGTH), group, number,
                    static_cast<long>(element->length), "insertNewElement");
        }
        // An empty value may come with a null pointer; a nonempty one may not.
        if (element->length != 0 && element->d.ot == nullptr) {
            free(item);
            return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "insertNewElement");
        }
        if (element->length != 0)
            memcpy(item->element.d.ot, element->d.ot, element->length);
        // The index equals the length and is still in bounds, because newElementItem rounded the
        // storage up. A 5-byte text gets a space at index 5 and an evenLength of 6.
        if (element->length & 1) {
            item->element.d.ob[element->length] = static_cast<unsigned char>(pad);
            item->evenLength = element->length + 1;
        }
    }

    addSigned(&object->objectSize, item->evenLength + 8);
    (void)updateSpecialElements(callerObject, item);

    // Relies on nothing having moved the position since findCreateGroup set it.
    auto *groupItem = static_cast<DCM_GROUP_ITEM *>(LST_Current(&object->groupList));
    if (groupItem == nullptr) {
        free(item);
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "insertNewElement");
    }
    // The 8 is the tag and the length field, 4 bytes each, so a 5-byte value counts 6 + 8 = 14.
    // DCM_RemoveElement subtracts the same sum, and the two must stay alike.
    addSigned(&groupItem->implicitLength, item->evenLength + 8);
    // These elements are counted separately because the byte totals allow 8 header bytes for each
    // element, whatever its representation.
    if (isLongHeaderVR(element->representation)) {
        groupItem->longHeaderCount++;
        object->longHeaderCount++;
    }
    storeGroupLength(groupItem, static_cast<U32>(groupItem->implicitLength));

    LST_HEAD **list = &groupItem->elementList;
    auto *next = static_cast<DCM_ELEMENT_ITEM *>(LST_Head(list));
    if (next != nullptr)
        (void)LST_Position(list, next);
    for (; next != nullptr; next = static_cast<DCM_ELEMENT_ITEM *>(LST_Next(list))) {
        if (DCM_TAG_GROUP(next->element.tag) != groupItem->group) {
            free(item);
            return COND_PushCondition(DCM_BADELEMENTINGROUP, DCM_Message(DCM_BADELEMENTINGROUP),
                    groupOf(next->element.tag), elementOf(next->element.tag),
                    static_cast<unsigned>(groupItem->group), "insertNewElement");
        }
        // Stopping only at a larger number keeps the elements ascending and puts a repeated tag
        // after the one already there; a duplicate is not refused.
        if (DCM_TAG_ELEMENT(next->element.tag) > number)
            break;
    }
    CONDITION listCond = next != nullptr ? LST_Insert(list, item, LST_END_BEFORE) : LST_Enqueue(list, item);
    if (listCond != LST_NORMAL) {
        free(item);
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "insertNewElement");
    }
    object->itemsNeedRelease = true;
    return DCM_NORMAL;
}

void recordTransferSyntax(DCM_OBJECT_RECORD *object, const DCM_ELEMENT &e)
{
    // Works on a local length, as the element is const. Trailing NULs are padding:
    // "1.2.840.10008.1.2" has 17 characters and is stored as 18 bytes, and the selector lookup
    // gets 17.
    U32 length = e.length;
    while (length > 0 && e.d.string[length - 1] == '\0')
        length--;
    // A selector of 0 leaves the transfer syntax recorded earlier unchanged.
    if (U32 selector = syntaxSelector(e.d.string, length))
        object->metaTransferSyntax = selector;
}

void recordWaveformDataVR(DCM_OBJECT_RECORD *object, const DCM_ELEMENT &e)
{
    // The copy is cut to leave room for the terminator, since the value's length comes from the
    // element and may exceed the field.
    std::size_t length = e.length < sizeof object->waveformDataVR - 1 ? e.length : sizeof object->waveformDataVR - 1;
    memcpy(object->waveformDataVR, e.d.string, length);
    object->waveformDataVR[length] = '\0';
    // Strips padding from the end only; a value made up entirely of spaces becomes an empty
    // string.
    for (std::size_t i = strlen(object->waveformDataVR); i > 0 && object->waveformDataVR[i - 1] == ' '; i--)
        object->waveformDataVR[i - 1] = '\0';
}

CONDITION DCM_RemoveElement(DCM_OBJECT **callerObject, DCM_TAG tag)
{
    CONDITION cond = checkObject(callerObject, "DCM_RemoveElement");
    if (cond != DCM_NORMAL)
        return cond;
    DCM_OBJECT_RECORD *object = *callerObject;
    // The group is needed as well as the item, because its length and its list change too. It
    // stays in the object even when its last element is removed.
    DCM_GROUP_ITEM *group = locateGroup(callerObject, DCM_TAG_GROUP(tag));
    DCM_ELEMENT_ITEM *item = group != nullptr ? locateElement(callerObject, tag) : nullptr;
    if (item == nullptr)
        return pushNotFound(tag, "DCM_RemoveElement");

    // implicitLength never counted the group length element itself
    if (DCM_TAG_ELEMENT(tag) != 0) {
        subtractSigned(&group->implicitLength, item->evenLength + 8);
        storeGroupLength(group, static_cast<U32>(group->implicitLength));
    }
    // Unlike implicitLength, objectSize does include the group length element, so this applies to
    // every tag.
    subtractSigned(&object->objectSize, item->evenLength + 8);
    if (isLongHeaderVR(item->element.representation)) {
        group->longHeaderCount--;
        object->longHeaderCount--;
    }
    (void)LST_Position(&group->elementList, item);
    (void)LST_Remove(&group->elementList, LST_END_AFTER);
    // Comes last: the counters above read the item, and it has to be out of the list before its
    // memory goes.
    freeElementItem(object, item);
    return DCM_NORMAL;
}

CONDITION DCM_RemoveGroup(DCM_OBJECT **callerObject, unsigned short groupNumber)
{
    CONDITION cond = checkObject(callerObject, "DCM_RemoveGroup");
    if (cond != DCM_NORMAL)
        return cond;
    DCM_OBJECT_RECORD *object = *callerObject;
    DCM_GROUP_ITEM *group = locateGroup(callerObject, groupNumber);
    if (group == nullptr)
        return COND_PushCondition(DCM_GROUPNOTFOUND, DCM_Message(DCM_GROUPNOTFOUND),
                static_cast<unsigned>(groupNumber), "DCM_RemoveGroup");

    // Popping detaches each element before it is freed, so the list never points at released
    // memory and is empty when the group itself is released.
    DCM_ELEMENT_ITEM *item;
    while ((item = static_cast<DCM_ELEMENT_ITEM *>(LST_Pop(&group->elementList))) != nullptr)
        freeElementItem(object, item);
    (void)LST_Position(&object->groupList, group);
    (void)LST_Remove(&object->groupList, LST_END_AFTER);
    if (releaseGroupItem(group, arenaHolds(object, group)) != LST_NORMAL)
        return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_RemoveGroup");
    return DCM_NORMAL;
}

CONDITION DCM_GetObjectSize(DCM_OBJECT **callerObject, unsigned long *size)
{
    CONDITION cond = checkObject(callerObject, "DCM_GetObjectSize");
    if (cond != DCM_NORMAL)
        return cond;
    if (size == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetObjectSize");
    *size = static_cast<U32>((*callerObject)->objectSize);
    return DCM_NORMAL;
}

void DCM_Debug(KAJBOOLEAN flag)
{
    // The flag is atomic and applies to all objects and threads. A DCM_CloseObject under way keeps
    // the value it copied before its loops, so a change does not switch its element tracing
    // halfway.
    debug = flag;
}
