/*
 * Moves animation states and events across the script boundary by way of the address a managed
 * wrapper holds. For a state that address is its handle slot, which both wrapping and unwrapping
 * go through; for an event it is the record itself.
 */
#include "Runtime/Export/AnimationBindingSupport.h"

#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoManager.h"

MonoObject* ManagedAnimationState(AnimationState* state)
{
    MonoManager* manager = GetMonoManager();
    if (state == nullptr || manager == nullptr)
        return nullptr;
    // The slot is passed, not the state, so that a second request finds the wrapper the first one
    // made.
    return GetOrCreateTrackedReferenceWrapper(state->GetScriptWrapperHandleSlot(),
                                              manager->GetCommonClasses().animationState);
}

AnimationState& UnwrapAnimationState(MonoObject* self)
{
    // The wrapper keeps the address of the state's handle slot, cleared when the state dies.
    uint32_t* slot = self != nullptr ? static_cast<uint32_t*>(GetTrackedReferencePointer(self)) : nullptr;
    AnimationState* state = AnimationState::FromScriptWrapperHandleSlot(slot);
    if (state == nullptr)
        RaiseNullReferenceException("%s", "");
    return *state;
}

AnimationEvent* GetManagedAnimationEventRecord(MonoObject* managedEvent)
{
    return managedEvent != nullptr ? static_cast<AnimationEvent*>(GetTrackedReferencePointer(managedEvent)) : nullptr;
}
