// Bulk operations over objects: the scan with its parse vector, bulk
// replacement, side-by-side comparison and multi-valued string lists.
#include <cstdlib>
#include <cstring>

#include "dcm/private.h"

namespace {

// Walks keep their own node and position the list on it before each step:
// a callback that reads the object moves the list cursors, and comparing an
// object with itself walks the same lists twice at once.
template <typename Item>
Item *firstNode(LST_HEAD **list)
{
    // The cast is unchecked, so Item must be the type the list was filled with. The loops below
    // end on a null node, which is also what an empty list has to give.
    return static_cast<Item *>(LST_Head(list));
}

template <typename Item>
Item *nextNode(LST_HEAD **list, Item *node)
{
    // LST_Next steps from the list's one current node, which a callback or a second walk may have
    // moved, so the list is first set back to this walk's own node. That node must still be linked
    // in the list.
    LST_Position(list, node);
    return static_cast<Item *>(LST_Next(list));
}

// Copies as much of the item's value as the request's buffer holds, from the
// value's first byte, in host byte order.
CONDITION copyData(DCM_OBJECT **object, DCM_ELEMENT_ITEM *item, DCM_ELEMENT *element, U32 *rtnLength)
{
    // This return comes before rtnLength is written, so a caller that uses the count afterwards
    // must set it beforehand, as the scan does with 0.
    if (item->element.representation == DCM_SQ)
        return COND_PushCondition(DCM_CANNOTGETSEQUENCEVALUE, DCM_Message(DCM_CANNOTGETSEQUENCEVALUE),
                                  (unsigned int)item->element.tag, "copyData (DCM internal)");

    // A 10-byte value and a 4-byte buffer give n = 4 and end in DCM_GETINCOMPLETE; with a 16-byte
    // buffer n is 10 and the result is DCM_NORMAL.
    U32 n = item->element.length < element->length ? item->element.length : element->length;
    // Without a destination nothing is copied, and the result is DCM_GETINCOMPLETE unless the
    // value itself is empty.
    if (element->d.ot == nullptr)
        n = 0;
    if (rtnLength != nullptr)
        *rtnLength = n;
    if (!readValueBytes(object, item, 0, n, element->d.ot)) {
        // Nothing read counts: the scan terminates a text at the returned length,
        // and the bytes of a failed read were never written.
        if (rtnLength != nullptr)
            *rtnLength = 0;
        return COND_PushCondition(DCM_FILEACCESSERROR, DCM_Message(DCM_FILEACCESSERROR), (*object)->fileName,
                                  "copyData (DCM internal)");
    }
    if (item->byteOrder == ORDER_SWAPPED) {
        // The swap works on a local element that borrows the item's tag and representation but
        // points at the caller's buffer and covers just the n copied bytes. The stored value keeps
        // its byte order, so it can be read again.
        DCM_ELEMENT copied = item->element;
        copied.length = n;
        copied.d.ot = element->d.ot;
        swapInPlace(object, &copied);
    }
    return n == item->element.length ? DCM_NORMAL : DCM_GETINCOMPLETE;
}

// Replaces every element with the tag by the caller's one; a text's length
// is that of its NUL-terminated string.
CONDITION replaceElement(DCM_OBJECT **object, const DCM_ELEMENT *element)
{
    // A removal that fails, for instance because the object has no such element, does not stop the
    // replacement. Its condition is popped so that it does not linger on the stack as if the call
    // had failed.
    if (DCM_RemoveElement(object, element->tag) != DCM_NORMAL)
        COND_PopCondition(FALSE);
    // The length is set on a copy, which leaves the caller's element as it was. A text "ABC"
    // passed with length 99 is added with length 3, a null string with 0; other representations
    // keep the length given.
    DCM_ELEMENT copy = *element;
    if (DCM_IsString(copy.representation))
        copy.length = copy.d.string == nullptr ? 0 : (U32)std::strlen(copy.d.string);
    return DCM_AddElement(object, &copy);
}

using CompareCallback = void (*)(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx);

// Merges the two groups' elements by tag; either group may be missing.
void compareGroup(DCM_GROUP_ITEM *first, DCM_GROUP_ITEM *second, CompareCallback callback, void *ctx)
{
    // A missing group starts as a null node, so the merge loop is skipped and one of the two tail
    // loops reports the other group's elements.
    DCM_ELEMENT_ITEM *a = first == nullptr ? nullptr : firstNode<DCM_ELEMENT_ITEM>(&first->elementList);
    DCM_ELEMENT_ITEM *b = second == nullptr ? nullptr : firstNode<DCM_ELEMENT_ITEM>(&second->elementList);
    // Both lists must be in ascending tag order, or equal tags would be missed. With tags 10, 20
    // on the left and 20, 30 on the right, the callback gets (10, null), (20, 20) and (null, 30).
    while (a != nullptr && b != nullptr) {
        if (a->element.tag == b->element.tag) {
            // The callback receives pointers to the listed elements themselves, not copies, so
            // what it writes there changes the object.
            callback(&a->element, &b->element, ctx);
            a = nextNode(&first->elementList, a);
            b = nextNode(&second->elementList, b);
        } else if (a->element.tag < b->element.tag) {
            callback(&a->element, nullptr, ctx);
            a = nextNode(&first->elementList, a);
        } else {
            callback(nullptr, &b->element, ctx);
            b = nextNode(&second->elementList, b);
        }
    }
    // At most one of these two loops has anything left, since the merge runs until one side is
    // used up.
    for (; a != nullptr; a = nextNode(&first->elementList, a))
        callback(&a->element, nullptr, ctx);
    for (; b != nullptr; b = nextNode(&second->elementList, b))
        callback(nullptr, &b->element, ctx);
}

// The node records the value list hands out: string at stringOffset, behind
// the two link pointers and inside the node with room for its terminator.
bool nodeHoldsString(U32 structureSize, long stringOffset)
{
    return stringOffset >= (long)sizeof(void *[2]) && stringOffset < (long)structureSize;
}

// Separators count as padding here, so a run of backslashes and blanks before a value is skipped
// in one go, and an empty value between two backslashes produces no node.
bool isPad(char c) { return c == ' ' || c == '\\'; }

} // namespace

