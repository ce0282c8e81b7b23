#pragma once

// Pushes the Rigidbody of its own game object on every fixed step with four fixed vectors: a
// force and a torque in world space and a force and a torque in the body's own frame. It has no
// physics object of its own; it lives in the fixed-step behaviour list while enabled and active.
// On a game object without a Rigidbody its step does nothing.
//
// Registered class 75. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class ConstantForce : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(ConstantForce, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    ConstantForce(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~ConstantForce() override;

    void ResetToDefaults() override;
    void FixedUpdate() override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    const Vector3f& GetForce() const { return m_Force; }
    void SetForce(const Vector3f& force) { m_Force = force; }
    const Vector3f& GetRelativeForce() const { return m_RelativeForce; }
    void SetRelativeForce(const Vector3f& force) { m_RelativeForce = force; }
    const Vector3f& GetTorque() const { return m_Torque; }
    void SetTorque(const Vector3f& torque) { m_Torque = torque; }
    const Vector3f& GetRelativeTorque() const { return m_RelativeTorque; }
    void SetRelativeTorque(const Vector3f& torque) { m_RelativeTorque = torque; }

    bool IsInFixedUpdateList() const { return m_FixedUpdateNode.IsInList(); }

private:
    Vector3f m_Force;
    Vector3f m_RelativeForce;
    Vector3f m_Torque;
    Vector3f m_RelativeTorque;
    BehaviourListNode m_FixedUpdateNode;
};
