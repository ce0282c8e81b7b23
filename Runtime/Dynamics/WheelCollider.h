#pragma once

// The collider that turns a point of a Rigidbody into a vehicle wheel: the physics layer's wheel
// (a suspension ray with spring and damper, two tyre curves, motor and brake torque, steering) on
// the body's actor. The collider's own shape is a tiny sphere at the wheel's centre that rays pass
// through; it anchors the wheel among the body's shapes, so the body's rebuilds reach the wheel.
// Without an attached body the wheel logs an error and has no shape. Motor torque, brake torque
// and steering live only in the layer's wheel and are lost when it is rebuilt.
//
// Registered class 146. Main thread only.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/JointValueRecords.h"

class PhysicsWheelShape;

// A tyre force curve over the slip: rising to the extremum, falling to the asymptote.
struct WheelFrictionCurve
{
    float extremumSlip;
    float extremumValue;
    float asymptoteSlip;
    float asymptoteValue;
    float stiffnessFactor;

    static const char* GetTypeString() { return "WheelFrictionCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(extremumSlip, "extremumSlip", kJointRecordFieldMask);
        transfer.Transfer(extremumValue, "extremumValue", kJointRecordFieldMask);
        transfer.Transfer(asymptoteSlip, "asymptoteSlip", kJointRecordFieldMask);
        transfer.Transfer(asymptoteValue, "asymptoteValue", kJointRecordFieldMask);
        transfer.Transfer(stiffnessFactor, "stiffnessFactor", kJointRecordFieldMask);
    }
};

// The wheel's ground contact as scripts read it.
struct WheelGroundHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0.0f;
    float forwardSlip = 0.0f;
    float sidewaysSlip = 0.0f;
    Collider* collider = nullptr;
};

class WheelCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(WheelCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    WheelCollider(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the wheel before the Collider part releases the anchor shape.
    ~WheelCollider() override;

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void ResetFromOwner() override;

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    void CleanupShape() override;
    bool ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                          PhysicsPose& outPose) override;
    void TransformChanged(int mask) override;
    void UpdateStaticShapePose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    float GetMass() const { return m_Mass; }
    // Stores at least 0.00001.
    void SetMass(float mass);
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);

    // Without a wheel: 0 and setters that do nothing.
    float GetMotorTorque() const;
    void SetMotorTorque(float torque);
    float GetBrakeTorque() const;
    void SetBrakeTorque(float torque);
    // Degrees.
    float GetSteerAngle() const;
    void SetSteerAngle(float degrees);
    bool IsGrounded() const;
    bool GetGroundHit(WheelGroundHit& outHit) const;
    // Revolutions per minute of the axle.
    float GetRpm() const;

    PhysicsWheelShape* GetWheel() const { return m_Wheel; }
    float GetScaledRadius() const;
    float GetScaledSuspensionDistance() const;

private:
    void WakeUp();

    Vector3f m_Center;
    JointSpring m_SuspensionSpring;
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
    float m_Radius;
    float m_SuspensionDistance;
    float m_Mass;
    PhysicsWheelShape* m_Wheel;
};
