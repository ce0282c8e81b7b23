#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"

namespace
{
TEST(PlayerFramePacingTest, WaitsForTheRestOfTheFrameWhenMoreThanAMillisecondRemains)
{
    struct Case
    {
        int targetFrameRate;
        double elapsedSeconds;
        int waitMilliseconds;
    };
    const Case cases[] = {
        {60, 0.010, 6},     // 16.67 - 10 ms, truncated
        {60, 0.0162, 0},    // 0.47 ms left: not worth a wait
        {60, 0.020, 0},     // the frame overran
        {60, -0.5, 16},     // a clock that went back counts as no time spent
        {1000, 0.0, 0},     // exactly 1 ms is not more than 1 ms
        {500, 0.0, 2},
        {1, 0.25, 750},
        {0, 0.0, 0},        // no target: frames run as fast as they can
        {-30, 0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.waitMilliseconds, GetFrameWaitMilliseconds(c.targetFrameRate, c.elapsedSeconds))
            << c.targetFrameRate << " fps, " << c.elapsedSeconds << " s";
}

TEST(PlayerMessageQueueTest, MessagesComeInTheOrderPosted)
{
    PlayerMessageQueue queue;
    ASSERT_TRUE(queue.IsValid());
    PlayerMessage message;
    EXPECT_FALSE(queue.Take(message, false));

    queue.PostClose();
    queue.PostQuit(3);
    queue.PostClose();
    ASSERT_TRUE(queue.Take(message, false));
    EXPECT_EQ(kPlayerMessageClose, message);
    ASSERT_TRUE(queue.Take(message, false));
    EXPECT_EQ(kPlayerMessageQuit, message);
    EXPECT_EQ(3, queue.GetQuitExitCode());
    ASSERT_TRUE(queue.Take(message, true));
    EXPECT_EQ(kPlayerMessageClose, message);
    EXPECT_FALSE(queue.Take(message, false));
}

TEST(PlayerMessageQueueTest, AQuitKeepsTheExitCodeOfTheFirstOnePosted)
{
    PlayerMessageQueue queue;
    queue.PostQuit(0);
    queue.PostQuit(1);
    PlayerMessage message;
    ASSERT_TRUE(queue.Take(message, false));
    EXPECT_EQ(0, queue.GetQuitExitCode());
    ASSERT_TRUE(queue.Take(message, false));
    EXPECT_EQ(kPlayerMessageQuit, message);
    // Posted after the first was taken: its own code.
    queue.PostQuit(5);
    ASSERT_TRUE(queue.Take(message, false));
    EXPECT_EQ(5, queue.GetQuitExitCode());
}

TEST(PlayerMessageQueueTest, AMessageCutsAWaitShortAndWakesABlockedTake)
{
    PlayerMessageQueue queue;
    std::thread poster([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.PostClose();
    });
    const auto start = std::chrono::steady_clock::now();
    queue.WaitForMessage(60000);
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_LT(waited, std::chrono::seconds(30));

    PlayerMessage message;
    ASSERT_TRUE(queue.Take(message, false)) << "waiting does not take the message";
    EXPECT_EQ(kPlayerMessageClose, message);

    std::thread closer([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.PostClose();
    });
    EXPECT_TRUE(queue.Take(message, true));
    closer.join();
}
} // namespace
