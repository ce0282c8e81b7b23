#include "Runtime/Animation/Playback/AnimationEventDelivery.h"

#include <cstdint>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// What one event method receives, decided by its signature.
enum class AnimationEventArgument
{
    kNone,
    kFloat,
    kInt,
    kString,
    kEvent,
    kObject,
    kUnsupported,
};

bool IsClassOrSubclass(MonoClass* candidate, MonoClass* baseClass)
{
    return candidate != nullptr && baseClass != nullptr &&
           (candidate == baseClass || mono_class_is_subclass_of(candidate, baseClass, 0));
}

AnimationEventArgument ClassifyEventMethod(MonoMethod* method, const CommonManagedClasses& classes,
                                           MonoClass*& parameterClass)
{
    parameterClass = nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return AnimationEventArgument::kUnsupported;
    const uint32_t count = mono_signature_get_param_count(signature);
    if (count == 0)
        return AnimationEventArgument::kNone;
    if (count != 1)
        return AnimationEventArgument::kUnsupported;
    void* iterator = nullptr;
    MonoType* type = mono_signature_get_params(signature, &iterator);
    if (type == nullptr)
        return AnimationEventArgument::kUnsupported;
    switch (mono_type_get_type(type))
    {
    case kMonoTypeR4:
        return AnimationEventArgument::kFloat;
    case kMonoTypeI4:
        return AnimationEventArgument::kInt;
    case kMonoTypeString:
        return AnimationEventArgument::kString;
    case kMonoTypeValueType:
    {
        MonoClass* valueClass = mono_class_from_mono_type(type);
        return valueClass != nullptr && mono_class_is_enum(valueClass) ? AnimationEventArgument::kInt
                                                                         : AnimationEventArgument::kUnsupported;
    }
    case kMonoTypeClass:
        parameterClass = mono_class_from_mono_type(type);
        if (parameterClass != nullptr && parameterClass == classes.animationEvent)
            return AnimationEventArgument::kEvent;
        if (IsClassOrSubclass(parameterClass, classes.object))
            return AnimationEventArgument::kObject;
        return AnimationEventArgument::kUnsupported;
    default:
        return AnimationEventArgument::kUnsupported;
    }
}

// The event's object as the parameter's class sees it. A reference to an object of another class
// passes null: the runtime does not check the arguments of a call made from here, and a wrapper of
// the wrong class in a typed parameter would be read as that class.
MonoObject* EventObjectArgument(const AnimationEvent& event, MonoClass* parameterClass)
{
    MonoObject* wrapper = InstanceIDToManagedWrapper(event.objectReferenceParameter);
    if (wrapper == nullptr || !IsClassOrSubclass(mono_object_get_class(wrapper), parameterClass))
        return nullptr;
    return wrapper;
}

// Calls the event's method on one behaviour.
void DeliverToBehaviour(MonoBehaviour& behaviour, MonoMethod* method, AnimationEvent& event, AnimationState& state,
                        const CommonManagedClasses& classes)
{
    MonoClass* parameterClass = nullptr;
    const AnimationEventArgument kind = ClassifyEventMethod(method, classes, parameterClass);
    if (kind == AnimationEventArgument::kUnsupported)
    {
        ErrorStringObject(FormatString("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 "
                                       "or 1 parameters and the parameter can only be: string, float, int, enum, "
                                       "Object and AnimationEvent.",
                                       mono_method_get_name(method), behaviour.GetScriptClassName().c_str()),
                          behaviour.GetInstanceID());
        return;
    }

    float floatValue = event.floatParameter;
    // Wide enough for an enumeration of any underlying size: the runtime reads as many bytes as
    // the parameter's type has, and the low ones come first.
    int64_t intValue = event.intParameter;
    MonoObject* managedEvent = nullptr;
    void* arguments[1] = {nullptr};
    switch (kind)
    {
    case AnimationEventArgument::kFloat:
        arguments[0] = &floatValue;
        break;
    case AnimationEventArgument::kInt:
        arguments[0] = &intValue;
        break;
    case AnimationEventArgument::kString:
        arguments[0] = CreateManagedStringFromStdString(event.data);
        break;
    case AnimationEventArgument::kEvent:
        // Made by the engine (source flag 0): its setters refuse, and it lives for this call only.
        managedEvent = CreateManagedObject(classes.animationEvent);
        if (managedEvent != nullptr)
            SetTrackedReferencePointer(managedEvent, &event);
        event.animationState = &state;
        arguments[0] = managedEvent;
        break;
    case AnimationEventArgument::kObject:
        arguments[0] = EventObjectArgument(event, parameterClass);
        break;
    default:
        break;
    }

    // The script may destroy its behaviour and then throw or return an enumerator.
    const int32_t instanceID = behaviour.GetInstanceID();
    ObjectInUseScope inUse(behaviour);
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, behaviour.GetInstance(), kind == AnimationEventArgument::kNone
                                                                                 ? nullptr
                                                                                 : arguments,
                                             &exception);
    if (kind == AnimationEventArgument::kEvent)
    {
        event.animationState = nullptr;
        if (managedEvent != nullptr)
            SetTrackedReferencePointer(managedEvent, nullptr);
    }
    if (exception != nullptr)
    {
        LogManagedException(exception, instanceID);
        return;
    }
    if (result != nullptr && !inUse.IsDestroyed() && behaviour.IsInstanceLive())
        behaviour.StartCoroutineFromEnumerator(method, result);
}
} // namespace

bool FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* animation)
{
    GameObject* gameObject = animation != nullptr ? animation->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    MonoManager* manager = GetMonoManager();
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
        return true;
    const CommonManagedClasses& classes = manager->GetCommonClasses();

    // A method may add or destroy components: the behaviours are taken as they were when the event
    // fired and found again by ID before each call.
    std::vector<int32_t> behaviours;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        if (gameObject->GetComponentClassIDAtIndex(i) == ClassID::MonoBehaviour)
            behaviours.push_back(gameObject->GetComponentAtIndex(i)->GetInstanceID());
    }
    for (int32_t instanceID : behaviours)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(FindObjectByInstanceID(instanceID));
        if (behaviour == nullptr || !behaviour->IsInstanceLive())
            continue;
        if (MonoMethod* method = behaviour->FindMethodByName(event.functionName.c_str()))
            DeliverToBehaviour(*behaviour, method, event, state, classes);
    }
    return true;
}
