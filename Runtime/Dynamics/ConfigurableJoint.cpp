/*
 * Keeps a D6 joint's settings in the component and carries them to the physics layer. CreateJoint
 * and ApplyToLiveJoint both fill a descriptor through FillDesc, so a stored setting reaches the
 * layer whichever of them runs next. Most setters store their value and call ApplyToLiveJoint; the
 * four drive targets go directly to the live D6 joint, and the anchor and axes go through the
 * base's frame update. Changing the configuration space releases the layer joint and builds
 * another.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"

#include <utility>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ConfigurableJoint)

namespace
{
// The largest finite float, so a default drive has no practical force limit.
const float kUnlimitedDriveForce = 3.4028235e38f;
const float kDefaultProjectionDistance = 0.1f;
// In degrees; FillDesc hands it on as about 0.087 radians.
const float kDefaultProjectionAngle = 5.0f;

// Only the limit itself changes unit: an angular limit of 90 becomes about 1.571, while
// bounciness, spring and damper pass through as they are for both kinds.
PhysicsJointLimitSoftDesc SoftLimitForLayer(const SoftJointLimit& limit, bool angular)
{
    PhysicsJointLimitSoftDesc converted;
    converted.value = angular ? JointDegreesToRadians(limit.limit) : limit.limit;
    converted.restitution = limit.bounciness;
    converted.spring = limit.spring;
    converted.damping = limit.damper;
    return converted;
}

// The mode goes over as the layer's drive type without translation, so the stored numbers have to
// be the layer's own.
PhysicsJointDriveDesc DriveForLayer(const JointDrive& drive)
{
    PhysicsJointDriveDesc converted;
    converted.driveType = static_cast<uint32_t>(drive.mode);
    converted.spring = drive.positionSpring;
    converted.damping = drive.positionDamper;
    converted.forceLimit = drive.maximumForce;
    return converted;
}

// Everything but the force limit starts at zero, so a spring or damper set later works without
// raising the limit as well.
JointDrive IdleDrive()
{
    return JointDrive{0, 0.0f, 0.0f, kUnlimitedDriveForce};
}

// A plain cast, so Motion and PhysicsD6Motion must keep the same numbering; renumbering either one
// would silently turn one motion into another.
PhysicsD6Motion MotionForLayer(int32_t motion)
{
    return static_cast<PhysicsD6Motion>(motion);
}
} // namespace

ConfigurableJoint::ConfigurableJoint(ObjectAllocator& allocator, ObjectCreationMode mode) : Joint(allocator, mode)
{
    // Construction already holds the reset values, so nothing is read before it is set.
    m_XMotion = m_YMotion = m_ZMotion = kFree;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = kFree;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit{};
    m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = IdleDrive();
    m_ProjectionMode = 0;
    m_ProjectionDistance = kDefaultProjectionDistance;
    m_ProjectionAngle = kDefaultProjectionAngle;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_TargetPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetRotation = Quaternionf::identity();
    m_TargetVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

// Repeats the constructor's values after the base's reset. A default changed here must be changed
// there too, or a new joint and a reset one would differ. The lines below only write fields and
// send nothing to a live joint.
void ConfigurableJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_XMotion = m_YMotion = m_ZMotion = kFree;
    m_AngularXMotion = m_AngularYMotion = m_AngularZMotion = kFree;
    m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit{};
    m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = IdleDrive();
    m_ProjectionMode = 0;
    m_ProjectionDistance = kDefaultProjectionDistance;
    m_ProjectionAngle = kDefaultProjectionAngle;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_TargetPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetRotation = Quaternionf::identity();
    m_TargetVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

// Overwrites just the settings this class owns and leaves the rest of the descriptor as the caller
// has it, which is why the callers can first read a live joint's state into it. Angular X maps to
// twist, angular Y to swing 1 and angular Z to swing 2.
void ConfigurableJoint::FillDesc(PhysicsD6JointDesc& desc) const
{
    desc.xMotion = MotionForLayer(m_XMotion);
    desc.yMotion = MotionForLayer(m_YMotion);
    desc.zMotion = MotionForLayer(m_ZMotion);
    desc.twistMotion = MotionForLayer(m_AngularXMotion);
    desc.swing1Motion = MotionForLayer(m_AngularYMotion);
    desc.swing2Motion = MotionForLayer(m_AngularZMotion);
    desc.linearLimit = SoftLimitForLayer(m_LinearLimit, false);
    desc.swing1Limit = SoftLimitForLayer(m_AngularYLimit, true);
    desc.swing2Limit = SoftLimitForLayer(m_AngularZLimit, true);
    // With a low limit of 30 and a high limit of -20 degrees these become about 0.524 and -0.349,
    // so the swap below puts -0.349 in the low end together with the high field's spring and
    // damper. Only the descriptor is reordered; the getters still return the limits as they were
    // set.
    desc.twistLimit.low = SoftLimitForLayer(m_LowAngularXLimit, true);
    desc.twistLimit.high = SoftLimitForLayer(m_HighAngularXLimit, true);
    // The layer takes the lower end first; each end keeps its own bounciness, spring and damper.
    if (desc.twistLimit.high.value < desc.twistLimit.low.value)
        std::swap(desc.twistLimit.low, desc.twistLimit.high);
    desc.xDrive = DriveForLayer(m_XDrive);
    desc.yDrive = DriveForLayer(m_YDrive);
    desc.zDrive = DriveForLayer(m_ZDrive);
    // One drive serves both swing axes; there is no separate one for angular Y and Z.
    desc.swingDrive = DriveForLayer(m_AngularYZDrive);
    desc.twistDrive = DriveForLayer(m_AngularXDrive);
    desc.slerpDrive = DriveForLayer(m_SlerpDrive);
    desc.projectionMode = m_ProjectionMode;
    desc.projectionDistance = m_ProjectionDistance;
    desc.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    // Assigned rather than combined, so a flag read back from a live joint does not survive and
    // going back to mode 0 clears the slerp drive. All the drives are filled in either mode, so
    // switching loses none of their settings.
    desc.flags = m_RotationDriveMode != 0 ? kPhysicsD6SlerpDrive : 0u;
    // The target setters store before they touch the live joint, so refilling the targets here
    // repeats the latest ones instead of undoing them when some other setting changes.
    desc.drivePosition = m_TargetPosition;
    desc.driveOrientation = m_TargetRotation;
    desc.driveLinearVelocity = m_TargetVelocity;
    desc.driveAngularVelocity = m_TargetAngularVelocity;
}

void ConfigurableJoint::CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    Vector3f axis = m_Axis;
    // Compares the squared length, so an axis shorter than about 0.0032 counts as zero: (0.003, 0,
    // 0) gives 0.000009 and falls back to x.
    if (Dot(axis, axis) < 0.00001f)
        axis = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f normal = m_SecondaryAxis;
    // Works on local copies, so the stored axes keep exactly the values that were set.
    OrthoNormalize2(axis, normal);
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
    // The anchor is local in both spaces; in world space the directions are world directions.
    outAnchor = transform != nullptr ? transform->TransformPoint(m_Anchor) : m_Anchor;
    if (m_ConfiguredInWorldSpace || transform == nullptr)
    {
        // Without a Transform the directions also go out unrotated, and the anchor above is used
        // as stored.
        outAxis = axis;
        outNormal = normal;
        return;
    }
    outAxis = transform->TransformDirection(axis);
    outNormal = transform->TransformDirection(normal);
}

void ConfigurableJoint::CreateJoint()
{
    PhysicsD6JointDesc desc;
    // Starting from the live joint keeps the state that FillDesc does not write; otherwise the
    // descriptor's defaults are the starting point.
    if (PhysicsJoint* live = GetSimulatingJoint())
        SaveJointToDesc(*live, desc);
    // Has to follow the read-back, which would otherwise replace the stored settings with the
    // layer's older ones.
    FillDesc(desc);
    // In world space the own body takes slot 1; SetupAxes writes each frame into its own actor's
    // slot, so the frames need no exchange afterwards (nor do those read back from a live joint).
    if (!PrepareJointDesc(desc, m_ConfiguredInWorldSpace))
        return;
    PhysicsScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    if (m_Joint != nullptr)
    {
        // An existing joint is reloaded in place, and m_Joint stays the same unless the layer
        // reports it broken afterwards.
        LoadJointFromDesc(*m_Joint, desc);
        if (m_Joint->GetState() != kPhysicsJointBroken)
            return;
        // Released before the creation below, which would otherwise overwrite the pointer to the
        // broken joint.
        ReleasePhysicsJoint();
    }
    m_Joint = scene->CreateJoint(desc);
}

// Reads the whole live descriptor, replaces this class's settings and loads it back, so a change
// to one limit leaves the joint's other state in place.
void ConfigurableJoint::ApplyToLiveJoint()
{
    if (m_Joint == nullptr || m_Joint->GetState() == kPhysicsJointBroken)
        return;
    PhysicsD6JointDesc desc;
    // A failed read-back ends the update, because loading a descriptor still at its defaults would
    // overwrite everything FillDesc does not set.
    if (!SaveJointToDesc(*m_Joint, desc))
        return;
    FillDesc(desc);
    LoadJointFromDesc(*m_Joint, desc);
}

// FillDesc does not write the axis, so ApplyToLiveJoint would not carry this change; it reaches a
// live joint through its frames.
void ConfigurableJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateLiveFrames<PhysicsD6JointDesc>(kChangeAxis);
}

// Shares the main axis's change flag, since CalculateGlobalFrames derives the axis and the normal
// together.
void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    UpdateLiveFrames<PhysicsD6JointDesc>(kChangeAxis);
}

void ConfigurableJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateLiveFrames<PhysicsD6JointDesc>(kChangeAnchor);
}

// An index outside 0 to 5 reads as kFree.
int ConfigurableJoint::GetMotion(int index) const
{
    const int32_t motions[6] = {m_XMotion, m_YMotion, m_ZMotion, m_AngularXMotion, m_AngularYMotion, m_AngularZMotion};
    return index >= 0 && index < 6 ? motions[index] : kFree;
}

// The table must keep GetMotion's order. SetMotion(3, kLimited) writes m_AngularXMotion and so
// limits the twist; an index outside 0 to 5 changes nothing.
void ConfigurableJoint::SetMotion(int index, int motion)
{
    int32_t* motions[6] = {&m_XMotion, &m_YMotion, &m_ZMotion, &m_AngularXMotion, &m_AngularYMotion, &m_AngularZMotion};
    if (index < 0 || index >= 6)
        return;
    *motions[index] = motion;
    ApplyToLiveJoint();
}

// One limit is shared by x, y and z, and it is passed on without the degree conversion.
void ConfigurableJoint::SetLinearLimit(const SoftJointLimit& limit)
{
    m_LinearLimit = limit;
    ApplyToLiveJoint();
}

// The two ends can be set in either order. Moving a range of 0 to 10 up to 20 to 40 by setting the
// low end first gives the layer 10 to 20 until the high end follows.
void ConfigurableJoint::SetLowAngularXLimit(const SoftJointLimit& limit)
{
    m_LowAngularXLimit = limit;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetHighAngularXLimit(const SoftJointLimit& limit)
{
    m_HighAngularXLimit = limit;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetAngularYLimit(const SoftJointLimit& limit)
{
    m_AngularYLimit = limit;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetAngularZLimit(const SoftJointLimit& limit)
{
    m_AngularZLimit = limit;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetXDrive(const JointDrive& drive)
{
    m_XDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetYDrive(const JointDrive& drive)
{
    m_YDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetZDrive(const JointDrive& drive)
{
    m_ZDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetAngularXDrive(const JointDrive& drive)
{
    m_AngularXDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetAngularYZDrive(const JointDrive& drive)
{
    m_AngularYZDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetSlerpDrive(const JointDrive& drive)
{
    m_SlerpDrive = drive;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetRotationDriveMode(int mode)
{
    m_RotationDriveMode = mode;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetProjectionMode(int mode)
{
    m_ProjectionMode = mode;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetProjectionDistance(float distance)
{
    m_ProjectionDistance = distance;
    ApplyToLiveJoint();
}

void ConfigurableJoint::SetProjectionAngle(float degrees)
{
    m_ProjectionAngle = degrees;
    ApplyToLiveJoint();
}

// Skips the descriptor round trip of ApplyToLiveJoint, so moving a target every step costs a
// single call on the joint. Without a live D6 joint the value waits in the field for the next
// creation.
void ConfigurableJoint::SetTargetPosition(const Vector3f& position)
{
    m_TargetPosition = position;
    if (PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr)
        d6->SetDrivePosition(m_TargetPosition);
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation)
{
    m_TargetRotation = rotation;
    if (PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr)
        d6->SetDriveOrientation(m_TargetRotation);
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity)
{
    m_TargetVelocity = velocity;
    if (PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr)
        d6->SetDriveLinearVelocity(m_TargetVelocity);
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    if (PhysicsD6Joint* d6 = m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr)
        d6->SetDriveAngularVelocity(m_TargetAngularVelocity);
}

// The flag is stored first because OwnActorSlot and CalculateGlobalFrames read it while the joint
// is made. Switching moves the own body to the other actor slot, so the old joint is not reloaded
// in place.
void ConfigurableJoint::SetConfiguredInWorldSpace(bool worldSpace)
{
    m_ConfiguredInWorldSpace = worldSpace;
    ReleasePhysicsJoint();
    // On an inactive game object the joint stays absent until a later CreateJoint.
    if (IsGameObjectActive())
        CreateJoint();
}

// The order of these calls is the stored layout and differs from the order of declaration: the
// secondary axis comes first here but last among the fields. Moving, adding or removing a call
// changes the layout of saved data.
template<class TransferFunction>
void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    TransferConnection(transfer, true, true);
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis");
    transfer.Transfer(m_XMotion, "m_XMotion");
    transfer.Transfer(m_YMotion, "m_YMotion");
    transfer.Transfer(m_ZMotion, "m_ZMotion");
    transfer.Transfer(m_AngularXMotion, "m_AngularXMotion");
    transfer.Transfer(m_AngularYMotion, "m_AngularYMotion");
    transfer.Transfer(m_AngularZMotion, "m_AngularZMotion");
    transfer.Transfer(m_LinearLimit, "m_LinearLimit");
    transfer.Transfer(m_LowAngularXLimit, "m_LowAngularXLimit");
    transfer.Transfer(m_HighAngularXLimit, "m_HighAngularXLimit");
    transfer.Transfer(m_AngularYLimit, "m_AngularYLimit");
    transfer.Transfer(m_AngularZLimit, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity");
    transfer.Transfer(m_XDrive, "m_XDrive");
    transfer.Transfer(m_YDrive, "m_YDrive");
    transfer.Transfer(m_ZDrive, "m_ZDrive");
    transfer.Transfer(m_TargetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity");
    transfer.Transfer(m_RotationDriveMode, "m_RotationDriveMode");
    // Stored X before YZ, the reverse of the fields' own order.
    transfer.Transfer(m_AngularXDrive, "m_AngularXDrive");
    transfer.Transfer(m_AngularYZDrive, "m_AngularYZDrive");
    transfer.Transfer(m_SlerpDrive, "m_SlerpDrive");
    transfer.Transfer(m_ProjectionMode, "m_ProjectionMode");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    // The bool above can leave the stream off its alignment, so it is realigned before the break
    // limits.
    transfer.AlignStream();
    TransferBreakLimits(transfer);
}

QUARN_IMPLEMENT_TRANSFER(ConfigurableJoint)
