// The AnimationEvent members: a managed object holding a native event record and who made it. A
// script's event (made by the constructor) owns its record until the finalizer frees it; an event
// the engine hands to a method borrows the clip's record for that call only and refuses changes.
//
// Raises happen before anything that owns a resource is alive in the frame.

#include <new>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/Export/AnimationBindingSupport.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
// The managed event's second field, after the record's address.
constexpr size_t kAnimationEventSourceOffset = kManagedTrackedReferenceOffset + sizeof(void*);
constexpr int32_t kEventMadeByScript = 1;

int32_t EventSourceOf(MonoObject* self)
{
    return ManagedObjectLayoutDetail::Read<int32_t>(self, kAnimationEventSourceOffset);
}

AnimationEvent& ReadableEvent(MonoObject* self)
{
    AnimationEvent* event = GetManagedAnimationEventRecord(self);
    if (event == nullptr)
        RaiseNullReferenceException("Animation Event is out of scope");
    return *event;
}

// A delivered event is the clip's own record: a script changing it would change the clip.
AnimationEvent& WritableEvent(MonoObject* self)
{
    if (self != nullptr && EventSourceOf(self) != kEventMadeByScript)
        RaiseQuarnException("AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data");
    return ReadableEvent(self);
}
} // namespace

void AnimationEvent_Ctor(MonoObject* self)
{
    AnimationEvent* event = new (std::nothrow) AnimationEvent();
    SetTrackedReferencePointer(self, event);
    ManagedObjectLayoutDetail::Write<int32_t>(self, kAnimationEventSourceOffset, kEventMadeByScript);
}

void AnimationEvent_Destroy(MonoObject* self)
{
    // Runs on the finalizer thread: the record is plain data, so it is freed here. Only a script's
    // own record is freed, and the field is cleared so a second call frees nothing.
    AnimationEvent* event = GetManagedAnimationEventRecord(self);
    if (event == nullptr || EventSourceOf(self) != kEventMadeByScript)
        return;
    SetTrackedReferencePointer(self, nullptr);
    delete event;
}

MonoString* AnimationEvent_get_data(MonoObject* self)
{
    return CreateManagedStringFromStdString(ReadableEvent(self).data);
}

void AnimationEvent_set_data(MonoObject* self, MonoString* value)
{
    WritableEvent(self).data = ManagedStringToStdString(value);
}

MonoString* AnimationEvent_get_stringParameter(MonoObject* self)
{
    return AnimationEvent_get_data(self);
}

void AnimationEvent_set_stringParameter(MonoObject* self, MonoString* value)
{
    AnimationEvent_set_data(self, value);
}

float AnimationEvent_get_floatParameter(MonoObject* self)
{
    return ReadableEvent(self).floatParameter;
}

void AnimationEvent_set_floatParameter(MonoObject* self, float value)
{
    WritableEvent(self).floatParameter = value;
}

int32_t AnimationEvent_get_intParameter(MonoObject* self)
{
    return ReadableEvent(self).intParameter;
}

void AnimationEvent_set_intParameter(MonoObject* self, int32_t value)
{
    WritableEvent(self).intParameter = value;
}

MonoObject* AnimationEvent_get_objectReferenceParameter(MonoObject* self)
{
    const int32_t instanceID = ReadableEvent(self).objectReferenceParameter;
    return instanceID != 0 ? InstanceIDToManagedWrapper(instanceID) : nullptr;
}

void AnimationEvent_set_objectReferenceParameter(MonoObject* self, MonoObject* value)
{
    AnimationEvent& event = WritableEvent(self);
    Object* object = ResolveOptionalArgument(value, ClassID::Object);
    event.objectReferenceParameter = object != nullptr ? object->GetInstanceID() : 0;
}

MonoString* AnimationEvent_get_functionName(MonoObject* self)
{
    return CreateManagedStringFromStdString(ReadableEvent(self).functionName);
}

void AnimationEvent_set_functionName(MonoObject* self, MonoString* value)
{
    WritableEvent(self).functionName = ManagedStringToStdString(value);
}

float AnimationEvent_get_time(MonoObject* self)
{
    return ReadableEvent(self).time;
}

void AnimationEvent_set_time(MonoObject* self, float value)
{
    WritableEvent(self).time = value;
}

int32_t AnimationEvent_get_messageOptions(MonoObject* self)
{
    return ReadableEvent(self).messageOptions;
}

void AnimationEvent_set_messageOptions(MonoObject* self, int32_t value)
{
    WritableEvent(self).messageOptions = value;
}

MonoObject* AnimationEvent_get_animationState(MonoObject* self)
{
    return ManagedAnimationState(ReadableEvent(self).animationState);
}
