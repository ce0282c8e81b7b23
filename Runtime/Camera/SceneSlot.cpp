#include "Runtime/Camera/SceneSlot.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
// Made on first use, so nothing runs before main.
MemoryPool& GetSceneSlotPool()
{
    static MemoryPool pool(true, "SceneSlot", sizeof(SceneSlot), 65536);
    return pool;
}

int s_AllocatedSlotCount = 0;

// Slots released while a cull or a camera render is in progress. Visible lists filled earlier
// still point at them, so they keep their memory (with no node) until nothing can read those
// lists, and their addresses are not handed to other renderers meanwhile.
std::vector<SceneSlot*>& GetParkedSlots()
{
    static std::vector<SceneSlot*> slots;
    return slots;
}

void FreeSlot(SceneSlot* slot)
{
    slot->~SceneSlot();
    GetSceneSlotPool().Deallocate(slot);
}
} // namespace

SceneSlot& AcquireSceneSlot(SceneNode& node, int stamp)
{
    SceneSlot* slot = new (GetSceneSlotPool().AllocateBlock()) SceneSlot();
    ++s_AllocatedSlotCount;
    slot->worldMatrix.SetIdentity();
    slot->inverseScale = 1.0f;
    slot->node = &node;
    slot->flags = 0;
    slot->cullStamp = static_cast<uint16_t>(stamp);
    slot->willRender = 0;
    slot->transformType = 0;
    node.slot = slot;
    node.renderer->UpdateSceneSlot(*slot, kSceneSlotNeedsUpdate);
    node.renderer->BecameVisible();
    return *slot;
}

void TouchSceneSlot(SceneNode& node, int stamp)
{
    if (node.slot == nullptr)
    {
        AcquireSceneSlot(node, stamp);
        return;
    }
    SceneSlot& slot = *node.slot;
    slot.cullStamp = static_cast<uint16_t>(stamp);
    if (slot.flags & kSceneSlotNeedsUpdate)
    {
        const int refresh = slot.flags & kSceneSlotNeedsUpdate;
        node.renderer->UpdateSceneSlot(slot, refresh);
        slot.flags &= static_cast<uint16_t>(~kSceneSlotNeedsUpdate);
    }
}

void ReleaseSceneSlot(SceneNode& node)
{
    SceneSlot* slot = node.slot;
    if (slot == nullptr)
        return;
    node.slot = nullptr;
    const bool removing = (slot->flags & kSceneSlotRemoving) != 0;
    --s_AllocatedSlotCount;
    if (GetRenderDepth() > 0)
    {
        slot->node = nullptr;
        GetParkedSlots().push_back(slot);
    }
    else
        FreeSlot(slot);
    // Last, since the renderer's handlers may register, unregister or cull again.
    if (!removing)
        node.renderer->BecameInvisible();
}

int GetAllocatedSceneSlotCount()
{
    return s_AllocatedSlotCount;
}

void FreeParkedSceneSlots()
{
    if (GetRenderDepth() != 0)
        return;
    std::vector<SceneSlot*>& parked = GetParkedSlots();
    for (SceneSlot* slot : parked)
        FreeSlot(slot);
    parked.clear();
}

void RemoveReleasedSlots(std::vector<SceneSlot*>& list, size_t from)
{
    if (from >= list.size())
        return;
    list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                              [](const SceneSlot* slot) { return slot->node == nullptr; }),
               list.end());
}
