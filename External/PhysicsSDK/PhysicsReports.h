#pragma once

// What a scene tells the engine after a step: contacts between actor pairs, shapes in triggers
// and joints that broke. The engine installs one object of each kind per scene (PhysicsScene::
// SetUserContactReport / SetUserTriggerReport / SetUserJointReport); they are called from inside
// FetchResults, never from the middle of a step. The contact and trigger reports must not release
// actors or shapes while they run; the joint report comes last and may.

#include <cstdint>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsJoint;
class PhysicsShape;

struct PhysicsContactPoint
{
    // The touching shapes of the pair's first and second actor.
    PhysicsShape* shapes[2] = {nullptr, nullptr};
    Vector3f point;
    // Points from the second actor towards the first: the way the first actor is pushed.
    Vector3f normal;
    // Negative while the shapes overlap.
    float separation = 0.0f;
};

struct PhysicsContactPair
{
    PhysicsActor* actors[2] = {nullptr, nullptr};
    // Sums over the pair's points of the step's impulses / the step's time, as felt by the first
    // actor; zero for a step of no time and for the end of touching.
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    // The actors' linear velocities (zero for an actor without a body). On the report that starts
    // the touch, as they were when the two met, before the solver pushed them apart (an impact
    // reads its full speed); else as they are after the step.
    Vector3f linearVelocities[2];
    // The points of this step; none at the end of touching.
    const PhysicsContactPoint* points = nullptr;
    uint32_t pointCount = 0;
};

class PhysicsContactReport
{
public:
    virtual ~PhysicsContactReport() = default;
    // `events`: the PhysicsContactPairFlag notify bits that happened and that the actors' group
    // pair asked for (start and touch come together on the first step of touching).
    virtual void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) = 0;
};

class PhysicsTriggerReport
{
public:
    virtual ~PhysicsTriggerReport() = default;
    // `status`: one PhysicsTriggerStatus, asked for by the trigger shape's flags.
    virtual void OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status) = 0;
};

class PhysicsJointReport
{
public:
    virtual ~PhysicsJointReport() = default;
    // The joint broke in the last step, carrying `breakingImpulse` (force or torque × the step's
    // time) when it gave; its state is broken and it no longer acts. The scene releases it as soon
    // as this returns; the report must not release it itself, but may release its actors.
    virtual void OnJointBreak(float breakingImpulse, PhysicsJoint& joint) = 0;
    // The joint goes because one of its actors is being released; called before it is freed,
    // also from inside ReleaseActor.
    virtual void OnJointReleased(PhysicsJoint& joint) { (void)joint; }
};
