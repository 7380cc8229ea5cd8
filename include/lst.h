/* Intrusive doubly linked lists with a cursor: every list item begins with a
 * two-pointer node header; the list links items but never allocates them. */
#ifndef KAJ_LST_H
#define KAJ_LST_H

#include "dicom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A list and its cursor are used by one thread at a time: every walk moves it. */

#define LST_NORMAL ((CONDITION)0x00010041)
#define LST_LISTNOTEMPTY ((CONDITION)0x00030042)
#define LST_BADEND ((CONDITION)0x00050042)
#define LST_NOCURRENT ((CONDITION)0x00070042)

/* The node header that begins every list item. */
typedef struct lst_node {
    struct lst_node *next;
    struct lst_node *previous;
} LST_NODE;

/* The list handle; callers hold a pointer to it and pass that pointer's address. */
typedef struct lst_head {
    LST_NODE *head;
    LST_NODE *tail;
    LST_NODE *current;
    U32 count;
} LST_HEAD;

/* Side selector of LST_Insert and LST_Remove. */
typedef U32 LST_END;
#define LST_END_BEFORE ((LST_END)0)
#define LST_END_AFTER ((LST_END)0xFFFFFFFF)

KAJ_EXPORT LST_HEAD *LST_Create(void);
/* Refuses a non-empty list with LST_LISTNOTEMPTY; otherwise frees it and clears *list. */
KAJ_EXPORT CONDITION LST_Destroy(LST_HEAD **list);
KAJ_EXPORT CONDITION LST_Enqueue(LST_HEAD **list, void *node);
KAJ_EXPORT CONDITION LST_Push(LST_HEAD **list, void *node);
KAJ_EXPORT void *LST_Dequeue(LST_HEAD **list);
KAJ_EXPORT void *LST_Pop(LST_HEAD **list);
KAJ_EXPORT U32 LST_Count(LST_HEAD **list);
KAJ_EXPORT void *LST_Head(LST_HEAD **list);
KAJ_EXPORT void *LST_Tail(LST_HEAD **list);
KAJ_EXPORT void *LST_Current(LST_HEAD **list);
/* Moves the cursor toward the tail; running off the tail leaves no current node. */
KAJ_EXPORT void *LST_Next(LST_HEAD **list);
/* Moves the cursor toward the head; at the head it returns null and stays. */
KAJ_EXPORT void *LST_Previous(LST_HEAD **list);
/* Makes node current when its own links show it belongs to the list. */
KAJ_EXPORT void *LST_Position(LST_HEAD **list, void *node);
/* Inserts beside the current node; the new node becomes current. */
KAJ_EXPORT CONDITION LST_Insert(LST_HEAD **list, void *node, LST_END where);
/* Removes the current node; the cursor moves to the neighbour on the given side. */
KAJ_EXPORT void *LST_Remove(LST_HEAD **list, LST_END where);
/* Stable insertion sort, ascending by compare; nodeSize is ignored. */
KAJ_EXPORT CONDITION LST_Sort(LST_HEAD **list, U32 nodeSize, int (*compare)(void *a, void *b));
/* The node at a position counted from 1 (1 or less: the head); it becomes current. */
KAJ_EXPORT void *LST_Index(LST_HEAD **list, int index);
KAJ_EXPORT char *LST_Message(CONDITION condition);

#ifdef __cplusplus
}
#endif

#endif
