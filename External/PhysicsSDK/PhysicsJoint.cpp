/*
 * The part shared by the joint types: it checks and keeps the common descriptor, turns anchors and
 * axes into frames about the bodies' centres of mass, and owns a main Bullet constraint and an
 * optional limit constraint beside it. A derived joint calls LoadCommon first, since the frames
 * and bodies are read from what it stores, then hands its constraint to SetConstraint, and any
 * limit constraint to SetLimitConstraint after that. BeforeStep refreshes the frames when a centre
 * of mass has moved, CheckBreak reads the solver's feedback and switches the joint off past its
 * limits, and Project pulls drifted anchors together by moving one body.
 */
#include "External/PhysicsSDK/PhysicsJoint.h"

#include <cmath>

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Infinity and 0 both pass; only NaN and negative values are refused.
bool IsBreakLimit(float value)
{
    return !std::isnan(value) && value >= 0.0f;
}

// An infinite break limit is kept as kPhysicsMaxFloat, the value CheckBreak takes as unbreakable.
float KeepFinite(float value)
{
    return std::isinf(value) ? kPhysicsMaxFloat : value;
}

// The squared length must exceed 1e-10, a length of about 1e-5, so that normalising does not
// divide by almost nothing.
bool IsUsableDirection(const Vector3f& v)
{
    return IsFiniteVector(v) && v.x * v.x + v.y * v.y + v.z * v.z > 1e-10f;
}

// The joint frame as a transform: x along the axis, y along the normal (made perpendicular).
btTransform JointFrame(const Vector3f& anchor, const Vector3f& axis, const Vector3f& normal)
{
    const btVector3 x = ToBullet(axis).normalized();
    btVector3 y = ToBullet(normal);
    // Takes out the part of the normal that lies along x: axis (1, 0, 0) with normal (1, 1, 0)
    // gives y = (0, 1, 0). A normal parallel to the axis would leave nothing to normalise;
    // PhysicsJointDesc::IsValid refuses that case.
    y = (y - x * x.dot(y)).normalized();
    const btVector3 z = x.cross(y);
    // btMatrix3x3 takes its values row by row, so the three axes are laid out here as columns.
    const btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBullet(anchor));
}
} // namespace

bool PhysicsJointDesc::IsValid() const
{
    // One missing actor is allowed and ties the other to the world; two missing ones leave nothing
    // to join.
    if (actor[0] == nullptr && actor[1] == nullptr)
        return false;
    if (actor[0] == actor[1])
        return false;
    const bool moving =
        (actor[0] != nullptr && actor[0]->IsDynamic()) || (actor[1] != nullptr && actor[1]->IsDynamic());
    if (!moving)
        return false;
    if (actor[0] != nullptr && actor[1] != nullptr && &actor[0]->GetScene() != &actor[1]->GetScene())
        return false;
    // The frame of a missing actor is tested as well, because it is still used, as a frame in the
    // world.
    for (int i = 0; i < 2; ++i)
    {
        if (!IsFiniteVector(localAnchor[i]) || !IsUsableDirection(localAxis[i]) || !IsUsableDirection(localNormal[i]))
            return false;
        const btVector3 axis = ToBullet(localAxis[i]).normalized();
        const btVector3 normal = ToBullet(localNormal[i]).normalized();
        // The squared length of the cross product is the squared sine of the angle between them,
        // so 1e-8 refuses directions within about 0.0001 radians of parallel or opposite.
        if (axis.cross(normal).length2() < btScalar(1e-8))
            return false;
    }
    return IsBreakLimit(maxForce) && IsBreakLimit(maxTorque) && std::isfinite(solverExtrapolationFactor);
}

PhysicsJoint::PhysicsJoint(PhysicsScene& scene, PhysicsJointType type) : m_Scene(scene), m_Type(type)
{
    // The feedback blocks live as long as the joint, and Bullet is given bare pointers to them, so
    // constraints can be replaced without making new ones.
    m_Feedback.reset(new btJointFeedback());
    m_LimitFeedback.reset(new btJointFeedback());
}

// Needs the scene and its world still alive, as the constraints are taken out of that world here.
PhysicsJoint::~PhysicsJoint()
{
    Detach();
}

// The world keeps bare pointers to its constraints, so each one leaves the world before it is
// freed. Calling this with nothing attached does nothing.
void PhysicsJoint::Detach()
{
    if (m_LimitConstraint != nullptr)
        PhysicsLayerAccess::World(m_Scene).removeConstraint(m_LimitConstraint.get());
    m_LimitConstraint.reset();
    if (m_Constraint != nullptr)
        PhysicsLayerAccess::World(m_Scene).removeConstraint(m_Constraint.get());
    m_Constraint.reset();
}

