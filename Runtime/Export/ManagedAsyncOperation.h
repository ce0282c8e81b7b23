#pragma once

// The managed AsyncOperation objects the engine hands to scripts: their one field is the native
// operation, and the managed object owns one reference to it, dropped by the object's finalizer
// (AsyncOperation.InternalDestroy), which runs on the runtime's finalizer thread and leaves the
// release itself to the main thread (FinalizerReleaseQueue.h).

#include <string>

#include "Runtime/Mono/MonoTypes.h"

class AsyncOperation;

// A new managed AsyncOperation holding the operation; it takes over the caller's reference. Null
// for a null operation; without the managed class or its field the reference is released and null
// returned (with an error).
MonoObject* CreateManagedAsyncOperation(AsyncOperation* operation);
// A new AssetBundleRequest holding the operation (taking over the caller's reference), the bundle's
// wrapper, the asset name and the requested type. Null as CreateManagedAsyncOperation.
MonoObject* CreateManagedAssetBundleRequest(AsyncOperation* operation, MonoObject* bundle, const std::string& name,
                                            MonoReflectionType* type);

// The native operation the managed object holds; null for a null object or an empty field.
AsyncOperation* GetNativeAsyncOperation(MonoObject* managed);
// Empties the managed object's field and returns what it held, so a reference is released once.
AsyncOperation* TakeNativeAsyncOperation(MonoObject* managed);
