/*
 * Drives a one-axis hinge on a Bullet constraint by keeping a descriptor as the master copy and
 * pushing it into the constraint. Loading checks the descriptor, stores it and builds a new
 * constraint; the setters check their own part, store it and push the settings again without
 * rebuilding. Because the stored copy outlives a constraint, a later rebuild brings back the same
 * limits, motor and spring. Angle and velocity are read from the bodies' present state, not from
 * the descriptor.
 */
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"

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
const int kTwist = 3; // Bullet's rotation about the joint frame's x axis

bool IsLimitValid(const PhysicsJointLimitDesc& limit)
{
    return std::isfinite(limit.value) && std::isfinite(limit.restitution) && limit.restitution >= 0.0f &&
           limit.restitution <= 1.0f && std::isfinite(limit.hardness) && limit.hardness >= 0.0f &&
           limit.hardness <= 1.0f;
}

bool IsLimitPairValid(const PhysicsJointLimitPairDesc& limits)
{
    // Equal values pass and hold the hinge at that one angle. Low 0.5 with high -0.5 must be
    // refused, since Bullet would take the reversed pair as no limit at all.
    return IsLimitValid(limits.low) && IsLimitValid(limits.high) && limits.low.value <= limits.high.value;
}

bool IsMotorValid(const PhysicsMotorDesc& motor)
{
    // An infinite target speed passes, as BoundedVelocity clamps it later; NaN has no order to
    // clamp by, so it is refused here.
    return !std::isnan(motor.velTarget) && std::isfinite(motor.maxForce) && motor.maxForce >= 0.0f;
}

bool IsSpringValid(const PhysicsSpringDesc& spring)
{
    return std::isfinite(spring.spring) && spring.spring >= 0.0f && std::isfinite(spring.damper) &&
           spring.damper >= 0.0f && std::isfinite(spring.targetValue);
}

// Bullet's solver cannot take a target of the largest float; no body turns faster than this, and
// no spring pulls towards an angle further than this.
btScalar BoundedVelocity(float velocity)
{
    const float bound = 1.0e6f;
    // The largest float becomes 1.0e6 and minus infinity becomes -1.0e6.
    return btScalar(std::max(-bound, std::min(bound, velocity)));
}

// Bullet multiplies the spring by the angle still to go: both bounded, the product stays finite.
btScalar BoundedSpring(float value)
{
    // Only the upper side needs a bound, as IsSpringValid refuses negative values. At worst 1.0e20
    // × 1.0e6 = 1.0e26, well inside a float's range.
    return btScalar(std::min(1.0e20f, value));
}
} // namespace

bool PhysicsRevoluteJointDesc::IsValid() const
{
    if (!PhysicsJointDesc::IsValid())
        return false;
    return IsLimitPairValid(limit) && IsMotorValid(motor) && IsSpringValid(spring) &&
           std::isfinite(projectionDistance) && std::isfinite(projectionAngle);
}

bool PhysicsRevoluteJoint::LoadFromDesc(const PhysicsRevoluteJointDesc& desc)
{
    // A null actor stands for the world and has no scene to compare. All tests come before the
    // first write, so a refusal changes nothing.
    if (!desc.IsValid() || (desc.actor[0] != nullptr && &desc.actor[0]->GetScene() != &GetScene()) ||
        (desc.actor[1] != nullptr && &desc.actor[1]->GetScene() != &GetScene()))
    {
        ErrorString("Physics revolute joint descriptor is not valid.");
        return false;
    }
    // Must be stored before Rebuild, whose ApplySettings reads the settings from here.
    m_Desc = desc;
    LoadCommon(desc);
    Rebuild();
    return true;
}

void PhysicsRevoluteJoint::SaveToDesc(PhysicsRevoluteJointDesc& desc) const
{
    desc = m_Desc;
    // Comes after the copy, so whatever it writes replaces the values kept from loading.
    SaveCommon(desc);
}

void PhysicsRevoluteJoint::Rebuild()
{
    btGeneric6DofSpring2Constraint* constraint =
        new btGeneric6DofSpring2Constraint(SlotBody(0), SlotBody(1), BodyFrame(0), BodyFrame(1));
    // Axes 0 to 2 are the shifts and 3 to 5 the turns; equal limits lock each one. ApplySettings
    // then sets the twist anew.
    for (int axis = 0; axis < 6; ++axis)
        constraint->setLimit(axis, 0, 0);
    // Has to precede ApplySettings, which fetches the constraint through GetConstraint and would
    // otherwise miss the new one.
    SetConstraint(constraint);
    ApplySettings();
}

