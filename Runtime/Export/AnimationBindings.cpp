// The Animation members: the component's clips, states and playback. The receiver (and a required
// clip) is unwrapped before any text is converted, so a raise leaves nothing owned behind in the
// frame. Unknown names are the component's to report: it logs them and the call does nothing.

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/AnimationBindingSupport.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"

MonoObject* Animation_get_clip(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<Animation>(self).GetClip());
}

void Animation_set_clip(MonoObject* self, MonoObject* value)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.SetClip(static_cast<AnimationClip*>(ResolveOptionalArgument(value, ClassID::AnimationClip)));
}

ScriptingBool Animation_get_playAutomatically(MonoObject* self)
{
    return ToScriptingBool(Unwrap<Animation>(self).GetPlayAutomatically());
}

void Animation_set_playAutomatically(MonoObject* self, ScriptingBool value)
{
    Unwrap<Animation>(self).SetPlayAutomatically(FromScriptingBool(value));
}

int32_t Animation_get_wrapMode(MonoObject* self)
{
    return Unwrap<Animation>(self).GetWrapMode();
}

void Animation_set_wrapMode(MonoObject* self, int32_t value)
{
    Unwrap<Animation>(self).SetWrapMode(value);
}

void Animation_INTERNAL_CALL_Stop(MonoObject* self)
{
    Unwrap<Animation>(self).Stop();
}

void Animation_Internal_StopByName(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.Stop(ManagedStringToStdString(name));
}

void Animation_Internal_RewindByName(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.Rewind(ManagedStringToStdString(name));
}

void Animation_INTERNAL_CALL_Rewind(MonoObject* self)
{
    Unwrap<Animation>(self).Rewind();
}

void Animation_INTERNAL_CALL_Sample(MonoObject* self)
{
    Unwrap<Animation>(self).Sample();
}

ScriptingBool Animation_get_isPlaying(MonoObject* self)
{
    return ToScriptingBool(Unwrap<Animation>(self).IsPlaying());
}

ScriptingBool Animation_IsPlaying(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    return ToScriptingBool(animation.IsPlaying(ManagedStringToStdString(name)));
}

ScriptingBool Animation_Play(MonoObject* self, MonoString* name, int32_t mode)
{
    // False, with the component's message, when no state has the name.
    Animation& animation = Unwrap<Animation>(self);
    return ToScriptingBool(animation.Play(ManagedStringToStdString(name), mode));
}

void Animation_CrossFade(MonoObject* self, MonoString* name, float fadeLength, int32_t mode)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.CrossFade(ManagedStringToStdString(name), fadeLength, mode);
}

void Animation_Blend(MonoObject* self, MonoString* name, float targetWeight, float fadeLength)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.Blend(ManagedStringToStdString(name), targetWeight, fadeLength);
}

MonoObject* Animation_CrossFadeQueued(MonoObject* self, MonoString* name, float fadeLength, int32_t queue,
                                      int32_t mode)
{
    Animation& animation = Unwrap<Animation>(self);
    return ManagedAnimationState(animation.CrossFadeQueuedByName(ManagedStringToStdString(name), fadeLength, queue, mode));
}

MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* name, int32_t queue, int32_t mode)
{
    Animation& animation = Unwrap<Animation>(self);
    return ManagedAnimationState(animation.CrossFadeQueuedByName(ManagedStringToStdString(name), 0.0f, queue, mode));
}

void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       ScriptingBool addLoopFrame)
{
    Animation& animation = Unwrap<Animation>(self);
    AnimationClip* added = static_cast<AnimationClip*>(UnwrapRequiredArgument(clip));
    animation.AddClip(added, ManagedStringToStdString(newName), firstFrame, lastFrame, FromScriptingBool(addLoopFrame));
}

void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.RemoveClip(static_cast<AnimationClip*>(UnwrapRequiredArgument(clip)));
}

int32_t Animation_GetClipCount(MonoObject* self)
{
    return Unwrap<Animation>(self).GetClipCount();
}

void Animation_RemoveClip2(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.RemoveClip(ManagedStringToStdString(name));
}

ScriptingBool Animation_PlayDefaultAnimation(MonoObject* self, int32_t mode)
{
    return ToScriptingBool(Unwrap<Animation>(self).PlayDefaultAnimation(mode));
}

void Animation_INTERNAL_CALL_SyncLayer(MonoObject* self, int32_t layer)
{
    Unwrap<Animation>(self).SyncLayer(layer);
}

MonoObject* Animation_GetState(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    return ManagedAnimationState(animation.GetState(ManagedStringToStdString(name)));
}

MonoObject* Animation_GetStateAtIndex(MonoObject* self, int32_t index)
{
    Animation& animation = Unwrap<Animation>(self);
    if (index < 0 || index >= animation.GetStateCount())
        RaiseQuarnException("Animation State out of bounds!");
    return ManagedAnimationState(animation.GetStateAtIndex(index));
}

int32_t Animation_GetStateCount(MonoObject* self)
{
    return Unwrap<Animation>(self).GetStateCount();
}

ScriptingBool Animation_get_animatePhysics(MonoObject* self)
{
    return ToScriptingBool(Unwrap<Animation>(self).GetAnimatePhysics());
}

void Animation_set_animatePhysics(MonoObject* self, ScriptingBool value)
{
    Unwrap<Animation>(self).SetAnimatePhysics(FromScriptingBool(value));
}

ScriptingBool Animation_get_animateOnlyIfVisible(MonoObject* self)
{
    return ToScriptingBool(Unwrap<Animation>(self).GetAnimateOnlyIfVisible());
}

void Animation_set_animateOnlyIfVisible(MonoObject* self, ScriptingBool value)
{
    Unwrap<Animation>(self).SetAnimateOnlyIfVisible(FromScriptingBool(value));
}