// Copies without checking: the descriptor must have passed IsValid before.
void PhysicsJoint::LoadCommon(const PhysicsJointDesc& desc)
{
    for (int i = 0; i < 2; ++i)
    {
        m_Actors[i] = desc.actor[i];
        m_LocalNormal[i] = desc.localNormal[i];
        m_LocalAxis[i] = desc.localAxis[i];
        m_LocalAnchor[i] = desc.localAnchor[i];
        // The centre of mass the constraint is about to be built for; BeforeStep compares against
        // it to find later changes.
        m_MassPoses[i] = m_Actors[i] != nullptr ? m_Actors[i]->GetCMassLocalPose() : PhysicsPose();
    }
    m_MaxForce = KeepFinite(desc.maxForce);
    m_MaxTorque = KeepFinite(desc.maxTorque);
    m_SolverExtrapolationFactor = desc.solverExtrapolationFactor;
    m_UseAccelerationSpring = desc.useAccelerationSpring;
    m_JointFlags = desc.jointFlags;
    m_UserData = desc.userData;
}

// A break limit loaded as infinity comes back as kPhysicsMaxFloat.
void PhysicsJoint::SaveCommon(PhysicsJointDesc& desc) const
{
    for (int i = 0; i < 2; ++i)
    {
        desc.actor[i] = m_Actors[i];
        desc.localNormal[i] = m_LocalNormal[i];
        desc.localAxis[i] = m_LocalAxis[i];
        desc.localAnchor[i] = m_LocalAnchor[i];
    }
    desc.maxForce = m_MaxForce;
    desc.maxTorque = m_MaxTorque;
    desc.solverExtrapolationFactor = m_SolverExtrapolationFactor;
    desc.useAccelerationSpring = m_UseAccelerationSpring;
    desc.jointFlags = m_JointFlags;
    desc.userData = m_UserData;
}

// Worked out afresh on each call, so it follows the actor's present centre of mass. Without
// rotation, an anchor at (0, 3, 0) on an actor whose centre of mass is at (0, 1, 0) gives an
// origin of (0, 2, 0).
btTransform PhysicsJoint::BodyFrame(int slot) const
{
    const btTransform frame = JointFrame(m_LocalAnchor[slot], m_LocalAxis[slot], m_LocalNormal[slot]);
    if (m_Actors[slot] == nullptr)
        return frame;
    // Bullet's bodies sit at their centres of mass; the descriptor speaks of the actor's frame.
    return ToBullet(m_Actors[slot]->GetCMassLocalPose()).inverseTimes(frame);
}

// A missing actor is stood in for by Bullet's shared fixed body, which has no mass and sits at the
// world's origin, so that slot's anchor and axes are world coordinates.
btRigidBody& PhysicsJoint::SlotBody(int slot) const
{
    return m_Actors[slot] != nullptr ? PhysicsLayerAccess::Body(*m_Actors[slot]) : btTypedConstraint::getFixedBody();
}

// Takes ownership of the constraint; null leaves the joint without one.
void PhysicsJoint::SetConstraint(btTypedConstraint* constraint)
{
    // This drops the limit constraint too, so a limit constraint must be set after the main one,
    // not before.
    Detach();
    m_Constraint.reset(constraint);
    if (constraint == nullptr)
        return;
    constraint->setUserConstraintPtr(this);
    // Breaking is decided by the layer from the step's whole impulse, not by Bullet per row.
    constraint->setBreakingImpulseThreshold(SIMD_INFINITY);
    constraint->enableFeedback(true);
    constraint->setJointFeedback(m_Feedback.get());
    // The second argument of addConstraint switches collisions between the two linked bodies off,
    // hence the negation below.
    const bool collide = (m_JointFlags & kPhysicsJointCollisionEnabled) != 0;
    PhysicsLayerAccess::World(m_Scene).addConstraint(constraint, !collide);
    // A sleeping body would not respond to the new constraint until something else woke it.
    for (PhysicsActor* actor : m_Actors)
    {
        if (actor != nullptr && actor->IsDynamic())
            PhysicsLayerAccess::Body(*actor).activate(true);
    }
}

