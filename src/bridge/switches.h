// The bridge's environment switches, each decided once per process at its
// first use and kept whatever later happens to the environment.
#ifndef KAJ_BRIDGE_SWITCHES_H
#define KAJ_BRIDGE_SWITCHES_H

#include <stdlib.h>

// Each switch is a function-local static: it is initialised exactly once even
// when several threads ask for it together, and read without a lock after.

// DCM_VERBOSE defined, with any value: every closeFile announces itself and
// turns the toolkit's debug traces on.
inline bool verboseClosing()
{
    static const bool defined = getenv("DCM_VERBOSE") != nullptr;
    return defined;
}

#endif
