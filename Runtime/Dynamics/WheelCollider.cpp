/*
 * Simulates a vehicle wheel with two SDK shapes on one rigidbody: a tiny anchor sphere, held as
 * the collider's ordinary shape, and the wheel shape in m_Wheel. CreateShape builds the anchor
 * first and copies its pose and group to the wheel; CleanupShape releases them in the reverse
 * order. Setters for stored settings ignore an equal value, otherwise store it, pass it to a live
 * wheel and wake the body. Torques and steering are not stored here but live in the wheel shape,
 * so they need a live wheel.
 */
#include "Runtime/Dynamics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "External/PhysicsSDK/PhysicsWheelShape.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(WheelCollider)

namespace
{
const float kPi = 3.1415927f;
// The scene's frictionless material: the wheel's grip is its tyre curves alone.
const uint16_t kWheelMaterialIndex = 2;
const char* const kRequiresRigidbodyMessage = "WheelCollider requires an attached Rigidbody to function.";
const char* const kIllegalWheelMessage =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
// The SDK's tyre-function defaults: what a wheel holds until ResetToDefaults replaces them.
const WheelFrictionCurve kConstructedCurve = {1.0f, 0.02f, 2.0f, 0.01f, 1000000.0f};
// The force peaks at 20000 at slip 1 and levels off at 10000 from slip 2.
const WheelFrictionCurve kDefaultCurve = {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};

PhysicsTireFunctionDesc ToTireFunction(const WheelFrictionCurve& curve)
{
    PhysicsTireFunctionDesc function;
    function.extremumSlip = curve.extremumSlip;
    function.extremumValue = curve.extremumValue;
    function.asymptoteSlip = curve.asymptoteSlip;
    function.asymptoteValue = curve.asymptoteValue;
    function.stiffnessFactor = curve.stiffnessFactor;
    return function;
}

PhysicsSpringDesc ToSpring(const JointSpring& spring)
{
    PhysicsSpringDesc desc;
    desc.spring = spring.spring;
    desc.damper = spring.damper;
    desc.targetValue = spring.targetPosition;
    return desc;
}

// The comparison is exact, with no tolerance, so even the smallest change is sent to the wheel. A
// curve holding a NaN never equals itself and is sent every time.
bool SameCurve(const WheelFrictionCurve& a, const WheelFrictionCurve& b)
{
    return a.extremumSlip == b.extremumSlip && a.extremumValue == b.extremumValue &&
           a.asymptoteSlip == b.asymptoteSlip && a.asymptoteValue == b.asymptoteValue &&
           a.stiffnessFactor == b.stiffnessFactor;
}
} // namespace

WheelCollider::WheelCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode),
      m_Center(0.0f, 0.0f, 0.0f),
      m_SuspensionSpring{1.0f, 0.0f, 0.0f},
      m_ForwardFriction(kConstructedCurve),
      m_SidewaysFriction(kConstructedCurve),
      m_Radius(1.0f),
      m_SuspensionDistance(0.1f),
      m_Mass(1.0f),
      m_Wheel(nullptr)
{
}

WheelCollider::~WheelCollider()
{
    // The wheel must be released here: once this destructor has finished, a virtual call from the
    // base class no longer reaches this class's CleanupShape.
    CleanupShape();
}

void WheelCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    // Only the fields are written here; a live wheel keeps its old values until AwakeAfterLoad or
    // a setter sends new ones.
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_SuspensionSpring = JointSpring{1.0f, 0.0f, 0.0f};
    m_ForwardFriction = kDefaultCurve;
    m_SidewaysFriction = kDefaultCurve;
    m_Radius = 1.0f;
    m_SuspensionDistance = 0.1f;
    m_Mass = 1.0f;
}

void WheelCollider::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        // The height alone sizes the wheel: a vertical half extent of 0.4 gives radius 0.4 and a
        // suspension travel of 0.04. Going through the setters also updates a live wheel.
        SetCenter(bounds.m_Center);
        SetRadius(bounds.m_Extent.y);
        SetSuspensionDistance(bounds.m_Extent.y * 0.1f);
    }
    else
    {
        SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    SetForwardFriction(kDefaultCurve);
    SetSidewaysFriction(kDefaultCurve);
}

