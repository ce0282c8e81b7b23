#pragma once

// The record a renderer holds while some camera, light or projector saw it since slots were last
// released. Slots come from one fixed-size pool, so visibility changes never touch the general
// heap.
//
// Main thread only.

#include <cstdint>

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
void ReleaseSceneSlot(SceneNode& node);
// Slots currently handed out (for tests and statistics).
int GetAllocatedSceneSlotCount();
