/*
 * Each overload copies components one for one, with no change of axes or units; the pose pair is
 * built from the vector and quaternion ones.
 */
#pragma once

// Inside the physics layer only: our value types to Bullet's and back.

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "External/PhysicsSDK/PhysicsTypes.h"

inline btVector3 ToBullet(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline btQuaternion ToBullet(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

inline btTransform ToBullet(const PhysicsPose& pose)
{
    return btTransform(ToBullet(pose.rotation), ToBullet(pose.position));
}

inline Vector3f FromBullet(const btVector3& v)
{
    return Vector3f(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

inline Quaternionf FromBullet(const btQuaternion& q)
{
    return Quaternionf(static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
                       static_cast<float>(q.w()));
}

inline PhysicsPose FromBullet(const btTransform& t)
{
    // Bullet holds the rotation as a matrix, so a quaternion sent there and back may return with
    // all its signs flipped, still the same rotation.
    return PhysicsPose(FromBullet(t.getOrigin()), FromBullet(t.getRotation()));
}
