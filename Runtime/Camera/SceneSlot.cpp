#include "Runtime/Camera/SceneSlot.h"

#include <new>

#include "Runtime/Camera/BaseRenderer.h"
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
    slot->~SceneSlot();
    GetSceneSlotPool().Deallocate(slot);
    --s_AllocatedSlotCount;
    // Last, since the renderer's handlers may register, unregister or cull again.
    if (!removing)
        node.renderer->BecameInvisible();
}

int GetAllocatedSceneSlotCount()
{
    return s_AllocatedSlotCount;
}
