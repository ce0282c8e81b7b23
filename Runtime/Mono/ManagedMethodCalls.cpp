/*
 * Finds managed methods by name and invokes them with arguments in the form mono_runtime_invoke
 * expects. The name searches share one walk from a class up through its bases and differ only in
 * the test they hand to it. A call by name on an object resolves the method and goes on to
 * CallMethodWithArgument, which passes an argument directly when its type fits and otherwise
 * routes it through the managed SetupCoroutine. A thrown exception is collected in an out-value
 * and logged before null is returned, so null may mean a failure, a void method or a returned
 * null.
 */
#include "Runtime/Mono/ManagedMethodCalls.h"

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
int32_t InstanceIDOf(Object* context)
{
    return context != nullptr ? context->GetInstanceID() : 0;
}

// The wrapper fields exist only on engine objects: any other managed instance names no engine
// object in the exception's log entry.
int32_t WrapperInstanceIDOf(MonoObject* instance)
{
    if (instance == nullptr)
        return 0;
    MonoManager* manager = GetMonoManager();
    MonoClass* engineObjectClass = manager != nullptr ? manager->GetCommonClasses().object : nullptr;
    if (engineObjectClass == nullptr || !mono_class_is_subclass_of(mono_object_get_class(instance), engineObjectClass, 0))
        return 0;
    return GetWrapperInstanceID(instance);
}

// A method whose signature the runtime can't load is neither.
bool IsMethodOfKind(MonoMethod* method, bool isStatic)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr && (mono_signature_is_instance(signature) == 0) == isStatic;
}

// An unreadable signature also counts as 0 parameters, so a caller looking for a parameterless
// method has to test the kind first, which rejects such methods.
uint32_t ParameterCount(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr ? mono_signature_get_param_count(signature) : 0;
}

bool EndsWith(const char* text, const char* suffix)
{
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    // The length test comes first because the pointer would otherwise start before the text. With
    // LateUpdate and Update the comparison starts at 10 - 6 = 4 and succeeds; an empty suffix
    // matches any text.
    return textLength >= suffixLength && std::strcmp(text + textLength - suffixLength, suffix) == 0;
}

// Walks the methods of the class and then of each base, in runtime order; the first for which
// `accept` is true.
template <typename Accept>
MonoMethod* FindInHierarchy(MonoClass* managedClass, Accept accept)
{
    for (MonoClass* current = managedClass; current != nullptr; current = mono_class_get_parent(current))
    {
        // The runtime keeps its position in the iterator, which must start as null for each class.
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(current, &iterator))
        {
            if (accept(method))
                return method;
        }
    }
    return nullptr;
}

// What to pass for a single parameter of type `parameterType`: the argument itself, a pointer to
// its boxed value, or null when the argument does not fit the parameter directly.
void* MatchArgumentToParameter(MonoType* parameterType, MonoObject* argument)
{
    MonoClass* argumentClass = mono_object_get_class(argument);
    const int32_t parameterCode = mono_type_get_type(parameterType);
    // The range test relies on the codes of bool, char, the integers and the floating-point types
    // being consecutive. Only an identical code fits, because the callee reads the raw bytes as
    // its own type: a boxed int for a float parameter gives null and goes to conversion, as does a
    // boxed enum for an int parameter.
    if (parameterCode >= kMonoTypeBoolean && parameterCode <= kMonoTypeR8)
    {
        if (mono_type_get_type(mono_class_get_type(argumentClass)) == parameterCode)
            return GetBoxedValueAddress(argument);
        return nullptr;
    }
    switch (parameterCode)
    {
    case kMonoTypeValueType:
        return argumentClass == mono_class_from_mono_type(parameterType) ? GetBoxedValueAddress(argument) : nullptr;
    // The last argument, 0, leaves interfaces out of the test, so an object passed for an
    // interface parameter is not a direct fit even when its class implements that interface.
    case kMonoTypeClass:
        return mono_class_is_subclass_of(argumentClass, mono_class_from_mono_type(parameterType), 0) ? argument
                                                                                                      : nullptr;
    case kMonoTypeString:
        return argumentClass == mono_get_string_class() ? argument : nullptr;
    case kMonoTypeObject:
        return argument;
    default:
        return nullptr;
    }
}

