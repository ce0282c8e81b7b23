/*
 * Checks material descriptors, stores them and blends the values of two touching surfaces.
 * Validation guards only LoadFromDesc: the constructor copies its descriptor unchecked, so a
 * caller that needs the rules kept must check first.
 */
#include "External/PhysicsSDK/PhysicsMaterial.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Utilities/LogAssert.h"

bool PhysicsMaterialDesc::IsValid() const
{
    if (!std::isfinite(dynamicFriction) || !std::isfinite(staticFriction) || !std::isfinite(restitution) ||
        !std::isfinite(dynamicFrictionV) || !std::isfinite(staticFrictionV) || !IsFiniteVector(dirOfAnisotropy))
        return false;
    if (dynamicFriction < 0.0f || staticFriction < 0.0f || dynamicFrictionV < 0.0f || staticFrictionV < 0.0f)
        return false;
    if (restitution < 0.0f || restitution > 1.0f)
        return false;
    return frictionCombineMode >= kPhysicsCombineAverage && frictionCombineMode <= kPhysicsCombineMax &&
           restitutionCombineMode >= kPhysicsCombineAverage && restitutionCombineMode <= kPhysicsCombineMax;
}

PhysicsMaterial::PhysicsMaterial(PhysicsScene& scene, uint16_t index, const PhysicsMaterialDesc& desc)
    : m_Scene(scene), m_Index(index), m_Desc(desc)
{
}

bool PhysicsMaterial::LoadFromDesc(const PhysicsMaterialDesc& desc)
{
    // The check comes before the copy, so a refused descriptor leaves the old values whole.
    if (!desc.IsValid())
    {
        ErrorString("Physics material descriptor is not valid.");
        return false;
    }
    m_Desc = desc;
    return true;
}

float CombinePhysicsMaterialValues(float a, int32_t modeA, float b, int32_t modeB)
{
    // With 0.2 under average and 0.6 under max, max wins and gives 0.6. An out-of-range mode above
    // the valid ones wins here too, then falls back to average: 0.4.
    int32_t mode = std::max(modeA, modeB);
    if (mode < kPhysicsCombineAverage || mode > kPhysicsCombineMax)
        mode = kPhysicsCombineAverage;
    switch (mode)
    {
    case kPhysicsCombineMin:
        return std::min(a, b);
    case kPhysicsCombineMultiply:
        return a * b;
    case kPhysicsCombineMax:
        return std::max(a, b);
    default:
        return (a + b) * 0.5f;
    }
}
