#pragma once

// The managed bridge: wrappers of engine objects, managed objects for engine records that are no
// engine objects, constructors, strings and arrays between the engine and the scripting runtime.
//
// A wrapper is an instance of a managed class derived from the engine's managed `Object` that
// carries the engine object's instance ID and a cached pointer to it (ManagedObjectLayout). The
// engine object keeps the wrapper alive with a pinned GC handle (Object::SetCachedScriptingObject);
// its destruction and an assembly reload unlink the wrapper, after which the bindings find the
// object again through the instance ID or report a null reference.
//
// Threads: wrappers are created on the main thread and, while script fields are read, on the
// loading thread; the check-and-link runs under the instance-ID map lock, so both threads end with
// the same wrapper. Everything else here runs on the thread that runs managed code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoTypes.h"

class Object;
struct ScriptingObject;
struct ScriptingObjectHooks;

// ---- Wrappers ----

// The object's wrapper, created and linked on first use. Null for a null object, for a script
// behaviour (its instance is made by the behaviour itself) and for a class no managed class maps.
MonoObject* GetManagedWrapper(Object* object);
// Links a freshly allocated wrapper to the object, unless another one was linked meanwhile; returns
// the wrapper linked afterwards (the new one is then left to the collector).
MonoObject* LinkManagedWrapper(MonoObject* wrapper, Object* object);
// The wrapper of the object with that ID, loading the object when it is not in memory. Null for 0
// and when there is no such object. With `onLoadingThread` the lookup and the link run under the
// instance-ID map lock and objects are read through the loading thread's path.
MonoObject* InstanceIDToManagedWrapper(int32_t instanceID, bool onLoadingThread = false);

// The managed object of an engine record that is no engine object (animation state, animation
// event): reused while the handle in `*handleSlot` reaches it, else a new object of `managedClass`
// whose first field holds `handleSlot`, kept by a new pinned handle stored in the slot. The record
// frees the handle and clears that field when it dies. Null for a null slot or class.
MonoObject* GetOrCreateTrackedReferenceWrapper(uint32_t* handleSlot, MonoClass* managedClass);

// Releases the managed object of a record that dies: when the handle's target still exists its
// native pointer is cleared, so a script that kept it finds nothing behind it; the handle is freed
// and set to 0. Nothing for 0, or once the runtime is gone.
void ReleaseTrackedReferenceWrapper(uint32_t& handle);

// Releases the managed control-ID list of a GUI state record: `handle` is the record's handle slot
// (the record type belongs to the GUI code; a record that does not exist has nothing to release).
// When the handle's target still exists its native pointer is cleared; the handle is freed and the
// slot set to 0.
void ReleaseManagedIDList(uint32_t& handle);

// ---- Objects and constructors ----

// A new object without running a constructor; null for a null class.
MonoObject* CreateManagedObject(MonoClass* managedClass);
// A new object constructed through the class's one-parameter constructor with the pointer (when the
// class has one); returns a normal (unpinned) GC handle to it, 0 for a null class. An exception
// from the constructor is logged and the object still used.
uint32_t CreateObjectWithNativePointer(void* nativePointer, MonoClass* managedClass);
// Runs the first parameterless constructor of the object's own class (not its parents'). The
// exception out-value is set to the exception thrown, else null (also when there is no such
// constructor or no object).
void RunDefaultConstructor(MonoObject* object, MonoObject** exception);
// RunDefaultConstructor, logging a thrown exception.
void InvokeDefaultConstructor(MonoObject* object);
// Sets the object's field of that name through the runtime, so the collector's write barrier sees
// a stored reference: `value` is the referenced object for a reference field, the address of the
// value for a value-type field. Nothing when the object's class has no such field.
void SetManagedField(MonoObject* object, const char* name, void* value);

// ---- Strings ----

// UTF-8 of a managed string; the empty string for null.
std::string ManagedStringToStdString(MonoString* string);
// A managed string of UTF-8 text; never null: null or text the runtime refuses gives "".
MonoString* CreateManagedStringFromCString(const char* text);
MonoString* CreateManagedStringFromStdString(const std::string& text);
// The bytes up to the first zero byte (or all `length` of them); never null.
MonoString* CreateManagedStringFromBuffer(const char* bytes, size_t length);

// ---- Arrays and small conversions ----

// GetManagedArrayLength (element count, 0 for null) is inline in ManagedObjectLayout.h.

// A one-dimensional array of a value-type element class holding a copy of `count` elements of
// `data`; empty when `data` is null. Null (and an error) for a null or reference element class:
// references copied as bytes would go past the collector's write barrier.
MonoArray* CreateManagedArrayFromBuffer(const void* data, size_t count, MonoClass* elementClass);
// Zero-initialised rank-2 and rank-3 arrays; null for a null element class.
MonoArray* CreateManagedArray2D(MonoClass* elementClass, uintptr_t length0, uintptr_t length1);
MonoArray* CreateManagedArray3D(MonoClass* elementClass, uintptr_t length0, uintptr_t length1, uintptr_t length2);

// True only for a boxed boolean whose value is not 0.
bool ManagedObjectToBool(MonoObject* object);
// The managed class a `System.Type` object stands for; null for null.
MonoClass* GetClassFromManagedType(MonoReflectionType* type);

// ---- The object model's link to the runtime ----

// The GC-handle functions and the cached-pointer reset that Object uses for its wrapper link,
// through the runtime's slots; installed with SetScriptingObjectHooks once the runtime is loaded.
const ScriptingObjectHooks& GetManagedScriptingObjectHooks();

// The wrapper side of ScriptingObject, which the object model keeps opaque.
inline MonoObject* ToManagedObject(ScriptingObject* object)
{
    return reinterpret_cast<MonoObject*>(object);
}
inline ScriptingObject* ToScriptingObject(MonoObject* object)
{
    return reinterpret_cast<ScriptingObject*>(object);
}