// The engine assembly converts a mismatching argument by reflection.
MonoObject* CallThroughSetupCoroutine(MonoClass* managedClass, MonoObject* instance, MonoMethod* method,
                                      MonoObject* argument, bool isStatic, Object* context, MonoObject** exception)
{
    MonoManager* manager = GetMonoManager();
    MonoMethod* setupMethod = nullptr;
    if (manager != nullptr)
    {
        const CommonManagedClasses& common = manager->GetCommonClasses();
        setupMethod = isStatic ? common.setupCoroutineInvokeStatic : common.setupCoroutineInvokeMember;
    }
    if (setupMethod == nullptr)
    {
        ErrorStringObject(FormatString("Failed to call function %s of class %s\nThe argument needs a conversion, "
                                       "but the engine assembly's SetupCoroutine is not loaded.",
                                       mono_method_get_name(method), mono_class_get_name(managedClass)),
                          InstanceIDOf(context));
        return nullptr;
    }

    MonoString* methodName = CreateManagedStringFromCString(mono_method_get_name(method));
    // SetupCoroutine gets the System.Type as its first argument for a static call and the object
    // itself for an instance call; the method travels by name.
    void* target = isStatic ? static_cast<void*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(managedClass)))
                            : static_cast<void*>(instance);
    void* arguments[3] = {target, methodName, argument};
    return mono_runtime_invoke(setupMethod, nullptr, arguments, exception);
}
} // namespace

MonoObject* CallMethodWithArgument(MonoClass* managedClass, MonoObject* instance, MonoMethod* method,
                                   MonoObject* argument, Object* context)
{
    // A null method and a method without a loadable signature end in the same error, which is how
    // an unknown name from InvokeManagedMethodByName gets reported.
    MonoMethodSignature* signature = method != nullptr ? mono_method_signature(method) : nullptr;
    if (signature == nullptr)
    {
        ErrorString("Failed to call function because it was null");
        return nullptr;
    }
    const bool isStatic = !mono_signature_is_instance(signature);
    if (!isStatic)
    {
        if (instance == nullptr)
        {
            ErrorStringObject(FormatString("Failed to call function %s because the instance was null",
                                           mono_method_get_name(method)),
                              InstanceIDOf(context));
            return nullptr;
        }
        managedClass = mono_object_get_class(instance);
    }
    else
    {
        if (managedClass == nullptr)
        {
            ErrorStringObject(FormatString("Failed to call function %s because the class was null",
                                           mono_method_get_name(method)),
                              InstanceIDOf(context));
            return nullptr;
        }
        // Clearing the instance also keeps an unrelated object out of the exception's log entry
        // below, which then gets id 0.
        instance = nullptr;
    }

    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    const uint32_t parameterCount = mono_signature_get_param_count(signature);
    // An argument given to a method without parameters is dropped silently, so a message may carry
    // data that its receiver does not take.
    if (parameterCount == 0)
    {
        result = mono_runtime_invoke(method, instance, nullptr, &exception);
    }
    else if (parameterCount == 1 && argument != nullptr)
    {
        void* iterator = nullptr;
        MonoType* parameterType = mono_signature_get_params(signature, &iterator);
        void* passed = MatchArgumentToParameter(parameterType, argument);
        if (passed != nullptr)
        {
            void* arguments[1] = {passed};
            result = mono_runtime_invoke(method, instance, arguments, &exception);
        }
        else
        {
            result = CallThroughSetupCoroutine(managedClass, instance, method, argument, isStatic, context, &exception);
        }
    }
    else
    {
        // Reached with two or more parameters, or with one parameter and no argument: a native
        // null is taken as no argument, not as a managed null. A one-parameter method called with
        // null therefore reports no parameters given and 1 required.
        const char* methodName = mono_method_get_name(method);
        std::string message = FormatString("Failed to call function %s of class %s\n", methodName,
                                           mono_class_get_name(managedClass));
        if (argument == nullptr)
            message += FormatString("Calling function %s with no parameters but the function requires %u.",
                                    methodName, parameterCount);
        else
            message += FormatString("Calling function %s with 1 parameter but the function requires %u.",
                                    methodName, parameterCount);
        ErrorStringObject(message, InstanceIDOf(context));
        return nullptr;
    }

    if (exception != nullptr)
    {
        // The entry names the object the method ran on, not the context, which serves only the
        // misuse errors.
        LogManagedException(exception, WrapperInstanceIDOf(instance), "");
        return nullptr;
    }
    return result;
}

