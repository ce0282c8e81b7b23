/*
 * Answers a receiver's questions about a recorded collision by picking the stored IDs for its side
 * and looking the objects up at the moment of the call, so each caller must be ready for null.
 */
#include "Runtime/Dynamics/Collision.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Rigidbody.h"

Rigidbody* Collision::GetOtherRigidbody() const
{
    return FindLiveObject<Rigidbody>(GetOtherRigidbodyID());
}

Collider* Collision::GetOtherCollider() const
{
    return FindLiveObject<Collider>(GetOtherColliderID());
}

ContactPointView Collision::GetContact(size_t index) const
{
    // The index is not checked: it must be below contacts.size().
    const ContactPoint& contact = contacts[index];
    ContactPointView view;
    view.point = contact.point;
    view.normal = flipped ? -contact.normal : contact.normal;
    view.thisCollider = FindLiveObject<Collider>(flipped ? contact.colliderB : contact.colliderA);
    view.otherCollider = FindLiveObject<Collider>(flipped ? contact.colliderA : contact.colliderB);
    return view;
}
