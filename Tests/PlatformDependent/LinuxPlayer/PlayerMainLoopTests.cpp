#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
// The engine's classes, so that a frame runs with no game loaded (no managers, no objects).
void StartHeadlessEngine()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    Object::RunClassInitializers();
}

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

// A pump with nothing to take until it has seen `frames` waits or frame turns; then the quit
// message. It records every wait the loop asks for.
class ScriptedPump : public PlayerMessagePump
{
public:
    explicit ScriptedPump(int frames) : m_Frames(frames) {}
    bool TakeAndDispatch(bool wait, bool& quit, int& exitCode) override
    {
        if (m_Turns++ < m_Frames)
            return false;
        quit = true;
        exitCode = 0;
        return true;
    }
    void WaitForMessage(int milliseconds) override { waits.push_back(milliseconds); }
    void PostQuit(int exitCode) override {}

    std::vector<int> waits;

private:
    int m_Frames;
    int m_Turns = 0;
};

// The clock only moves while a frame runs, by the frame's duration.
double s_Now = 0.0;
double s_FrameSeconds = 0.0;
double FakeClock()
{
    return s_Now;
}
void SpendFrameTime()
{
    s_Now += s_FrameSeconds;
}

TEST(PlayerFramePacingTest, TheLoopWaitsForWhatTheFrameLeftOfItsTime)
{
    struct Case
    {
        int targetFrameRate;
        double frameSeconds;
        std::vector<int> waits;
    };
    const Case cases[] = {
        {60, 0.010, {6, 6, 6}},  // 16.67 - 10 ms, truncated
        {60, 0.0162, {}},        // 0.47 ms left: no wait
        {30, 0.0, {33, 33, 33}},
        {144, 0.002, {4, 4, 4}},
        {0, 0.010, {}},          // no target: no pacing
        {-1, 0.0, {}},
    };
    StartHeadlessEngine();
    ResetPlayerShellForTests();
    ResetApplicationStateForTests();
    GetPlayerLoopServices().updateWebStreams = &SpendFrameTime;
    for (const Case& c : cases)
    {
        SetTargetFrameRate(c.targetFrameRate);
        s_FrameSeconds = c.frameSeconds;
        ScriptedPump pump(3);
        EXPECT_EQ(0, RunMessageLoop(pump, &FakeClock));
        EXPECT_EQ(c.waits, pump.waits) << c.targetFrameRate << " fps, " << c.frameSeconds << " s a frame";
    }
    GetPlayerLoopServices().updateWebStreams = nullptr;
    ResetApplicationStateForTests();
    ResetPlayerShellForTests();
}
} // namespace
