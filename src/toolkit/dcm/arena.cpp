// The element arena of a decoded object: the items its decoding makes come from a
// few large blocks that the object gives back all at once when it is closed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dcm/private.h"

namespace {

// One block of the arena; its bytes follow the record.
struct ARENA_BLOCK {
    ARENA_BLOCK *next;
    std::size_t size;
    std::size_t used;
};

// Blocks start small and double up to the largest, so that an item object of a
// few elements (a sequence may hold thousands) costs little more than its
// elements, and a typical header still takes a handful of blocks.
constexpr std::size_t firstBlockBytes = 1024;
constexpr std::size_t blockBytes = 16 * 1024;
// Items above this are allocated alone: a large value would waste a block's rest.
constexpr std::size_t largestArenaItem = 2 * 1024;
constexpr std::size_t alignment = alignof(std::max_align_t);

unsigned char *blockBytesOf(ARENA_BLOCK *block) { return reinterpret_cast<unsigned char *>(block + 1); }

} // namespace

void *arenaAllocate(DCM_OBJECT_RECORD *object, std::size_t bytes)
{
    if (object == nullptr || bytes > largestArenaItem)
        return nullptr;
    bytes = (bytes + alignment - 1) & ~(alignment - 1);
    auto *block = static_cast<ARENA_BLOCK *>(object->arena);
    if (block == nullptr || block->size - block->used < bytes) {
        std::size_t size = block == nullptr ? firstBlockBytes : std::min(2 * block->size, blockBytes);
        if (size < bytes)
            size = bytes;
        auto *fresh = static_cast<ARENA_BLOCK *>(std::malloc(sizeof(ARENA_BLOCK) + size));
        if (fresh == nullptr)
            return nullptr;
        *fresh = {block, size, 0};
        object->arena = block = fresh;
    }
    void *p = blockBytesOf(block) + block->used;
    block->used += bytes;
    return p;
}

void releaseElementItem(DCM_OBJECT_RECORD *object, DCM_ELEMENT_ITEM *item)
{
    const auto address = reinterpret_cast<std::uintptr_t>(item);
    for (auto *block = static_cast<ARENA_BLOCK *>(object != nullptr ? object->arena : nullptr); block != nullptr;
         block = block->next) {
        const auto start = reinterpret_cast<std::uintptr_t>(blockBytesOf(block));
        if (address >= start && address < start + block->size)
            return;
    }
    std::free(item);
}

void freeArena(DCM_OBJECT_RECORD *object)
{
    auto *block = static_cast<ARENA_BLOCK *>(object->arena);
    while (block != nullptr) {
        ARENA_BLOCK *next = block->next;
        std::free(block);
        block = next;
    }
    object->arena = nullptr;
}
