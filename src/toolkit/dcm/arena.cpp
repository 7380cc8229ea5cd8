// The element arena of a decoded object: the element and group items its decoding
// makes come from a few large blocks that the object gives back all at once when closed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dcm/private.h"

namespace {

// Blocks start small and double up to the largest, so that an item object of a
// few elements (a sequence may hold thousands) costs little more than its
// elements, and a typical header still takes a handful of blocks; a top-level
// object may ask for a larger first block (arenaFirstBlock).
constexpr std::size_t firstBlockBytes = 1024;
constexpr std::size_t blockBytes = 16 * 1024;

unsigned char *blockBytesOf(ARENA_BLOCK *block) { return reinterpret_cast<unsigned char *>(block + 1); }

} // namespace

void *arenaAllocateInNewBlock(DCM_OBJECT_RECORD *object, std::size_t bytes)
{
    ARENA_BLOCK *block = object->arena;
    std::size_t size = block != nullptr          ? std::min(2 * block->size, blockBytes)
                       : object->arenaFirstBlock ? object->arenaFirstBlock
                                                 : firstBlockBytes;
    if (size < bytes)
        size = bytes;
    auto *fresh = static_cast<ARENA_BLOCK *>(std::malloc(sizeof(ARENA_BLOCK) + size));
    if (fresh == nullptr)
        return nullptr;
    *fresh = {block, size, bytes};
    object->arena = fresh;
    return blockBytesOf(fresh);
}

CONDITION releaseGroupItem(DCM_GROUP_ITEM *group, bool inArena)
{
    if (!inArena) {
        CONDITION cond = LST_Destroy(&group->elementList);
        if (cond == LST_NORMAL)
            std::free(group);
        return cond;
    }
    // The list lies in the arena too, behind its group (handleGroupItem).
    if (group->elementList->count != 0)
        return LST_LISTNOTEMPTY;
    group->elementList = nullptr;
    return LST_NORMAL;
}

void freeArena(DCM_OBJECT_RECORD *object)
{
    ARENA_BLOCK *block = object->arena;
    while (block != nullptr) {
        ARENA_BLOCK *next = block->next;
        std::free(block);
        block = next;
    }
    object->arena = nullptr;
}
