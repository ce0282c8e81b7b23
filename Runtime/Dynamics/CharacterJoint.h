#pragma once

// A ball-and-socket joint: the layer's D6 joint with the three motions locked and the rotation held
// by a twist range about the axis and two swing limits, the swing axis giving the joint frame its
// second direction. It also hands a rotation target, an angular-velocity target and a rotation
// drive to the D6 joint's drives. Angles are degrees here and radians at the layer; the twist
// range reaches the layer with its lower end first.
//
// Every (re)creation aims the drive at the body's world rotation of that moment; a target rotation
// given while there is no layer joint is dropped. Fields no reset touches (the angular-velocity
// target, the drive's mode, the joint frame's rotation) start at zero and identity.
//
// Registered class 144. Main thread only.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointValueRecords.h"
#include "Runtime/Math/Quaternion.h"

struct PhysicsD6JointDesc;

class CharacterJoint : public Joint
{
    QUARN_DECLARE_OBJECT_CLASS(CharacterJoint, Joint)
    QUARN_DECLARE_TRANSFER()
public:
    CharacterJoint(ObjectAllocator& allocator, ObjectCreationMode mode);

    void ResetToDefaults() override;
    void CheckConsistency() override;
    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal) override;
    void CreateJoint() override;
    virtual void SetSwingAxis(const Vector3f& axis);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    void SetHighTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    void SetSwing1Limit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
    void SetSwing2Limit(const SoftJointLimit& limit);
    // Kept only while the layer joint exists: normalized, identity for a near-zero quaternion.
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    const JointDrive& GetRotationDrive() const { return m_RotationDrive; }
    void SetRotationDrive(const JointDrive& drive);
    // The joint frame relative to the body, as the last frame computation left it.
    const Quaternionf& GetJointFrameRotation() const { return m_JointFrameRotation; }

private:
    void UpdateDriveOrientation();
    // Reads the live description, holds the three angular motions limited, lets `change` edit it
    // and applies it.
    template<class Change>
    void ChangeLiveJoint(Change change);
    void SetTwistInto(PhysicsD6JointDesc& desc) const;
    void SetDrivesInto(PhysicsD6JointDesc& desc) const;

    Quaternionf m_TargetRotation;
    Vector3f m_TargetAngularVelocity;
    Quaternionf m_JointFrameRotation;
    Vector3f m_SwingAxis;
    JointDrive m_RotationDrive;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
};