void WheelCollider::AwakeAfterLoad(int mode)
{
    if (m_Wheel != nullptr)
    {
        // Every loaded field reaches the live wheel, as its setter would send it.
        TransformChanged(kColliderCenterChanged);
        // Sends the radius and the suspension travel, both recomputed from the loaded fields and
        // the current scale.
        ScaleChanged();
        m_Wheel->SetSuspension(ToSpring(m_SuspensionSpring));
        m_Wheel->SetLongitudalTireForceFunction(ToTireFunction(m_ForwardFriction));
        m_Wheel->SetLateralTireForceFunction(ToTireFunction(m_SidewaysFriction));
        // Loading bypasses SetMass, so its lower limit is applied here; a loaded mass of 0 would
        // otherwise make the next line divide by zero.
        m_Mass = std::max(m_Mass, kMinimumSize);
        m_Wheel->SetInverseWheelMass(1.0f / m_Mass);
    }
    Super::AwakeAfterLoad(mode);
}

float WheelCollider::GetScaledRadius() const
{
    Transform* transform = GetColliderTransform();
    const float scaleY = transform != nullptr ? transform->GetWorldScaleLossy().y : 1.0f;
    // Only the vertical scale counts, whatever its sign: radius 0.5 under a y scale of -2 gives 1.
    // Without a Transform the scale is taken as 1.
    return std::max(std::fabs(m_Radius * scaleY), kMinimumSize);
}

float WheelCollider::GetScaledSuspensionDistance() const
{
    Transform* transform = GetColliderTransform();
    const float scaleY = transform != nullptr ? transform->GetWorldScaleLossy().y : 1.0f;
    return std::max(std::fabs(m_SuspensionDistance * scaleY), kMinimumSize);
}

void WheelCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    // A wheel is never a trigger.
    m_IsTrigger = false;
    // Checked before anything is built, so a wheel without a body ends up with neither anchor nor
    // wheel, the old ones having been removed above.
    if (FindAttachedRigidbody(ignoreRigidbody) == nullptr)
    {
        ErrorStringObject(kRequiresRigidbodyMessage, GetInstanceID());
        return;
    }
    // The anchor: too small to touch anything, passed by rays, weightless beside the body's shapes.
    PhysicsShapeDesc anchor;
    anchor.type = kPhysicsShapeSphere;
    anchor.radius = kMinimumSize;
    anchor.flags |= kPhysicsShapeDisableRaycasting;
    anchor.materialIndex = kWheelMaterialIndex;
    CreateShapeFromDesc(anchor, false, ignoreRigidbody);
    if (m_Shape == nullptr)
        return;

    PhysicsWheelShapeDesc desc;
    // Pose and group are read back from the finished anchor, which is why it has to exist first
    // and why the two shapes start out in the same place.
    desc.localPose = m_Shape->GetLocalPose();
    desc.materialIndex = kWheelMaterialIndex;
    desc.group = m_Shape->GetGroup();
    desc.radius = GetScaledRadius();
    desc.suspensionTravel = GetScaledSuspensionDistance();
    desc.suspension = ToSpring(m_SuspensionSpring);
    desc.longitudalTireForceFunction = ToTireFunction(m_ForwardFriction);
    desc.lateralTireForceFunction = ToTireFunction(m_SidewaysFriction);
    // The SDK takes the inverse: a mass of 20 becomes 0.05. The lower limit keeps a mass of 0 from
    // dividing by zero.
    desc.inverseWheelMass = 1.0f / std::max(m_Mass, kMinimumSize);
    desc.wheelFlags = 6;
    desc.userData = this;
    if (!desc.IsValid())
    {
        ErrorStringObject(kIllegalWheelMessage, GetInstanceID());
        // No wheel exists yet at this point, so the base cleanup, which removes the anchor, is
        // enough. An anchor is never kept without its wheel.
        Collider::CleanupShape();
        return;
    }
    // The wheel goes on the same actor as the anchor, so both move with one body.
    m_Wheel = PhysicsWheelShape::Create(m_Shape->GetActor(), desc);
    if (m_Wheel == nullptr)
        Collider::CleanupShape();
}

