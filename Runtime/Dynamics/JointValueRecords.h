#pragma once

// The plain value records that the joints (and the wheel collider) share, with their stored
// forms: a spring, a pair of angle limits, a motor, a D6 drive and a soft limit. Scripts exchange
// them whole in this member order. They carry no defaults: each owning component sets them.
// Angles are in degrees here and cross to the physics layer in radians.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

// Meta flag of the joint records' fields: shown in the editor's simple view.
const uint32_t kJointRecordFieldMask = 0x800;
// Meta flag of a motor's free-spin switch: edited as a toggle.
const uint32_t kJointToggleFieldMask = 0x100;

struct JointSpring
{
    float spring;
    float damper;
    // Degrees where a hinge uses it.
    float targetPosition;

    static const char* GetTypeString() { return "JointSpring"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(spring, "spring", kJointRecordFieldMask);
        transfer.Transfer(damper, "damper", kJointRecordFieldMask);
        transfer.Transfer(targetPosition, "targetPosition", kJointRecordFieldMask);
    }
};

struct JointLimits
{
    float min;
    float minBounce;
    // The hardness values are not stored; they reach scripts and the physics layer only.
    float minHardness;
    float max;
    float maxBounce;
    float maxHardness;

    static const char* GetTypeString() { return "JointLimits"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(min, "min", kJointRecordFieldMask);
        transfer.Transfer(max, "max", kJointRecordFieldMask);
        transfer.Transfer(minBounce, "minBounce", kJointRecordFieldMask);
        transfer.Transfer(maxBounce, "maxBounce", kJointRecordFieldMask);
    }
};

struct JointMotor
{
    // Degrees per second.
    float targetVelocity;
    float force;
    int32_t freeSpin;

    static const char* GetTypeString() { return "JointMotor"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(targetVelocity, "targetVelocity", kJointRecordFieldMask);
        transfer.Transfer(force, "force");
        transfer.TransferWithTypeString(freeSpin, "freeSpin", "int", kJointToggleFieldMask);
    }
};

struct JointDrive
{
    // The drive-type bits as the D6 drive takes them: 1 position, 2 velocity, 3 both, 0 none.
    int32_t mode;
    float positionSpring;
    float positionDamper;
    float maximumForce;

    static const char* GetTypeString() { return "JointDrive"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.TransferWithTypeString(mode, "mode", "int", kJointRecordFieldMask);
        transfer.Transfer(positionSpring, "positionSpring", kJointRecordFieldMask);
        transfer.Transfer(positionDamper, "positionDamper", kJointRecordFieldMask);
        transfer.Transfer(maximumForce, "maximumForce", kJointRecordFieldMask);
        // The first layout had no force limit: its position drives pushed without bound.
        if (transfer.IsStoredVersion(1) && mode == 1)
            maximumForce = 3.4028235e38f;
    }
};

struct SoftJointLimit
{
    // Degrees for an angular limit, a distance for a linear one.
    float limit;
    float bounciness;
    float spring;
    float damper;

    static const char* GetTypeString() { return "SoftJointLimit"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(limit, "limit", kJointRecordFieldMask);
        transfer.Transfer(bounciness, "bounciness", kJointRecordFieldMask);
        transfer.Transfer(spring, "spring", kJointRecordFieldMask);
        transfer.Transfer(damper, "damper", kJointRecordFieldMask);
    }
};

// Degrees to the layer's radians and back, in the order of operations the stored values expect.
inline float JointDegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}

inline float JointRadiansToDegrees(float radians)
{
    return radians * 0.5f / 3.1415927f * 360.0f;
}
