#include "External/PhysicsSDK/PhysicsTypes.h"

#include <cmath>

bool IsFinite(float value)
{
    return std::isfinite(value);
}

bool IsFiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsValidPhysicsPose(const PhysicsPose& pose)
{
    const Quaternionf& q = pose.rotation;
    if (!IsFiniteVector(pose.position) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) ||
        !std::isfinite(q.w))
        return false;
    // Poses come from engine matrices in single precision: a loose test, which still refuses the
    // zero quaternion and anything scaled.
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return std::fabs(lengthSquared - 1.0f) < 1e-3f;
}
