#pragma once

// Keeps the distance between the two anchors within a range: a hard stop at either end, or, with
// the spring on, a spring and damper that pull the distance back inside. It stands on a Bullet
// constraint of ours (one row along the line between the anchors, only while the distance is
// out of range), since Bullet has no such joint.

#include "External/PhysicsSDK/PhysicsJoint.h"

enum PhysicsDistanceJointFlag : uint32_t
{
    kPhysicsDistanceMaxEnabled = 0x1,
    kPhysicsDistanceMinEnabled = 0x2,
    kPhysicsDistanceSpringEnabled = 0x4,
};

struct PhysicsDistanceJointDesc : public PhysicsJointDesc
{
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    PhysicsSpringDesc spring; // the target value is kept, not simulated
    uint32_t flags = 0;       // PhysicsDistanceJointFlag

    PhysicsDistanceJointDesc() : PhysicsJointDesc(kPhysicsJointDistance) {}
    // Adds to the common tests: negative or non-finite distances, a minimum above the maximum
    // when both are enforced, a negative or non-finite spring or damper.
    bool IsValid() const;
};

class PhysicsDistanceJoint : public PhysicsJoint
{
public:
    // Refused (with an error, the joint left as it was) when the descriptor is not valid.
    bool LoadFromDesc(const PhysicsDistanceJointDesc& desc);
    void SaveToDesc(PhysicsDistanceJointDesc& desc) const;

private:
    friend class PhysicsScene;
    explicit PhysicsDistanceJoint(PhysicsScene& scene) : PhysicsJoint(scene, kPhysicsJointDistance) {}
    void Rebuild() override;
    void SetBodyFrames(const btTransform& frame0, const btTransform& frame1) override;

    PhysicsDistanceJointDesc m_Desc;
};