// Joins the list's strings into one value and adds it under the tag and representation of the
// caller's element, which itself stays unchanged. The join comes first, so a list that cannot be
// joined leaves the object untouched.
CONDITION DCM_AddElementList(DCM_OBJECT **object, DCM_ELEMENT *element, LST_HEAD *list, long offset)
{
    if (element == nullptr)
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_AddElementList");
    DCM_ELEMENT copy = *element;
    char *joined = nullptr;
    CONDITION cond = DCM_ListToString(list, offset, &joined);
    if (cond != DCM_NORMAL)
        return cond;
    copy.d.string = joined;
    copy.length = joined == nullptr ? 0 : (U32)std::strlen(joined);
    cond = DCM_AddElement(object, &copy);
    // The joined text is released whether or not the add succeeded.
    std::free(joined);
    return cond;
}

CONDITION DCM_GetElementValueList(DCM_OBJECT **object, DCM_TAG tag, U32 structureSize, long stringOffset,
                                  LST_HEAD **list)
{
    CONDITION cond = checkObject(object, "DCM_GetSequenceList");
    if (cond != DCM_NORMAL)
        return cond;

    const unsigned int groupNumber = DCM_TAG_GROUP(tag);
    const unsigned int elementNumber = DCM_TAG_ELEMENT(tag);
    DCM_GROUP_ITEM *group = locateGroup(object, (unsigned short)groupNumber);
    if (group == nullptr)
        return pushNotFound(tag, "DCM_GetSequenceList");
    DCM_ELEMENT_ITEM *item = firstNode<DCM_ELEMENT_ITEM>(&group->elementList);
    if (item == nullptr)
        return COND_PushCondition(DCM_ELEMENTNOTFOUND, DCM_Message(DCM_ELEMENTNOTFOUND), groupNumber,
                                  groupNumber, "DCM_GetSequenceTag");
    // A linear search that settles on the first element with the tag.
    while (item != nullptr && item->element.tag != tag)
        item = nextNode(&group->elementList, item);
    if (item == nullptr)
        return pushNotFound(tag, "DCM_GetElementValueList");
    if (!DCM_IsString(item->element.representation))
        return COND_PushCondition(DCM_UNEXPECTEDREPRESENTATION, DCM_Message(DCM_UNEXPECTEDREPRESENTATION),
                                  "DCM_GetElementValueList", "string", groupNumber, elementNumber);

    // A string value always lies in storage; one without storage has no values to give.
    const char *p = item->element.d.string;
    // With r = 0 the loop ends at once, and the call succeeds without adding a node.
    U32 r = p == nullptr ? 0 : item->element.length;
    for (;;) {
        // The skip stops at one remaining byte, so p never moves past the value; the test after
        // the loop decides whether that last byte is padding too.
        while (r > 1 && isPad(*p)) {
            p++;
            r--;
        }
        if (r == 1 && isPad(*p))
            r = 0;
        if (r == 0)
            break;

        // Offset and list are checked only once there is a value to store, so an element without
        // values returns DCM_NORMAL even with a bad offset or a null list.
        if (!nodeHoldsString(structureSize, stringOffset))
            return COND_PushCondition(DCM_BADOFFSET, DCM_Message(DCM_BADOFFSET), (int)stringOffset,
                                      (int)structureSize, "DCM_GetElementValueList");
        if (list == nullptr || *list == nullptr)
            return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_GetElementValueList");
        // Zeroed memory leaves the link pointers and the other fields of the caller's structure at
        // zero.
        char *node = static_cast<char *>(std::calloc(1, structureSize));
        if (node == nullptr)
            return COND_PushCondition(DCM_MALLOCFAILURE, DCM_Message(DCM_MALLOCFAILURE), (long)structureSize,
                                      "DCM_GetElementValueList");
        char *text = node + stringOffset;
        // One byte is kept back for the terminator: a structure of 81 bytes with the string at
        // offset 16 has room for 64 characters.
        const U32 room = structureSize - (U32)stringOffset - 1;
        U32 stored = 0;
        // Characters beyond the room are dropped but still consumed, so an overlong value is cut
        // and the next one still starts at its own separator. Blanks ahead of a separator stay
        // part of the value.
        while (r > 1 && *p != '\\') {
            if (stored < room)
                text[stored++] = *p;
            p++;
            r--;
        }
        // The last byte of the whole value counts unless it is the pad blank.
        if (r == 1 && *p != ' ') {
            if (stored < room)
                text[stored++] = *p;
            p++;
            r--;
        }
        text[stored] = '\0';
        // A node the list did not take is still owned here and has to be freed.
        if (LST_Enqueue(list, node) != LST_NORMAL) {
            std::free(node);
            return COND_PushCondition(DCM_LISTFAILURE, DCM_Message(DCM_LISTFAILURE), "DCM_GetElementValueList");
        }
    }
    return DCM_NORMAL;
}

