#include "Runtime/Threads/Semaphore.h"

#include "Runtime/Threads/BlockingRegion.h"

#include <cerrno>
#include <ctime>

Semaphore::Semaphore(int initialCount, int maximumCount)
    : m_Count(initialCount < 0 ? 0 : initialCount), m_MaximumCount(maximumCount < 1 ? 1 : maximumCount)
{
    if (m_Count.load() > m_MaximumCount)
        m_Count.store(m_MaximumCount);
    pthread_mutex_init(&m_Mutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_Condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

Semaphore::~Semaphore()
{
    pthread_cond_destroy(&m_Condition);
    pthread_mutex_destroy(&m_Mutex);
}

void Semaphore::Wait()
{
    if (TryWait())
        return;
    // Entered before the semaphore's own lock is taken and left after it is released: leaving may
    // wait for a collection, which a releaser blocked on that lock would hold up.
    BlockingRegion waiting;
    pthread_mutex_lock(&m_Mutex);
    // The loop absorbs spurious wake-ups of the condition variable.
    while (m_Count.load(std::memory_order_relaxed) == 0)
        pthread_cond_wait(&m_Condition, &m_Mutex);
    m_Count.fetch_sub(1, std::memory_order_seq_cst);
    pthread_mutex_unlock(&m_Mutex);
    // Pairs with the fence in Release: see there.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool Semaphore::TryWait()
{
    pthread_mutex_lock(&m_Mutex);
    const bool taken = m_Count.load(std::memory_order_relaxed) > 0;
    if (taken)
        m_Count.fetch_sub(1, std::memory_order_seq_cst);
    pthread_mutex_unlock(&m_Mutex);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return taken;
}

bool Semaphore::WaitFor(double seconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Also catches not-a-number; a wait longer than a century is as good as one without limit.
    const double limited = seconds > 0.0 ? (seconds < 3.0e9 ? seconds : 3.0e9) : 0.0;
    const time_t wholeSeconds = static_cast<time_t>(limited);
    deadline.tv_sec += wholeSeconds;
    deadline.tv_nsec += static_cast<long>((limited - static_cast<double>(wholeSeconds)) * 1e9);
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (TryWait())
        return true;
    BlockingRegion waiting;
    pthread_mutex_lock(&m_Mutex);
    bool timedOut = false;
    while (m_Count.load(std::memory_order_relaxed) == 0 && !timedOut)
        timedOut = pthread_cond_timedwait(&m_Condition, &m_Mutex, &deadline) == ETIMEDOUT;
    const bool taken = m_Count.load(std::memory_order_relaxed) > 0;
    if (taken)
        m_Count.fetch_sub(1, std::memory_order_seq_cst);
    pthread_mutex_unlock(&m_Mutex);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return taken;
}

bool Semaphore::Release()
{
    // A full semaphore refuses the release. Seeing it full without the lock is as good as seeing
    // it under the lock: the refusal simply happened at the moment of the read. This keeps the
    // ring queue's frequent wake-ups that nobody needs off the mutex.
    //
    // The fences make that safe for a caller that published something just before releasing:
    // either this read sees a waiter's take (and releases for real), or that waiter, once it has
    // taken the count, sees what the caller published.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_Count.load(std::memory_order_relaxed) >= m_MaximumCount)
        return false;
    pthread_mutex_lock(&m_Mutex);
    const bool released = m_Count.load(std::memory_order_relaxed) < m_MaximumCount;
    if (released)
    {
        m_Count.fetch_add(1, std::memory_order_release);
        pthread_cond_signal(&m_Condition);
    }
    pthread_mutex_unlock(&m_Mutex);
    return released;
}
