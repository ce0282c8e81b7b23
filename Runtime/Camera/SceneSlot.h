#pragma once

// The record a renderer holds while some camera, light or projector saw it since slots were last
// released. Slots come from one fixed-size pool, so visibility changes never touch the general
// heap.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

struct SceneNode;

enum SceneSlotFlags : uint16_t
{
    // Released because its renderer leaves the scene: the release sends no BecameInvisible.
    kSceneSlotRemoving = 2,
    kSceneSlotNeedsMatrix = 4,
    kSceneSlotNeedsBounds = 8,
    kSceneSlotNeedsUpdate = kSceneSlotNeedsMatrix | kSceneSlotNeedsBounds,
};

struct SceneSlot
{
    // Local-to-world without non-uniform scale.
    Matrix4x4f worldMatrix;
    float inverseScale;
    // Local bounds with the non-uniform scale applied.
    AABB bounds;
    SceneNode* node;
    uint16_t flags;
    // The low 16 bits of the frame count of the last cull that found the renderer visible.
    uint16_t cullStamp;
    // 1 when some component of the renderer's game object handles "OnWillRenderObject".
    uint16_t willRender;
    uint16_t transformType;
};

// Allocates a slot for the node, fills it (flags 12) and tells the renderer it became visible.
SceneSlot& AcquireSceneSlot(SceneNode& node, int stamp);
// Acquires when the node has no slot; otherwise re-stamps it and refreshes what its flags ask.
void TouchSceneSlot(SceneNode& node, int stamp);
// Returns the slot to the pool; unless it is being removed, the renderer hears BecameInvisible.
// While a cull or camera render is in progress the slot is parked instead: its node is cleared
// and its memory kept, so visible lists that still hold it can tell it is gone.
void ReleaseSceneSlot(SceneNode& node);
// Returns the parked slots to the pool; nothing while a cull or camera render is in progress.
// Called where no visible list filled earlier is read again (the frame's start, a camera's cull).
void FreeParkedSceneSlots();
// Drops from the list, from the index on, the slots released since it was filled.
void RemoveReleasedSlots(std::vector<SceneSlot*>& list, size_t from = 0);
// Slots currently handed out (for tests and statistics).
int GetAllocatedSceneSlotCount();
