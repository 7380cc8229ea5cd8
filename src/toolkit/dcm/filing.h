// Where the decoder files each element it made: the order check, the group and
// keeping the item there; inline, because the decoder's loop runs it for every element.
#ifndef KAJ_DCM_FILING_H
#define KAJ_DCM_FILING_H

#include <cstdint>

#include "dcm/decoder.h"
#include "lstlink.h"

// Tags must ascend within an object; pushes DCM_ELEMENTOUTOFORDER with routine otherwise.
// A tag's group is its high half, so tags ascend as the numbers do; lastTag is -1
// before the first.
inline CONDITION checkAttributeOrder(DCM_ELEMENT *element, std::int64_t *lastTag, const char *routine)
{
    const DCM_TAG tag = element->tag;
    if (static_cast<std::int64_t>(tag) <= *lastTag)
        return COND_PushCondition(DCM_ELEMENTOUTOFORDER, DCM_Message(DCM_ELEMENTOUTOFORDER),
                static_cast<unsigned>(DCM_TAG_GROUP(tag)), static_cast<unsigned>(DCM_TAG_ELEMENT(tag)), routine);
    *lastTag = tag;
    return DCM_NORMAL;
}

// Counts the item in its group and keeps it (or frees a group length the object
// drops, after noting a meta group length). Appending to a list cannot fail.
// plainInArena: the arena holds the item and it is no sequence, as for a one-pass
// element; any other item is asked, and one the close must release is noted.
[[gnu::always_inline]] inline CONDITION keepElement(DCM_OBJECT **object, DCM_GROUP_ITEM *group,
        DCM_ELEMENT_ITEM *item, bool countLongHeaders, bool plainInArena)
{
    DCM_OBJECT *o = *object;
    if (DCM_TAG_ELEMENT(item->element.tag) != 0) {
        // A group length counts each element's even length plus 8 (unsigned arithmetic: it may wrap).
        group->implicitLength = static_cast<S32>(static_cast<U32>(group->implicitLength) + item->evenLength + 8);
        if (countLongHeaders && isLongHeaderVR(item->element.representation)) {
            group->longHeaderCount++;
            o->longHeaderCount++;
        }
    } else if (!o->keepGroupLengths) {
        // A dropped (0002,0000) still tells where the meta group of a Part 10 stream ends.
        updateSpecialElements(object, item);
        freeElementItem(*object, item);
        return DCM_NORMAL;
    }
    if (!plainInArena && (item->element.representation == DCM_SQ || !recentArenaHolds(o, item)))
        o->itemsNeedRelease = true;
    appendNode(group->elementList, item);
    updateObjectType(object, &item->element);
    updateSpecialElements(object, item);
    return DCM_NORMAL;
}

// Where a decoder files the elements of one object: the last tag taken and the group being filled.
struct ElementFiling {
    std::int64_t lastTag = -1;
    DCM_GROUP_ITEM *group = nullptr;
};

// Computes the item's multiplicity (a one-pass element, onePass, has it already),
// checks that its tag ascends (pushing with orderRoutine) and keeps it in its group
// (group failures pushed with groupRoutine). Every failure frees the item;
// *objectSpoilt tells whether the object itself must then be released, which is so
// for every failure after the order check.
[[gnu::always_inline]] inline CONDITION fileElement(DCM_OBJECT **object, ElementFiling *filing,
        DCM_ELEMENT_ITEM *item, bool onePass, bool countLongHeaders, const char *orderRoutine,
        const char *groupRoutine, bool *objectSpoilt)
{
    *objectSpoilt = false;
    if (!onePass) computeVM(object, &item->element);
    CONDITION cond = checkAttributeOrder(&item->element, &filing->lastTag, orderRoutine);
    if (cond != DCM_NORMAL) {
        freeElementItem(*object, item);
        return cond;
    }
    // Most elements join the group being filled, which needs no call to find.
    const U16 group = DCM_TAG_GROUP(item->element.tag);
    if (filing->group == nullptr || filing->group->group != group) {
        cond = handleGroupItem(object, &filing->group, group, groupRoutine);
        if (cond != DCM_NORMAL) {
            freeElementItem(*object, item);
            *objectSpoilt = true;
            return cond;
        }
    }
    cond = keepElement(object, filing->group, item, countLongHeaders, onePass);
    *objectSpoilt = cond != DCM_NORMAL;
    return cond;
}

#endif
