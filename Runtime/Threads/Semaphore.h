#pragma once

#include <pthread.h>
#include <atomic>

// A counting semaphore with a ceiling: a release that would lift the count above the maximum is
// dropped. With a maximum of 1 it carries "wake up and look again", not a number of items; the
// ring queue relies on exactly that.
class Semaphore
{
public:
    Semaphore(int initialCount, int maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until the count is above zero, then takes one.
    void Wait();
    // Takes one when the count is above zero; never blocks.
    bool TryWait();
    // Wait for at most `seconds` (measured on the monotonic clock, so a change of the wall clock
    // neither cuts nor stretches it): true when one was taken, false when the time ran out.
    bool WaitFor(double seconds);
    // Adds one and wakes a waiter; false (and no change) when the count is already at the maximum.
    bool Release();

private:
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
    // Changed only under the mutex; read without it by the release that finds it full.
    std::atomic<int> m_Count;
    int m_MaximumCount;
};
