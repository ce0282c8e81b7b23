#pragma once

// Bookkeeping of immediate destruction. Destroying an object runs callbacks (DeactivateComponent,
// PrepareDestroy, the notification of a dying component) that may destroy further objects, the
// same ones again, or the object whose code is running. Two facts are kept per object, by
// instance ID:
// - its destruction has begun, so a second one is refused;
// - a caller is still inside it (ObjectInUseScope), so a destruction takes it apart at once but
//   leaves freeing it to the last scope that holds it.
//
// Only the objects on the current call path are tracked (a deep hierarchy walk holds its whole
// path). Main thread only.

#include <cstdint>

class Object;

// Holds an object while the caller runs code that may destroy it (dispatching a message to it or
// its components, waking it). DestroyObjectImmediate still takes the object apart at once
// (deactivation, PrepareDestroy, removal from its game object or hierarchy), but the object is
// freed only when the last scope holding it ends. Scopes nest.
class ObjectInUseScope
{
public:
    explicit ObjectInUseScope(Object& object);
    ~ObjectInUseScope();
    ObjectInUseScope(const ObjectInUseScope&) = delete;
    ObjectInUseScope& operator=(const ObjectInUseScope&) = delete;

    // True once the object was destroyed while held: it is taken apart and waits to be freed.
    bool IsDestroyed() const;

private:
    int32_t m_InstanceID;
};

// The two halves of a scope, for holding many objects at once.
void AcquireObjectUse(int32_t instanceID);
void ReleaseObjectUse(int32_t instanceID);

// For the destruction code.
// Some ObjectInUseScope holds the object right now.
bool IsObjectInUse(int32_t instanceID);
// True from the start of a destruction until the object is freed.
bool IsObjectBeingDestroyed(int32_t instanceID);
void MarkObjectBeingDestroyed(int32_t instanceID);
// Frees the object now, or, while a scope holds it, when the last one ends.
void DeleteObjectWhenUnused(Object& object);
// For deletions that hold the instance-ID map's lock: while a scope holds the object its deletion
// waits for the last one to end (true); false when nothing holds it, for the caller to delete it.
bool DeferDeletionWhileInUse(Object& object);
// Ends a destruction begun with MarkObjectBeingDestroyed: the object is freed (as above) when it
// still exists.
void FinishObjectDestruction(int32_t instanceID);
