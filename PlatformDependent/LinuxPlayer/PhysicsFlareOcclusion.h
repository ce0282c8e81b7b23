#pragma once

// Lens flares fade out behind colliders: the flare manager's occlusion ray (Runtime/Camera sits
// below physics and only offers the seam, SetFlareOcclusionTest) goes through the physics scene of
// the manager in the physics slot, as its any-hit raycast. Without a physics manager nothing
// occludes a flare. The player installs it with its graphics services; main thread only.

#include <cstdint>

#include "Runtime/Math/Vector3.h"

void InstallPhysicsFlareOcclusion();
void RemovePhysicsFlareOcclusion();

// The ray test itself: true when a collider on the layers of the mask lies on the ray within the
// length; false without a physics manager.
bool IsFlareOccludedByPhysics(const Vector3f& origin, const Vector3f& direction, float length, uint32_t layerMask);
