// The allocation countdown of the failure sweep: the library's allocator calls,
// renamed in its copy for the sweep, arrive here; the n-th one can be made to fail.
#ifndef KAJ_FAILING_ALLOC_H
#define KAJ_FAILING_ALLOC_H

#include <cstddef>

namespace failingalloc {

// Counts the library's allocations from now on; the n-th (from 1) fails and
// every other succeeds. 0 fails none.
void arm(long n);
// Stops counting and failing; what the library allocates from now on succeeds.
void disarm();
// The allocations counted since arm, the failed one included.
long counted();
// Whether the allocation chosen by arm has been reached (and refused).
bool failed();
// The library's blocks not yet freed.
size_t live();

} // namespace failingalloc

// Frees a block the library allocated for its caller (a record, a joined text),
// as the library's own free does.
extern "C" void failing_free(void *p);

#endif
