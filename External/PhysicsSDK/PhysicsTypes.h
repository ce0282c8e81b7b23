#pragma once

// Values the physics layer's objects exchange with the engine: poses and the flag words. The bit
// values are part of the engine's files and messages (body constraints, report events), so they
// are fixed here once.

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// A rigid placement: rotate, then move. Scale never reaches the physics layer.
struct PhysicsPose
{
    Vector3f position;
    Quaternionf rotation = Quaternionf::identity();

    PhysicsPose() = default;
    PhysicsPose(const Vector3f& inPosition, const Quaternionf& inRotation) : position(inPosition), rotation(inRotation) {}
};

// True when every component is finite and the rotation has unit length (within a loose tolerance).
bool IsValidPhysicsPose(const PhysicsPose& pose);
bool IsFinite(float value);
bool IsFiniteVector(const Vector3f& v);

// A spring of a joint or of a wheel's suspension. A joint's spring pulls towards an angle or a
// distance; a suspension rests at a point along its travel (0 extended … 1 compressed).
struct PhysicsSpringDesc
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

// Body flags of an actor.
enum PhysicsBodyFlag : uint32_t
{
    kPhysicsBodyDisableGravity = 0x1,
    kPhysicsBodyFrozenPositionX = 0x2,
    kPhysicsBodyFrozenPositionY = 0x4,
    kPhysicsBodyFrozenPositionZ = 0x8,
    kPhysicsBodyFrozenRotationX = 0x10,
    kPhysicsBodyFrozenRotationY = 0x20,
    kPhysicsBodyFrozenRotationZ = 0x40,
    kPhysicsBodyFrozen = 0x7E,
    kPhysicsBodyKinematic = 0x80,
    kPhysicsBodyVisualization = 0x100,
    kPhysicsBodyEnergySleepTest = 0x800,
};

// Actor flags.
enum PhysicsActorFlag : uint32_t
{
    kPhysicsActorDisableCollision = 0x1, // touches nothing, triggers nothing; queries still find it
    kPhysicsActorForceConeFriction = 0x20, // kept, not simulated: Bullet's friction is its own
};

// Shape flags.
enum PhysicsShapeFlag : uint32_t
{
    kPhysicsShapeTriggerOnEnter = 0x1,
    kPhysicsShapeTriggerOnLeave = 0x2,
    kPhysicsShapeTriggerOnStay = 0x4,
    kPhysicsShapeTriggerEnable = 0x7,
    kPhysicsShapeDisableRaycasting = 0x40,
    kPhysicsShapeDynamicDynamicCCD = 0x2000,
};

// Contact-pair flags: the events of a contact report, and the per-pair rules that ask for them
// (actor-group pair flags); on a shape pair, kPhysicsPairIgnore keeps the two shapes apart.
enum PhysicsContactPairFlag : uint32_t
{
    kPhysicsPairIgnore = 0x1,
    kPhysicsNotifyOnStartTouch = 0x2,
    kPhysicsNotifyOnEndTouch = 0x4,
    kPhysicsNotifyOnTouch = 0x8,
};

// Status of a trigger report.
enum PhysicsTriggerStatus : uint32_t
{
    kPhysicsTriggerEnter = 0x1,
    kPhysicsTriggerLeave = 0x2,
    kPhysicsTriggerStay = 0x4,
};

// How two touching surfaces' values are combined; of two different modes the larger wins.
enum PhysicsCombineMode : int32_t
{
    kPhysicsCombineAverage = 0,
    kPhysicsCombineMin = 1,
    kPhysicsCombineMultiply = 2,
    kPhysicsCombineMax = 3,
};

enum PhysicsMaterialFlag : uint32_t
{
    kPhysicsMaterialAnisotropic = 0x1,
    kPhysicsMaterialDisableFriction = 0x10,
    kPhysicsMaterialDisableStrongFriction = 0x20,
};

// How a force given to an actor changes its motion.
enum PhysicsForceMode : int32_t
{
    kPhysicsForce = 0,          // mass × distance / time²
    kPhysicsImpulse = 1,        // mass × distance / time
    kPhysicsVelocityChange = 2, // distance / time
    kPhysicsSmoothImpulse = 3,  // an impulse spread over the step
    kPhysicsSmoothVelocityChange = 4,
    kPhysicsAcceleration = 5,   // distance / time²
};

// How long a body at rest stays awake before it sleeps, in seconds.
const float kPhysicsWakeUpTime = 0.4f;

// The largest float: "unlimited" and "never" at the layer.
const float kPhysicsMaxFloat = 3.4028235e38f;
