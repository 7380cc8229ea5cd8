/* The condition stacks, one per thread: every failing DCM_ and UID_ routine
 * pushes its code and message on its caller's; hosts print, read or clear it. */
#ifndef KAJ_CONDITION_H
#define KAJ_CONDITION_H

#include <stddef.h>
#include <stdio.h>

#include "dicom.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COND_NORMAL ((CONDITION)0x00010061)

/* Every routine below acts on the calling thread's stack alone; a thread's
 * failures never appear on, or clear, another thread's. */

/* Formats controlString with the arguments (bounded to 255 characters) and
 * pushes it with code; returns code. A null control string stores a fixed
 * notice. The hundredth push dumps the stack to stderr and keeps its oldest entry. */
KAJ_EXPORT CONDITION COND_PushCondition(CONDITION code, char *controlString, ...);
/* Calls callback for each entry, newest first, until it returns zero. */
KAJ_EXPORT CONDITION COND_ExtractConditions(CONDITION (*callback)(CONDITION code, char *text));
/* Copies the top entry (at most maxlength - 1 characters); COND_NORMAL when empty. */
KAJ_EXPORT CONDITION COND_TopCondition(CONDITION *code, char *text, unsigned long maxlength);
/* Returns the top condition and removes it, or the whole stack when clearstack is set. */
KAJ_EXPORT CONDITION COND_PopCondition(KAJBOOLEAN clearstack);
/* Installs one function for the whole process, called on every push of any
 * thread, on the pushing thread and with its entry (so it must be safe to call
 * from any thread); null removes it. */
KAJ_EXPORT CONDITION COND_EstablishCallback(void (*callback)(CONDITION code, char *text));
/* Prints the stack ("%8x %s\n", oldest first) to stderr and clears it. */
KAJ_EXPORT void COND_DumpConditions(void);
/* Prints the stack to stream and clears it. */
KAJ_EXPORT void COND_WriteConditions(FILE *stream);
/* Copies every text, newest first, one per line, into text (length bytes, NUL-terminated). */
KAJ_EXPORT void COND_CopyText(char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif
