/*
 * Maps a six-axis joint descriptor onto two Bullet constraints: a spring constraint for locked
 * axes and drives, and a separate one for limits. The descriptor copy in m_Desc is the source of
 * truth; loading stores it and rebuilds the constraints, and the drive setters change one field
 * and apply the settings again. Axes 0 to 2 are linear x, y, z, and axes 3 to 5 are twist, swing 1
 * and swing 2.
 */
#include "External/PhysicsSDK/PhysicsD6Joint.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsJointLimits.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Bullet's solver cannot take targets or limits of the largest float.
const float kLargestDriveValue = 1.0e30f;

// Clamps to plus or minus 1e30: a limit given as infinity or as the largest float becomes 1e30,
// while ordinary values pass unchanged.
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

// The force limit may be infinite, meaning no limit, since Bounded cuts it down before Bullet sees
// it. Spring and damping reach Bullet unbounded, so they must be finite.
bool IsDriveValid(const PhysicsJointDriveDesc& drive)
{
    return std::isfinite(drive.spring) && drive.spring >= 0.0f && std::isfinite(drive.damping) &&
           drive.damping >= 0.0f && !std::isnan(drive.forceLimit) && drive.forceLimit >= 0.0f;
}

// Besides being finite, the quaternion needs a length above about 0.00001, because ApplySettings
// normalises it and a zero one has no direction. It need not be of unit length.
bool IsFiniteQuaternion(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-10f;
}

// Bullet's constraint holds a locked motion; everything else is free to it (a lower limit above
// the upper one), limited motions being held by the limit constraint.
void ApplyMotion(btGeneric6DofSpring2Constraint& constraint, int axis, bool locked)
{
    if (locked)
        constraint.setLimit(axis, 0, 0);
    else
        constraint.setLimit(axis, 1, -1);
}

// The two drive bits are independent: an axis may have a spring towards the target, a motor
// towards the velocity, both or neither. Both are switched explicitly, off as well as on, because
// the constraint keeps its state from the last call.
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
    // Finiteness is tested before the twist limits are compared, as a comparison with NaN would be
    // false and let it through. Equal low and high limits are accepted.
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
    // A joint cannot span scenes, so any actor given must belong to the joint's own. The test
    // comes before anything is stored: a refused descriptor leaves the joint as it was.
    if (!desc.IsValid() || (desc.actor[0] != nullptr && &desc.actor[0]->GetScene() != &GetScene()) ||
        (desc.actor[1] != nullptr && &desc.actor[1]->GetScene() != &GetScene()))
    {
        ErrorString("Physics D6 joint descriptor is not valid.");
        return false;
    }
    // Stored before Rebuild, which ends in ApplySettings and reads its values from here.
    m_Desc = desc;
    LoadCommon(desc);
    Rebuild();
    return true;
}

void PhysicsD6Joint::SaveToDesc(PhysicsD6JointDesc& desc) const
{
    // The whole copy comes first, so that what SaveCommon writes wins over the stored values.
    desc = m_Desc;
    SaveCommon(desc);
}

// New constraints know nothing of motions, limits or drives, so the settings must be applied after
// both are in place.
void PhysicsD6Joint::Rebuild()
{
    SetConstraint(new btGeneric6DofSpring2Constraint(SlotBody(0), SlotBody(1), BodyFrame(0), BodyFrame(1)));
    SetLimitConstraint(new PhysicsJointLimits(SlotBody(0), SlotBody(1), BodyFrame(0), BodyFrame(1)));
    ApplySettings();
}

// Both constraints measure the same joint and must be given the same frames, or limits and locks
// would pull towards different places. The limit constraint may be absent; the main one must
// exist.
void PhysicsD6Joint::SetBodyFrames(const btTransform& frame0, const btTransform& frame1)
{
    static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint())->setFrames(frame0, frame1);
    if (GetLimitConstraint() != nullptr)
        static_cast<PhysicsJointLimits*>(GetLimitConstraint())->SetFrames(frame0, frame1);
}

float PhysicsD6Joint::GetProjectionDistance() const
{
    // A negative result stands for no projection; it cannot be mistaken for a distance, as those
    // are returned without sign.
    if (m_Desc.projectionMode == 0)
        return -1.0f;
    return std::fabs(m_Desc.projectionDistance);
}

// Limited axes share one radius, so the bound is a ball, disc or segment rather than a box. With x
// and y limited to 5 and z free, the offset (6, 8, 3) has a limited length of 10, is scaled by a
// half to (3, 4, 0) and gives (3, 4, 3).
btVector3 PhysicsD6Joint::AllowedOffset(const btVector3& offset) const
{
    // Free motions keep their part of the offset, locked ones none, limited ones up to the radius.
    const PhysicsD6Motion motions[3] = {m_Desc.xMotion, m_Desc.yMotion, m_Desc.zMotion};
    btVector3 allowed(0, 0, 0);
    btVector3 limited(0, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        if (motions[i] == kPhysicsD6MotionFree)
            allowed[i] = offset[i];
        else if (motions[i] == kPhysicsD6MotionLimited)
            limited[i] = offset[i];
    }
    const btScalar radius = std::fabs(m_Desc.linearLimit.value);
    const btScalar length = limited.length();
    // The radius is not negative, so a length above it is above zero and the division is sound.
    if (length > radius)
        limited *= radius / length;
    return allowed + limited;
}

