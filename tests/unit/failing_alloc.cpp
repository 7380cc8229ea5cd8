// The allocator the sweep's copy of the library calls: malloc, calloc, realloc
// and strdup that count, refuse the chosen one, and track what is still held.
#include "failing_alloc.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

bool armed = false;
long countdown = 0;
long seen = 0;
bool refused = false;
// Blocks of the library's own allocations; the set itself allocates through
// operator new, which the library's copy does not reach.
std::unordered_set<void *> *held()
{
    static auto *blocks = new std::unordered_set<void *>();
    return blocks;
}

// Whether this allocation is the one to refuse.
bool refuse()
{
    if (!armed)
        return false;
    seen++;
    if (countdown != 0 && seen == countdown) {
        refused = true;
        return true;
    }
    return false;
}

void *keep(void *p)
{
    if (p != nullptr)
        held()->insert(p);
    return p;
}

} // namespace

namespace failingalloc {

void arm(long n)
{
    armed = true;
    countdown = n;
    seen = 0;
    refused = false;
}

void disarm() { armed = false; }
long counted() { return seen; }
bool failed() { return refused; }
size_t live() { return held()->size(); }

} // namespace failingalloc

extern "C" {

void *failing_malloc(size_t size) { return refuse() ? nullptr : keep(malloc(size)); }

void *failing_calloc(size_t count, size_t size) { return refuse() ? nullptr : keep(calloc(count, size)); }

void *failing_realloc(void *p, size_t size)
{
    if (refuse())
        return nullptr;
    void *moved = realloc(p, size);
    if (moved != nullptr || size == 0) {
        held()->erase(p);
        keep(moved);
    }
    return moved;
}

char *failing_strdup(const char *text) { return refuse() ? nullptr : static_cast<char *>(keep(strdup(text))); }

void failing_free(void *p)
{
    held()->erase(p);
    free(p);
}

} // extern "C"
