#pragma once

// What every internal call shares: turning the managed receiver and object arguments back into
// engine objects, building arrays of engine objects for managed code, and shader property names
// from managed strings. The bindings are called from managed code on the main thread.
//
// Functions that raise (UnwrapSelf, UnwrapRequiredArgument) never return on failure: the runtime
// transfers control to the managed caller without running the destructors of the native frames in
// between. A binding calls them before it creates anything that owns a resource (ManagedExceptions.h
// gives the rule).

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

class Object;

// The source file the messages of the core bindings (application, debug, game object, profiler)
// are logged from.
extern const char kBaseClassModuleSourcePath[];

// The engine object behind the receiver of an instance member:
// 1. a null wrapper raises NullReferenceException (empty message);
// 2. a set cached pointer is used without further test;
// 3. otherwise the instance ID (0 raises) is looked up in the instance-ID map, then loaded from its
//    file; an object found neither way raises.
// The pointer found in step 3 is not written back into the wrapper. There is no class check: the
// managed type system guarantees the class.
Object* UnwrapSelf(MonoObject* wrapper);

// UnwrapSelf as the class whose member is called.
template<class T>
T& Unwrap(MonoObject* self)
{
    return *static_cast<T*>(UnwrapSelf(self));
}

// An object argument the member must have: the same rule, the same exception.
inline Object* UnwrapRequiredArgument(MonoObject* wrapper)
{
    return UnwrapSelf(wrapper);
}

// The instance ID a wrapper names (0 for null), without asking whether the object still lives: a
// destroyed object then counts as a reference that was never set (a collider's missing mesh or
// material, a joint's world).
int32_t InstanceIDOfWrapper(MonoObject* wrapper);

// The engine object a wrapper stands for by the same lookup, without raising: null for a null
// wrapper, an instance ID of 0 or an object that can be neither found nor loaded.
Object* ResolveWrapper(MonoObject* wrapper);

// An object argument that may be null: the object ResolveWrapper finds, but only when its class is
// `classID` or derives from it; anything else (null, destroyed, another class) counts as null.
Object* ResolveOptionalArgument(MonoObject* wrapper, int32_t classID);

// A managed array whose element class is the MonoManager's managed class for `classIndex`, one
// element per object: its wrapper, null where it has none. An empty list gives an empty array.
// Null (with an error) only when there is no MonoManager or no managed class for the index.
MonoArray* CreateManagedObjectArray(Object* const* objects, size_t count, int32_t classIndex);

// The same from instance IDs, each found in the instance-ID map or loaded from its file (null
// elements where nothing is found).
MonoArray* CreateManagedObjectArrayFromInstanceIDs(const int32_t* instanceIDs, size_t count, int32_t classIndex);

// The shader property ID of a managed string's name; null counts as the empty name. Up to 255 ASCII
// units go through a stack buffer; longer or non-ASCII names through the runtime's UTF-8 text.
// -1 while the shader layer has not installed its name interning.
int ManagedStringToPropertyName(MonoString* name);
