#pragma once

// What the animation bindings share: states cross to scripts as tracked wrappers, and a managed
// AnimationEvent holds its native record in its first field.

#include "Runtime/Export/BindingTypes.h"

class AnimationState;
struct AnimationEvent;

// The state's tracked wrapper (the same object while the script keeps it and the state lives);
// null for no state or without a scripting runtime.
MonoObject* ManagedAnimationState(AnimationState* state);

// The state behind a tracked wrapper; raises NullReferenceException (empty text) for a null
// wrapper or a state that is gone.
AnimationState& UnwrapAnimationState(MonoObject* self);

// The native record of a managed event; null for a null event or one without a record.
AnimationEvent* GetManagedAnimationEventRecord(MonoObject* managedEvent);
