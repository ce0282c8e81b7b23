#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <cerrno>
#include <limits.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "PlatformDependent/Posix/AlternateSignalStack.h"
#include "Runtime/Threads/BlockingRegion.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/LogAssert.h"

struct Thread::RunState
{
    RunState(Thread* thread, EntryFunction entryFunction, void* data, int32_t startPriority)
        : owner(thread), entry(entryFunction), userData(data), priority(startPriority)
    {
    }

    std::atomic<bool> running{true};
    std::atomic<bool> quitRequested{false};
    // One for the Thread object, one for the OS thread; the last to let go frees the state.
    std::atomic<int> references{2};
    // Run waits on this until the new thread has published its ID and applied its priority.
    Semaphore started{0, 1};
    // Valid only until `started` is released: Run is blocked until then, so the object lives.
    Thread* owner;
    EntryFunction entry;
    void* userData;
    int32_t priority;
};

// The engine's scale names OS priorities from lowest (-2) to highest (2); values outside the
// named ones pass through unchanged (so 15 is the most urgent and -15 the idlest).
static int OSPriorityFromEnginePriority(int priority)
{
    switch (priority)
    {
        case Thread::kLowestPriority: return -2;
        case Thread::kBelowNormalPriority: return -1;
        case Thread::kNormalPriority: return 0;
        case Thread::kHighestPriority: return 2;
        default: return priority;
    }
}

// Linux schedules normal threads by their own nice value (-20 most urgent, 19 idlest), so one
// OS priority step is five nice steps: lowest runs at nice 10, highest at nice -10.
static int NiceFromOSPriority(int osPriority)
{
    const long nice = -5L * osPriority;
    if (nice < -20)
        return -20;
    if (nice > 19)
        return 19;
    return static_cast<int>(nice);
}

// setpriority with PRIO_PROCESS and a thread ID changes that one thread on Linux. Raising a
// priority (lowering nice) needs CAP_SYS_NICE or a nice resource limit; without them it fails.
static bool ApplyPriority(uint32_t threadID, int enginePriority)
{
    const int nice = NiceFromOSPriority(OSPriorityFromEnginePriority(enginePriority));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadID), nice) == 0;
}

Thread::Thread()
    : m_Handle(), m_HasHandle(false), m_ThreadID(0), m_UserData(nullptr), m_EntryFunction(nullptr),
      m_RunState(nullptr), m_Priority(kNormalPriority)
{
}

Thread::~Thread()
{
    if (IsRunning() || m_HasHandle)
        ErrorString("Thread was not cleaned up!");
    // Nobody will join it now: let the OS release the thread when its body returns.
    if (m_HasHandle)
        pthread_detach(m_Handle);
    m_HasHandle = false;
    ReleaseRunState();
}

void Thread::ReleaseRunState()
{
    if (m_RunState != nullptr && m_RunState->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_RunState;
    m_RunState = nullptr;
}

void* Thread::StartRoutine(void* argument)
{
    // First, so that running out of stack anywhere in the thread is reported like any other crash.
    AlternateSignalStack signalStack;
    RunState* state = static_cast<RunState*>(argument);
    const uint32_t threadID = GetCurrentThreadID();
    // Written before the body starts, so the body may ask its Thread for its own ID.
    state->owner->m_ThreadID = threadID;
    state->owner = nullptr;
    // A new thread inherits its creator's priority, so only a non-default one needs the OS.
    if (state->priority != kNormalPriority)
        ApplyPriority(threadID, state->priority);
    const EntryFunction entry = state->entry;
    void* const userData = state->userData;
    state->started.Release();

    void* const result = entry(userData);

    state->running.store(false, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete state;
    return result;
}

bool Thread::Run(EntryFunction entry, void* userData, size_t stackSize)
{
    if (m_HasHandle)
    {
        // Starting again would lose the only handle to the first thread.
        ErrorString("Thread is already running or was not cleaned up");
        return false;
    }
    if (entry == nullptr)
    {
        ErrorString("Thread needs an entry function");
        return false;
    }

    m_UserData = userData;
    m_EntryFunction = entry;
    m_RunState = new RunState(this, entry, userData, m_Priority);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0)
    {
        const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stackSize < minimum ? minimum : stackSize;
        size = (size + pageSize - 1) / pageSize * pageSize;
        pthread_attr_setstacksize(&attributes, size);
    }
    const int created = pthread_create(&m_Handle, &attributes, StartRoutine, m_RunState);
    pthread_attr_destroy(&attributes);
    if (created != 0)
    {
        delete m_RunState;
        m_RunState = nullptr;
        ErrorString("Creating a thread failed");
        return false;
    }
    m_HasHandle = true;

    m_RunState->started.Wait();
    return true;
}

int Thread::SetPriority(int priority)
{
    int result = kPriorityNotApplied;
    if (IsRunning() && priority != m_Priority)
        result = ApplyPriority(m_ThreadID, priority) ? kPriorityApplied : kPriorityRefused;
    m_Priority = priority;
    return result;
}

void Thread::WaitForExit(bool requestQuit)
{
    // A thread whose body already returned is still joined: that is what releases it.
    if (m_HasHandle)
    {
        if (requestQuit)
            m_RunState->quitRequested.store(true, std::memory_order_seq_cst);
        BlockingRegion waiting;
        pthread_join(m_Handle, nullptr);
        m_HasHandle = false;
    }
    if (m_RunState != nullptr)
    {
        // Only a body that ended the thread itself, without returning, leaves the flag set.
        if (m_RunState->running.load(std::memory_order_acquire))
            ErrorString("Thread shouldn't be running anymore");
        // The OS thread is gone, so nothing else refers to the state any more.
        delete m_RunState;
        m_RunState = nullptr;
    }
}

bool Thread::IsRunning() const
{
    return m_RunState != nullptr && m_RunState->running.load(std::memory_order_acquire);
}

bool Thread::IsQuitRequested() const
{
    return m_RunState != nullptr && m_RunState->quitRequested.load(std::memory_order_acquire);
}

uint32_t Thread::SecondsToSleepMilliseconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    // Also catches not-a-number, which compares false to everything.
    if (!(milliseconds >= 1.0))
        return 0;
    if (milliseconds >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(milliseconds);
}

void Thread::Sleep(double seconds)
{
    const uint32_t milliseconds = SecondsToSleepMilliseconds(seconds);
    timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    BlockingRegion waiting;
    // A signal cuts nanosleep short; sleep the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

uint32_t Thread::GetCurrentThreadID()
{
    return static_cast<uint32_t>(gettid());
}

bool Thread::IsCurrentThread(uint32_t threadID)
{
    return GetCurrentThreadID() == threadID;
}
