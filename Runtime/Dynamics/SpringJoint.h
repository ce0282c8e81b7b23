#pragma once

// A joint that keeps the distance between the two anchor points within a range and pulls it back
// with a spring: the layer's distance joint with both bounds and the spring switched on. The
// bounds reach the layer smaller first, whatever order they are stored in. The axis is not
// stored.
//
// Registered class 145. Main thread only.

#include "Runtime/Dynamics/Joint.h"

struct PhysicsDistanceJointDesc;

class SpringJoint : public Joint
{
    QUARN_DECLARE_OBJECT_CLASS(SpringJoint, Joint)
    QUARN_DECLARE_TRANSFER()
public:
    SpringJoint(ObjectAllocator& allocator, ObjectCreationMode mode);

    void ResetToDefaults() override;
    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CreateJoint() override;

    // Each changes only its own value on the live joint: actors, frames and break limits stay.
    float GetSpring() const { return m_Spring; }
    void SetSpring(float spring);
    float GetDamper() const { return m_Damper; }
    void SetDamper(float damper);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);

private:
    void SetDistancesInto(PhysicsDistanceJointDesc& desc) const;
    // Reads the live description, lets `change` edit it and applies it.
    template<class Change>
    void ChangeLiveJoint(Change change);

    float m_MinDistance;
    float m_MaxDistance;
    float m_Spring;
    float m_Damper;
};
