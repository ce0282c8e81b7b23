// Animation states: how a time step moves the unwrapped and wrapped times in each wrap mode, which
// clip events it fires (and in which order), fades and the automatic stop, and what an event method
// that changes the state in the middle of the firing leaves behind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/AnimationState.h"
#include "Tests/Animation/AnimationClipTestSupport.h"

using namespace cliptest;

namespace
{
// What the delivery saw: "name@time", in order; and what a test's event method does.
std::vector<std::string> s_DeliveredEvents;
std::function<void(AnimationEvent&, AnimationState&)> s_EventMethod;

bool RecordEvent(AnimationEvent& event, AnimationState& state, Animation*)
{
    char time[32];
    std::snprintf(time, sizeof(time), "%g", event.time);
    s_DeliveredEvents.push_back(event.functionName + "@" + time);
    if (s_EventMethod)
        s_EventMethod(event, state);
    return true;
}

class AnimationStateTest : public ClipTest
{
protected:
    void SetUp() override
    {
        ClipTest::SetUp();
        s_DeliveredEvents.clear();
        s_EventMethod = nullptr;
        SetAnimationEventDelivery(&RecordEvent);
    }
    void TearDown() override
    {
        SetAnimationEventDelivery(nullptr);
        s_EventMethod = nullptr;
        ClipTest::TearDown();
    }

    // A clip of length 1 whose events "Head" at 0, "Middle" at 0.5 and "Tail" at 1 span its range.
    AnimationClip* ThreeEventClip()
    {
        // The events alone give the clip its range: it runs from the earliest to the latest, here
        // 0 to 1.
        AnimationClip* clip = MakeClip();
        clip->AddEvent(EventNamed("Head", 0.0f));
        clip->AddEvent(EventNamed("Middle", 0.5f));
        clip->AddEvent(EventNamed("Tail", 1.0f));
        return clip;
    }
    // Loaded or script-made clips get their range worked out; an empty one spans (0, 1).
    AnimationClip* EmptyClip()
    {
        AnimationClip* clip = MakeClip();
        clip->ClipWasModified();
        return clip;
    }
    static AnimationEvent EventNamed(const char* name, float time)
    {
        AnimationEvent event;
        event.time = time;
        event.functionName = name;
        return event;
    }
    // The events delivered since the last call.
    static std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        events.swap(s_DeliveredEvents);
        return events;
    }
};

// Lists of these in EXPECT_EQ stand in an extra pair of parentheses, because the macro would take
// the commas inside the braces as its own argument separators.
typedef std::vector<std::string> Names;
} // namespace

TEST_F(AnimationStateTest, SpeedZeroHoldsTimeAndEventsWhileAFadeAdvances)
{
    AnimationState state;
    state.Init("Walk", ThreeEventClip(), 0.0, kWrapModeLoop, false);
    state.SetSpeed(0.0f);
    // A fade from 0 to 1 in 1 second moves the weight by 0.25 in a step of 0.25. The fade does not
    // use the state's speed, so a speed of 0 stops the time alone.
    state.SetWeightTarget(1.0f, 1.0f, false);
    EXPECT_FALSE(state.UpdateAnimationState(0.25, nullptr));
    EXPECT_EQ(0.0, state.GetTime());
    EXPECT_EQ(0.0f, state.GetWrappedTime());
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FLOAT_EQ(0.25f, state.GetWeight());
}