MonoObject* InvokeManagedMethodByName(MonoObject* instance, const char* methodName, MonoObject* argument,
                                      Object* context)
{
    if (instance == nullptr)
    {
        ErrorStringObject(FormatString("Failed to call function %s because the instance was null",
                                       methodName != nullptr ? methodName : ""),
                          InstanceIDOf(context));
        return nullptr;
    }
    MonoMethod* method =
        methodName != nullptr ? FindMethodInClassHierarchy(mono_object_get_class(instance), methodName, false) : nullptr;
    return CallMethodWithArgument(nullptr, instance, method, argument, context);
}

MonoObject* InvokeStaticManagedMethod(MonoMethod* method, void** arguments, MonoObject** exception)
{
    // Stands in when the caller passes no out-value, since the runtime lets an exception propagate
    // out of the invoke when it has nowhere to store it.
    MonoObject* localException = nullptr;
    if (exception == nullptr)
        exception = &localException;
    *exception = nullptr;
    if (method == nullptr)
    {
        ErrorString("Failed to call function because it was null");
        return nullptr;
    }
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, exception);
    if (*exception != nullptr)
    {
        // The exception is already logged when the caller sees it in the out-value; a null method,
        // by contrast, leaves the out-value null.
        LogManagedException(*exception, 0, "");
        return nullptr;
    }
    return result;
}

MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                   MonoObject** exception)
{
    // Cleared here because a failed lookup returns before InvokeStaticManagedMethod could do it,
    // and the caller would read a stale value.
    if (exception != nullptr)
        *exception = nullptr;
    MonoMethod* method = FindStaticMethodInEngineNamespaces(className, methodName);
    if (method == nullptr)
    {
        ErrorString(FormatString("Couldn't call method %s because the class %s couldn't be found.", methodName,
                                 className));
        return nullptr;
    }
    return InvokeStaticManagedMethod(method, arguments, exception);
}

MonoMethod* FindMethodInClassHierarchy(MonoClass* managedClass, const char* name, bool isStatic)
{
    if (name == nullptr)
        return nullptr;
    return FindInHierarchy(managedClass, [&](MonoMethod* method) {
        // A same-named method of the other kind does not end the search, so an instance method in
        // a base is found past a static one in the derived class. Overloads are not told apart.
        return IsMethodOfKind(method, isStatic) && std::strcmp(mono_method_get_name(method), name) == 0;
    });
}

MonoMethod* FindInstanceMethodBySuffix(MonoClass* managedClass, const char* suffix)
{
    if (suffix == nullptr)
        return nullptr;
    return FindInHierarchy(managedClass, [&](MonoMethod* method) {
        return IsMethodOfKind(method, false) && EndsWith(mono_method_get_name(method), suffix);
    });
}

MonoMethod* FindParameterlessInstanceMethod(MonoClass* managedClass, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return FindInHierarchy(managedClass, [&](MonoMethod* method) {
        // The kind test has to precede the count, which is 0 for an unreadable signature too.
        // Overloads that take parameters are passed over, so a parameterless one further up the
        // bases can still be found.
        return IsMethodOfKind(method, false) && ParameterCount(method) == 0 &&
               std::strcmp(mono_method_get_name(method), name) == 0;
    });
}
