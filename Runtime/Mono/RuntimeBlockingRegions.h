#pragma once

// The scripting runtime's side of the engine's blocking regions (Runtime/Threads/BlockingRegion.h).
//
// The runtime stops its threads for a collection in one of two ways, chosen when it starts (the
// MONO_THREADS_SUSPEND variable, which the player sets to the preemptive mode unless the user set
// one): preemptively, anywhere; or cooperatively ("coop", "hybrid"), only where a thread running
// its code says it may be stopped. Internal calls run the engine's code on such threads, and the
// engine's threads that join the runtime run it too; a wait there would hold every collection up,
// for good when the awaited thread needs one. Under a cooperative mode every wait of the engine's
// primitives on a thread the runtime knows therefore lets a collection run while it waits.

// Asks the runtime which mode it runs (a thread that runs its code can switch to the state in
// which a collection may run only under a cooperative mode) and, under a cooperative one, installs
// the blocking-region hooks. Main thread, once the runtime has started and before the engine's
// threads do. Returns whether the mode is cooperative.
bool InstallRuntimeBlockingRegions();

// Removes the hooks and forgets the mode, before the runtime library is released.
void UninstallRuntimeBlockingRegions();

// What InstallRuntimeBlockingRegions found; false before it ran.
bool IsRuntimeSuspensionCooperative();
// The hooks are installed: the engine's waits let a collection run.
bool DoRuntimeBlockingRegionsLetCollectionsRun();
