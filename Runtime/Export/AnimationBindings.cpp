// The Animation members scripts have so far: stopping by name and queued plays. The receiver is
// unwrapped before any text is converted, so a raise leaves nothing owned behind in the frame.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// The state's tracked wrapper (the same one while the script keeps it); null for no state.
MonoObject* ManagedAnimationState(AnimationState* state)
{
    MonoManager* manager = GetMonoManager();
    if (state == nullptr || manager == nullptr)
        return nullptr;
    return GetOrCreateTrackedReferenceWrapper(state->GetScriptWrapperHandleSlot(),
                                              manager->GetCommonClasses().animationState);
}
} // namespace

void Animation_Internal_StopByName(MonoObject* self, MonoString* name)
{
    Animation& animation = Unwrap<Animation>(self);
    animation.Stop(ManagedStringToStdString(name));
}

MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* name, int32_t queue, int32_t mode)
{
    Animation& animation = Unwrap<Animation>(self);
    return ManagedAnimationState(animation.CrossFadeQueuedByName(ManagedStringToStdString(name), 0.0f, queue, mode));
}
