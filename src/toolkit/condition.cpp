/* The condition stack: a fixed array of (code, text) entries for each thread,
 * with its push, read, walk, dump and copy routines and the shared callback. */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "condition.h"
#include "condstack.h"

namespace {

constexpr int stackSize = 100;
constexpr size_t textSize = 256;
constexpr size_t workSize = 1024;

struct EDB {
    CONDITION statusCode;
    char statusText[textSize];
};

// Each thread reports its own failures: a viewer's worker threads fail and
// clear independently, so the stack and its index belong to the calling
// thread. The record is constant-initialised, so a thread's first use costs
// nothing, and each routine finds it once (a thread-local address is a call
// in a shared library).
struct ConditionStack {
    EDB EDBStack[stackSize];
    S32 stackPtr;  // -1 when empty
};
constinit thread_local ConditionStack threadStack{{}, -1};

// The callback is one for the process; it runs on the thread that pushed, with
// that thread's entry. Release and acquire publish the function it points to.
std::atomic<void (*)(CONDITION, char *)> ErrorCallback{nullptr};

// A stack holding stackSize - 1 entries or more is one whose next push overflows it
// (the push that makes the index stackSize - 1). nearFullStacks counts the threads
// whose stacks are that deep: while it is 0, no push but the callback's is seen, and
// pushWouldBeSeen need not find its own thread's stack (a call in a shared library).
// A thread that ends with such a stack stays counted, which only makes the others look.
constexpr S32 nearFullIndex = stackSize - 2;
std::atomic<int> nearFullStacks{0};

// Every change of a stack's index goes through here, so that the count follows.
void setIndex(ConditionStack &stack, S32 index)
{
    const bool was = stack.stackPtr >= nearFullIndex, is = index >= nearFullIndex;
    stack.stackPtr = index;
    if (was != is)
        nearFullStacks.fetch_add(is ? 1 : -1, std::memory_order_relaxed);
}

// The stream stays locked for the whole dump, so the lines of one thread's
// stack are not interleaved with another thread's output.
void dumpstack(const ConditionStack &stack, FILE *stream)
{
    flockfile(stream);
    for (S32 index = 0; index <= stack.stackPtr; index++)
        fprintf(stream, "%8x %s\n", (unsigned int)stack.EDBStack[index].statusCode,
                stack.EDBStack[index].statusText);
    funlockfile(stream);
}

}  // namespace

CONDITION COND_PushCondition(CONDITION code, char *controlString, ...)
{
    const char *control = controlString;
    if (control == nullptr)
        control = "NULL Control string passedto PushCondition";

    char work[workSize];
    va_list args;
    va_start(args, controlString);
    int written = vsnprintf(work, sizeof work, control, args);
    va_end(args);
    if (written < 0)
        work[0] = '\0';

    ConditionStack &stack = threadStack;
    setIndex(stack, stack.stackPtr + 1);
    EDB &entry = stack.EDBStack[stack.stackPtr];
    entry.statusCode = code;
    size_t kept = strnlen(work, textSize - 1);
    memcpy(entry.statusText, work, kept);
    entry.statusText[kept] = '\0';

    if (auto callback = ErrorCallback.load(std::memory_order_acquire))
        callback(entry.statusCode, entry.statusText);

    // The hundredth entry fills the stack: report everything and keep only
    // the oldest entry so that the next push still has room.
    if (stack.stackPtr >= stackSize - 1) {
        flockfile(stderr);
        dumpstack(stack, stderr);
        fprintf(stderr, "CONDITION Stack overflow\n");
        funlockfile(stderr);
        setIndex(stack, 0);
    }
    return code;
}

CONDITION COND_ExtractConditions(CONDITION (*callback)(CONDITION code, char *text))
{
    if (callback == nullptr)
        return COND_NORMAL;
    ConditionStack &stack = threadStack;
    for (S32 index = stack.stackPtr; index >= 0; index--) {
        if (callback(stack.EDBStack[index].statusCode, stack.EDBStack[index].statusText) == 0)
            break;
    }
    return COND_NORMAL;
}

CONDITION COND_TopCondition(CONDITION *code, char *text, unsigned long maxlength)
{
    const ConditionStack &stack = threadStack;
    bool empty = stack.stackPtr < 0;
    CONDITION top = empty ? COND_NORMAL : stack.EDBStack[stack.stackPtr].statusCode;
    const char *source = empty ? "" : stack.EDBStack[stack.stackPtr].statusText;
    if (code != nullptr)
        *code = top;
    // A zero-length buffer has no room even for the NUL.
    if (text != nullptr && maxlength > 0) {
        strncpy(text, source, maxlength - 1);
        text[maxlength - 1] = '\0';
    }
    return top;
}

CONDITION COND_PopCondition(KAJBOOLEAN clearstack)
{
    ConditionStack &stack = threadStack;
    CONDITION top = stack.stackPtr >= 0 ? stack.EDBStack[stack.stackPtr].statusCode : COND_NORMAL;
    if (clearstack)
        setIndex(stack, -1);
    else if (stack.stackPtr >= 0)
        setIndex(stack, stack.stackPtr - 1);
    return top;
}

bool pushWouldBeSeen()
{
    if (ErrorCallback.load(std::memory_order_acquire) != nullptr)
        return true;
    // This thread's own count is in order with its own pushes and pops.
    return nearFullStacks.load(std::memory_order_relaxed) != 0 && threadStack.stackPtr >= nearFullIndex;
}

CONDITION COND_EstablishCallback(void (*callback)(CONDITION code, char *text))
{
    ErrorCallback.store(callback, std::memory_order_release);
    return COND_NORMAL;
}

void COND_DumpConditions(void)
{
    COND_WriteConditions(stderr);
}

void COND_WriteConditions(FILE *stream)
{
    ConditionStack &stack = threadStack;
    if (stream != nullptr)
        dumpstack(stack, stream);
    setIndex(stack, -1);
}

void COND_CopyText(char *text, size_t length)
{
    if (text == nullptr || length == 0)
        return;
    text[0] = '\0';
    const ConditionStack &stack = threadStack;
    // Each text takes its characters plus a newline; the NUL after it is
    // overwritten by the next text, so the whole ends with one NUL.
    for (S32 index = stack.stackPtr; length > 2 && index >= 0; index--) {
        size_t n = strlen(stack.EDBStack[index].statusText);
        if (n > length - 2)
            n = length - 2;
        memcpy(text, stack.EDBStack[index].statusText, n);
        text[n] = '\n';
        text[n + 1] = '\0';
        text += n + 1;
        length -= n + 1;
    }
}
