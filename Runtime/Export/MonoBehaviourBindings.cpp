// The MonoBehaviour members: delayed calls by name (Invoke), coroutines, and the GUI layout
// switch. The work is the behaviour's own (MonoBehaviour.h); these unwrap and convert.
//
// Method names are converted only after every check that raises has passed, so a raise never
// leaves a converted name behind.

#include <string>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoBehaviour.h"

namespace
{
// Repeating faster than this would schedule a call for every pass of the delayed calls.
const float kMinimumInvokeRepeatRate = 0.00001f;

MonoBehaviour& UnwrapBehaviour(MonoObject* self)
{
    return *static_cast<MonoBehaviour*>(UnwrapSelf(self));
}

void InvokeChecked(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    MonoBehaviour& behaviour = UnwrapBehaviour(self);
    // Written so that NaN is refused too.
    if (!(repeatRate == 0.0f || repeatRate > kMinimumInvokeRepeatRate))
        RaiseQuarnException("Invoke repeat rate has to be larger than 0.00001F)");
    behaviour.InvokeDelayed(ManagedStringToStdString(methodName).c_str(), time, repeatRate);
}
} // namespace

void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    InvokeChecked(self, methodName, time, 0.0f);
}

void MonoBehaviour_InvokeRepeating(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    InvokeChecked(self, methodName, time, repeatRate);
}

void MonoBehaviour_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = UnwrapBehaviour(self);
    behaviour.CancelInvoke(ManagedStringToStdString(methodName).c_str());
}

ScriptingBool MonoBehaviour_IsInvoking(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = UnwrapBehaviour(self);
    return ToScriptingBool(behaviour.IsInvoking(ManagedStringToStdString(methodName).c_str()));
}

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    // The routine is checked first: a null routine raises even on a null receiver.
    if (routine == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return UnwrapBehaviour(self).StartCoroutineManaged(routine);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    MonoBehaviour& behaviour = UnwrapBehaviour(self);
    return behaviour.StartCoroutineByNameManaged(ManagedStringToStdString(methodName).c_str(), value);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = UnwrapBehaviour(self);
    behaviour.StopCoroutine(ManagedStringToStdString(methodName).c_str());
}
