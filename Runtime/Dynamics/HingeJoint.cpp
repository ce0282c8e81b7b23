#include "Runtime/Dynamics/HingeJoint.h"

#include <utility>

#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(HingeJoint)

namespace
{
PhysicsJointLimitPairDesc LimitsForLayer(const JointLimits& limits)
{
    PhysicsJointLimitPairDesc pair;
    pair.low.value = JointDegreesToRadians(limits.min);
    pair.low.restitution = limits.minBounce;
    pair.low.hardness = limits.minHardness;
    pair.high.value = JointDegreesToRadians(limits.max);
    pair.high.restitution = limits.maxBounce;
    pair.high.hardness = limits.maxHardness;
    // The layer takes the lower angle first; each side keeps its own bounce and hardness.
    if (pair.high.value < pair.low.value)
        std::swap(pair.low, pair.high);
    return pair;
}

PhysicsMotorDesc MotorForLayer(const JointMotor& motor)
{
    PhysicsMotorDesc converted;
    converted.velTarget = JointDegreesToRadians(motor.targetVelocity);
    converted.maxForce = motor.force;
    converted.freeSpin = static_cast<uint32_t>(motor.freeSpin);
    return converted;
}

PhysicsSpringDesc SpringForLayer(const JointSpring& spring)
{
    PhysicsSpringDesc converted;
    converted.spring = spring.spring;
    converted.damper = spring.damper;
    converted.targetValue = JointDegreesToRadians(spring.targetPosition);
    return converted;
}
} // namespace

HingeJoint::HingeJoint(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Joint(allocator, mode), m_Limits(), m_Spring(), m_Motor(), m_UseLimits(false), m_UseMotor(false),
      m_UseSpring(false)
{
}

void HingeJoint::CreateJoint()
{
    PhysicsRevoluteJointDesc desc;
    if (PhysicsJoint* live = GetSimulatingJoint())
        SaveJointToDesc(*live, desc);
    desc.motor = MotorForLayer(m_Motor);
    desc.limit = LimitsForLayer(m_Limits);
    desc.spring = SpringForLayer(m_Spring);
    desc.flags = 0;
    if (m_UseMotor)
        desc.flags = kPhysicsRevoluteMotorEnabled;
    if (m_UseLimits)
        desc.flags |= kPhysicsRevoluteLimitEnabled;
    if (m_UseSpring)
        desc.flags |= kPhysicsRevoluteSpringEnabled;
    CreateOrLoad(desc, false);
}

void HingeJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateLiveFrames<PhysicsRevoluteJointDesc>(kChangeAxis);
}

void HingeJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateLiveFrames<PhysicsRevoluteJointDesc>(kChangeAnchor);
}

void HingeJoint::SetMotor(const JointMotor& motor)
{
    m_Motor = motor;
    if (PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr)
        revolute->SetMotor(MotorForLayer(m_Motor));
}

void HingeJoint::SetLimits(const JointLimits& limits)
{
    m_Limits = limits;
    if (PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr)
    {
        revolute->SetLimits(LimitsForLayer(m_Limits));
        revolute->SetMotor(MotorForLayer(m_Motor));
    }
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
    m_Spring = spring;
    if (PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr)
        revolute->SetSpring(SpringForLayer(m_Spring));
}

void HingeJoint::SetFlag(uint32_t flag, bool on)
{
    PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr;
    if (revolute == nullptr)
        return;
    const uint32_t flags = revolute->GetFlags();
    revolute->SetFlags(on ? flags | flag : flags & ~flag);
}

void HingeJoint::SetUseMotor(bool use)
{
    m_UseMotor = use;
    SetFlag(kPhysicsRevoluteMotorEnabled, use);
}

void HingeJoint::SetUseLimits(bool use)
{
    m_UseLimits = use;
    SetFlag(kPhysicsRevoluteLimitEnabled, use);
}

void HingeJoint::SetUseSpring(bool use)
{
    m_UseSpring = use;
    SetFlag(kPhysicsRevoluteSpringEnabled, use);
}

float HingeJoint::GetAngle() const
{
    PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr;
    return revolute != nullptr ? JointRadiansToDegrees(revolute->GetAngle()) : 0.0f;
}

float HingeJoint::GetVelocity() const
{
    PhysicsRevoluteJoint* revolute = m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr;
    return revolute != nullptr ? JointRadiansToDegrees(revolute->GetVelocity()) : 0.0f;
}

template<class TransferFunction>
void HingeJoint::Transfer(TransferFunction& transfer)
{
    TransferConnection(transfer, true, true);
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    transfer.AlignStream();
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.AlignStream();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.AlignStream();
    transfer.Transfer(m_Limits, "m_Limits");
    TransferBreakLimits(transfer);
}

QUARN_IMPLEMENT_TRANSFER(HingeJoint)
