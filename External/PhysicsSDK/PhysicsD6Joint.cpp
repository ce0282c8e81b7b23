#include "External/PhysicsSDK/PhysicsD6Joint.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Bullet's Euler decomposition holds the middle angle within ±π/2: swing 1 stays short of it.
const btScalar kLargestSwing1 = btScalar(1.5);
// Bullet's solver cannot take targets or limits of the largest float.
const float kLargestDriveValue = 1.0e30f;

btScalar Bounded(float value)
{
    return btScalar(std::max(-kLargestDriveValue, std::min(kLargestDriveValue, value)));
}

bool IsMotionValid(PhysicsD6Motion motion)
{
    return motion == kPhysicsD6MotionLocked || motion == kPhysicsD6MotionLimited || motion == kPhysicsD6MotionFree;
}

bool IsSoftLimitValid(const PhysicsJointLimitSoftDesc& limit)
{
    return std::isfinite(limit.value) && std::isfinite(limit.restitution) && std::isfinite(limit.spring) &&
           std::isfinite(limit.damping);
}

bool IsDriveValid(const PhysicsJointDriveDesc& drive)
{
    return std::isfinite(drive.spring) && drive.spring >= 0.0f && std::isfinite(drive.damping) &&
           drive.damping >= 0.0f && !std::isnan(drive.forceLimit) && drive.forceLimit >= 0.0f;
}

bool IsFiniteQuaternion(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-10f;
}

void ApplyMotion(btGeneric6DofSpring2Constraint& constraint, int axis, PhysicsD6Motion motion, btScalar low,
                 btScalar high, float restitution)
{
    switch (motion)
    {
    case kPhysicsD6MotionLocked:
        constraint.setLimit(axis, 0, 0);
        break;
    case kPhysicsD6MotionLimited:
        constraint.setLimit(axis, low, high);
        constraint.setBounce(axis, std::max(0.0f, std::min(1.0f, restitution)));
        break;
    case kPhysicsD6MotionFree:
        // A lower limit above the upper one leaves the motion free.
        constraint.setLimit(axis, 1, -1);
        break;
    }
}

void ApplyDrive(btGeneric6DofSpring2Constraint& constraint, int axis, const PhysicsJointDriveDesc& drive,
                btScalar target, btScalar velocity)
{
    const bool position = (drive.driveType & kPhysicsD6DrivePosition) != 0;
    constraint.enableSpring(axis, position);
    if (position)
    {
        constraint.setStiffness(axis, drive.spring);
        constraint.setDamping(axis, drive.damping);
        constraint.setEquilibriumPoint(axis, target);
    }
    const bool moving = (drive.driveType & kPhysicsD6DriveVelocity) != 0;
    constraint.enableMotor(axis, moving);
    if (moving)
    {
        constraint.setTargetVelocity(axis, velocity);
        constraint.setMaxMotorForce(axis, Bounded(drive.forceLimit));
    }
}
} // namespace

bool PhysicsD6JointDesc::IsValid() const
{
    if (!PhysicsJointDesc::IsValid())
        return false;
    const PhysicsD6Motion motions[6] = {xMotion, yMotion, zMotion, swing1Motion, swing2Motion, twistMotion};
    for (PhysicsD6Motion motion : motions)
    {
        if (!IsMotionValid(motion))
            return false;
    }
    if (!IsSoftLimitValid(linearLimit) || !IsSoftLimitValid(swing1Limit) || !IsSoftLimitValid(swing2Limit) ||
        !IsSoftLimitValid(twistLimit.low) || !IsSoftLimitValid(twistLimit.high) ||
        twistLimit.low.value > twistLimit.high.value)
        return false;
    const PhysicsJointDriveDesc* drives[6] = {&xDrive, &yDrive, &zDrive, &swingDrive, &twistDrive, &slerpDrive};
    for (const PhysicsJointDriveDesc* drive : drives)
    {
        if (!IsDriveValid(*drive))
            return false;
    }
    return IsFiniteVector(drivePosition) && IsFiniteQuaternion(driveOrientation) &&
           IsFiniteVector(driveLinearVelocity) && IsFiniteVector(driveAngularVelocity) &&
           std::isfinite(projectionDistance) && std::isfinite(projectionAngle) && std::isfinite(gearRatio);
}

bool PhysicsD6Joint::LoadFromDesc(const PhysicsD6JointDesc& desc)
{
    if (!desc.IsValid() || (desc.actor[0] != nullptr && &desc.actor[0]->GetScene() != &GetScene()) ||
        (desc.actor[1] != nullptr && &desc.actor[1]->GetScene() != &GetScene()))
    {
        ErrorString("Physics D6 joint descriptor is not valid.");
        return false;
    }
    m_Desc = desc;
    LoadCommon(desc);
    Rebuild();
    return true;
}

