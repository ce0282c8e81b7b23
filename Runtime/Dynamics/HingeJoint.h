#pragma once

// A joint that lets the connected body, or the world, turn about one axis relative to its own
// body, with an optional angular spring, motor and pair of angle limits, each switched on by its
// flag. It stands on the layer's revolute joint. Angles are degrees here and radians at the layer;
// the limits reach the layer with the lower angle first, whatever order they are stored in.
//
// Registered class 59. Main thread only.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointValueRecords.h"

class HingeJoint : public Joint
{
    QUARN_DECLARE_OBJECT_CLASS(HingeJoint, Joint)
    QUARN_DECLARE_TRANSFER()
public:
    HingeJoint(ObjectAllocator& allocator, ObjectCreationMode mode);

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CreateJoint() override;

    const JointMotor& GetMotor() const { return m_Motor; }
    void SetMotor(const JointMotor& motor);
    const JointLimits& GetLimits() const { return m_Limits; }
    // Sends the motor again after the limits.
    void SetLimits(const JointLimits& limits);
    const JointSpring& GetSpring() const { return m_Spring; }
    void SetSpring(const JointSpring& spring);
    bool GetUseMotor() const { return m_UseMotor; }
    void SetUseMotor(bool use);
    bool GetUseLimits() const { return m_UseLimits; }
    void SetUseLimits(bool use);
    bool GetUseSpring() const { return m_UseSpring; }
    void SetUseSpring(bool use);

    // The current angle (degrees) and angular velocity (degrees per second); 0 without a joint.
    float GetAngle() const;
    float GetVelocity() const;

private:
    void SetFlag(uint32_t flag, bool on);

    JointLimits m_Limits;
    JointSpring m_Spring;
    JointMotor m_Motor;
    bool m_UseLimits;
    bool m_UseMotor;
    bool m_UseSpring;
};
