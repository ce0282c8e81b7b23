#include "Runtime/Threads/Semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "Tests/Threads/Watchdog.h"

namespace
{
TEST(SemaphoreTests, WaitForTakesWhatIsThereAndOtherwiseGivesUpWhenItsTimeRunsOut)
{
    Semaphore semaphore(2, 2);
    EXPECT_TRUE(semaphore.WaitFor(0.0));
    EXPECT_TRUE(semaphore.WaitFor(0.001));
    // Nothing left: each limit, however odd, ends the wait without a count.
    const double limits[] = {0.0, -1.0, 0.002, std::nan("")};
    for (double limit : limits)
    {
        SCOPED_TRACE(limit);
        EXPECT_FALSE(semaphore.WaitFor(limit));
    }
    EXPECT_FALSE(semaphore.TryWait());
}

// A long limit is only the longest wait: a release from another thread ends it.
TEST(SemaphoreTests, AReleaseWakesAWaitForWithALongLimit)
{
    Watchdog watchdog(std::chrono::seconds(60), "a semaphore wait woken by a release");
    const double limits[] = {3600.0, std::numeric_limits<double>::infinity()};
    for (double limit : limits)
    {
        SCOPED_TRACE(limit);
        Semaphore semaphore(0, 1);
        std::thread releaser([&semaphore] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            semaphore.Release();
        });
        EXPECT_TRUE(semaphore.WaitFor(limit));
        releaser.join();
        EXPECT_FALSE(semaphore.TryWait());
    }
}

// With a maximum of 1 the semaphore says "look again": releases while nobody waits fold into one.
TEST(SemaphoreTests, ReleasesBeyondTheMaximumFoldIntoOneWakeUp)
{
    Semaphore semaphore(0, 1);
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    EXPECT_TRUE(semaphore.WaitFor(3600.0));
    EXPECT_FALSE(semaphore.WaitFor(0.0));
}
} // namespace
