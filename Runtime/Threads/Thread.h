#pragma once

#include <pthread.h>
#include <cstddef>
#include <cstdint>

// One OS thread with the engine's priority scale and a quit request that its body polls. Its body
// runs with an alternate signal stack, so a stack overflow in it leaves a crash report.
//
// Lifecycle: constructed idle, started once with Run, stopped by its own body (usually after
// seeing IsQuitRequested), reaped with WaitForExit before destruction. Destroying a Thread that
// was not reaped logs "Thread was not cleaned up!" and lets the OS thread finish on its own.
//
// Start, priority changes and reaping belong to one owning thread; the body may call
// IsQuitRequested and the static helpers from its own thread.
class Thread
{
public:
    typedef void* (*EntryFunction)(void* userData);

    // Engine priorities with a name; any other value is passed on as an OS priority unchanged.
    enum Priority
    {
        kLowestPriority = 0,
        kBelowNormalPriority = 1,
        kNormalPriority = 2,
        kHighestPriority = 4,
    };

    // What SetPriority asked of the OS.
    enum PriorityResult
    {
        kPriorityRefused = -1,   // the OS refused (raising a priority needs a privilege on Linux)
        kPriorityNotApplied = 0, // nothing was asked: not running, or already at that priority
        kPriorityApplied = 1,
    };

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the OS thread on entry(userData); stackSize 0 is the OS default. On return the
    // thread ID is known and a priority set earlier is in force. False (with an error) when
    // this object still holds a thread that was not reaped, or the OS cannot create one.
    bool Run(EntryFunction entry, void* userData, size_t stackSize = 0);

    // Stores the engine priority; on a running thread whose priority differs, applies it now,
    // otherwise the next Run applies it. Returns a PriorityResult.
    int SetPriority(int priority);
    int GetPriority() const { return m_Priority; }

    // Requests quit when asked, then waits without time limit for the body to return, and
    // releases the OS thread.
    void WaitForExit(bool requestQuit);

    // Set by Run, cleared by the thread itself when its body returns.
    bool IsRunning() const;
    // Cleared by Run, set by WaitForExit(true); the body polls it to know when to stop.
    bool IsQuitRequested() const;
    // OS ID of the last thread started; 0 before the first Run.
    uint32_t GetThreadID() const { return m_ThreadID; }
    void* GetUserData() const { return m_UserData; }

    // Sleeps the calling thread for SecondsToSleepMilliseconds(seconds) milliseconds.
    static void Sleep(double seconds);
    // Whole milliseconds, truncated toward zero; negative and not-a-number give 0.
    static uint32_t SecondsToSleepMilliseconds(double seconds);
    static uint32_t GetCurrentThreadID();
    static bool IsCurrentThread(uint32_t threadID);

private:
    // State shared with the OS thread. It outlives this object when the thread does, so a
    // thread that was never reaped still has somewhere to clear its running flag.
    struct RunState;
    static void* StartRoutine(void* state);
    void ReleaseRunState();

    pthread_t m_Handle;
    bool m_HasHandle;
    uint32_t m_ThreadID;
    void* m_UserData;
    EntryFunction m_EntryFunction;
    RunState* m_RunState; // running and quit-requested flags, null before Run and after reaping
    int32_t m_Priority;
};
