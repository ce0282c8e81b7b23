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

// Passes every (name, function) pair before the terminating null to the runtime, in table order:
// to mono_dangerous_add_raw_internal_call when the runtime has it, else to mono_add_internal_call.
// Bound raw, a call skips the wrapper's switch of the thread's collector state around it. Under the
// preemptive suspension the player sets, the switch does nothing but still costs every script
// access to the engine; under a suspension mode that honours it (one the user chose), a collection
// could run during the call and move the managed objects the bindings read and allocate. A table
// holding only the terminator registers nothing. Main thread, after the root domain exists and
// before the assemblies that declare the calls are loaded.
void RegisterInternalCallTable(const InternalCallTable& table);
