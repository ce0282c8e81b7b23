// The AnimationClip members: a clip a script builds (curves and events are copied in) or one it
// was handed. The receiver is unwrapped first, then argument checks raise, then texts convert.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/AnimationBindingSupport.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedAnimationCurve.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kAnimationsModuleSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/Animations";
} // namespace

void AnimationClip_Ctor(MonoObject* self)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(ClassID::AnimationClip));
    if (clip == nullptr)
        return;
    clip->ResetToDefaults();
    LinkManagedWrapper(self, clip);
    clip->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

void AnimationClip_SetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type,
                            MonoString* propertyName, MonoObject* curve)
{
    AnimationClip& clip = Unwrap<AnimationClip>(self);
    if (type == nullptr)
        RaiseNullReferenceException("%s", "");
    MonoClass* managedClass = GetClassFromManagedType(type);
    const int32_t classID = ManagedClassToClassID(managedClass);
    int32_t script = 0;
    if (classID == ClassID::MonoBehaviour)
    {
        MonoManager* manager = GetMonoManager();
        MonoScript* found = manager != nullptr ? manager->FindScriptByClass(managedClass) : nullptr;
        if (found == nullptr)
        {
            LogMessageFromString("The script class couldn't be found", 0, kAnimationsModuleSourcePath, 0, kLogModeError,
                                 0);
            return;
        }
        script = found->GetInstanceID();
    }
    // A null curve removes the one the path, class and property name.
    const AnimationCurve* native = curve != nullptr ? GetNativeAnimationCurve(curve) : nullptr;
    clip.SetCurve(ManagedStringToStdString(relativePath), classID, script, ManagedStringToStdString(propertyName),
                  native);
}

void AnimationClip_AddEvent(MonoObject* self, MonoObject* managedEvent)
{
    // The event is tested before the receiver: an event without its record is out of scope.
    const AnimationEvent* event = GetManagedAnimationEventRecord(managedEvent);
    if (event == nullptr)
        RaiseNullReferenceException("Animation Event is out of scope");
    Unwrap<AnimationClip>(self).AddEvent(*event);
}
