#pragma once

// The records the physics scene's reports leave for the fixed step to turn into messages: a
// trigger event, a collision of two actors (with its contact points) and a broken joint. They name
// bodies, colliders and joints by instance ID, never by pointer, so an object destroyed while its
// record waits (a script may destroy it from an earlier message) is found missing and skipped.
//
// A Collision is shared by both sides of its pair: `flipped` says which side is reading it, and
// the accessors below answer as that side sees the pair.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"

class Collider;
class Rigidbody;

// Contact-pair event bits of a Collision.
enum CollisionEventBits : uint32_t
{
    kCollisionStarted = 0x2,
    kCollisionEnded = 0x4,
    kCollisionTouching = 0x8,
};

// Trigger statuses.
enum TriggerStatus : uint32_t
{
    kTriggerEntered = 1,
    kTriggerLeft = 2,
    kTriggerStays = 4,
};

struct TriggerRecord
{
    uint32_t status;
    int32_t triggerColliderID;
    int32_t otherColliderID;
};

// One contact point as stored: the colliders of the first and of the second actor that touched.
struct ContactPoint
{
    int32_t colliderA;
    int32_t colliderB;
    Vector3f point;
    // For the first actor.
    Vector3f normal;
};

// One contact point as a receiver sees it.
struct ContactPointView
{
    Vector3f point;
    Vector3f normal;
    Collider* thisCollider;
    Collider* otherCollider;
};

struct Collision
{
    uint32_t events = 0;
    bool flipped = false;
    // Instance IDs; 0 for a static actor's missing body.
    int32_t bodyA = 0;
    int32_t bodyB = 0;
    int32_t colliderA = 0;
    int32_t colliderB = 0;
    Vector3f normalForceSum = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f frictionForceSum = Vector3f(0.0f, 0.0f, 0.0f);
    // Velocity of the first actor minus that of the second.
    Vector3f relativeVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    std::vector<ContactPoint> contacts;

    // As the reading side sees it: the other side's velocity minus its own.
    Vector3f GetRelativeVelocity() const { return flipped ? relativeVelocity : -relativeVelocity; }
    // The other side's body and collider; null when absent or destroyed.
    Rigidbody* GetOtherRigidbody() const;
    Collider* GetOtherCollider() const;
    int32_t GetOtherColliderID() const { return flipped ? colliderA : colliderB; }
    int32_t GetOtherRigidbodyID() const { return flipped ? bodyA : bodyB; }
    // The point with the normal pointing away from the reading side, and this side's collider first.
    ContactPointView GetContact(size_t index) const;
};

struct JointBreakRecord
{
    float impulse;
    int32_t jointID;
};
