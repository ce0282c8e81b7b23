#pragma once

// The table format of the internal calls and the loop that hands one table to the runtime. The
// script bindings keep one table per binding module; the runtime binds each managed method that
// is declared as an internal call to the native function registered under its full managed name
// ("QuarnEngine.Transform::INTERNAL_get_position").

// Two parallel arrays of the same length: names[i] is served by functions[i]. The name array ends
// with a null entry. One function may stand behind several names.
struct InternalCallTable
{
    const char* const* names;
    const void* const* functions;
};

// How the calls are bound. Raw (mono_dangerous_add_raw_internal_call), a call skips the wrapper's
// switch of the thread's collector state around it: under the preemptive suspension the player
// sets, the switch does nothing but still costs every script access to the engine; under a
// cooperative mode (one the user chose) the call keeps running the runtime's code, so it may read
// and make managed objects as the bindings do, but must let a collection run wherever it waits,
// which the engine's waits do once the runtime's blocking regions are installed
// (RuntimeBlockingRegions.h). Bound the ordinary way (mono_add_internal_call), the wrapper lets
// collections run for the whole call. Raw when the runtime offers it and, under a cooperative
// mode, the waits let collections run; otherwise the ordinary way.
bool ShouldBindInternalCallsRaw(bool rawOffered, bool cooperativeSuspension, bool waitsLetCollectionsRun);

// Passes every (name, function) pair before the terminating null to the runtime, in table order,
// bound as ShouldBindInternalCallsRaw says for the runtime that runs. A table holding only the
// terminator registers nothing. Main thread, after the root domain exists (and its suspension mode
// is known, InstallRuntimeBlockingRegions) and before the assemblies that declare the calls are
// loaded.
void RegisterInternalCallTable(const InternalCallTable& table);