void WheelCollider::CleanupShape()
{
    if (m_Wheel != nullptr)
    {
        // The wheel goes before the anchor whose actor it shares. Clearing the pointer lets
        // CleanupShape run again, as it does at the start of CreateShape and in the destructor,
        // without a second release.
        PhysicsWheelShape::Release(m_Wheel);
        m_Wheel = nullptr;
    }
    Collider::CleanupShape();
}

void WheelCollider::WakeUp()
{
    // A sleeping body would not react to a changed wheel, so the methods that alter one finish by
    // calling this.
    if (m_Wheel != nullptr)
        m_Wheel->GetActor().WakeUp(0.4f);
}

void WheelCollider::ScaleChanged()
{
    if (m_Wheel == nullptr)
        return;
    m_Wheel->SetRadius(GetScaledRadius());
    m_Wheel->SetSuspensionTravel(GetScaledSuspensionDistance());
    WakeUp();
}

bool WheelCollider::ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                                     PhysicsPose& outPose)
{
    return ComputeShapePoseWithOffset(colliderTransform, bodyTransform, m_Center, outPose);
}

void WheelCollider::UpdateStaticShapePose()
{
    UpdateStaticShapePoseWithOffset(m_Center);
}

void WheelCollider::TransformChanged(int mask)
{
    // No rebuild on a parent change and no mass update: the wheel only follows.
    if (m_Shape == nullptr)
        return;
    // With a body, the pose is computed relative to the body's Transform; with no body or no
    // Transform, the static path is used instead.
    Rigidbody* body = GetAttachedRigidbody();
    Transform* transform = GetColliderTransform();
    if (body != nullptr && transform != nullptr)
    {
        Transform* bodyTransform = body->GetBodyTransform();
        PhysicsPose pose;
        if (bodyTransform != nullptr && ComputeShapePose(*transform, *bodyTransform, pose))
        {
            // Anchor and wheel must receive the same pose, or the wheel would drift away from the
            // shape that stands for it in the base class.
            m_Shape->SetLocalPose(pose);
            if (m_Wheel != nullptr)
                m_Wheel->SetLocalPose(pose);
        }
    }
    else
    {
        UpdateStaticShapePose();
    }
    // Radius and travel depend on the Transform's scale, so they are recomputed only when the mask
    // reports a scale change.
    if ((mask & kScaleChanged) != 0)
        ScaleChanged();
    WakeUp();
}

