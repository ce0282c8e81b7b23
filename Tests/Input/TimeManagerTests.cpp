/*
 * Drives a TimeManager from a hand-moved clock and checks how game time follows it. RunFrame moves
 * the clock by a given real duration and starts a frame; StepFixedTime, or RunFixedSteps for a
 * whole run of steps, then lets the fixed clock catch up with the frame clock. A new or reset
 * manager begins with two nominal frames, so tests about ordinary frames call RunStartFrames
 * first, which leaves time at 0.02 x scale. Expected times are worked out from the real duration,
 * the cap of 1/3 s, the floor of 0.00001 s and the scale.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "Tests/Input/InputTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace inputtest;

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

class TimeManagerTest : public ManagerTest
{
protected:
    // The two frames after a reset take fixed steps; from the third on, time follows real time.
    void RunStartFrames(TimeManager& time)
    {
        // Neither frame uses its 0.5 s of real time: the frame clock goes to 0 and then to 0.02 x
        // scale. Running the fixed steps after each frame leaves none pending, so a later step
        // count covers only the frames of the test itself.
        RunFrame(time, 0.5);
        RunFixedSteps(time);
        RunFrame(time, 0.5);
        RunFixedSteps(time);
    }
};

TEST_F(TimeManagerTest, RegisteredAsGlobalManagerInSlotSeven)
{
    const ClassRTTI* rtti = LookupClassRTTI(ClassID::TimeManager);
    ASSERT_NE(nullptr, rtti);
    EXPECT_STREQ("TimeManager", rtti->name);
    EXPECT_EQ(ClassID::GlobalGameManager, rtti->base->classID);
    EXPECT_FALSE(rtti->isAbstract);

    // Must come before the creation: the global accessor gives null until a manager exists, and
    // that manager afterwards.
    EXPECT_EQ(nullptr, GetTimeManager());
    TimeManager& time = CreateTimeManager();
    EXPECT_EQ(&time, GetTimeManager());
    EXPECT_EQ(ClassID::TimeManager, time.GetClassIDOfInstance());
    EXPECT_STREQ("TimeManager", time.GetName());
}

TEST_F(TimeManagerTest, StartsWithDefaultStepsAndClocksAtZero)
{
    TimeManager& time = CreateTimeManager();
    EXPECT_EQ(0.02f, time.GetFixedDeltaTime());
    // Compared by bit pattern, so not even the last bit may differ: this is the float nearest to
    // 1/3, the defaultMaximum of the clamping test below.
    EXPECT_EQ(0x3EAAAAABu, FloatBits(time.GetMaximumDeltaTime()));
    EXPECT_EQ(1.0f, time.GetTimeScale());
    EXPECT_EQ(0, time.GetCaptureFramerate());
    EXPECT_EQ(0, time.GetFrameCount());
    EXPECT_EQ(0, time.GetRenderFrameCount());
    EXPECT_FALSE(time.IsInFixedStep());

    EXPECT_EQ(0.0, time.GetCurTime());
    // The delta is the nominal step before any frame has run, so its inverse is a finite 50. The
    // smoothed delta is 0 instead, which marks it as empty until the first real step fills it.
    EXPECT_EQ(0.02f, time.GetDeltaTime());
    EXPECT_EQ(50.0f, time.GetInvDeltaTime());
    EXPECT_EQ(0.0f, time.GetSmoothDeltaTime());
    EXPECT_EQ(0.0, time.GetFixedTime());
    EXPECT_EQ(0.02f, time.GetFixedTimeHolder().m_SmoothDeltaTime);
    EXPECT_EQ(50.0f, time.GetFixedTimeHolder().m_InvDeltaTime);
    EXPECT_EQ(0.0, time.GetRealtimeSinceStartup());
}

// First frame: time stands at 0 and one fixed step runs at fixed time 0. Second: a nominal step
// of 0.02 x scale, whatever the real frame took. Third: the real frame time, scaled.
TEST_F(TimeManagerTest, FirstFramesAfterResetTakeFixedStepsThenFollowRealTime)
{
    // With scale 0.5 the frame clock reads 0, 0.01 and 0.035 over the three frames; with scale 2
    // it reads 0, 0.04 and 0.14.
    const float scales[] = {1.0f, 0.5f, 2.0f};
    for (float scale : scales)
    {
        SCOPED_TRACE(scale);
        TimeManager& time = CreateTimeManager();
        time.SetTimeScale(scale);

        RunFrame(time, 0.5);
        EXPECT_EQ(0.0, time.GetCurTime());
        EXPECT_EQ(0.02f, time.GetDeltaTime());
        EXPECT_EQ(1, time.GetFrameCount());
        // A true result means a step was taken and the manager is now inside it, where GetCurTime
        // and GetDeltaTime report the fixed clock. Only the call that returns false leaves the
        // fixed step, so a loop over steps has to run until then.
        ASSERT_TRUE(time.StepFixedTime());
        EXPECT_TRUE(time.IsInFixedStep());
        EXPECT_EQ(0.0, time.GetCurTime());
        EXPECT_EQ(0.0, time.GetFixedTime());
        EXPECT_EQ(0.02f, time.GetDeltaTime());
        EXPECT_FALSE(time.StepFixedTime());
        EXPECT_FALSE(time.IsInFixedStep());

        RunFrame(time, 0.7);
        // Multiplied in float and then widened, because the nominal step is a float: 0.02f differs
        // from the double 0.02 by about 4e-10, far more than EXPECT_DOUBLE_EQ lets pass.
        const double second = static_cast<double>(scale * 0.02f);
        EXPECT_DOUBLE_EQ(second, time.GetCurTime());
        EXPECT_FLOAT_EQ(scale * 0.02f, time.GetDeltaTime());
        RunFixedSteps(time);

        RunFrame(time, 0.05);
        EXPECT_NEAR(second + 0.05 * scale, time.GetCurTime(), 1e-6);
        EXPECT_NEAR(0.05 * scale, time.GetDeltaTime(), 1e-6);
        EXPECT_EQ(3, time.GetFrameCount());
        EXPECT_EQ(3, time.GetRenderFrameCount());

        // The manager is the global one, so it is deleted before the next round creates its own.
        DeleteObject(&time);
    }
}

TEST_F(TimeManagerTest, FixedStepsCatchUpWithTheFrameClock)
{
    TimeManager& time = CreateTimeManager();
    // The frame clock stands at 0 and the single step runs at fixed time 0.
    RunFrame(time, 0.0);
    EXPECT_EQ(1, RunFixedSteps(time));
    // Frame time 0.02: the step ending exactly then runs in this frame.
    RunFrame(time, 0.0);
    EXPECT_EQ(1, RunFixedSteps(time));
    // Exact equality holds because both clocks moved from 0 by the same float step.
    EXPECT_EQ(time.GetFixedTime(), time.GetCurTime());

    RunFrame(time, 0.05);
    // The frame clock is now at 0.07. Steps run at 0.04 and 0.06; the next would be at 0.08, past
    // the frame clock, so the third call returns false.
    ASSERT_TRUE(time.StepFixedTime());
    EXPECT_NEAR(0.04, time.GetFixedTime(), 1e-7);
    EXPECT_EQ(time.GetFixedTime(), time.GetCurTime());
    EXPECT_EQ(0.02f, time.GetDeltaTime());
    ASSERT_TRUE(time.StepFixedTime());
    EXPECT_NEAR(0.06, time.GetCurTime(), 1e-7);
    ASSERT_FALSE(time.StepFixedTime());
    // Outside the fixed steps the frame clock is current again.
    EXPECT_NEAR(0.07, time.GetCurTime(), 1e-9);
    EXPECT_NEAR(0.05, time.GetDeltaTime(), 1e-6);
}

TEST_F(TimeManagerTest, LongFrameAdvancesByTheMaximumStepAndRunsBoundedFixedSteps)
{
    const float scales[] = {1.0f, 0.5f};
    for (float scale : scales)
    {
        SCOPED_TRACE(scale);
        TimeManager& time = CreateTimeManager();
        time.SetTimeScale(scale);
        RunStartFrames(time);
        const double before = time.GetCurTime();

        RunFrame(time, 2.0);
        // The 2 s frame counts as 1/3 s before scaling, so time moves by 0.333 at scale 1 and by
        // 0.167 at scale 0.5.
        EXPECT_NEAR(before + scale / 3.0, time.GetCurTime(), 1e-6);
        const int steps = RunFixedSteps(time);
        // The advance divided by the step, rounded up: 16.67 gives 17 at scale 1, and 8.33 gives 9
        // at scale 0.5. One step fewer is also right, depending on how far the frame clock was
        // already ahead of the fixed clock.
        const int expectedAtMost = static_cast<int>(std::ceil(scale * (1.0 / 3.0) / 0.02));
        EXPECT_GE(steps, expectedAtMost - 1);
        EXPECT_LE(steps, expectedAtMost);
        // Together these two lines state that the fixed clock has caught up: it is not past the
        // frame clock, and one more step would take it past. At scale 1 that is 0.34 <= 0.353 <
        // 0.36.
        EXPECT_LE(time.GetFixedTime(), time.GetCurTime());
        EXPECT_GT(time.GetFixedTime() + time.GetFixedDeltaTime(), time.GetCurTime());
        // Game time fell behind real time.
        EXPECT_LT(time.GetCurTime(), time.GetRealtimeSinceStartup());
        DeleteObject(&time);
    }
}

TEST_F(TimeManagerTest, WithDefaultsALongFrameRunsSixteenOrSeventeenFixedSteps)
{
    TimeManager& time = CreateTimeManager();
    RunStartFrames(time);
    // Without the cap, 2 s would need 100 steps of 0.02. The capped 1/3 s holds 16.67 of them,
    // hence 16 or 17.
    RunFrame(time, 2.0);
    const int steps = RunFixedSteps(time);
    EXPECT_TRUE(steps == 16 || steps == 17) << steps;
}

TEST_F(TimeManagerTest, ZeroTimeScaleHoldsTheFrameClock)
{
    TimeManager& time = CreateTimeManager();
    RunStartFrames(time);
    RunFrame(time, 0.1);
    // Clears the steps up to 0.12; left pending, they would run in the first held frame and spoil
    // the count of 0 below.
    RunFixedSteps(time);
    time.SetTimeScale(0.0f);

    const double held = time.GetCurTime();
    float smooth = time.GetSmoothDeltaTime();
    for (int frame = 0; frame < 5; ++frame)
    {
        RunFrame(time, 0.25);
        EXPECT_EQ(held, time.GetCurTime());
        EXPECT_EQ(0.0f, time.GetDeltaTime());
        // The inverse of a zero delta is given as 1, not as infinity.
        EXPECT_EQ(1.0f, time.GetInvDeltaTime());
        // A step of 0 still enters the low-pass with weight 0.2, so the smoothed value shrinks to
        // 0.8 of itself in each held frame: 0.036, 0.0288, 0.02304.
        EXPECT_FLOAT_EQ(smooth * 0.8f, time.GetSmoothDeltaTime());
        smooth = time.GetSmoothDeltaTime();
        EXPECT_EQ(0, RunFixedSteps(time));
    }
    // A frame shorter than the minimum step still moves time by that step, unscaled.
    RunFrame(time, 0.000001);
    EXPECT_NEAR(held + 0.00001, time.GetCurTime(), 1e-12);
}

TEST_F(TimeManagerTest, VeryShortFrameAdvancesByTheMinimumStepUnscaled)
{
    const float scales[] = {1.0f, 2.0f, 0.5f};
    for (float scale : scales)
    {
        SCOPED_TRACE(scale);
        TimeManager& time = CreateTimeManager();
        time.SetTimeScale(scale);
        RunStartFrames(time);
        const double before = time.GetCurTime();
        // Time moves by 0.00001 at scale 2 as well, not by 0.00002; the tolerance of 1e-12 is fine
        // enough to tell them apart.
        RunFrame(time, 0.0);
        EXPECT_NEAR(before + 0.00001, time.GetCurTime(), 1e-12);
        DeleteObject(&time);
    }
}

TEST_F(TimeManagerTest, CaptureFramerateMakesEveryFrameExactlyOneFrameLong)
{
    TimeManager& time = CreateTimeManager();
    time.SetTimeScale(0.5f);
    // Each frame lasts 1/25 s x 0.5 = 0.02. The scale keeps this apart from the nominal step,
    // which would be 0.01 here, and from the first frame of a fresh manager, which would otherwise
    // stand at 0.
    time.SetCaptureFramerate(25);
    // From the very first frame on, whatever the real frame took.
    const double realFrames[] = {0.0, 3.0, 0.001, 10.0, 0.04};
    double previous = time.GetCurTime();
    for (double real : realFrames)
    {
        RunFrame(time, real);
        EXPECT_NEAR(0.02, time.GetCurTime() - previous, 1e-7) << real;
        EXPECT_NEAR(0.02f, time.GetDeltaTime(), 1e-7f) << real;
        previous = time.GetCurTime();
    }
}

TEST_F(TimeManagerTest, CaptureFramerateOfZeroOrLessLetsTimeFollowRealTimeAgain)
{
    TimeManager& time = CreateTimeManager();
    time.SetTimeScale(0.5f);
    RunStartFrames(time);
    time.SetCaptureFramerate(25);
    RunFrame(time, 3.0);
    const double previous = time.GetCurTime();
    // The negative rate is stored and read back as given, yet counts as no capture. The next frame
    // advances by 0.1 x 0.5 = 0.05, and nothing of the 3 s that passed under capture is added.
    time.SetCaptureFramerate(-5);
    EXPECT_EQ(-5, time.GetCaptureFramerate());
    RunFrame(time, 0.1);
    EXPECT_NEAR(0.05, time.GetCurTime() - previous, 1e-6);
}

TEST_F(TimeManagerTest, ResumingFromPauseTakesANominalStep)
{
    TimeManager& time = CreateTimeManager();
    time.SetTimeScale(2.0f);
    RunStartFrames(time);
    RunFrame(time, 0.01);
    double before = time.GetCurTime();

    // Has to be set before the first frame after the pause, and holds for that frame only. The
    // step is 0.02 x 2 = 0.04 instead of anything derived from the 10 s; the frame after it is
    // back to 0.01 x 2 = 0.02.
    time.SetFirstFrameAfterPause();
    RunFrame(time, 10.0);
    EXPECT_NEAR(before + 0.04, time.GetCurTime(), 1e-7);
    // The paused time is not made up later either.
    before = time.GetCurTime();
    RunFrame(time, 0.01);
    EXPECT_NEAR(before + 0.02, time.GetCurTime(), 1e-7);
}

TEST_F(TimeManagerTest, SmoothDeltaTimeIsALowPassOfTheSteps)
{
    TimeManager& time = CreateTimeManager();
    RunStartFrames(time);
    // The first real step after the reset replaces the empty smoothed value.
    EXPECT_EQ(time.GetDeltaTime(), time.GetSmoothDeltaTime());

    // The weight is the float 0.2f widened to double, and the sum is rounded to float at the end.
    // The comparison below is exact, so the same arithmetic in the same order is needed.
    const double weight = static_cast<double>(0.2f);
    const double frames[] = {0.1, 0.3, 0.05};
    for (double real : frames)
    {
        // Read before the frame, which overwrites it. Starting from 0.02, the frames give 0.036,
        // 0.0888 and 0.08104; all three are shorter than the 1/3 s cap.
        const float smooth = time.GetSmoothDeltaTime();
        RunFrame(time, real);
        const float expected = static_cast<float>(time.GetDeltaTime() * weight + smooth * (1.0 - weight));
        EXPECT_EQ(expected, time.GetSmoothDeltaTime()) << real;
        EXPECT_FLOAT_EQ(1.0f / time.GetDeltaTime(), time.GetInvDeltaTime());
    }
}

TEST_F(TimeManagerTest, SetTimeMovesTheFrameClockAndItsZeroReference)
{
    TimeManager& time = CreateTimeManager();
    RunStartFrames(time);
    RunFrame(time, 0.1);

    time.SetTime(5.0);
    EXPECT_EQ(5.0, time.GetCurTime());
    // The clock stood at 0.02 + 0.1 = 0.12, so the jump itself becomes the delta, 4.88, without
    // the cap that applies to frames.
    EXPECT_NEAR(5.0 - 0.12, time.GetDeltaTime(), 1e-6);
    EXPECT_FLOAT_EQ(1.0f / time.GetDeltaTime(), time.GetInvDeltaTime());
    // Real time continues from the new time.
    RunFrame(time, 0.25);
    EXPECT_NEAR(5.25, time.GetCurTime(), 1e-9);

    // Time 0 is a fresh start: a nominal step, not a negative one.
    time.SetTime(0.0);
    EXPECT_EQ(0.0, time.GetCurTime());
    EXPECT_EQ(0.02f, time.GetDeltaTime());
    EXPECT_EQ(50.0f, time.GetInvDeltaTime());
}

TEST_F(TimeManagerTest, TimeScaleBelowOneHundredIsStoredOthersRefused)
{
    struct Case
    {
        float scale;
        bool accepted;
    };
    const Case cases[] = {
        {99.9f, true},   {0.0f, true},      {0.005f, true},     {3.0f, true},
        {100.0f, false}, {1000.0f, false},  {kInfinity, false}, {kNaN, false},
        // A negative scale would run the clocks backwards.
        {-1.0f, false},  {-0.001f, false},  {-kInfinity, false},
    };
    TimeManager& time = CreateTimeManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        LogCapture log;
        // Puts a known value in place first, so that a refused scale can be seen to leave 0.25
        // standing. It is accepted itself and logs nothing.
        time.SetTimeScale(0.25f);
        time.SetTimeScale(c.scale);
        if (c.accepted)
        {
            EXPECT_EQ(c.scale, time.GetTimeScale());
            EXPECT_TRUE(log.GetEntries().empty());
        }
        else
        {
            EXPECT_EQ(0.25f, time.GetTimeScale());
            const std::vector<LogCapture::Entry> entries = log.GetEntries();
            // A refusal logs exactly one error. The capture is new for each case, so entries of
            // earlier cases do not count.
            ASSERT_EQ(1u, entries.size());
            EXPECT_EQ(kTimeScaleMessage, entries[0].message);
            EXPECT_EQ("Runtime/Input/TimeManager.cpp", entries[0].file);
            EXPECT_EQ(static_cast<uint32_t>(kLogModeError), entries[0].mode);
        }
    }
}

TEST_F(TimeManagerTest, FixedDeltaTimeIsClampedAndRaisesTheMaximumStep)
{
    struct Case
    {
        float step;
        float expectedStep;
        float expectedMaximum;
    };
    const float defaultMaximum = 1.0f / 3.0f;
    // Steps are clamped to 0.0001 through 10, and the maximum rises only when the step exceeds it:
    // 0.05 leaves it at 1/3, 2 lifts it to 2, and 20 becomes 10 for both.
    const Case cases[] = {
        {0.0f, 0.0001f, defaultMaximum}, {-3.0f, 0.0001f, defaultMaximum}, {0.05f, 0.05f, defaultMaximum},
        {20.0f, 10.0f, 10.0f},           {2.0f, 2.0f, 2.0f},
        // NaN would keep the fixed-step loop from ever catching up: the step stays.
        {kNaN, 0.02f, defaultMaximum},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        LogCapture log;
        TimeManager& time = CreateTimeManager();
        time.SetFixedDeltaTime(c.step);
        EXPECT_EQ(c.expectedStep, time.GetFixedDeltaTime());
        // The fixed clock holds its own copy of the step and of its inverse, which must change
        // together with it.
        EXPECT_EQ(c.expectedStep, time.GetFixedTimeHolder().m_SmoothDeltaTime);
        EXPECT_EQ(1.0f / c.expectedStep, time.GetFixedTimeHolder().m_InvDeltaTime);
        EXPECT_EQ(c.expectedMaximum, time.GetMaximumDeltaTime());
        // Clamping is silent, unlike a refused time scale.
        EXPECT_TRUE(log.GetEntries().empty());
        DeleteObject(&time);
    }
}

TEST_F(TimeManagerTest, MaximumDeltaTimeNeverBelowTheFixedStep)
{
    struct Case
    {
        float maximum;
        float expected;
    };
    // The fixed step is 0.02 throughout, so anything smaller, and NaN, ends as 0.02; a maximum
    // equal to the step is allowed.
    const Case cases[] = {{0.5f, 0.5f}, {0.02f, 0.02f}, {0.01f, 0.02f}, {-1.0f, 0.02f}, {kNaN, 0.02f}};
    TimeManager& time = CreateTimeManager();
    for (const Case& c : cases)
    {
        time.SetMaximumDeltaTime(c.maximum);
        EXPECT_EQ(c.expected, time.GetMaximumDeltaTime()) << c.maximum;
    }
    // A raised maximum caps frames at that length.
    time.SetMaximumDeltaTime(0.1f);
    RunStartFrames(time);
    const double before = time.GetCurTime();
    // The 1 s frame moves time from 0.02 to 0.12.
    RunFrame(time, 1.0);
    EXPECT_NEAR(before + 0.1, time.GetCurTime(), 1e-6);
}

TEST_F(TimeManagerTest, TimeSinceLevelLoadCountsFromTheLoad)
{
    TimeManager& time = CreateTimeManager();
    RunStartFrames(time);
    RunFrame(time, 0.5);
    // The 0.5 s frame was capped, so the load happens at about 0.353.
    const double loadedAt = time.GetCurTime();
    time.SetLevelLoadTime();
    EXPECT_EQ(0.0, time.GetTimeSinceLevelLoad());

    RunFrame(time, 0.2);
    EXPECT_NEAR(0.2, time.GetTimeSinceLevelLoad(), 1e-9);
    // Inside a fixed step it counts the fixed clock.
    ASSERT_TRUE(time.StepFixedTime());
    // The steps of the earlier frame were not run, so the fixed clock is only at 0.04, before the
    // load, and the result is negative: about -0.313.
    EXPECT_EQ(time.GetFixedTime() - loadedAt, time.GetTimeSinceLevelLoad());
}

TEST_F(TimeManagerTest, ResetTimeStartsOverButKeepsSettingsAndSceneFrames)
{
    TimeManager& time = CreateTimeManager();
    time.SetTimeScale(0.5f);
    time.SetFixedDeltaTime(0.01f);
    RunStartFrames(time);
    RunFrame(time, 0.3);
    time.SetLevelLoadTime();
    time.IncreaseSceneFrameCount();
    time.IncreaseSceneFrameCount();
    // Set after the frames, so that it does not change their length; the reset must bring it back
    // to 0.
    time.SetCaptureFramerate(30);
    // Moves the clock without a frame: real time is read from the clock directly, giving 0.5 + 0.5
    // + 0.3 + 4 = 5.3.
    ManualClock::Now() += 4.0;
    EXPECT_NEAR(5.3, time.GetRealtimeSinceStartup(), 1e-9);

    time.ResetTime();
    EXPECT_EQ(0.0, time.GetCurTime());
    EXPECT_EQ(0.0, time.GetFixedTime());
    EXPECT_EQ(0.0, time.GetTimeSinceLevelLoad());
    // The delta returns to the nominal 0.02, although the scale of 0.5 and the fixed step of 0.01
    // are kept.
    EXPECT_EQ(0.02f, time.GetDeltaTime());
    EXPECT_EQ(0, time.GetFrameCount());
    EXPECT_EQ(0, time.GetRenderFrameCount());
    EXPECT_EQ(0, time.GetCaptureFramerate());
    EXPECT_EQ(0.0, time.GetRealtimeSinceStartup());
    EXPECT_EQ(2, time.GetSceneFrameCount());
    EXPECT_EQ(0.5f, time.GetTimeScale());
    EXPECT_EQ(0.01f, time.GetFixedDeltaTime());
    EXPECT_FLOAT_EQ(100.0f, time.GetFixedTimeHolder().m_InvDeltaTime);

    // The start-up sequence runs again.
    RunFrame(time, 1.0);
    EXPECT_EQ(0.0, time.GetCurTime());
    ASSERT_TRUE(time.StepFixedTime());
    EXPECT_EQ(0.0, time.GetFixedTime());
    ManualClock::Now() += 2.0;
    // Counted from the reset: 1 s from the frame and 2 s from the clock.
    EXPECT_NEAR(3.0, time.GetRealtimeSinceStartup(), 1e-9);
}
} // namespace
