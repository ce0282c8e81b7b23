/*
 * Applies four stored vectors to the Rigidbody on the same game object in each fixed step while
 * the component is registered. RegisterWithManager links the component's node into the
 * fixed-update list and UnregisterFromManager takes it out. The vectors are read anew in every
 * step, so a changed value takes effect at the next one.
 */
#include "Runtime/Dynamics/ConstantForce.h"

#include "External/PhysicsSDK/PhysicsTypes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ConstantForce)

namespace
{
// Before the scripts' default order, so a script's FixedUpdate sees the step's forces applied.
const int32_t kForceFixedUpdateOrder = -1;
const Vector3f kZero(0.0f, 0.0f, 0.0f);
} // namespace

ConstantForce::ConstantForce(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_Force(kZero), m_RelativeForce(kZero), m_Torque(kZero), m_RelativeTorque(kZero),
      m_FixedUpdateNode(this)
{
}

ConstantForce::~ConstantForce()
{
    // The node lives inside this object, so it must leave the list before the memory goes.
    m_FixedUpdateNode.Unlink();
}

void ConstantForce::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Force = kZero;
    m_RelativeForce = kZero;
    m_Torque = kZero;
    m_RelativeTorque = kZero;
}

void ConstantForce::FixedUpdate()
{
    GameObject* gameObject = GetGameObjectPtr();
    // Looked up in every step rather than kept, so a Rigidbody added or removed later is noticed;
    // without one the step does nothing.
    Rigidbody* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
        return;
    // Even four zero vectors wake the body: a constant force keeps its body simulated.
    body->AddForce(m_Force, kPhysicsForce);
    body->AddRelativeForce(m_RelativeForce, kPhysicsForce);
    body->AddTorque(m_Torque, kPhysicsForce);
    body->AddRelativeTorque(m_RelativeTorque, kPhysicsForce);
}

void ConstantForce::RegisterWithManager()
{
    GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, kForceFixedUpdateOrder);
}

void ConstantForce::UnregisterFromManager()
{
    m_FixedUpdateNode.Unlink();
}

template<class TransferFunction>
void ConstantForce::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Force, "m_Force");
    transfer.Transfer(m_RelativeForce, "m_RelativeForce");
    transfer.Transfer(m_Torque, "m_Torque");
    transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
}

QUARN_IMPLEMENT_TRANSFER(ConstantForce)
