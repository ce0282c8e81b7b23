#pragma once

// The binding modules as data, for registration and for the checks that compare the tables with
// the engine's managed assembly. The module sources are generated from the binding tables
// (Runtime/Export/Bindings) at build time.

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/InternalCallRegistration.h"

struct InternalCallModule
{
    const char* name;
    // The module's RegisterBindingModule: its table handed to the runtime.
    void (*registerModule)();
    const InternalCallTable* table;
    // Per entry: the native function's parameter count as the table declares it, an instance
    // member's receiver included.
    const uint8_t* parameterCounts;
    // The module's managed classes ("QuarnEngine.Transform") in table order, ended by null.
    const char* const* classes;
};

// The 12 modules in registration order.
const InternalCallModule* const* GetInternalCallModules(size_t& count);