void PhysicsRevoluteJoint::SetBodyFrames(const btTransform& frame0, const btTransform& frame1)
{
    // Needs a constraint in place. Moving the frames keeps its limits, motor and spring as they
    // are.
    static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint())->setFrames(frame0, frame1);
}

void PhysicsRevoluteJoint::ApplySettings()
{
    btGeneric6DofSpring2Constraint* constraint = static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint());
    // Without a constraint the values wait in m_Desc until the next Rebuild applies them.
    if (constraint == nullptr)
        return;
    if (m_Desc.flags & kPhysicsRevoluteLimitEnabled)
    {
        constraint->setLimit(kTwist, m_Desc.limit.low.value, m_Desc.limit.high.value);
        // Bullet takes one bounce for both ends of the range, so the larger counts: 0.2 and 0.6
        // give 0.6.
        constraint->setBounce(kTwist, std::max(m_Desc.limit.low.restitution, m_Desc.limit.high.restitution));
    }
    else
    {
        // A lower limit above the upper one leaves the motion free.
        constraint->setLimit(kTwist, 1, -1);
    }
    const bool motor = (m_Desc.flags & kPhysicsRevoluteMotorEnabled) != 0;
    constraint->enableMotor(kTwist, motor);
    constraint->setTargetVelocity(kTwist, BoundedVelocity(m_Desc.motor.velTarget));
    constraint->setMaxMotorForce(kTwist, m_Desc.motor.maxForce);
    const bool spring = (m_Desc.flags & kPhysicsRevoluteSpringEnabled) != 0;
    constraint->enableSpring(kTwist, spring);
    constraint->setStiffness(kTwist, BoundedSpring(m_Desc.spring.spring));
    constraint->setDamping(kTwist, BoundedSpring(m_Desc.spring.damper));
    constraint->setEquilibriumPoint(kTwist, BoundedVelocity(m_Desc.spring.targetValue));
    for (int slot = 0; slot < 2; ++slot)
    {
        // A sleeping body would not respond to a changed motor, spring or limit until something
        // else woke it.
        if (GetActor(slot) != nullptr && GetActor(slot)->IsDynamic())
            SlotBody(slot).activate(true);
    }
}

void PhysicsRevoluteJoint::SetLimits(const PhysicsJointLimitPairDesc& limits)
{
    if (!IsLimitPairValid(limits))
    {
        ErrorString("Physics joint limits are not valid.");
        return;
    }
    m_Desc.limit = limits;
    ApplySettings();
}

void PhysicsRevoluteJoint::SetMotor(const PhysicsMotorDesc& motor)
{
    if (!IsMotorValid(motor))
    {
        ErrorString("Physics joint motor is not valid.");
        return;
    }
    m_Desc.motor = motor;
    ApplySettings();
}

void PhysicsRevoluteJoint::SetSpring(const PhysicsSpringDesc& spring)
{
    if (!IsSpringValid(spring))
    {
        ErrorString("Physics joint spring is not valid.");
        return;
    }
    m_Desc.spring = spring;
    ApplySettings();
}

void PhysicsRevoluteJoint::SetFlags(uint32_t flags)
{
    // Stored values survive a flag being cleared, so setting it again resumes with the last ones
    // given.
    m_Desc.flags = flags;
    ApplySettings();
}

float PhysicsRevoluteJoint::GetAngle() const
{
    btGeneric6DofSpring2Constraint* constraint = static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint());
    if (constraint == nullptr)
        return 0.0f;
    // Refreshes the angle from the bodies' current transforms; otherwise it would date from the
    // constraint's last calculation.
    constraint->calculateTransforms();
    // getAngle counts the rotation axes alone, so 0 here is the same axis as kTwist.
    return static_cast<float>(constraint->getAngle(0));
}

float PhysicsRevoluteJoint::GetVelocity() const
{
    btGeneric6DofSpring2Constraint* constraint = static_cast<btGeneric6DofSpring2Constraint*>(GetConstraint());
    if (constraint == nullptr)
        return 0.0f;
    constraint->calculateTransforms();
    // The frame's x axis in world space, as the angular velocities are.
    const btVector3 axis = constraint->getCalculatedTransformA().getBasis().getColumn(0);
    // Bullet measures body A's turn relative to body B: the rate is taken the same way round.
    const btVector3 relative =
        constraint->getRigidBodyA().getAngularVelocity() - constraint->getRigidBodyB().getAngularVelocity();
    // The projection keeps only the turn about the hinge: 3 rad/s for A and 1 for B along the axis
    // give 2.
    return static_cast<float>(relative.dot(axis));
}
