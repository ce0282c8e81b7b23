#pragma once

// A parameterless managed method called through the runtime's unmanaged thunk: a native function,
// made once per method, that enters managed code directly. The runtime's own invoke looks its call
// wrapper up in a hash table on every call; a script callback runs every frame, so its thunk is
// made on its first call and kept beside the script's callback slots.
//
// A thunk stands in only where it gives exactly what the runtime's invoke gives: an instance method
// without parameters that returns nothing or a reference (the invoke boxes a returned value type, the thunk
// would hand back the raw value). Every other method, and every method when the runtime lacks the
// optional thunk entry point, is called with mono_runtime_invoke as before. Either way a managed
// exception comes back through the out-value and never reaches engine code.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Mono/MonoTypes.h"

class ManagedMethodThunk
{
public:
    // Calls `method` on `instance` without arguments. `method` must be
    // the method this thunk was first called with: a script's slot keeps its method until the
    // script is bound again, which makes new thunks. The result is null for a method that returns
    // nothing, and when an exception was thrown (then stored in `exception`).
    MonoObject* Invoke(MonoMethod* method, MonoObject* instance, MonoObject** exception);

private:
    enum Route : uint8_t
    {
        kRouteUnresolved,
        kRouteThunkReturningNothing,
        kRouteThunkReturningObject,
        kRouteRuntimeInvoke,
    };

    void Resolve(MonoMethod* method);

    void* m_Function = nullptr;
    Route m_Route = kRouteUnresolved;
};

// One per callback slot of a script, in slot order.
typedef std::vector<ManagedMethodThunk> ManagedMethodThunks;
