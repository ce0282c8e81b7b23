#include "Runtime/Dynamics/Collision.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"

namespace
{
template<class T>
T* FindLive(int32_t instanceID)
{
    return instanceID != 0 ? DynamicObjectCast<T>(FindObjectByInstanceID(instanceID)) : nullptr;
}
} // namespace

Rigidbody* Collision::GetOtherRigidbody() const
{
    return FindLive<Rigidbody>(GetOtherRigidbodyID());
}

Collider* Collision::GetOtherCollider() const
{
    return FindLive<Collider>(GetOtherColliderID());
}

ContactPointView Collision::GetContact(size_t index) const
{
    const ContactPoint& contact = contacts[index];
    ContactPointView view;
    view.point = contact.point;
    view.normal = flipped ? -contact.normal : contact.normal;
    view.thisCollider = FindLive<Collider>(flipped ? contact.colliderB : contact.colliderA);
    view.otherCollider = FindLive<Collider>(flipped ? contact.colliderA : contact.colliderB);
    return view;
}
