#pragma once

// Calls from engine code into managed methods outside the fixed script callback slots: a method
// with at most one argument whose type is known only at run time (messages sent by name, animation
// events, the component-dependency check), a method found by name on an object, a static method of
// the engine assembly by class and method name, and the searches that find methods by name in a
// class and its bases. Every call catches the managed exception and logs it; none reaches engine
// code. Failures are logged errors and a null result.
//
// Runs on the thread that runs managed code (the main thread).

#include "Runtime/Mono/MonoTypes.h"

class Object;

// Calls `method` with no argument or with one argument object. A static method needs `managedClass`
// (the instance is ignored); an instance method needs `instance` (its class replaces the given
// one). An argument that does not match the parameter's type directly is handed to the engine
// assembly's `SetupCoroutine`, which converts it by reflection. `context` (may be null) names the
// engine object in the log entries.
MonoObject* CallMethodWithArgument(MonoClass* managedClass, MonoObject* instance, MonoMethod* method,
                                   MonoObject* argument, Object* context);

// Finds the instance method `methodName` in the instance's class or its bases and calls it as
// CallMethodWithArgument does.
MonoObject* InvokeManagedMethodByName(MonoObject* instance, const char* methodName, MonoObject* argument,
                                      Object* context);

// Calls a static method with the runtime's argument array (pointers to values, references as
// themselves). A thrown exception is logged and stored in `exception` when given; the result is
// then null.
MonoObject* InvokeStaticManagedMethod(MonoMethod* method, void** arguments, MonoObject** exception = nullptr);

// The static method `methodName` of the class `className` in the namespaces "QuarnEngine",
// "QuarnEditor" and "QuarnEditorInternal", in that order, called as InvokeStaticManagedMethod does.
MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                   MonoObject** exception = nullptr);

// The first method named `name` (exact, case-sensitive) that is static exactly when `isStatic` is
// set, searched in the class's own methods in runtime order and then in each base in turn; null
// when there is none.
MonoMethod* FindMethodInClassHierarchy(MonoClass* managedClass, const char* name, bool isStatic);
// The first instance method, in the same walk, whose name ends with `suffix`.
MonoMethod* FindInstanceMethodBySuffix(MonoClass* managedClass, const char* suffix);
// The first instance method without parameters named `name`, in the same walk.
MonoMethod* FindParameterlessInstanceMethod(MonoClass* managedClass, const char* name);
