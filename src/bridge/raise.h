// How a native gives up on a call it cannot complete: the message it prints on
// standard error, then a Java exception for its caller instead of a process exit.
#ifndef KAJ_BRIDGE_RAISE_H
#define KAJ_BRIDGE_RAISE_H

#include <jni.h>

// Who is at fault, and so which exception the caller sees.
enum class JavaFault {
    content,  // the file holds too little or the wrong thing: IllegalStateException
    argument, // the caller asked for something that cannot be: IllegalArgumentException
    memory,   // an allocation failed: OutOfMemoryError
};

// Prints the message (a printf format whose text ends in a newline) to standard
// error, then raises fault with the message without its newline. A native
// returns at once afterwards, asking nothing more of the VM than releases.
// Under KAJ_EXIT_ON_ERROR=1 the process ends with status 1 instead of raising.
void raiseMessage(JNIEnv *env, JavaFault fault, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Prints the condition stack to standard error and clears it, then raises fault
// with the text of the condition that was on top (or ends the process, as above).
void raiseConditions(JNIEnv *env, JavaFault fault);

// Prints message (a whole line), then the condition stack, and raises fault with
// the message without its newline (or ends the process, as above).
void raiseMessageAndConditions(JNIEnv *env, JavaFault fault, const char *message);

// Raises fault with message where nothing is printed, for the faults that once
// ended the process without a word (or ends it so, as above).
void raiseUnprinted(JNIEnv *env, JavaFault fault, const char *message);

#endif