TEST_F(AnimationStateTest, LoopWrapsTheUnwrappedTimeAndFiresTailThenHeadAtMostTwice)
{
    AnimationState state;
    state.Init("Walk", ThreeEventClip(), 0.0, kWrapModeLoop, false);
    state.UpdateAnimationState(0.8, nullptr);
    EXPECT_EQ((Names{"Head@0", "Middle@0.5"}), TakeEvents());
    state.UpdateAnimationState(1.3, nullptr);
    EXPECT_EQ((Names{"Tail@1", "Head@0"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.3f, state.GetWrappedTime());
    // Two and a half lengths in one step: the rest of the old cycle, then the head of the new one.
    state.UpdateAnimationState(3.75, nullptr);
    // Between 0.3 in the second cycle and 3.75 seven event times are crossed. The four fired are
    // the rest of the cycle being left and the part of the last one up to 0.75; the full cycle in
    // between is skipped.
    EXPECT_EQ((Names{"Middle@0.5", "Tail@1", "Head@0", "Middle@0.5"}), TakeEvents());
    EXPECT_EQ(static_cast<float>(RepeatTimeDouble(state.GetTime(), 0.0, 1.0)), state.GetWrappedTime());
    EXPECT_NEAR(3.75, state.GetTime(), 1e-6);
}

TEST_F(AnimationStateTest, OncePassingTheEndFiresTheEndEventAndStopsWithItsTimeSaved)
{
    AnimationState state;
    state.Init("Jump", ThreeEventClip(), 0.0, kWrapModeOnce, false);
    state.SetEnabled(true);
    state.SetWeightImmediate(1.0f, false);
    EXPECT_FALSE(state.UpdateAnimationState(0.3, nullptr));
    EXPECT_FALSE(state.UpdateAnimationState(0.6, nullptr));
    EXPECT_FALSE(state.UpdateAnimationState(0.9, nullptr));
    EXPECT_EQ((Names{"Head@0", "Middle@0.5"}), TakeEvents());
    // The return value says that the state has stopped. The step lands at 1.2, but the time saved
    // is the clip's end, 1; the state itself is left disabled, at weight 0 and rewound to 0.
    EXPECT_TRUE(state.UpdateAnimationState(1.2, nullptr));
    EXPECT_EQ((Names{"Tail@1"}), TakeEvents());
    EXPECT_EQ(1.0f, state.GetSavedTime());
    EXPECT_FALSE(state.GetEnabled());
    EXPECT_EQ(0.0f, state.GetWeight());
    EXPECT_EQ(0.0, state.GetTime());
}

TEST_F(AnimationStateTest, WrapModesPlaceTheWrappedTimeAndTheStop)
{
    struct Case
    {
        int32_t wrapMode;
        double globalTime;
        float wrappedTime;
        bool stops;
    };
    // PingPong runs back after the end, so 1.25 becomes 2 - 1.25 = 0.75. ClampForever stays on the
    // last time without stopping, while Default stops and saves the unclamped 1.25, unlike Once,
    // which saves the end.
    const Case cases[] = {
        {kWrapModeDefault, 1.25, 1.25f, true},
        {kWrapModeClampForever, 3.0, 1.0f, false},
        {kWrapModePingPong, 1.25, 0.75f, false},
        {kWrapModeLoop, 2.25, 0.25f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wrapMode);
        AnimationState state;
        state.Init("Walk", EmptyClip(), 0.0, c.wrapMode, false);
        state.SetEnabled(true);
        state.SetWeightImmediate(1.0f, false);
        EXPECT_EQ(c.stops, state.UpdateAnimationState(c.globalTime, nullptr));
        // Stopping rewinds the state, so the time it reached has to be read from the saved time.
        EXPECT_FLOAT_EQ(c.wrappedTime, c.stops ? state.GetSavedTime() : state.GetWrappedTime());
    }
}

TEST_F(AnimationStateTest, ReversingThroughPositiveResetsTheEventCursor)
{
    struct Case
    {
        float firstSpeed;
        bool reset;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}})
    {
        AnimationState state;
        state.Init("Walk", ThreeEventClip(), 0.0, kWrapModeLoop, false);
        state.SetSpeed(c.firstSpeed);
        // Walks Head and Middle, leaving the cursor on Tail.
        state.FireEvents(0.5f, true, nullptr, 0.0f, 0.0, false);
        ASSERT_EQ(2, state.GetEventCursor());
        state.SetSpeed(-1.0f);
        // Going from 1 to -1 reverses the direction, so the stored place no longer fits and has to
        // be looked up again. Going from 0 to -1 does not count as a reversal, and the cursor
        // stays on Tail.
        EXPECT_EQ(c.reset ? AnimationState::kFindEventCursor : 2, state.GetEventCursor()) << c.firstSpeed;
    }
}

