#pragma once

// The managed QuarnEngine.AnimationCurve and the native float curve it owns. The managed object
// holds the curve's address in its first field, "m_Ptr", right after the object header: its
// constructor makes the curve (internal call Init) and its finalizer frees it (Cleanup, on the
// runtime's finalizer thread). A curve is plain memory, so freeing it there touches nothing else.
//
// The field's place is read from the runtime the first time a managed curve is met; a class that
// lays it out otherwise is reported once, and then no managed curve gets a native curve.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/MonoTypes.h"

// The native curve of a managed curve; null for a null object, an empty field or an unusable layout.
AnimationCurve* GetNativeAnimationCurve(MonoObject* managedCurve);
// Stores the curve into the managed curve's field; false (nothing stored) when the layout is unusable.
bool SetNativeAnimationCurve(MonoObject* managedCurve, AnimationCurve* curve);
// Empties the managed curve's field and returns what it held, so a curve is freed once.
AnimationCurve* TakeNativeAnimationCurve(MonoObject* managedCurve);

// The native curve behind a script's curve field. A null field of an existing instance first
// receives a new managed curve (default-constructed); a managed curve without a native curve (made
// without its constructor) receives a new empty one. Null without an instance, or when no native
// curve can be had.
AnimationCurve* GetOrCreateManagedAnimationCurve(MonoObject* instance, MonoClassField* field);
