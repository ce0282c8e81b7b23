#pragma once

// What becomes of an exception that nothing handles on a thread where the scripting runtime runs
// managed code by itself: a script's own System.Threading.Thread, a thread-pool item, a finalizer.
// No engine call is below such code to catch it (every call the engine makes into scripts catches
// what they throw).
//
// The player asks the runtime for the legacy policy, under which such an exception does not end the
// process; the runtime it ships takes its policy only from configuration and, by default, hands the
// exception to its unhandled-exception hook and ends the process when the hook returns. The hook
// installed here logs the exception with its stack trace and ends only the thread it escaped from,
// as if that thread's code had returned: the player runs on. The runtime's finalizer thread and the
// engine's own threads (the main thread, threads the engine attached) cannot be ended alone; there
// the exception is logged and the player stops with a fatal error, as the runtime would have.
//
// Runs on the thread the exception escaped from.

#include "Runtime/Mono/MonoTypes.h"

// Installs the hook in the loaded runtime. False, with nothing installed, when the runtime library
// lacks the optional entry points it needs.
bool InstallScriptThreadExceptionHook();

// The hook. Does not return.
void HandleUnhandledScriptException(MonoObject* exception, void* userData);
