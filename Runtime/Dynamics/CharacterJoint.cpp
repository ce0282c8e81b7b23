/*
 * Turns the joint's fields into a D6 joint description and keeps a live layer joint in step with
 * them. CreateJoint fills in the whole description. The axis, limit and drive setters store their
 * field first and then edit the description read back from the live joint, so a value set while
 * there is no joint waits in its field for the next CreateJoint. CalculateGlobalFrames also stores
 * m_JointFrameRotation, which UpdateDriveOrientation later uses to express the target rotation for
 * the drive.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include <algorithm>
#include <utility>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(CharacterJoint)

namespace
{
// Only the angle changes its unit: a limit of 70 degrees becomes about 1.222, while bounciness,
// spring and damper pass through unchanged.
PhysicsJointLimitSoftDesc SoftLimitForLayer(const SoftJointLimit& limit)
{
    PhysicsJointLimitSoftDesc converted;
    converted.value = JointDegreesToRadians(limit.limit);
    converted.restitution = limit.bounciness;
    converted.spring = limit.spring;
    converted.damping = limit.damper;
    return converted;
}

PhysicsJointDriveDesc DriveForLayer(const JointDrive& drive, uint32_t driveType)
{
    PhysicsJointDriveDesc converted;
    converted.driveType = driveType;
    converted.spring = drive.positionSpring;
    converted.damping = drive.positionDamper;
    converted.forceLimit = drive.maximumForce;
    return converted;
}

// Shared by CreateJoint and ChangeLiveJoint, so an edited description cannot carry a free or
// locked angular motion back to the joint.
void LimitAngularMotions(PhysicsD6JointDesc& desc)
{
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
}

SoftJointLimit MakeLimit(float degrees)
{
    return SoftJointLimit{degrees, 0.0f, 0.0f, 0.0f};
}
} // namespace

CharacterJoint::CharacterJoint(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Joint(allocator, mode), m_TargetRotation(Quaternionf::identity()), m_TargetAngularVelocity(0.0f, 0.0f, 0.0f),
      m_JointFrameRotation(Quaternionf::identity()), m_SwingAxis(0.0f, 1.0f, 0.0f), m_RotationDrive(),
      m_LowTwistLimit(), m_HighTwistLimit(), m_Swing1Limit(), m_Swing2Limit()
{
}

// The constructor leaves the drive and all four limits at zero; the working values come from here.
// The twist range is lopsided, 20 degrees one way and 70 the other, and the second swing limit is
// 0.
void CharacterJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    m_LowTwistLimit = MakeLimit(-20.0f);
    m_HighTwistLimit = MakeLimit(70.0f);
    m_Swing1Limit = MakeLimit(40.0f);
    m_Swing2Limit = MakeLimit(0.0f);
}

// Twist ends may be negative and are held in [-180, 180]; swings are half-angles from 0 to 180, so
// -10 becomes 0 and 200 becomes 180. A low end above the high end is left as it is, because
// SetTwistInto orders the pair.
void CharacterJoint::CheckConsistency()
{
    Super::CheckConsistency();
    m_LowTwistLimit.limit = std::min(std::max(m_LowTwistLimit.limit, -180.0f), 180.0f);
    m_HighTwistLimit.limit = std::min(std::max(m_HighTwistLimit.limit, -180.0f), 180.0f);
    m_Swing1Limit.limit = std::min(std::max(m_Swing1Limit.limit, 0.0f), 180.0f);
    m_Swing2Limit.limit = std::min(std::max(m_Swing2Limit.limit, 0.0f), 180.0f);
}

void CharacterJoint::CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    Vector3f axis = m_Axis;
    // The test is on the squared length, so an axis shorter than about 0.003 counts as having no
    // direction and x takes its place before the orthonormalization.
    if (Dot(axis, axis) < 0.00001f)
        axis = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f normal = m_SwingAxis;
    OrthoNormalize2(axis, normal);
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
    // Without a transform the body counts as unrotated at the origin: the local anchor and axes
    // are returned as world values.
    const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
    outAnchor = transform != nullptr ? transform->TransformPoint(m_Anchor) : m_Anchor;
    outAxis = transform != nullptr ? transform->TransformDirection(axis) : axis;
    outNormal = transform != nullptr ? transform->TransformDirection(normal) : normal;

    // Rows axis, normal, axis × normal: the inverse of the rotation that carries x, y, z onto them.
    Matrix3x3f rows;
    rows.SetRowsFromAxes(outAxis, outNormal, Cross(outAxis, outNormal));
    m_JointFrameRotation = QuaternionFromMatrix3x3(rows) * Conjugate(rotation);
}

// The ends are compared after conversion and only the description is swapped. With a low end of 70
// and a high end of -20 the layer gets -20 as low, while the fields and their getters keep the
// order they were given.
void CharacterJoint::SetTwistInto(PhysicsD6JointDesc& desc) const
{
    desc.twistLimit.low = SoftLimitForLayer(m_LowTwistLimit);
    desc.twistLimit.high = SoftLimitForLayer(m_HighTwistLimit);
    // The layer takes the lower end first; each end keeps its own bounciness, spring and damper.
    if (desc.twistLimit.high.value < desc.twistLimit.low.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
}

void CharacterJoint::SetDrivesInto(PhysicsD6JointDesc& desc) const
{
    // The drive's mode is kept for scripts only: the three drives never get a drive type.
    desc.swingDrive = DriveForLayer(m_RotationDrive, 0);
    desc.twistDrive = DriveForLayer(m_RotationDrive, 0);
    desc.slerpDrive = DriveForLayer(m_RotationDrive, 0);
}

void CharacterJoint::CreateJoint()
{
    PhysicsD6JointDesc desc;
    // Starting from the simulating joint's description carries over the members that the lines
    // below do not set.
    if (PhysicsJoint* live = GetSimulatingJoint())
        SaveJointToDesc(*live, desc);
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    LimitAngularMotions(desc);
    SetTwistInto(desc);
    desc.swing1Limit = SoftLimitForLayer(m_Swing1Limit);
    desc.swing2Limit = SoftLimitForLayer(m_Swing2Limit);
    desc.flags = kPhysicsD6SlerpDrive;
    desc.driveAngularVelocity = m_TargetAngularVelocity;
    SetDrivesInto(desc);
    CreateOrLoad(desc, false);

    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
    // Has to follow CreateOrLoad, because SetTargetRotation returns at once while m_Joint is null.
    if (transform != nullptr)
        SetTargetRotation(transform->GetRotation());
}

// Editing a full description read from the joint keeps the members that `change` does not touch.
// If the read fails, the joint stays as it was, though the caller's field already holds the new
// value.
template<class Change>
void CharacterJoint::ChangeLiveJoint(Change change)
{
    if (m_Joint == nullptr)
        return;
    PhysicsD6JointDesc desc;
    if (!SaveJointToDesc(*m_Joint, desc))
        return;
    LimitAngularMotions(desc);
    change(desc);
    LoadJointFromDesc(*m_Joint, desc);
}

// On an inactive object only the field changes. The limit setters make no such check, since they
// do not go through SetupAxes.
void CharacterJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    if (IsGameObjectActive())
        ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetupAxes(desc, kChangeAxis); });
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    m_SwingAxis = axis;
    if (IsGameObjectActive())
        ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetupAxes(desc, kChangeAxis); });
}

void CharacterJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    if (IsGameObjectActive())
        ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetupAxes(desc, kChangeAnchor); });
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
    m_LowTwistLimit = limit;
    ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetTwistInto(desc); });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
    m_HighTwistLimit = limit;
    ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetTwistInto(desc); });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
    m_Swing1Limit = limit;
    ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { desc.swing1Limit = SoftLimitForLayer(m_Swing1Limit); });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
    m_Swing2Limit = limit;
    ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { desc.swing2Limit = SoftLimitForLayer(m_Swing2Limit); });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive)
{
    m_RotationDrive = drive;
    ChangeLiveJoint([this](PhysicsD6JointDesc& desc) { SetDrivesInto(desc); });
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
    if (m_Joint == nullptr)
        return;
    // The threshold is a length of 0.00001, compared as squares. Normalizing a zero quaternion
    // would divide by zero, hence the identity.
    m_TargetRotation = SqrMagnitude(rotation) < 0.00001f * 0.00001f ? Quaternionf::identity()
                                                                    : NormalizeQuaternion(rotation);
    UpdateDriveOrientation();
}

void CharacterJoint::UpdateDriveOrientation()
{
    PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr;
    if (d6 == nullptr)
        return;
    const Quaternionf& frame = m_JointFrameRotation;
    // Gives the inverse of the target, with its turning axis carried over by the frame. An
    // identity frame passes the plain inverse, and an identity target gives identity for any unit
    // frame.
    d6->SetDriveOrientation(frame * Conjugate(m_TargetRotation) * Conjugate(frame));
}

// Stored even without a joint, unlike the target rotation, because CreateJoint copies this field
// into the description.
void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    if (PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr)
        d6->SetDriveAngularVelocity(m_TargetAngularVelocity);
}

// The rotation drive and both drive targets are not transferred here, so they do not travel with
// the joint's stored data.
template<class TransferFunction>
void CharacterJoint::Transfer(TransferFunction& transfer)
{
    TransferConnection(transfer, true, true);
    transfer.Transfer(m_SwingAxis, "m_SwingAxis");
    transfer.Transfer(m_LowTwistLimit, "m_LowTwistLimit");
    transfer.Transfer(m_HighTwistLimit, "m_HighTwistLimit");
    transfer.Transfer(m_Swing1Limit, "m_Swing1Limit");
    transfer.Transfer(m_Swing2Limit, "m_Swing2Limit");
    TransferBreakLimits(transfer);
}

QUARN_IMPLEMENT_TRANSFER(CharacterJoint)
