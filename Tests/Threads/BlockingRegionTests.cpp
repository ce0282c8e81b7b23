#include "Runtime/Threads/BlockingRegion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Threads/Watchdog.h"

namespace
{
// Counts the regions the primitives open on the thread that watches, and whether each is closed
// again before the primitive returns.
std::atomic<std::thread::id> s_WatchedThread;
std::atomic<int> s_Entered{0};
std::atomic<int> s_Left{0};
int s_Cookie = 0;

void* RecordEnter()
{
    if (std::this_thread::get_id() != s_WatchedThread.load())
        return nullptr;
    ++s_Entered;
    return &s_Cookie;
}

void RecordLeave(void* cookie)
{
    if (cookie == &s_Cookie)
        ++s_Left;
}

const BlockingRegionHooks kRecordingHooks = {&RecordEnter, &RecordLeave};

class BlockingRegionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_WatchedThread = std::this_thread::get_id();
        s_Entered = 0;
        s_Left = 0;
        SetBlockingRegionHooks(&kRecordingHooks);
    }
    void TearDown() override { SetBlockingRegionHooks(nullptr); }

    // The regions `wait` opened on this thread; each was closed by the time it returned.
    static int RegionsAround(const std::function<void()>& wait)
    {
        const int before = s_Entered;
        wait();
        EXPECT_EQ(s_Entered.load(), s_Left.load()) << "a region left open";
        return s_Entered - before;
    }
};

void* ReturnWithoutWaiting(void*)
{
    return nullptr;
}

// Returns once the watched thread has opened a region more than `before`: it is about to wait.
void WaitUntilARegionOpens(int before)
{
    while (s_Entered.load() == before)
        std::this_thread::yield();
}

void* EndOnceWaitedFor(void* before)
{
    WaitUntilARegionOpens(*static_cast<int*>(before));
    return nullptr;
}
} // namespace

// Only a real wait opens a region: what returns at once (a free lock, a semaphore with a count)
// costs nothing more than before.
TEST_F(BlockingRegionTest, EveryPrimitiveOpensOneRegionAroundARealWaitAndNoneWithoutOne)
{
    Watchdog watchdog(std::chrono::seconds(60), "The blocking-region waits");
    Mutex mutex;
    EXPECT_EQ(0, RegionsAround([&] { mutex.Lock(); }));
    // Held by this thread already: the recursive lock takes it again at once.
    EXPECT_EQ(0, RegionsAround([&] { mutex.Lock(); }));
    mutex.Unlock();
    mutex.Unlock();

    // The other side lets go only once this thread has opened its region, so the wait is real.
    std::atomic<bool> held{false};
    int before = s_Entered;
    std::thread holder([&] {
        mutex.Lock();
        held = true;
        WaitUntilARegionOpens(before);
        mutex.Unlock();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(1, RegionsAround([&] { mutex.Lock(); }));
    mutex.Unlock();
    holder.join();

    Semaphore semaphore(1, 2);
    EXPECT_EQ(0, RegionsAround([&] { semaphore.Wait(); }));
    before = s_Entered;
    std::thread releaser([&] {
        WaitUntilARegionOpens(before);
        semaphore.Release();
    });
    EXPECT_EQ(1, RegionsAround([&] { semaphore.Wait(); }));
    releaser.join();
    semaphore.Release();
    EXPECT_EQ(0, RegionsAround([&] { EXPECT_TRUE(semaphore.WaitFor(10.0)); }));
    EXPECT_EQ(1, RegionsAround([&] { EXPECT_FALSE(semaphore.WaitFor(0.01)); }));

    EXPECT_EQ(1, RegionsAround([] { Thread::Sleep(0.001); }));
    Thread thread;
    before = s_Entered;
    ASSERT_TRUE(thread.Run(&EndOnceWaitedFor, &before));
    EXPECT_EQ(1, RegionsAround([&] { thread.WaitForExit(false); }));
}

TEST_F(BlockingRegionTest, WithoutHooksAWaitIsAPlainWait)
{
    SetBlockingRegionHooks(nullptr);
    EXPECT_FALSE(AreBlockingRegionHooksSet());
    Thread thread;
    ASSERT_TRUE(thread.Run(&ReturnWithoutWaiting, nullptr));
    thread.WaitForExit(false);
    Thread::Sleep(0.001);
    EXPECT_EQ(0, s_Entered.load());
    // A pair with a part missing is no pair.
    const BlockingRegionHooks halfHooks = {&RecordEnter, nullptr};
    SetBlockingRegionHooks(&halfHooks);
    EXPECT_FALSE(AreBlockingRegionHooksSet());
}
