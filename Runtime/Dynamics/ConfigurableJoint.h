#pragma once

// A joint that exposes the layer's D6 joint almost field by field: for each of the three linear
// and three angular motions locked, limited or free, soft limits, six drives with position and
// velocity targets, projection, and a world-space mode in which axis and secondary axis are world
// directions and the connected body (or the world) takes the first actor slot. In world space every
// frame still goes with its own actor: the own body's frame into the own body's slot. Angles are
// degrees here and radians at the layer; the twist range reaches the layer lower end first.
//
// A setting changed while the layer joint is absent or broken is stored and used at the next
// creation; a live joint the layer reports broken after a reload is made anew at once.
//
// Registered class 153. Main thread only.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointValueRecords.h"
#include "Runtime/Math/Quaternion.h"

struct PhysicsD6JointDesc;

class ConfigurableJoint : public Joint
{
    QUARN_DECLARE_OBJECT_CLASS(ConfigurableJoint, Joint)
    QUARN_DECLARE_TRANSFER()
public:
    enum Motion
    {
        kLocked = 0,
        kLimited = 1,
        kFree = 2,
    };

    ConfigurableJoint(ObjectAllocator& allocator, ObjectCreationMode mode);

    void ResetToDefaults() override;
    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal) override;
    void CreateJoint() override;
    virtual void SetSecondaryAxis(const Vector3f& axis);

    const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }
    // 0 x, 1 y, 2 z, 3 angular x, 4 angular y, 5 angular z.
    int GetMotion(int index) const;
    void SetMotion(int index, int motion);
    const SoftJointLimit& GetLinearLimit() const { return m_LinearLimit; }
    void SetLinearLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetLowAngularXLimit() const { return m_LowAngularXLimit; }
    void SetLowAngularXLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetHighAngularXLimit() const { return m_HighAngularXLimit; }
    void SetHighAngularXLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetAngularYLimit() const { return m_AngularYLimit; }
    void SetAngularYLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetAngularZLimit() const { return m_AngularZLimit; }
    void SetAngularZLimit(const SoftJointLimit& limit);
    const JointDrive& GetXDrive() const { return m_XDrive; }
    void SetXDrive(const JointDrive& drive);
    const JointDrive& GetYDrive() const { return m_YDrive; }
    void SetYDrive(const JointDrive& drive);
    const JointDrive& GetZDrive() const { return m_ZDrive; }
    void SetZDrive(const JointDrive& drive);
    const JointDrive& GetAngularXDrive() const { return m_AngularXDrive; }
    void SetAngularXDrive(const JointDrive& drive);
    const JointDrive& GetAngularYZDrive() const { return m_AngularYZDrive; }
    void SetAngularYZDrive(const JointDrive& drive);
    const JointDrive& GetSlerpDrive() const { return m_SlerpDrive; }
    void SetSlerpDrive(const JointDrive& drive);
    int GetRotationDriveMode() const { return m_RotationDriveMode; }
    void SetRotationDriveMode(int mode);
    int GetProjectionMode() const { return m_ProjectionMode; }
    void SetProjectionMode(int mode);
    float GetProjectionDistance() const { return m_ProjectionDistance; }
    void SetProjectionDistance(float distance);
    float GetProjectionAngle() const { return m_ProjectionAngle; }
    void SetProjectionAngle(float degrees);

    // The targets go straight to the live joint's drive (the rotation unnormalized).
    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    void SetTargetPosition(const Vector3f& position);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
    void SetTargetVelocity(const Vector3f& velocity);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);

    bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
    // Always starts from a fresh layer joint, so the frames are computed anew.
    void SetConfiguredInWorldSpace(bool worldSpace);

protected:
    int OwnActorSlot() const override { return m_ConfiguredInWorldSpace ? 1 : 0; }

private:
    void FillDesc(PhysicsD6JointDesc& desc) const;
    // Applies the stored settings to a live joint that simulates; otherwise they wait.
    void ApplyToLiveJoint();

    int32_t m_XMotion, m_YMotion, m_ZMotion;
    int32_t m_AngularXMotion, m_AngularYMotion, m_AngularZMotion;
    SoftJointLimit m_LinearLimit;
    SoftJointLimit m_LowAngularXLimit;
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    JointDrive m_XDrive, m_YDrive, m_ZDrive;
    JointDrive m_AngularYZDrive, m_AngularXDrive, m_SlerpDrive;
    int32_t m_ProjectionMode;
    float m_ProjectionDistance;
    float m_ProjectionAngle;
    int32_t m_RotationDriveMode;
    bool m_ConfiguredInWorldSpace;
    Vector3f m_TargetPosition;
    Quaternionf m_TargetRotation;
    Vector3f m_TargetVelocity;
    Vector3f m_TargetAngularVelocity;
    Vector3f m_SecondaryAxis;
};
