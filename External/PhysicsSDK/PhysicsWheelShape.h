#pragma once

// A vehicle wheel on a dynamic actor: a ray along the suspension (down the wheel's local Y) finds
// the ground; a spring and damper push the body up; tyre curves on the slip velocities push it
// along and across the rolling direction; motor and brake torques spin the wheel through its
// inverse mass. Forces reach the body before every simulation sub-step, as impulses. The wheel
// keeps the last contact for the engine to read, and its axle speed. Made by Create on an actor
// with a body and released by Release, before its actor. Main thread only.

#include <cstdint>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsShape;

// A tyre force curve over the slip: rising straight to the extremum, straight on to the asymptote,
// flat after it; scaled by the stiffness factor.
struct PhysicsTireFunctionDesc
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;

    // Refuses non-finite values, extremumSlip ≤ 0, asymptoteSlip ≤ extremumSlip, extremumValue ≤
    // 0, asymptoteValue ≤ 0 and stiffnessFactor < 0.
    bool IsValid() const;
    // The force for a slip (its sign kept).
    float Evaluate(float slip) const;
};

struct PhysicsWheelShapeDesc
{
    PhysicsPose localPose; // the wheel's centre and frame in the actor's frame; it rolls along local Z
    uint32_t flags = 0x120008;
    uint16_t group = 0;
    uint16_t materialIndex = 0;
    float radius = 1.0f;
    float suspensionTravel = 1.0f;
    PhysicsSpringDesc suspension;
    PhysicsTireFunctionDesc longitudalTireForceFunction;
    PhysicsTireFunctionDesc lateralTireForceFunction;
    float inverseWheelMass = 1.0f;
    uint32_t wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f; // radians about the wheel's local Y
    void* userData = nullptr;

    // Refuses a pose that is not valid, a radius of 0 or less, a negative travel, an inverse mass
    // of 0 or less, a negative or non-finite spring or damper, a tyre curve that is not valid and
    // non-finite torques or angle.
    bool IsValid() const;
};

// The ground contact of the last sub-step.
struct PhysicsWheelContact
{
    PhysicsShape* otherShape = nullptr; // null: the wheel is in the air
    Vector3f contactPoint;
    Vector3f contactNormal;
    Vector3f longitudalDirection;
    Vector3f lateralDirection;
    float contactForce = 0.0f;
    float longitudalSlip = 0.0f;
    float lateralSlip = 0.0f;
};

class PhysicsWheelShape
{
public:
    // Null, with an error, for a descriptor that is not valid or an actor without a body.
    static PhysicsWheelShape* Create(PhysicsActor& actor, const PhysicsWheelShapeDesc& desc);
    static void Release(PhysicsWheelShape* wheel);

    PhysicsActor& GetActor() const { return m_Actor; }
    void* GetUserData() const { return m_Desc.userData; }
    void SetUserData(void* userData) { m_Desc.userData = userData; }

    PhysicsPose GetLocalPose() const { return m_Desc.localPose; }
    void SetLocalPose(const PhysicsPose& pose);
    // Every setter refuses what the descriptor test refuses (with an error) and answers false.
    float GetRadius() const { return m_Desc.radius; }
    bool SetRadius(float radius);
    float GetSuspensionTravel() const { return m_Desc.suspensionTravel; }
    bool SetSuspensionTravel(float travel);
    PhysicsSpringDesc GetSuspension() const { return m_Desc.suspension; }
    bool SetSuspension(const PhysicsSpringDesc& spring);
    PhysicsTireFunctionDesc GetLongitudalTireForceFunction() const { return m_Desc.longitudalTireForceFunction; }
    bool SetLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function);
    PhysicsTireFunctionDesc GetLateralTireForceFunction() const { return m_Desc.lateralTireForceFunction; }
    bool SetLateralTireForceFunction(const PhysicsTireFunctionDesc& function);
    float GetInverseWheelMass() const { return m_Desc.inverseWheelMass; }
    bool SetInverseWheelMass(float inverseMass);
    float GetMotorTorque() const { return m_Desc.motorTorque; }
    bool SetMotorTorque(float torque);
    float GetBrakeTorque() const { return m_Desc.brakeTorque; }
    bool SetBrakeTorque(float torque);
    float GetSteerAngle() const { return m_Desc.steerAngle; }
    bool SetSteerAngle(float radians);
    uint32_t GetWheelFlags() const { return m_Desc.wheelFlags; }

    // The contact's shape, or null in the air.
    PhysicsShape* GetContact(PhysicsWheelContact& outContact) const;
    // Radians per second about the axle.
    float GetAxleSpeed() const { return m_AxleSpeed; }
    void SetAxleSpeed(float speed);

    ~PhysicsWheelShape();
    PhysicsWheelShape(const PhysicsWheelShape&) = delete;
    PhysicsWheelShape& operator=(const PhysicsWheelShape&) = delete;

    // Run before each simulation sub-step of the actor's scene.
    void Update(float dt);

private:
    PhysicsWheelShape(PhysicsActor& actor, const PhysicsWheelShapeDesc& desc);
    bool Accept(const PhysicsWheelShapeDesc& desc);
    float EffectiveMass(const Vector3f& point, const Vector3f& direction) const;
    void ApplyBrake(float wheelInertia, float dt);

    PhysicsActor& m_Actor;
    PhysicsWheelShapeDesc m_Desc;
    PhysicsWheelContact m_Contact;
    float m_AxleSpeed = 0.0f;
};
