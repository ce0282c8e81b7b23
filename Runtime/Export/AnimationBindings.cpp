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
    // The value may be null here, unlike the clip in AddClip and RemoveClip. The class ID goes
    // along because the result is downcast with no further check, so the ID and the cast must name
    // the same class.
    animation.SetClip(static_cast<AnimationClip*>(ResolveOptionalArgument(value, ClassID::AnimationClip)));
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
    // If the component hands back no state, the script gets null and no exception.
    return ManagedAnimationState(animation.CrossFadeQueuedByName(ManagedStringToStdString(name), fadeLength, queue, mode));
}

MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* name, int32_t queue, int32_t mode)
{
    Animation& animation = Unwrap<Animation>(self);
    // Plain playback is queued as a cross-fade of length 0, so this member and CrossFadeQueued
    // share one path in the component and differ only in the fade.
    return ManagedAnimationState(animation.CrossFadeQueuedByName(ManagedStringToStdString(name), 0.0f, queue, mode));
}

void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       ScriptingBool addLoopFrame)
{
    Animation& animation = Unwrap<Animation>(self);
    // The clip is unwrapped in a statement of its own. Inside the call below, the order against
    // the conversion of newName would be unspecified, and the string could already be alive when a
    // bad clip raises.
    AnimationClip* added = static_cast<AnimationClip*>(UnwrapRequiredArgument(clip));
    animation.AddClip(added, ManagedStringToStdString(newName), firstFrame, lastFrame, FromScriptingBool(addLoopFrame));
}

void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
    Animation& animation = Unwrap<Animation>(self);
    // No text is converted here, so the clip can be unwrapped inside the call. The receiver still
    // comes first and is the one that raises when both are bad.
    animation.RemoveClip(static_cast<AnimationClip*>(UnwrapRequiredArgument(clip)));
}

void Animation_RemoveClip2(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    // The string argument selects the overload that removes by name; Animation_RemoveClip uses the
    // one that takes a clip.
    animation.RemoveClip(ManagedStringToStdString(name));
}

MonoObject* Animation_GetState(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    // A null state becomes a null wrapper, so a failed lookup by name gives the script null, while
    // a bad index in GetStateAtIndex raises.
    return ManagedAnimationState(animation.GetState(ManagedStringToStdString(name)));
}

MonoObject* Animation_GetStateAtIndex(MonoObject* self, int32_t index)
{
    Animation& animation = Unwrap<Animation>(self);
    // Valid indices run from 0 to the count minus one: with three states 2 passes, while 3 and -1
    // raise. With no states every index raises, so the lookup below runs only with an index in
    // range.
    if (index < 0 || index >= animation.GetStateCount())
        RaiseQuarnException("Animation State out of bounds!");
    return ManagedAnimationState(animation.GetStateAtIndex(index));
}
