#pragma once

// A hinge: actor 0 and actor 1 (or the world) turn relative to each other about the joint axis, with optional
// angle limits, a motor and an angular spring, each switched on by its flag. It stands on Bullet's
// six-degree-of-freedom spring constraint with every motion locked but the twist.

#include <cmath>

#include "External/PhysicsSDK/PhysicsJoint.h"

enum PhysicsRevoluteJointFlag : uint32_t
{
    kPhysicsRevoluteLimitEnabled = 0x1,
    kPhysicsRevoluteMotorEnabled = 0x2,
    kPhysicsRevoluteSpringEnabled = 0x4,
};

struct PhysicsRevoluteJointDesc : public PhysicsJointDesc
{
    PhysicsJointLimitPairDesc limit;
    PhysicsMotorDesc motor;
    PhysicsSpringDesc spring;
    float projectionDistance = 1.0f; // with a projection mode not 0: projected past it (PhysicsJoint.h)
    float projectionAngle = 0.0872f; // kept, not simulated
    int32_t projectionMode = 0;
    uint32_t flags = 0; // PhysicsRevoluteJointFlag

    PhysicsRevoluteJointDesc() : PhysicsJointDesc(kPhysicsJointRevolute) {}
    // Adds to the common tests: non-finite limits, a low limit above the high one, restitution or
    // hardness outside 0 … 1, a negative or non-finite spring, damper or motor force.
    bool IsValid() const;
};

class PhysicsRevoluteJoint : public PhysicsJoint
{
public:
    // Refused (with an error, the joint left as it was) when the descriptor is not valid or names
    // actors of another scene.
    bool LoadFromDesc(const PhysicsRevoluteJointDesc& desc);
    void SaveToDesc(PhysicsRevoluteJointDesc& desc) const;

    // The sub-records alone; refused like the descriptor's.
    void SetLimits(const PhysicsJointLimitPairDesc& limits);
    void SetMotor(const PhysicsMotorDesc& motor);
    void SetSpring(const PhysicsSpringDesc& spring);
    uint32_t GetFlags() const { return m_Desc.flags; }
    void SetFlags(uint32_t flags);

    // Actor 0's turn about the axis relative to actor 1 (or the world), and its rate (radians,
    // radians per second); a motor's positive target turns the same way.
    float GetAngle() const;
    float GetVelocity() const;

private:
    friend class PhysicsScene;
    explicit PhysicsRevoluteJoint(PhysicsScene& scene) : PhysicsJoint(scene, kPhysicsJointRevolute) {}
    void Rebuild() override;
    void SetBodyFrames(const btTransform& frame0, const btTransform& frame1) override;
    float GetProjectionDistance() const override
    {
        return m_Desc.projectionMode != 0 ? std::fabs(m_Desc.projectionDistance) : -1.0f;
    }
    void ApplySettings();

    PhysicsRevoluteJointDesc m_Desc;
};
