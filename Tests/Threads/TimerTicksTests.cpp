/*
 * Checks that the tick counter does not run backwards and that elapsed ticks are computed in 64
 * bits.
 */
#include "Runtime/Threads/TimerTicks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(TimerTicksTests, TicksNeverGoBackAndAdvanceWithTime)
{
    uint64_t previous = GetTimerTicks();
    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t now = GetTimerTicks();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const uint64_t start = GetTimerTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(GetTimerTicksSince(start), 0u);
}

TEST(TimerTicksTests, TicksSinceIsAFullWidthSubtraction)
{
    // A start in the future wraps around rather than clamping or truncating to 32 bits.
    const uint64_t future = GetTimerTicks() + (uint64_t(1) << 40);
    const uint64_t elapsed = GetTimerTicksSince(future);
    // A start 2^40 ticks ahead gives a result about 2^40 below 2^64. The upper bound leaves 2^39
    // ticks for the time between the two calls.
    EXPECT_GT(elapsed, uint64_t(1) << 63);
    EXPECT_LE(elapsed, ~uint64_t(0) - (uint64_t(1) << 40) + (uint64_t(1) << 39));
}