void WheelCollider::SetCenter(const Vector3f& center)
{
    // An unchanged centre returns before TransformChanged, so setting it every frame does not keep
    // the body awake.
    if (center == m_Center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(0x3);
}

void WheelCollider::SetRadius(float radius)
{
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    if (m_Wheel != nullptr)
    {
        // The wheel gets the scaled radius, not the raw argument: under a y scale of 2,
        // SetRadius(0.5) sends 1.
        m_Wheel->SetRadius(GetScaledRadius());
        WakeUp();
    }
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    if (distance == m_SuspensionDistance)
        return;
    m_SuspensionDistance = distance;
    if (m_Wheel != nullptr)
    {
        m_Wheel->SetSuspensionTravel(GetScaledSuspensionDistance());
        WakeUp();
    }
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    if (spring.spring == m_SuspensionSpring.spring && spring.damper == m_SuspensionSpring.damper &&
        spring.targetPosition == m_SuspensionSpring.targetPosition)
        return;
    m_SuspensionSpring = spring;
    if (m_Wheel != nullptr)
    {
        m_Wheel->SetSuspension(ToSpring(spring));
        WakeUp();
    }
}

void WheelCollider::SetMass(float mass)
{
    if (mass == m_Mass)
        return;
    // The limited value is what gets stored, so a mass of 0 or less is kept as kMinimumSize and
    // the division below stays finite.
    m_Mass = std::max(mass, kMinimumSize);
    if (m_Wheel != nullptr)
    {
        m_Wheel->SetInverseWheelMass(1.0f / m_Mass);
        WakeUp();
    }
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    if (SameCurve(curve, m_ForwardFriction))
        return;
    m_ForwardFriction = curve;
    if (m_Wheel != nullptr)
    {
        m_Wheel->SetLongitudalTireForceFunction(ToTireFunction(curve));
        WakeUp();
    }
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    if (SameCurve(curve, m_SidewaysFriction))
        return;
    m_SidewaysFriction = curve;
    if (m_Wheel != nullptr)
    {
        m_Wheel->SetLateralTireForceFunction(ToTireFunction(curve));
        WakeUp();
    }
}

float WheelCollider::GetMotorTorque() const
{
    // The torque is held by the live wheel alone: without one this reads 0, and SetMotorTorque
    // drops its value.
    return m_Wheel != nullptr ? m_Wheel->GetMotorTorque() : 0.0f;
}

void WheelCollider::SetMotorTorque(float torque)
{
    if (m_Wheel == nullptr)
        return;
    m_Wheel->SetMotorTorque(torque);
    WakeUp();
}

float WheelCollider::GetBrakeTorque() const
{
    return m_Wheel != nullptr ? m_Wheel->GetBrakeTorque() : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (m_Wheel == nullptr)
        return;
    m_Wheel->SetBrakeTorque(torque);
    WakeUp();
}

float WheelCollider::GetSteerAngle() const
{
    // The wheel holds radians; half the angle over pi is the fraction of a full turn, so 1.5708
    // becomes 0.25 and then 90 degrees.
    return m_Wheel != nullptr ? m_Wheel->GetSteerAngle() * 0.5f / kPi * 360.0f : 0.0f;
}

void WheelCollider::SetSteerAngle(float degrees)
{
    if (m_Wheel == nullptr)
        return;
    // The inverse of GetSteerAngle: 90 degrees is 0.25 of a turn, or about 1.5708 radians.
    m_Wheel->SetSteerAngle(degrees / 360.0f * 2.0f * kPi);
    WakeUp();
}

bool WheelCollider::IsGrounded() const
{
    PhysicsWheelContact contact;
    // The contact details are thrown away here; only whether a touched shape comes back matters.
    return m_Wheel != nullptr && m_Wheel->GetContact(contact) != nullptr;
}

bool WheelCollider::GetGroundHit(WheelGroundHit& outHit) const
{
    // Both early returns leave outHit untouched, so callers must check the result before reading
    // it.
    if (m_Wheel == nullptr)
        return false;
    PhysicsWheelContact contact;
    PhysicsShape* touched = m_Wheel->GetContact(contact);
    if (touched == nullptr)
        return false;
    outHit.point = contact.contactPoint;
    outHit.normal = contact.contactNormal;
    outHit.forwardDir = contact.longitudalDirection;
    outHit.sidewaysDir = contact.lateralDirection;
    outHit.force = contact.contactForce;
    outHit.forwardSlip = contact.longitudalSlip;
    outHit.sidewaysSlip = contact.lateralSlip;
    // Relies on the touched shape's user data pointing to the Collider that owns it, as this class
    // does for its own wheel with desc.userData.
    outHit.collider = static_cast<Collider*>(touched->GetUserData());
    return true;
}

float WheelCollider::GetRpm() const
{
    // Radians per second divided by 2 pi are turns per second, and times 60 turns per minute: an
    // axle speed of 10 gives about 95.5.
    return m_Wheel != nullptr ? m_Wheel->GetAxleSpeed() / (2.0f * kPi) * 60.0f : 0.0f;
}

template<class TransferFunction>
void WheelCollider::Transfer(TransferFunction& transfer)
{
    // The Collider's material and trigger switch are not stored: a wheel has neither.
    Component::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", kSimpleEditorMask);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", kSimpleEditorMask);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", kSimpleEditorMask);
    // The mass is read as stored; its lower limit is applied later, by AwakeAfterLoad on a live
    // wheel or by CreateShape when it fills the description.
    transfer.Transfer(m_Mass, "m_Mass", kSimpleEditorMask);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
}

QUARN_IMPLEMENT_TRANSFER(WheelCollider)
