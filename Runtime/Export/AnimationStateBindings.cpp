// The AnimationState members. The receiver is the state's tracked wrapper: once the state is gone
// (its clip removed, its component destroyed) every member raises NullReferenceException.

#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/Export/AnimationBindingSupport.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"

ScriptingBool AnimationState_get_enabled(MonoObject* self)
{
    return ToScriptingBool(UnwrapAnimationState(self).GetEnabled());
}

void AnimationState_set_enabled(MonoObject* self, ScriptingBool value)
{
    UnwrapAnimationState(self).SetEnabled(FromScriptingBool(value));
}

float AnimationState_get_weight(MonoObject* self)
{
    return UnwrapAnimationState(self).GetWeight();
}

void AnimationState_set_weight(MonoObject* self, float value)
{
    UnwrapAnimationState(self).SetWeight(value);
}

int32_t AnimationState_get_wrapMode(MonoObject* self)
{
    return UnwrapAnimationState(self).GetWrapMode();
}

void AnimationState_set_wrapMode(MonoObject* self, int32_t value)
{
    UnwrapAnimationState(self).SetWrapMode(value);
}

float AnimationState_get_time(MonoObject* self)
{
    return static_cast<float>(UnwrapAnimationState(self).GetTime());
}

void AnimationState_set_time(MonoObject* self, float value)
{
    UnwrapAnimationState(self).SetTime(value);
}

float AnimationState_get_normalizedTime(MonoObject* self)
{
    AnimationState& state = UnwrapAnimationState(self);
    return static_cast<float>(state.GetTime()) / state.GetClipEnd();
}

void AnimationState_set_normalizedTime(MonoObject* self, float value)
{
    AnimationState& state = UnwrapAnimationState(self);
    state.SetTime(state.GetClipEnd() * value);
}

float AnimationState_get_speed(MonoObject* self)
{
    return UnwrapAnimationState(self).GetSpeed();
}

void AnimationState_set_speed(MonoObject* self, float value)
{
    UnwrapAnimationState(self).SetSpeed(value);
}

float AnimationState_get_normalizedSpeed(MonoObject* self)
{
    AnimationState& state = UnwrapAnimationState(self);
    return state.GetSpeed() / state.GetClipEnd();
}

void AnimationState_set_normalizedSpeed(MonoObject* self, float value)
{
    AnimationState& state = UnwrapAnimationState(self);
    state.SetSpeed(state.GetClipEnd() * value);
}

float AnimationState_get_length(MonoObject* self)
{
    return UnwrapAnimationState(self).GetClipEnd();
}

int32_t AnimationState_get_layer(MonoObject* self)
{
    return UnwrapAnimationState(self).GetLayer();
}

void AnimationState_set_layer(MonoObject* self, int32_t value)
{
    // Marks the layers dirty: the component re-sorts its states before it next samples.
    UnwrapAnimationState(self).SetLayer(value);
}

MonoObject* AnimationState_get_clip(MonoObject* self)
{
    return GetManagedWrapper(UnwrapAnimationState(self).GetClip());
}

void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, ScriptingBool recursive)
{
    Object& transform = *UnwrapRequiredArgument(mix);
    UnwrapAnimationState(self).AddMixingTransform(transform.GetInstanceID(), FromScriptingBool(recursive));
}

MonoString* AnimationState_get_name(MonoObject* self)
{
    return CreateManagedStringFromStdString(UnwrapAnimationState(self).GetName());
}

void AnimationState_set_name(MonoObject* self, MonoString* value)
{
    AnimationState& state = UnwrapAnimationState(self);
    state.SetName(ManagedStringToStdString(value));
}

int32_t AnimationState_get_blendMode(MonoObject* self)
{
    return UnwrapAnimationState(self).GetBlendMode();
}

void AnimationState_set_blendMode(MonoObject* self, int32_t value)
{
    UnwrapAnimationState(self).SetBlendMode(value);
}
