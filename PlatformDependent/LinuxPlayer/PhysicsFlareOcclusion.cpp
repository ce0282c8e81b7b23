#include "PlatformDependent/LinuxPlayer/PhysicsFlareOcclusion.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Math/Ray.h"

bool IsFlareOccludedByPhysics(const Vector3f& origin, const Vector3f& direction, float length, uint32_t layerMask)
{
    // Looked up on every ray: the slot is empty until the global managers load, and a level load
    // may not bring one at all.
    GameManager* physics = GetGameManager(kPhysicsManagerSlot);
    return physics != nullptr && physics->RaycastAny(Ray(origin, direction), length, static_cast<int>(layerMask));
}

void InstallPhysicsFlareOcclusion()
{
    SetFlareOcclusionTest(&IsFlareOccludedByPhysics);
}

void RemovePhysicsFlareOcclusion()
{
    SetFlareOcclusionTest(nullptr);
}