// Takes ownership and replaces only the limit constraint; the main one stays in place.
void PhysicsJoint::SetLimitConstraint(btTypedConstraint* constraint)
{
    if (m_LimitConstraint != nullptr)
        PhysicsLayerAccess::World(m_Scene).removeConstraint(m_LimitConstraint.get());
    m_LimitConstraint.reset(constraint);
    if (constraint == nullptr)
        return;
    constraint->setUserConstraintPtr(this);
    constraint->setBreakingImpulseThreshold(SIMD_INFINITY);
    constraint->enableFeedback(true);
    constraint->setJointFeedback(m_LimitFeedback.get());
    // On a broken joint the new limit starts switched off, or it would go on holding bodies the
    // main constraint has let go.
    if (m_State != kPhysicsJointSimulating)
        constraint->setEnabled(false);
    const bool collide = (m_JointFlags & kPhysicsJointCollisionEnabled) != 0;
    PhysicsLayerAccess::World(m_Scene).addConstraint(constraint, !collide);
}

void PhysicsJoint::SetBreakable(float maxForce, float maxTorque)
{
    // Both values are tested before either is stored, so a refused call changes nothing.
    if (!IsBreakLimit(maxForce) || !IsBreakLimit(maxTorque))
    {
        ErrorString("Physics joint break limits are not valid.");
        return;
    }
    m_MaxForce = KeepFinite(maxForce);
    m_MaxTorque = KeepFinite(maxTorque);
}

void PhysicsJoint::GetBreakable(float& maxForce, float& maxTorque) const
{
    maxForce = m_MaxForce;
    maxTorque = m_MaxTorque;
}

// The constraint's frames are relative to the centres of mass, so a change of mass pose would
// shift the anchors on the actors unless the frames were set again before solving.
void PhysicsJoint::BeforeStep()
{
    if (m_Constraint == nullptr)
        return;
    bool moved = false;
    for (int i = 0; i < 2; ++i)
    {
        if (m_Actors[i] == nullptr)
            continue;
        // Compared exactly, without a tolerance, as both are readings of the same getter. The loop
        // goes on after a difference so that both stored poses are brought up to date.
        const PhysicsPose now = m_Actors[i]->GetCMassLocalPose();
        const PhysicsPose& then = m_MassPoses[i];
        if (now.position.x != then.position.x || now.position.y != then.position.y ||
            now.position.z != then.position.z || now.rotation.x != then.rotation.x ||
            now.rotation.y != then.rotation.y || now.rotation.z != then.rotation.z || now.rotation.w != then.rotation.w)
        {
            m_MassPoses[i] = now;
            moved = true;
        }
    }
    if (moved)
        SetBodyFrames(BodyFrame(0), BodyFrame(1));
}

// Returns true only on the call that breaks the joint; later calls stop at the state test. Meant
// for once per solved step, since it clears the limit's feedback as it reads it.
bool PhysicsJoint::CheckBreak(float dt)
{
    if (m_State != kPhysicsJointSimulating || m_Constraint == nullptr || dt <= 0.0f)
        return false;
    // A limit constraint beside the main one adds its part. Bullet leaves the feedback of a
    // constraint without rows as it was: it is taken and cleared here, so a limit that stops
    // acting does not go on counting.
    btVector3 limitForce(0, 0, 0);
    btVector3 limitTorque(0, 0, 0);
    if (m_LimitConstraint != nullptr && m_LimitConstraint->isEnabled())
    {
        limitForce = m_LimitFeedback->m_appliedForceBodyA;
        limitTorque = m_LimitFeedback->m_appliedTorqueBodyA;
        m_LimitFeedback->m_appliedForceBodyA.setZero();
        m_LimitFeedback->m_appliedTorqueBodyA.setZero();
    }
    // Comes after the clearing above, so an unbreakable joint does not save up old limit feedback
    // for the day it is given a break limit.
    if (m_MaxForce >= kPhysicsMaxFloat && m_MaxTorque >= kPhysicsMaxFloat)
        return false;
    // Bullet reports what the joint did to body A per unit of time; the torque it reports is
    // about A's centre of mass, so the force's lever from there to the anchor is taken out to get
    // the torque the joint itself carries.
    const btVector3 force = m_Feedback->m_appliedForceBodyA + limitForce;
    const btVector3 torqueAboutMass = m_Feedback->m_appliedTorqueBodyA + limitTorque;
    // Body A is taken to be slot 0, whose frame is used below, so derived joints must build their
    // constraints with slot 0 first.
    const btRigidBody& bodyA = m_Constraint->getRigidBodyA();
    const btVector3 anchor = bodyA.getCenterOfMassTransform() * BodyFrame(0).getOrigin();
    const btVector3 arm = anchor - bodyA.getCenterOfMassPosition();
    // With an arm of (0, 2, 0) and a force of (10, 0, 0) the lever is (0, 0, -20); a reported
    // torque of just that leaves 0 for the joint itself.
    const btVector3 torque = torqueAboutMass - arm.cross(force);
    // Both sides are scaled by the step, so the test amounts to force against force: 150 against a
    // limit of 100 at a step of 0.02 is 3 against 2, and 3 is kept as the breaking impulse. Force
    // is tested first and wins when both limits are passed.
    const float forceImpulse = static_cast<float>(force.length()) * dt;
    const float torqueImpulse = static_cast<float>(torque.length()) * dt;
    if (forceImpulse > m_MaxForce * dt)
        m_BreakingImpulse = forceImpulse;
    else if (torqueImpulse > m_MaxTorque * dt)
        m_BreakingImpulse = torqueImpulse;
    else
        return false;
    m_State = kPhysicsJointBroken;
    m_Constraint->setEnabled(false);
    if (m_LimitConstraint != nullptr)
        m_LimitConstraint->setEnabled(false);
    return true;
}

