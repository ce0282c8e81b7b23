#pragma once

// The managed Collision that scripts' "OnCollisionEnter", "OnCollisionStay" and "OnCollisionExit"
// receive, made from the physics reports' collision record as the receiving side sees it: the
// other side's body and collider, its velocity relative to the receiver, and the contact points
// with this side's collider first and the normal pointing away from it.
//
// The managed ContactPoint's field offsets are read from the runtime on first use and compared
// with the engine's layout (references pointer-sized); when they differ the Collision carries no
// contact points, with one error. Main thread only.

#include "Runtime/Mono/MonoTypes.h"

struct Collision;

// Null when the engine assembly has no Collision class.
MonoObject* ConvertCollisionToManaged(const Collision& collision);

// Installs the conversion as the scripting runtime's collision hook (and removes it): without it
// the messages pass null.
void InstallManagedCollisionConversion();
void RemoveManagedCollisionConversion();