TEST_F(AnimationStateTest, PingPongTurningAtTheEndFiresTheEndEventOnce)
{
    AnimationState state;
    state.Init("Swing", ThreeEventClip(), 0.0, kWrapModePingPong, false);
    state.UpdateAnimationState(0.8, nullptr);
    EXPECT_EQ((Names{"Head@0", "Middle@0.5"}), TakeEvents());
    state.UpdateAnimationState(1.3, nullptr);
    // The path is 0.8 up to 1 and back to 2 - 1.3 = 0.7. Tail is where the two legs meet, but it
    // is delivered once.
    EXPECT_EQ((Names{"Tail@1"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.7f, state.GetWrappedTime());
    state.UpdateAnimationState(2.2, nullptr);
    EXPECT_EQ((Names{"Middle@0.5", "Head@0"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.2f, state.GetWrappedTime());
}

TEST_F(AnimationStateTest, SettingTheTimeInsideAnEventEndsTheFiringAndKeepsTheTime)
{
    AnimationState state;
    state.Init("Walk", ThreeEventClip(), 0.0, kWrapModeLoop, false);
    s_EventMethod = [](AnimationEvent& event, AnimationState& firing) {
        if (event.functionName == "Head")
            firing.SetTime(0.9f);
    };
    state.UpdateAnimationState(0.6, nullptr);
    // The step was to reach 0.6 and would have fired Middle too. Head's method moves the time to
    // 0.9, which ends the firing, and the step must not write its own 0.6 over it.
    EXPECT_EQ((Names{"Head@0"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.9f, state.GetWrappedTime());
    EXPECT_FLOAT_EQ(0.9f, static_cast<float>(state.GetTime()));
}

TEST_F(AnimationStateTest, ReversingInsideAnEventContinuesFromThatEvent)
{
    AnimationState state;
    state.Init("Walk", ThreeEventClip(), 0.0, kWrapModeLoop, false);
    state.UpdateAnimationState(0.25, nullptr);
    TakeEvents();
    s_EventMethod = [](AnimationEvent& event, AnimationState& firing) {
        if (event.functionName == "Middle")
            firing.SetSpeed(-1.0f);
    };
    state.UpdateAnimationState(1.8, nullptr);
    // The step was due to reach 1.8. The reversal at Middle cuts it short there: the time stays at
    // 0.5, and the rest of the step is not played backwards.
    EXPECT_EQ((Names{"Middle@0.5"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.5f, state.GetWrappedTime());
    EXPECT_NEAR(0.5, state.GetTime(), 1e-6);
    s_EventMethod = nullptr;
    // Backwards from Middle: Head, then past the start into the previous cycle's Tail.
    state.UpdateAnimationState(2.4, nullptr);
    // The step is 0.6 long, so 0.5 goes to -0.1, which wraps to 0.9. Middle is not fired a second
    // time, although the step starts right on it.
    EXPECT_EQ((Names{"Head@0", "Tail@1"}), TakeEvents());
    EXPECT_FLOAT_EQ(0.9f, state.GetWrappedTime());
}

TEST_F(AnimationStateTest, AnEmptyRangeHoldsTheStartAndFiresEachEventOncePerStep)
{
    for (int32_t wrapMode : {kWrapModeLoop, kWrapModePingPong})
    {
        SCOPED_TRACE(wrapMode);
        AnimationClip* clip = MakeClip();
        // The lone event is both start and end of the range, whose length is then 0. There is no
        // cycle to wrap into, so the time is held at 0.5, and the length of a step makes no
        // difference to the events.
        clip->AddEvent(EventNamed("Only", 0.5f));
        AnimationState state;
        state.Init("Blink", clip, 0.0, wrapMode, false);
        for (double time : {0.1, 0.2, 5.0})
        {
            state.UpdateAnimationState(time, nullptr);
            EXPECT_EQ((Names{"Only@0.5"}), TakeEvents()) << time;
            EXPECT_EQ(0.5f, state.GetWrappedTime());
        }
    }
}

TEST_F(AnimationStateTest, FadesTakeTheFasterOfTwoToOneTargetAndShortOnesUseAFixedRate)
{
    AnimationState state;
    state.Init("Walk", EmptyClip(), 0.0, kWrapModeLoop, false);
    state.SetWeightTarget(1.0f, 0.5f, false);
    state.SetWeightTarget(1.0f, 2.0f, false);
    // The speed is the change over the duration: 1 / 0.5 = 2 against 1 / 2 = 0.5. The slower
    // request for the same target does not slow the fade down.
    EXPECT_FLOAT_EQ(2.0f, state.GetFadeSpeed());
    state.SetWeightTarget(0.5f, 0.0005f, true);
    // The new target replaces the old fade. Dividing by 0.0005 would give 1000 or more, so a fade
    // this short takes 500 per second instead.
    EXPECT_FLOAT_EQ(500.0f, state.GetFadeSpeed());
}

TEST_F(AnimationStateTest, NoNumberTimesSpeedsAndFadesEndEachStepWithinTwoPasses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (int32_t wrapMode : {kWrapModeDefault, kWrapModeOnce, kWrapModeLoop, kWrapModePingPong, kWrapModeClampForever})
    {
        for (float bad : {nan, infinity, -infinity})
        {
            SCOPED_TRACE(testing::Message() << wrapMode << " " << bad);
            AnimationState byTime;
            byTime.Init("Walk", ThreeEventClip(), 0.0, wrapMode, false);
            byTime.SetWeightTarget(1.0f, bad, true);
            byTime.UpdateAnimationState(bad, nullptr);
            byTime.UpdateAnimationState(1.0, nullptr);
            // Two steps, each with at most two passes over three events: 2 x 2 x 3 = 12. The
            // bound, and that the steps return at all, is what is checked; no particular time is
            // expected.
            EXPECT_LE(TakeEvents().size(), 12u);

            AnimationState bySpeed;
            bySpeed.Init("Walk", ThreeEventClip(), 0.0, wrapMode, false);
            bySpeed.SetSpeed(bad);
            bySpeed.SetTime(bad);
            bySpeed.UpdateAnimationState(0.5, nullptr);
            bySpeed.UpdateAnimationState(1.0, nullptr);
            EXPECT_LE(TakeEvents().size(), 12u);
        }
    }
}

TEST_F(AnimationStateTest, ClipChangesReachThePlayingStatesAndDestructionLeavesThemClipless)
{
    SetAnimationClipChangedCallback(&OnAnimationClipChanged);
    AnimationClip* clip = MakeClip();
    AnimationState state;
    state.Init("Walk", clip, 0.0, kWrapModeLoop, false);
    EXPECT_FALSE(state.HasFlag(AnimationState::kHasEvents));
    // Cleared so that the flag checked below can come from the change to the clip alone.
    state.SetDirtyFlags(0);
    clip->AddEvent(EventNamed("Late", 2.0f));
    EXPECT_TRUE(state.HasFlag(AnimationState::kHasEvents));
    EXPECT_EQ(2.0f, state.GetClipEnd());
    EXPECT_EQ(AnimationState::kRebindDirty, state.GetDirtyFlags());
    DeleteClip(clip);
    EXPECT_EQ(nullptr, state.GetClip());
    EXPECT_FALSE(state.HasFlag(AnimationState::kHasEvents));
    // The state outlives its clip here, so it has to be out of the clip's list; a link left behind
    // would point into the deleted clip.
    EXPECT_FALSE(state.GetClipListNode().IsInList());
}

namespace
{
std::vector<uint32_t> s_ReleasedWrapperHandles;

void RecordWrapperRelease(uint32_t& handle)
{
    s_ReleasedWrapperHandles.push_back(handle);
    handle = 0;
}
} // namespace

// The scripting layer's release runs once for a state whose wrapper it made, never for one without.
TEST_F(AnimationStateTest, ADyingStateReleasesItsScriptWrapperOnlyWhenItHasOne)
{
    s_ReleasedWrapperHandles.clear();
    SetAnimationStateWrapperRelease(&RecordWrapperRelease);
    {
        // The inner block makes both states die while the hook is still set. The first state's
        // handle is left alone, so 77 is the one value that may be recorded.
        AnimationState withoutWrapper;
        AnimationState withWrapper;
        *withWrapper.GetScriptWrapperHandleSlot() = 77;
    }
    SetAnimationStateWrapperRelease(nullptr);
    EXPECT_EQ(std::vector<uint32_t>({77}), s_ReleasedWrapperHandles);
}
