#pragma once

// A joint of six motions: three along and three about the joint frame (twist about the axis,
// swing 1 about the normal, swing 2 about the third direction), each locked, limited or free,
// with drives towards a target pose and velocity. Locked motions and drives stand on Bullet's
// six-degree-of-freedom spring constraint; limited motions on the layer's own limit constraint
// beside it (PhysicsJointLimits.h): the two swings together are held in an elliptical cone of
// up to a half turn, the twist between its two angles, the limited linear motions within a sphere
// (a circle for two, a band for one) of the linear limit's radius. A limit with a spring is soft.
// The slerp drive drives Bullet's three Euler angles one by one: poses held, limits reached and
// breaks are what to rely on, not the solver's exact figures.

#include "External/PhysicsSDK/PhysicsJoint.h"

enum PhysicsD6Motion : int32_t
{
    kPhysicsD6MotionLocked = 0,
    kPhysicsD6MotionLimited = 1,
    kPhysicsD6MotionFree = 2,
};

// Drive type bits.
enum PhysicsD6DriveType : uint32_t
{
    kPhysicsD6DrivePosition = 0x1,
    kPhysicsD6DriveVelocity = 0x2,
};

enum PhysicsD6JointFlag : uint32_t
{
    kPhysicsD6SlerpDrive = 0x1,  // one drive for the whole rotation instead of swing and twist
    kPhysicsD6GearEnabled = 0x2, // kept, not simulated
};

struct PhysicsJointLimitSoftDesc
{
    float value = 0.0f; // an angle for angular limits, a distance for the linear one
    float restitution = 0.0f;
    float spring = 0.0f;  // above 0: the limit is soft, a spring pulls back past it
    float damping = 0.0f; // the soft limit's damper
};

struct PhysicsJointLimitSoftPairDesc
{
    PhysicsJointLimitSoftDesc low;
    PhysicsJointLimitSoftDesc high;
};

struct PhysicsJointDriveDesc
{
    uint32_t driveType = 0; // PhysicsD6DriveType bits
    float spring = 0.0f;
    float damping = 0.0f;
    float forceLimit = kPhysicsMaxFloat;
};

struct PhysicsD6JointDesc : public PhysicsJointDesc
{
    PhysicsD6Motion xMotion = kPhysicsD6MotionFree;
    PhysicsD6Motion yMotion = kPhysicsD6MotionFree;
    PhysicsD6Motion zMotion = kPhysicsD6MotionFree;
    PhysicsD6Motion swing1Motion = kPhysicsD6MotionFree;
    PhysicsD6Motion swing2Motion = kPhysicsD6MotionFree;
    PhysicsD6Motion twistMotion = kPhysicsD6MotionFree;
    PhysicsJointLimitSoftDesc linearLimit;
    PhysicsJointLimitSoftDesc swing1Limit;
    PhysicsJointLimitSoftDesc swing2Limit;
    PhysicsJointLimitSoftPairDesc twistLimit;
    PhysicsJointDriveDesc xDrive;
    PhysicsJointDriveDesc yDrive;
    PhysicsJointDriveDesc zDrive;
    PhysicsJointDriveDesc swingDrive;
    PhysicsJointDriveDesc twistDrive;
    PhysicsJointDriveDesc slerpDrive;
    Vector3f drivePosition;
    Quaternionf driveOrientation = Quaternionf::identity();
    Vector3f driveLinearVelocity;
    Vector3f driveAngularVelocity;
    int32_t projectionMode = 0; // not 0: projected past projectionDistance (PhysicsJoint.h)
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f; // kept, not simulated
    // gears are kept, not simulated
    float gearRatio = 1.0f;
    uint32_t flags = 0; // PhysicsD6JointFlag

    PhysicsD6JointDesc() : PhysicsJointDesc(kPhysicsJointD6) {}
    // Adds to the common tests: motions outside 0 … 2, non-finite limits, drives and targets, a
    // negative drive spring, damping or force limit, a low twist above the high one.
    bool IsValid() const;
};

class PhysicsD6Joint : public PhysicsJoint
{
public:
    // Refused (with an error, the joint left as it was) when the descriptor is not valid.
    bool LoadFromDesc(const PhysicsD6JointDesc& desc);
    void SaveToDesc(PhysicsD6JointDesc& desc) const;

    // Drive targets, in the frame of actor 0's joint frame; non-finite values are refused.
    void SetDrivePosition(const Vector3f& position);
    void SetDriveOrientation(const Quaternionf& orientation);
    void SetDriveLinearVelocity(const Vector3f& velocity);
    void SetDriveAngularVelocity(const Vector3f& velocity);

private:
    friend class PhysicsScene;
    explicit PhysicsD6Joint(PhysicsScene& scene) : PhysicsJoint(scene, kPhysicsJointD6) {}
    void Rebuild() override;
    void SetBodyFrames(const btTransform& frame0, const btTransform& frame1) override;
    float GetProjectionDistance() const override;
    btVector3 AllowedOffset(const btVector3& offset) const override;
    void ApplySettings();

    PhysicsD6JointDesc m_Desc;
};
