/*
 * Chooses on the first call how a parameterless method is entered and reuses that choice
 * afterwards. Invoke runs Resolve while the route is unresolved, and Resolve moves from the
 * runtime's invoke to a thunk only when the method's shape and return type allow it. The route
 * also tells Invoke which signature to cast the function pointer to, so the two fields must change
 * together.
 */
#include "Runtime/Mono/ManagedMethodThunk.h"

#include "Runtime/Mono/MonoEntryPoints.h"

namespace
{
// The native signatures of an instance method's thunk: the instance first, the exception out-value
// last.
typedef void (*ThunkReturningNothing)(MonoObject* instance, MonoObject** exception);
typedef MonoObject* (*ThunkReturningObject)(MonoObject* instance, MonoObject** exception);

bool ReturnsReference(MonoType* returnType)
{
    switch (mono_type_get_type(returnType))
    {
    case kMonoTypeString:
    case kMonoTypeClass:
    case kMonoTypeArray:
    case kMonoTypeObject:
    case kMonoTypeSzArray:
        return true;
    case kMonoTypeGenericInst:
    {
        // A generic class such as a List of int is a reference; a generic struct such as a
        // nullable int is not.
        MonoClass* klass = mono_class_from_mono_type(returnType);
        return klass != nullptr && !mono_class_is_valuetype(klass);
    }
    default:
        return false;
    }
}
} // namespace

void ManagedMethodThunk::Resolve(MonoMethod* method)
{
    // Set first so that each early return below leaves a usable route and the next call does not
    // resolve again.
    m_Route = kRouteRuntimeInvoke;
    if (mono_method_get_unmanaged_thunk == nullptr)
        return;
    MonoMethodSignature* signature = mono_method_signature(method);
    MonoClass* owner = mono_method_get_class(method);
    if (signature == nullptr || owner == nullptr || mono_class_is_valuetype(owner) ||
        !mono_signature_is_instance(signature) || mono_signature_get_param_count(signature) != 0)
        return;
    MonoType* returnType = mono_signature_get_return_type(signature);
    if (returnType == nullptr)
        return;
    Route route;
    if (mono_type_get_type(returnType) == kMonoTypeVoid)
        route = kRouteThunkReturningNothing;
    else if (ReturnsReference(returnType))
        route = kRouteThunkReturningObject;
    else
        return;
    void* function = mono_method_get_unmanaged_thunk(method);
    if (function == nullptr)
        return;
    m_Function = function;
    m_Route = route;
}

MonoObject* ManagedMethodThunk::Invoke(MonoMethod* method, MonoObject* instance, MonoObject** exception)
{
    if (m_Route == kRouteUnresolved)
        Resolve(method);
    *exception = nullptr;
    // Without an instance the runtime's invoke reports the misuse as it always did.
    if (m_Route == kRouteRuntimeInvoke || instance == nullptr)
        return mono_runtime_invoke(method, instance, nullptr, exception);
    if (m_Route == kRouteThunkReturningNothing)
    {
        reinterpret_cast<ThunkReturningNothing>(m_Function)(instance, exception);
        return nullptr;
    }
    MonoObject* result = reinterpret_cast<ThunkReturningObject>(m_Function)(instance, exception);
    // The thunk's return value means nothing once an exception is stored, so it is dropped.
    return *exception != nullptr ? nullptr : result;
}
