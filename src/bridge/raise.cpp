// The one way natives give up: the printed message, then the Java exception of
// the fault (or, for callers that rely on it, the process exit of old).
#include "bridge/raise.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridge/switches.h"
#include "condition.h"

namespace {

const char *exceptionClass(JavaFault fault)
{
    switch (fault) {
    case JavaFault::argument:
        return "java/lang/IllegalArgumentException";
    case JavaFault::memory:
        return "java/lang/OutOfMemoryError";
    case JavaFault::content:
    default:
        return "java/lang/IllegalStateException";
    }
}

// The message has been printed; now the caller learns of it. Only the two
// calls of the version 1.1 table that throw are used, and the class reference
// is given back. A class the VM cannot find leaves its own error pending.
void raise(JNIEnv *env, JavaFault fault, const char *message)
{
    fflush(stderr);
    if (exitOnError())
        exit(1);
    jclass cls = env->FindClass(exceptionClass(fault));
    if (cls == nullptr)
        return;
    (void)env->ThrowNew(cls, message);
    env->DeleteLocalRef(cls);
}

// A printed line without its newline.
void dropNewline(char *text)
{
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
}

} // namespace

void raiseMessage(JNIEnv *env, JavaFault fault, const char *format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fputs(message, stderr);
    dropNewline(message);
    raise(env, fault, message);
}

void raiseConditions(JNIEnv *env, JavaFault fault)
{
    char top[512] = "";
    CONDITION code;
    (void)COND_TopCondition(&code, top, sizeof top);
    COND_DumpConditions();
    raise(env, fault, top);
}

void raiseMessageAndConditions(JNIEnv *env, JavaFault fault, const char *message)
{
    char text[512];
    snprintf(text, sizeof text, "%s", message);
    fputs(text, stderr);
    COND_DumpConditions();
    dropNewline(text);
    raise(env, fault, text);
}

void raiseUnprinted(JNIEnv *env, JavaFault fault, const char *message)
{
    raise(env, fault, message);
}
