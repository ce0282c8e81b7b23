#pragma once

#include <pthread.h>

// The engine's lock. Recursive: the thread that holds it may take it again, and must release it
// as many times as it took it.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the lock was taken (also when the calling thread already held it).
    bool TryLock();
    // True only when another thread holds the lock right now; a thread that holds it itself gets
    // false. A snapshot: the answer may be stale by the time the caller acts on it.
    bool IsLockedByOtherThread();

    // Holds the lock for one scope.
    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