// Walks the object once, group by group. An element named in the vector is copied into that
// entry's buffer and raises its flag; the others go to the callback, if there is one. The callback
// ends the scan by returning anything but DCM_NORMAL, and the scan itself still returns DCM_NORMAL
// then.
CONDITION DCM_ScanParseObject(DCM_OBJECT **object, void *buffer, U32 bufferSize, DCM_FLAGGED_ELEMENT *vector,
                              int vectorLength, CONDITION (*callback)(DCM_ELEMENT *element, void *ctx), void *ctx)
{
    CONDITION cond = checkObject(object, "DCM_ScanParseObject");
    if (cond != DCM_NORMAL)
        return cond;
    // Without a vector no element is matched, so each one goes to the callback.
    if (vector == nullptr)
        vectorLength = 0;

    LST_HEAD **groups = &(*object)->groupList;
    bool stop = false;
    for (auto *group = firstNode<DCM_GROUP_ITEM>(groups); group != nullptr && !stop;
         group = nextNode(groups, group)) {
        LST_HEAD **elements = &group->elementList;
        for (auto *item = firstNode<DCM_ELEMENT_ITEM>(elements); item != nullptr && !stop;
             item = nextNode(elements, item)) {
            DCM_FLAGGED_ELEMENT *wanted = nullptr;
            // The first entry with the tag wins; a later entry for the same tag is neither filled
            // nor flagged.
            for (int i = 0; i < vectorLength && wanted == nullptr; i++)
                if (vector[i].e.tag == item->element.tag)
                    wanted = &vector[i];
            if (wanted != nullptr) {
                U32 returned = 0;
                // The result is not looked at: the flag tells that the tag was met, also when the
                // value was cut to fit the buffer.
                copyData(object, item, &wanted->e, &returned);
                if (wanted->flagAddress != nullptr)
                    *wanted->flagAddress |= wanted->flag;
                if (DCM_IsString(wanted->e.representation) && wanted->e.d.string != nullptr)
                    terminateText(wanted->e.d.string, wanted->e.length, returned);
            } else if (callback != nullptr) {
                // The callback works on a local element that is gone after the call, so it must
                // not keep the pointer.
                DCM_ELEMENT work = visibleElement(item);
                stop = callback(&work, ctx) != DCM_NORMAL;
            }
        }
    }
    return DCM_NORMAL;
}