// By default no offset is allowed: the anchors must coincide. Joints with free or limited linear
// motions override this.
btVector3 PhysicsJoint::AllowedOffset(const btVector3&) const
{
    return btVector3(0, 0, 0);
}

bool PhysicsJoint::Project()
{
    if (m_State != kPhysicsJointSimulating || m_Constraint == nullptr)
        return false;
    const float distance = GetProjectionDistance();
    // Written as a negation so that NaN is turned away along with negative distances, which mean
    // no projection.
    if (!(distance >= 0.0f))
        return false;
    // Only one body is moved: the first slot with a dynamic body that is not kinematic. Two
    // kinematic or fixed ends cannot be projected.
    int moved = -1;
    for (int slot = 0; slot < 2 && moved < 0; ++slot)
    {
        const PhysicsActor* actor = m_Actors[slot];
        if (actor != nullptr && actor->IsDynamic() && !actor->ReadBodyFlag(kPhysicsBodyKinematic))
            moved = slot;
    }
    if (moved < 0)
        return false;
    btRigidBody& body0 = SlotBody(0);
    btRigidBody& body1 = SlotBody(1);
    const btTransform world0 = body0.getCenterOfMassTransform() * BodyFrame(0);
    const btTransform world1 = body1.getCenterOfMassTransform() * BodyFrame(1);
    const btMatrix3x3& basis1 = world1.getBasis();
    // Measured along the axes of frame 1, where the joint's motions are defined; the part beyond
    // what is allowed is then turned back into world space.
    const btVector3 offset = basis1.transpose() * (world0.getOrigin() - world1.getOrigin());
    const btVector3 error = basis1 * (offset - AllowedOffset(offset));
    // The distance is a threshold, not a remainder: with 0.1 and no allowed offset, an error of
    // 0.3 is removed whole, while one of 0.1 is left to the solver.
    if (!(error.length() > btScalar(distance)))
        return false;
    // Anchor 0 back to the nearest allowed place: body 0 moves against the error, body 1 with it.
    btRigidBody& body = moved == 0 ? body0 : body1;
    // Only the position is corrected; rotation and velocities are left as they are.
    btTransform pose = body.getCenterOfMassTransform();
    pose.setOrigin(pose.getOrigin() + (moved == 0 ? -error : error));
    body.setCenterOfMassTransform(pose);
    // Bullet keeps a separate pose for interpolation, which must agree with the corrected one.
    body.setInterpolationWorldTransform(pose);
    body.activate(true);
    return true;
}

// The cast relies on the type given to the constructor, so each derived class must pass its own;
// other types give null.
PhysicsRevoluteJoint* PhysicsJoint::IsRevoluteJoint()
{
    return m_Type == kPhysicsJointRevolute ? static_cast<PhysicsRevoluteJoint*>(this) : nullptr;
}

PhysicsD6Joint* PhysicsJoint::IsD6Joint()
{
    return m_Type == kPhysicsJointD6 ? static_cast<PhysicsD6Joint*>(this) : nullptr;
}

PhysicsDistanceJoint* PhysicsJoint::IsDistanceJoint()
{
    return m_Type == kPhysicsJointDistance ? static_cast<PhysicsDistanceJoint*>(this) : nullptr;
}