// Pushes everything in m_Desc to the constraints, so it can be called after any change. Without a
// constraint it does nothing; the values wait in m_Desc for the next Rebuild.
void PhysicsD6Joint::ApplySettings()
{
    btGeneric6DofSpring2Constraint* constraint = static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint());
    if (constraint == nullptr)
        return;
    const PhysicsD6JointDesc& d = m_Desc;
    const PhysicsD6Motion motions[6] = {d.xMotion, d.yMotion, d.zMotion, d.twistMotion, d.swing1Motion, d.swing2Motion};
    bool linearLimited = false;
    bool angularLimited = false;
    for (int axis = 0; axis < 6; ++axis)
    {
        if (motions[axis] == kPhysicsD6MotionLimited)
            (axis < 3 ? linearLimited : angularLimited) = true;
    }
    // Where any angular motion is limited the limit constraint takes all three, locked ones too:
    // the swing and twist it measures are not Bullet's Euler angles.
    for (int axis = 0; axis < 6; ++axis)
    {
        // Linear axes are judged one by one, angular ones together. With x limited and y locked,
        // Bullet still locks y; with twist limited and swing 1 locked, Bullet is told that all
        // three angles are free, and the limit constraint holds the swing. Locking it in both
        // would set two different angle measures against each other.
        const bool byLimits = axis < 3 ? motions[axis] == kPhysicsD6MotionLimited : angularLimited;
        ApplyMotion(*constraint, axis, motions[axis] == kPhysicsD6MotionLocked && !byLimits);
    }
    if (GetLimitConstraint() != nullptr)
    {
        PhysicsJointLimits& limits = *static_cast<PhysicsJointLimits*>(GetLimitConstraint());
        limits.SetLimits(d, angularLimited, linearLimited);
    }

    const PhysicsJointDriveDesc* linearDrives[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
    const float position[3] = {d.drivePosition.x, d.drivePosition.y, d.drivePosition.z};
    const float linearVelocity[3] = {d.driveLinearVelocity.x, d.driveLinearVelocity.y, d.driveLinearVelocity.z};
    for (int axis = 0; axis < 3; ++axis)
        ApplyDrive(*constraint, axis, *linearDrives[axis], Bounded(position[axis]), Bounded(linearVelocity[axis]));

    btVector3 angles(0, 0, 0);
    // Bullet's angular springs work on Euler angles, so the target orientation is split into one
    // angle per axis. These are small finite numbers and need no Bounded.
    btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(ToBullet(d.driveOrientation).normalized()), angles);
    const float angularVelocity[3] = {d.driveAngularVelocity.x, d.driveAngularVelocity.y, d.driveAngularVelocity.z};
    // With the slerp flag, one drive serves the three angular axes; otherwise axis 3 takes the
    // twist drive and axes 4 and 5 share the swing drive.
    const bool slerp = (d.flags & kPhysicsD6SlerpDrive) != 0;
    const PhysicsJointDriveDesc* angularDrives[3] = {slerp ? &d.slerpDrive : &d.twistDrive,
                                                     slerp ? &d.slerpDrive : &d.swingDrive,
                                                     slerp ? &d.slerpDrive : &d.swingDrive};
    for (int i = 0; i < 3; ++i)
        ApplyDrive(*constraint, 3 + i, *angularDrives[i], angles[i], Bounded(angularVelocity[i]));

    // A sleeping body is not simulated and would not react to a new target or limit until
    // something else woke it.
    for (int slot = 0; slot < 2; ++slot)
    {
        if (GetActor(slot) != nullptr && GetActor(slot)->IsDynamic())
            SlotBody(slot).activate(true);
    }
}

// Like the other setters, tests before it stores, so after a bad value the joint keeps its last
// good target. The target affects those linear axes whose drive has the position bit.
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
    // A quaternion of zeros is refused here too, which keeps the normalising in ApplySettings
    // valid.
    if (!IsFiniteQuaternion(orientation))
    {
        ErrorString("Physics joint drive target is not valid.");
        return;
    }
    m_Desc.driveOrientation = orientation;
    ApplySettings();
}

// Takes effect on linear axes whose drive has the velocity bit. Finite but huge values are
// accepted and stored as given; they are cut to 1e30 on the way to Bullet.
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
    // The components x, y, z go to axes 3, 4 and 5, so x is the speed about the twist axis and y
    // and z those of the swings.
    m_Desc.driveAngularVelocity = velocity;
    ApplySettings();
}