// Replaces the plain elements first, then the flagged ones whose flag is set, so for a tag in both
// vectors the flagged value is the one that remains. The first failure ends the call: replacements
// already made stay, and updateCount is not written.
CONDITION DCM_ModifyElements(DCM_OBJECT **object, DCM_ELEMENT *vector, int count, DCM_FLAGGED_ELEMENT *flaggedVector,
                             int flaggedCount, int *updateCount)
{
    CONDITION cond = checkObject(object, "DCM_ModifyElement");
    if (cond != DCM_NORMAL)
        return cond;
    // A null vector is accepted as long as its count is zero.
    if ((vector == nullptr && count > 0) || (flaggedVector == nullptr && flaggedCount > 0))
        return COND_PushCondition(DCM_NULLADDRESS, DCM_Message(DCM_NULLADDRESS), "DCM_ModifyElement");

    int updated = 0;
    for (int i = 0; i < count; i++) {
        cond = replaceElement(object, &vector[i]);
        if (cond != DCM_NORMAL)
            return cond;
        updated++;
    }
    for (int i = 0; i < flaggedCount; i++) {
        const DCM_FLAGGED_ELEMENT &flagged = flaggedVector[i];
        // An entry takes part only if its flag word shares a bit with its flag, the same bits the
        // scan raises. Entries without a flag address are skipped and not counted.
        if (flagged.flagAddress == nullptr || (*flagged.flagAddress & flagged.flag) == 0)
            continue;
        cond = replaceElement(object, &flagged.e);
        if (cond != DCM_NORMAL)
            return cond;
        updated++;
    }
    if (updateCount != nullptr)
        *updateCount = updated;
    return DCM_NORMAL;
}

// Merges the two objects by group number and, within a group, by tag. The callback gets both
// elements where the tags match and a null for the side that lacks one. It is called for matching
// tags whether or not the values differ; comparing them is left to it. A sequence is passed as one
// element, without descending into its items.
CONDITION DCM_CompareAttributes(DCM_OBJECT **object1, DCM_OBJECT **object2, CompareCallback callback, void *ctx)
{
    CONDITION cond = checkObject(object1, "DCM_CompareAttributes");
    if (cond != DCM_NORMAL)
        return cond;
    cond = checkObject(object2, "DCM_CompareAttributes");
    if (cond != DCM_NORMAL)
        return cond;
    // This test follows the object checks, so an invalid object is reported even when there is no
    // callback.
    if (callback == nullptr)
        return DCM_NORMAL;

    LST_HEAD **groups1 = &(*object1)->groupList;
    LST_HEAD **groups2 = &(*object2)->groupList;
    DCM_GROUP_ITEM *a = firstNode<DCM_GROUP_ITEM>(groups1);
    DCM_GROUP_ITEM *b = firstNode<DCM_GROUP_ITEM>(groups2);
    // As with tags, this relies on ascending group numbers. Groups 0008, 0010 against 0010, 7FE0
    // give 0008 with nothing opposite, 0010 paired, and then 7FE0 alone from the tail loop.
    while (a != nullptr && b != nullptr) {
        if (a->group == b->group) {
            compareGroup(a, b, callback, ctx);
            a = nextNode(groups1, a);
            b = nextNode(groups2, b);
        } else if (a->group < b->group) {
            compareGroup(a, nullptr, callback, ctx);
            a = nextNode(groups1, a);
        } else {
            compareGroup(nullptr, b, callback, ctx);
            b = nextNode(groups2, b);
        }
    }
    for (; a != nullptr; a = nextNode(groups1, a))
        compareGroup(a, nullptr, callback, ctx);
    for (; b != nullptr; b = nextNode(groups2, b))
        compareGroup(nullptr, b, callback, ctx);
    return DCM_NORMAL;
}
