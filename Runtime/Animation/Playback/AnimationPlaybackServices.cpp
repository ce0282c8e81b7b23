/*
 * Points the animation code's runtime hooks at the scripting runtime and undoes that again;
 * removal must mirror installation entry by entry, since a hook left behind would still be called.
 */
#include "Runtime/Animation/Playback/AnimationPlaybackServices.h"

#include "Runtime/Animation/Playback/AnimationEventDelivery.h"
#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/Animation/Playback/ScriptFieldAnimationBinding.h"
#include "Runtime/Mono/ManagedBridge.h"

void InstallAnimationPlaybackServices()
{
    SetAnimationEventDelivery(&FireAnimationEvent);
    SetAnimationStateWrapperRelease(&ReleaseTrackedReferenceWrapper);
    InstallScriptFieldAnimationBinding();
}

void RemoveAnimationPlaybackServices()
{
    SetAnimationEventDelivery(nullptr);
    SetAnimationStateWrapperRelease(nullptr);
    RemoveScriptFieldAnimationBinding();
}
