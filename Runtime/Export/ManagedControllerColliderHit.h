#pragma once

// The managed ControllerColliderHit that scripts' "OnControllerColliderHit" receives, made from
// the character controller's native hit: the controller and the touched collider as their
// wrappers, the contact point and normal, the move's direction and length. Its fields are set
// through the runtime by name (so the collector sees the references), whatever their offsets.
// Main thread only.

#include "Runtime/Mono/MonoTypes.h"

struct ControllerColliderHit;

// Null when the engine assembly has no ControllerColliderHit class.
MonoObject* ConvertControllerColliderHitToManaged(const ControllerColliderHit& hit);

// Makes the conversion the character controllers' hit record (and removes it): without it the
// message carries null.
void InstallManagedControllerHitConversion();
void RemoveManagedControllerHitConversion();
