// The AnimationState members. The receiver is the state's tracked wrapper: once the state is gone
// (its clip removed, its component destroyed) every member raises NullReferenceException.

#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/Export/AnimationBindingSupport.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"

float AnimationState_get_time(MonoObject* self)
{
    return static_cast<float>(UnwrapAnimationState(self).GetTime());
}

float AnimationState_get_normalizedTime(MonoObject* self)
{
    AnimationState& state = UnwrapAnimationState(self);
    // The time as a fraction of the clip's end, not wrapped into 0 to 1: time 3 with a clip end of
    // 2 gives 1.5.
    return static_cast<float>(state.GetTime()) / state.GetClipEnd();
}

void AnimationState_set_normalizedTime(MonoObject* self, float value)
{
    AnimationState& state = UnwrapAnimationState(self);
    // Inverse of the getter: 0.5 with a clip end of 2 sets the time to 1.
    state.SetTime(state.GetClipEnd() * value);
}

float AnimationState_get_normalizedSpeed(MonoObject* self)
{
    AnimationState& state = UnwrapAnimationState(self);
    // Speed is scaled like time: speed 1 with a clip end of 2 reads as 0.5.
    return state.GetSpeed() / state.GetClipEnd();
}

void AnimationState_set_normalizedSpeed(MonoObject* self, float value)
{
    AnimationState& state = UnwrapAnimationState(self);
    state.SetSpeed(state.GetClipEnd() * value);
}

MonoObject* AnimationState_get_clip(MonoObject* self)
{
    return GetManagedWrapper(UnwrapAnimationState(self).GetClip());
}

void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, ScriptingBool recursive)
{
    Object& transform = *UnwrapRequiredArgument(mix);
    // The state is given the transform's instance ID, not its address. The transform is unwrapped
    // before the receiver, so a bad one raises first.
    UnwrapAnimationState(self).AddMixingTransform(transform.GetInstanceID(), FromScriptingBool(recursive));
}

MonoString* AnimationState_get_name(MonoObject* self)
{
    return CreateManagedStringFromStdString(UnwrapAnimationState(self).GetName());
}

void AnimationState_set_name(MonoObject* self, MonoString* value)
{
    // Unwrapped before the text is converted, so a state that is gone raises while no string is
    // alive.
    AnimationState& state = UnwrapAnimationState(self);
    state.SetName(ManagedStringToStdString(value));
}
