/* The intrusive doubly linked list with a cursor: items begin with a
 * two-pointer header that the list links; the list never owns items. */
#include <cstdlib>

#include "lst.h"
#include "lstlink.h"

namespace {

LST_NODE *asNode(void *node)
{
    return static_cast<LST_NODE *>(node);
}

// Unlinks the head node; the cursor is lost only when it pointed at it.
LST_NODE *dequeueHead(LST_HEAD *list)
{
    // An empty list gives null and has its count forced back to zero, so a drain loop can stop on
    // null.
    if (list->head == nullptr) {
        list->count = 0;
        return nullptr;
    }
    LST_NODE *node = list->head;
    list->head = node->next;
    if (list->head == nullptr)
        list->tail = nullptr;
    else
        list->head->previous = nullptr;
    // The old head had no previous link, so clearing next leaves the node fully detached and ready
    // to be linked again.
    node->next = nullptr;
    if (list->current == node)
        list->current = nullptr;
    list->count--;
    return node;
}

}  // namespace

// Zeroed memory is already a valid empty list: no head, tail or cursor, and a count of 0. The
// result is null when the allocation fails.
LST_HEAD *LST_Create(void)
{
    return static_cast<LST_HEAD *>(calloc(1, sizeof(LST_HEAD)));
}

// A list that still has items is refused and left intact, so the caller must drain it first. On
// success the caller's pointer becomes null.
CONDITION LST_Destroy(LST_HEAD **list)
{
    if ((*list)->count != 0)
        return LST_LISTNOTEMPTY;
    free(*list);
    *list = nullptr;
    return LST_NORMAL;
}

CONDITION LST_Enqueue(LST_HEAD **list, void *item)
{
    appendNode(*list, item);
    return LST_NORMAL;
}

CONDITION LST_Push(LST_HEAD **list, void *item)
{
    LST_HEAD *l = *list;
    LST_NODE *node = asNode(item);
    node->next = l->head;
    node->previous = nullptr;
    if (l->tail == nullptr)
        l->tail = node;
    else
        l->head->previous = node;
    l->head = node;
    l->count++;
    return LST_NORMAL;
}

// Takes from the head exactly as LST_Pop does. The order comes from how items went in: LST_Enqueue
// gives first in, first out, and LST_Push gives last in, first out.
void *LST_Dequeue(LST_HEAD **list)
{
    return dequeueHead(*list);
}

void *LST_Pop(LST_HEAD **list)
{
    return dequeueHead(*list);
}

U32 LST_Count(LST_HEAD **list)
{
    return (*list)->count;
}

// Reading an end does not move the cursor, so a walk must set it, for instance with LST_Position,
// before calling LST_Next.
void *LST_Head(LST_HEAD **list)
{
    return (*list)->head;
}

void *LST_Tail(LST_HEAD **list)
{
    return (*list)->tail;
}

void *LST_Current(LST_HEAD **list)
{
    return (*list)->current;
}

void *LST_Next(LST_HEAD **list)
{
    LST_HEAD *l = *list;
    if (l->head == nullptr) {
        l->count = 0;
        return nullptr;
    }
    if (l->current == nullptr)
        return nullptr;
    // Stepping past the tail clears the cursor, and further calls return null until it is set
    // again.
    l->current = l->current->next;
    return l->current;
}

void *LST_Previous(LST_HEAD **list)
{
    LST_HEAD *l = *list;
    if (l->head == nullptr) {
        l->count = 0;
        return nullptr;
    }
    // Unlike LST_Next, a step back from the head returns null but keeps the cursor on the head.
    if (l->current == nullptr || l->current->previous == nullptr)
        return nullptr;
    l->current = l->current->previous;
    return l->current;
}

void *LST_Position(LST_HEAD **list, void *item)
{
    LST_HEAD *l = *list;
    LST_NODE *node = asNode(item);
    if (l->head == nullptr || node == nullptr)
        return nullptr;
    // Membership is judged from the node's own links, without a walk.
    bool member = (node->previous == nullptr && l->head == node) ||
                  (node->next == nullptr && l->tail == node) ||
                  (node->previous != nullptr && node->previous->next == node);
    if (!member)
        return nullptr;
    // The cursor moves only once the item is accepted; a refused item leaves it where it was.
    l->current = node;
    return node;
}

