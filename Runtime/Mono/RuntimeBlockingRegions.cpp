#include "Runtime/Mono/RuntimeBlockingRegions.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Threads/BlockingRegion.h"

namespace
{
bool s_CooperativeSuspension = false;

// The runtime copies the raw stack between its own frame and the marker handed to a switch. In a
// sanitized build the guard zones around a function's locals would lie in that range and the copy
// would be reported; the functions that hand a marker keep none.
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_RAW_STACK_COPIED __attribute__((no_sanitize("address")))
#else
#define QUARN_RAW_STACK_COPIED
#endif

// One region at a time per thread: nothing runs inside a region but its wait.
struct RuntimeWaitState
{
    bool inside;
    void* runningCookie;
    void* waitingCookie;
};
thread_local RuntimeWaitState t_RuntimeWait = {false, nullptr, nullptr};

bool HasStateSwitches()
{
    return mono_thread_info_current_unchecked != nullptr && mono_threads_enter_gc_safe_region != nullptr &&
           mono_threads_exit_gc_safe_region != nullptr && mono_threads_enter_gc_unsafe_region != nullptr &&
           mono_threads_exit_gc_unsafe_region != nullptr;
}

QUARN_RAW_STACK_COPIED void* EnterRuntimeWait()
{
    // A thread the runtime does not know holds no collection up; asking it to switch would end
    // the process.
    if (t_RuntimeWait.inside || mono_thread_info_current_unchecked() == nullptr)
        return nullptr;
    void* stackMarker = nullptr;
    // The thread may already let collections run (a runtime call on its way may have switched);
    // switching to waiting is allowed only from running the runtime's code, so first to that.
    t_RuntimeWait.runningCookie = mono_threads_enter_gc_unsafe_region(&stackMarker);
    t_RuntimeWait.waitingCookie = mono_threads_enter_gc_safe_region(&stackMarker);
    t_RuntimeWait.inside = true;
    return &t_RuntimeWait;
}

QUARN_RAW_STACK_COPIED void LeaveRuntimeWait(void* cookie)
{
    if (cookie == nullptr)
        return;
    RuntimeWaitState& state = *static_cast<RuntimeWaitState*>(cookie);
    void* stackMarker = nullptr;
    if (state.waitingCookie != nullptr)
        mono_threads_exit_gc_safe_region(state.waitingCookie, &stackMarker);
    if (state.runningCookie != nullptr)
        mono_threads_exit_gc_unsafe_region(state.runningCookie, &stackMarker);
    state = RuntimeWaitState{false, nullptr, nullptr};
}

const BlockingRegionHooks kRuntimeWaitHooks = {&EnterRuntimeWait, &LeaveRuntimeWait};

// Under the preemptive mode both switches answer null at once: there is nothing to switch.
QUARN_RAW_STACK_COPIED bool ProbeCooperativeSuspension()
{
    if (mono_thread_info_current_unchecked() == nullptr)
        return false;
    void* stackMarker = nullptr;
    void* runningCookie = mono_threads_enter_gc_unsafe_region(&stackMarker);
    void* waitingCookie = mono_threads_enter_gc_safe_region(&stackMarker);
    if (waitingCookie != nullptr)
        mono_threads_exit_gc_safe_region(waitingCookie, &stackMarker);
    if (runningCookie != nullptr)
        mono_threads_exit_gc_unsafe_region(runningCookie, &stackMarker);
    return waitingCookie != nullptr;
}
// A runtime that does not export its state switches cannot be asked; the variable it read at start
// names the mode (it refuses any value but these three).
bool SuspensionVariableIsCooperative()
{
    const char* mode = getenv("MONO_THREADS_SUSPEND");
    return mode != nullptr && (strcmp(mode, "coop") == 0 || strcmp(mode, "hybrid") == 0);
}
} // namespace

bool InstallRuntimeBlockingRegions()
{
    SetBlockingRegionHooks(nullptr);
    s_CooperativeSuspension = HasStateSwitches() ? ProbeCooperativeSuspension() : SuspensionVariableIsCooperative();
    if (s_CooperativeSuspension && HasStateSwitches())
        SetBlockingRegionHooks(&kRuntimeWaitHooks);
    return s_CooperativeSuspension;
}

void UninstallRuntimeBlockingRegions()
{
    SetBlockingRegionHooks(nullptr);
    s_CooperativeSuspension = false;
}

bool IsRuntimeSuspensionCooperative()
{
    return s_CooperativeSuspension;
}

bool DoRuntimeBlockingRegionsLetCollectionsRun()
{
    return s_CooperativeSuspension && AreBlockingRegionHooksSet();
}

#undef QUARN_RAW_STACK_COPIED
