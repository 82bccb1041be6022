/*
 * The Lua allocation function keeps each heap's byte count and refuses growth beyond the manager's
 * ceiling or beyond what the budget affords.
 */
#include "ScriptAllocator.h"

#include <cstdlib>

void* ScriptManager::allocate(void* opaque, void* block, std::size_t oldSize, std::size_t newSize)
{
    Heap& heap = *static_cast<Heap*>(opaque);
    if (!block) oldSize = 0; // then it tells the kind of object, not a size
    if (newSize == 0) {
        std::free(block);
        heap.used -= oldSize;
        return nullptr;
    }
    ScriptManager& manager = *heap.manager;
    // Only growth is checked; frees and shrinks always proceed. heap.used is tested against the
    // ceiling first, so the subtraction after it cannot wrap.
    if (newSize > oldSize && manager.ceilingInForce &&
        (heap.used > manager.memoryCeiling || newSize - oldSize > manager.memoryCeiling - heap.used ||
         !manager.budget.affords(newSize - oldSize)))
        return nullptr;
    void* const moved = std::realloc(block, newSize);
    if (!moved) return newSize <= oldSize ? block : nullptr; // a shrink never fails
    heap.used = heap.used - oldSize + newSize;
    if (newSize > oldSize) manager.budget.chargeAllocation(newSize - oldSize);
    return moved;
}