CONDITION LST_Insert(LST_HEAD **list, void *item, LST_END where)
{
    LST_HEAD *l = *list;
    LST_NODE *node = asNode(item);
    if (where != LST_END_BEFORE && where != LST_END_AFTER)
        return LST_BADEND;
    if (l->head == nullptr) {
        node->next = nullptr;
        node->previous = nullptr;
        l->head = l->tail = node;
    } else {
        LST_NODE *current = l->current;
        // Only an empty list can do without a cursor. The refusal comes before any link is
        // changed.
        if (current == nullptr)
            return LST_NOCURRENT;
        if (where == LST_END_BEFORE) {
            node->next = current;
            node->previous = current->previous;
            if (current->previous == nullptr)
                l->head = node;
            else
                current->previous->next = node;
            current->previous = node;
        } else {
            node->previous = current;
            node->next = current->next;
            if (current->next == nullptr)
                l->tail = node;
            else
                current->next->previous = node;
            current->next = node;
        }
    }
    l->count++;
    // The new node becomes current, so repeated inserts after the cursor keep their order: from A,
    // adding B then C gives A B C.
    l->current = node;
    return LST_NORMAL;
}

// Unlinks the current node and moves the cursor to the neighbour on the side named by where. With
// B current in A B C, LST_END_BEFORE leaves A current and LST_END_AFTER leaves C.
void *LST_Remove(LST_HEAD **list, LST_END where)
{
    LST_HEAD *l = *list;
    if (where != LST_END_BEFORE && where != LST_END_AFTER)
        return nullptr;
    LST_NODE *node = l->current;
    if (node == nullptr)
        return nullptr;
    if (l->head == nullptr) {
        l->count = 0;
        l->head = l->tail = l->current = nullptr;
        return nullptr;
    }
    // This branch also takes a sole node, so the tail branch below can rely on a predecessor.
    if (node->previous == nullptr) {
        l->head = node->next;
        if (l->head == nullptr)
            l->tail = nullptr;
        else
            l->head->previous = nullptr;
        l->current = where == LST_END_BEFORE ? nullptr : l->head;
    } else if (node->next == nullptr) {
        l->tail = node->previous;
        l->tail->next = nullptr;
        l->current = where == LST_END_BEFORE ? l->tail : nullptr;
    } else {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        l->current = where == LST_END_BEFORE ? node->previous : node->next;
    }
    l->count--;
    // With both links cleared, LST_Position no longer takes the node for a member.
    node->next = nullptr;
    node->previous = nullptr;
    return node;
}

CONDITION LST_Sort(LST_HEAD **list, U32 nodeSize, int (*compare)(void *a, void *b))
{
    LST_HEAD *l = *list;
    if (l->head == nullptr || compare == nullptr)
        return LST_NORMAL;

    // Placing each node before the first one it sorts strictly ahead of
    // keeps equal nodes in their original order. The walk moves the work
    // list's cursor, so a node appended at the tail leaves no current node.
    LST_HEAD work{};
    LST_HEAD *workList = &work;
    LST_NODE *taken;
    while ((taken = dequeueHead(l)) != nullptr) {
        // Each search restarts at the head because LST_Insert leaves the cursor on the node it
        // placed. Sorting 3, 1, 2 builds 3, then 1 3, then 1 2 3.
        work.current = work.head;
        while (work.current != nullptr && compare(taken, work.current) >= 0)
            work.current = work.current->next;
        if (work.current == nullptr)
            LST_Enqueue(&workList, taken);
        else
            LST_Insert(&workList, taken, LST_END_BEFORE);
    }
    // The sorted chain was built under a local head, so its ends, cursor and count are handed back
    // to the caller's list.
    l->head = work.head;
    l->tail = work.tail;
    l->current = work.current;
    l->count = work.count;
    return LST_NORMAL;
}

void *LST_Index(LST_HEAD **list, int index)
{
    LST_HEAD *l = *list;
    if (l->head == nullptr)
        return nullptr;
    // Counting starts at 1: in a list of three, index 3 takes two steps to the tail, and index 4
    // returns null and clears the cursor. Zero and negative values give the head.
    l->current = l->head;
    for (int step = 1; step < index && l->current != nullptr; step++)
        l->current = l->current->next;
    return l->current;
}