void PhysicsD6Joint::SaveToDesc(PhysicsD6JointDesc& desc) const
{
    desc = m_Desc;
    SaveCommon(desc);
}

void PhysicsD6Joint::Rebuild()
{
    SetConstraint(new btGeneric6DofSpring2Constraint(SlotBody(0), SlotBody(1), BodyFrame(0), BodyFrame(1)));
    ApplySettings();
}

void PhysicsD6Joint::SetBodyFrames(const btTransform& frame0, const btTransform& frame1)
{
    static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint())->setFrames(frame0, frame1);
}

void PhysicsD6Joint::ApplySettings()
{
    btGeneric6DofSpring2Constraint* constraint = static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint());
    if (constraint == nullptr)
        return;
    const PhysicsD6JointDesc& d = m_Desc;
    // The linear limit is a sphere's radius; Bullet limits each direction on its own.
    const btScalar reach = std::fabs(d.linearLimit.value);
    const PhysicsD6Motion linear[3] = {d.xMotion, d.yMotion, d.zMotion};
    for (int axis = 0; axis < 3; ++axis)
        ApplyMotion(*constraint, axis, linear[axis], -reach, reach, d.linearLimit.restitution);
    ApplyMotion(*constraint, 3, d.twistMotion, d.twistLimit.low.value, d.twistLimit.high.value,
                std::max(d.twistLimit.low.restitution, d.twistLimit.high.restitution));
    const btScalar swing1 = std::min(kLargestSwing1, btScalar(std::fabs(d.swing1Limit.value)));
    ApplyMotion(*constraint, 4, d.swing1Motion, -swing1, swing1, d.swing1Limit.restitution);
    const btScalar swing2 = std::fabs(d.swing2Limit.value);
    ApplyMotion(*constraint, 5, d.swing2Motion, -swing2, swing2, d.swing2Limit.restitution);

    const PhysicsJointDriveDesc* linearDrives[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
    const float position[3] = {d.drivePosition.x, d.drivePosition.y, d.drivePosition.z};
    const float linearVelocity[3] = {d.driveLinearVelocity.x, d.driveLinearVelocity.y, d.driveLinearVelocity.z};
    for (int axis = 0; axis < 3; ++axis)
        ApplyDrive(*constraint, axis, *linearDrives[axis], Bounded(position[axis]), Bounded(linearVelocity[axis]));

    btVector3 angles(0, 0, 0);
    btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(ToBullet(d.driveOrientation).normalized()), angles);
    const float angularVelocity[3] = {d.driveAngularVelocity.x, d.driveAngularVelocity.y, d.driveAngularVelocity.z};
    const bool slerp = (d.flags & kPhysicsD6SlerpDrive) != 0;
    const PhysicsJointDriveDesc* angularDrives[3] = {slerp ? &d.slerpDrive : &d.twistDrive,
                                                     slerp ? &d.slerpDrive : &d.swingDrive,
                                                     slerp ? &d.slerpDrive : &d.swingDrive};
    for (int i = 0; i < 3; ++i)
        ApplyDrive(*constraint, 3 + i, *angularDrives[i], angles[i], Bounded(angularVelocity[i]));

    for (int slot = 0; slot < 2; ++slot)
    {
        if (GetActor(slot) != nullptr && GetActor(slot)->IsDynamic())
            SlotBody(slot).activate(true);
    }
}

void PhysicsD6Joint::SetDrivePosition(const Vector3f& position)
{
    if (!IsFiniteVector(position))
    {
        ErrorString("Physics joint drive target is not valid.");
        return;
    }
    m_Desc.drivePosition = position;
    ApplySettings();
}

void PhysicsD6Joint::SetDriveOrientation(const Quaternionf& orientation)
{
    if (!IsFiniteQuaternion(orientation))
    {
        ErrorString("Physics joint drive target is not valid.");
        return;
    }
    m_Desc.driveOrientation = orientation;
    ApplySettings();
}

void PhysicsD6Joint::SetDriveLinearVelocity(const Vector3f& velocity)
{
    if (!IsFiniteVector(velocity))
    {
        ErrorString("Physics joint drive target is not valid.");
        return;
    }
    m_Desc.driveLinearVelocity = velocity;
    ApplySettings();
}

void PhysicsD6Joint::SetDriveAngularVelocity(const Vector3f& velocity)
{
    if (!IsFiniteVector(velocity))
    {
        ErrorString("Physics joint drive target is not valid.");
        return;
    }
    m_Desc.driveAngularVelocity = velocity;
    ApplySettings();
}
