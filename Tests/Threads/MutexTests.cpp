/*
 * Checks Mutex's recursion and ownership rules from two sides: the test's own thread and a second
 * one. Since the owner may take the lock again, a try on the owning thread says nothing about
 * whether others are kept out, so the tests probe through a short-lived thread or park the lock on
 * one that holds it until told to let go.
 */
#include "Runtime/Threads/Mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
// Holds a mutex on a thread of its own until released.
class OtherThreadHolder
{
public:
    // Waits until the new thread owns the mutex, so a test can probe right after construction.
    explicit OtherThreadHolder(Mutex& mutex)
    {
        std::promise<void> locked;
        std::future<void> lockedFuture = locked.get_future();
        m_Thread = std::thread([&mutex, &locked, this] {
            mutex.Lock();
            locked.set_value();
            m_Release.get_future().wait();
            mutex.Unlock();
        });
        lockedFuture.wait();
    }
    ~OtherThreadHolder() { Release(); }
    // After the join the thread is no longer joinable, so the destructor's later call returns
    // early instead of setting the promise twice, which would throw.
    void Release()
    {
        if (!m_Thread.joinable())
            return;
        m_Release.set_value();
        m_Thread.join();
    }

private:
    std::promise<void> m_Release;
    std::thread m_Thread;
};

bool TryLockFromOtherThread(Mutex& mutex)
{
    bool taken = false;
    std::thread([&] {
        taken = mutex.TryLock();
        if (taken)
            mutex.Unlock();
    }).join();
    return taken;
}
} // namespace

TEST(MutexTests, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
    Mutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock());
    mutex.Lock();

    // Three holds were taken, so two unlocks must leave one.
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(TryLockFromOtherThread(mutex)) << "still held once";
    mutex.Unlock();
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(MutexTests, TryLockFailsWhileAnotherThreadHoldsIt)
{
    Mutex mutex;
    OtherThreadHolder holder(mutex);
    EXPECT_FALSE(mutex.TryLock());
    holder.Release();
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
}

TEST(MutexTests, IsLockedByOtherThreadOnlyForAnotherThreadsHold)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.IsLockedByOtherThread()) << "free";
    EXPECT_TRUE(TryLockFromOtherThread(mutex)) << "the probe must not leave it locked";

    mutex.Lock();
    EXPECT_FALSE(mutex.IsLockedByOtherThread()) << "held by the calling thread";
    mutex.Unlock();
    EXPECT_TRUE(TryLockFromOtherThread(mutex)) << "the probe must not add a recursion level";

    // Declared after the mutex, so it is destroyed first and unlocks while the mutex still exists.
    OtherThreadHolder holder(mutex);
    EXPECT_TRUE(mutex.IsLockedByOtherThread());
}

TEST(MutexTests, AutoLockHoldsForItsScope)
{
    Mutex mutex;
    {
        Mutex::AutoLock lock(mutex);
        EXPECT_FALSE(TryLockFromOtherThread(mutex));
    }
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}
