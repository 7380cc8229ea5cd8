// The bridge's environment switches, each decided once per process at its
// first use and kept whatever later happens to the environment.
#ifndef KAJ_BRIDGE_SWITCHES_H
#define KAJ_BRIDGE_SWITCHES_H

#include <stdlib.h>
#include <string.h>

// Each switch is a function-local static: it is initialised exactly once even
// when several threads ask for it together, and read without a lock after.

// DCM_VERBOSE defined, with any value: every closeFile announces itself and
// turns the toolkit's debug traces on.
inline bool verboseClosing()
{
    static const bool defined = getenv("DCM_VERBOSE") != nullptr;
    return defined;
}

// KAJ_EXIT_ON_ERROR=1: a native that gives up ends the process with status 1
// instead of raising, decided at the first native that gives up.
inline bool exitOnError()
{
    static const bool exits = [] {
        const char *value = getenv("KAJ_EXIT_ON_ERROR");
        return value != nullptr && strcmp(value, "1") == 0;
    }();
    return exits;
}

#endif
