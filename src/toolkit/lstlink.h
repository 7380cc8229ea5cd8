// The list's append, inline for the decoder, which appends every element it keeps;
// LST_Enqueue is the same step behind the exported interface.
#ifndef KAJ_LSTLINK_H
#define KAJ_LSTLINK_H

#include "lst.h"

inline void appendNode(LST_HEAD *list, void *item)
{
    LST_NODE *node = static_cast<LST_NODE *>(item);
    node->next = nullptr;
    node->previous = list->tail;
    if (list->head == nullptr)
        list->head = node;
    else
        list->tail->next = node;
    list->tail = node;
    list->count++;
}

#endif
