/*
 * Exercises the scheduler that runs callbacks when the game clock reaches their time. The fixture
 * creates the clock and the scheduler, makes two game objects to own calls and sets the clock to
 * 10.0. A test schedules probes, moves the clock inside the frame or begins a new frame, runs one
 * pass with Update and a phase, and compares the shared trace. Callbacks and clean-ups both write
 * to that trace, so it shows what ran and also when user data was released relative to other
 * calls. Nothing happens between passes by itself: a test must move the clock first and then call
 * Update.
 */
#include "Runtime/Misc/DelayedCallManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/Misc/PlayerTestSupport.h"

namespace playertest
{
namespace
{
// Expected traces are written as (Names{...}) because without the outer parentheses the macro
// would split its arguments at the commas inside the braces.
typedef std::vector<std::string> Names;

// The user data of a test call: its name in the trace and what it does after recording.
struct Probe
{
    std::string name;
    std::function<void()> action;
    // Compared by address with the object the manager hands to the callback. It matters only for
    // calls that really run.
    Object* expectedObject = nullptr;
};

// The name is recorded before the action runs, so whatever the action adds to the trace, such as
// the clean-up of a call it cancels, follows it. The user data is cast unchecked: a test that
// schedules this callback with null or with something other than a Probe must cancel the call
// before it comes due.
void RunProbe(Object* object, void* userData)
{
    Probe& probe = *static_cast<Probe*>(userData);
    Trace().push_back(probe.name);
    EXPECT_EQ(probe.expectedObject, object) << probe.name;
    if (probe.action)
        probe.action();
}

// The same work under a second callback, for the cancellations that tell callbacks apart.
void RunProbeAgain(Object* object, void* userData)
{
    RunProbe(object, userData);
}

// Frees nothing, since the fixture owns the probes; it only leaves a mark that the manager gave
// the user data up. Like RunProbe it needs a real Probe.
void CleanUpProbe(void* userData)
{
    Trace().push_back("cleanup " + static_cast<Probe*>(userData)->name);
}

// Picks out one call among several with the same object and callback: the manager passes the
// call's user data and the pointer given to the cancellation or query, and identity of address
// decides.
bool IsProbe(void* userData, void* matchData)
{
    return userData == matchData;
}

class DelayedCallManagerTest : public playertest::EngineTest
{
protected:
    // Leaves the clock at 10.0, so a delay of 0.5 in a test means due at 10.5 unless the test
    // moves the clock before scheduling.
    void SetUp() override
    {
        EngineTest::SetUp();
        m_Time = &CreateManager<TimeManager>(kTimeManagerSlot);
        m_Calls = &CreateManager<DelayedCallManager>(kDelayedCallManagerSlot);
        m_Owner = Create(ClassID::GameObject);
        m_OtherOwner = Create(ClassID::GameObject);
        BeginFrame(10.0);
    }

    // A new frame whose clock reads `time`.
    void BeginFrame(double time)
    {
        // The clock is set after Update so that the chosen time is what the frame ends up with,
        // whatever Update made of it; in the other order the tests would depend on real time.
        m_Time->Update();
        m_Time->SetTime(time);
    }
    // The frame stays, the clock moves (as the fixed clock does inside the frame).
    void SetTime(double time) { m_Time->SetTime(time); }

    // Without an owner the probe expects m_Owner, the same default Schedule uses. When a test
    // names another owner it must give it to both, or RunProbe's check fails. The returned
    // reference survives later calls, because adding at the end of a deque does not move its
    // elements.
    Probe& MakeProbe(const std::string& name, Object* owner = nullptr)
    {
        m_Probes.push_back(Probe());
        m_Probes.back().name = name;
        m_Probes.back().expectedObject = owner != nullptr ? owner : m_Owner;
        return m_Probes.back();
    }
    // The delay counts from the clock at the moment of this call. The manager gets the probe's
    // address and the owner's instance ID, so changes made to the probe after scheduling, such as
    // setting its action, still take effect.
    void Schedule(Probe& probe, float delay, int mode, float repeatRate = 0.0f, Object* owner = nullptr,
                  DelayedCallFunction* callback = &RunProbe)
    {
        Object* object = owner != nullptr ? owner : m_Owner;
        m_Calls->ScheduleCall(callback, object->GetInstanceID(), delay, &probe, repeatRate, &CleanUpProbe, mode);
    }

    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    Object* m_Owner = nullptr;
    Object* m_OtherOwner = nullptr;
    // Stable addresses: calls hold pointers to them.
    std::deque<Probe> m_Probes;
};

TEST_F(DelayedCallManagerTest, DueCallsRunInTimeOrderAndEqualTimesInSchedulingOrder)
{
    // The latest call is scheduled first, so running in scheduling order alone would fail the
    // test.
    Schedule(MakeProbe("late"), 0.5f, kRunDynamicFrameRate);
    Schedule(MakeProbe("first"), 0.25f, kRunDynamicFrameRate);
    Schedule(MakeProbe("second"), 0.25f, kRunDynamicFrameRate);
    Schedule(MakeProbe("third"), 0.25f, kRunDynamicFrameRate);
    Schedule(MakeProbe("not due"), 2.0f, kRunDynamicFrameRate);

    SetTime(10.2);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(Trace().empty()) << "nothing is due before its time";

    // The clock stands exactly on the due time of "late" (10.0 + 0.5), so this also fixes that a
    // call is due at its time and not only after it.
    SetTime(10.5);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"first", "cleanup first", "second", "cleanup second", "third",
                                         "cleanup third", "late", "cleanup late"}),
              Trace());
    // What remains is the call for 12.0.
    EXPECT_EQ(1u, m_Calls->GetCallCount());
}

TEST_F(DelayedCallManagerTest, ACallRunsOnlyInThePhasesItsModeNames)
{
    // Mode and phase are bit masks, and a call is eligible when the two share a bit. Rows with
    // several mode bits check that any one of them is enough.
    const struct
    {
        int mode;
        int phase;
        bool runs;
    } cases[] = {
        {kRunFixedFrameRate | kRunDynamicFrameRate, kRunFixedFrameRate, true},
        {kRunFixedFrameRate | kRunDynamicFrameRate, kRunDynamicFrameRate, true},
        {kRunFixedFrameRate | kRunDynamicFrameRate, kRunStartupFrame, false},
        {kRunDynamicFrameRate, kRunFixedFrameRate, false},
        {kRunDynamicFrameRate | kRunStartupFrame, kRunStartupFrame, true},
        {kRunDynamicFrameRate | kRunStartupFrame | kRunFixedFrameRate, kRunFixedFrameRate, true},
        {kEndOfFrame, kRunDynamicFrameRate, false},
        {kEndOfFrame, kEndOfFrame, true},
        {kAfterLoadingCompleted, kAfterLoadingCompleted, true},
        {kAfterLoadingCompleted, kEndOfFrame, false},
    };
    for (const auto& c : cases)
    {
        Trace().clear();
        Probe& probe = MakeProbe("call");
        Schedule(probe, 0.0f, c.mode);
        m_Calls->Update(c.phase);
        EXPECT_EQ(c.runs, !Trace().empty()) << "mode " << c.mode << " in phase " << c.phase;
        EXPECT_EQ(c.runs ? 0u : 1u, m_Calls->GetCallCount()) << "a call of another phase stays";
        // Removes the call that a non-matching phase left behind, so that the next row counts from
        // zero. The clean-up entry this may write is wiped at the top of the loop.
        m_Calls->CancelAllCallsOfObject(m_Owner);
    }
}

TEST_F(DelayedCallManagerTest, AnUpdatePhaseCallThatComesDueInTheFixedPhaseWaitsForTheUpdatePhase)
{
    // Due at 10.01 and already late at 10.02, yet a pass of the wrong phase must neither run the
    // call nor drop it.
    Schedule(MakeProbe("update"), 0.01f, kRunDynamicFrameRate);
    SetTime(10.02);
    m_Calls->Update(kRunFixedFrameRate);
    m_Calls->Update(kRunFixedFrameRate);
    EXPECT_TRUE(Trace().empty());
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"update", "cleanup update"}), Trace());
}

TEST_F(DelayedCallManagerTest, ACallScheduledDuringAPassRunsAtTheNextMatchingPassNotInTheRunningOne)
{
    // The new call lands after the walk's next position (a call of another phase), so the walk
    // reaches it in the running pass; only its stamp keeps it waiting.
    SetTime(9.0);
    // Both of these calls are scheduled with the clock at 9.0, so that the one added at 10.0 sorts
    // behind them.
    Probe& first = MakeProbe("first");
    Schedule(first, 0.0f, kRunDynamicFrameRate);
    Schedule(MakeProbe("end of frame"), -0.5f, kEndOfFrame);
    SetTime(10.0);
    Probe& later = MakeProbe("scheduled during the pass");
    // May be set after scheduling because the call only points to the probe. Both probes are
    // captured by reference, so they must outlive the pass.
    first.action = [&] { Schedule(later, 0.0f, kRunDynamicFrameRate); };

    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"first", "cleanup first"}), Trace());
    m_Calls->Update(kRunFixedFrameRate);
    EXPECT_EQ(2u, Trace().size()) << "not in a phase its mode lacks";
    // The frame has not changed since the call was added: a new pass is enough to release it, a
    // new frame is not needed.
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"first", "cleanup first", "scheduled during the pass", "cleanup scheduled during the pass"}),
              Trace());
}

TEST_F(DelayedCallManagerTest, CancellingTheNextCallFromACallbackSkipsItAndTheWalkGoesOn)
{
    Probe& a = MakeProbe("a");
    Probe& b = MakeProbe("b");
    Probe& c = MakeProbe("c");
    // With equal times the calls run in scheduling order, so b is exactly the entry the walk would
    // visit next. Erasing it must move the walk on to c instead of leaving it on a removed entry.
    a.action = [&] { m_Calls->CancelCalls(m_Owner, &RunProbe, &IsProbe, &b); };
    Schedule(a, 0.0f, kRunDynamicFrameRate);
    Schedule(b, 0.0f, kRunDynamicFrameRate);
    Schedule(c, 0.0f, kRunDynamicFrameRate);

    m_Calls->Update(kRunDynamicFrameRate);
    // The clean-up of b comes first because cancelling runs it at once, while a's own waits until
    // its callback has returned.
    EXPECT_EQ((Names{"a", "cleanup b", "cleanup a", "c", "cleanup c"}), Trace());
    EXPECT_EQ(0u, m_Calls->GetCallCount());
}

TEST_F(DelayedCallManagerTest, ACallbackMayCancelItsOwnObjectsCallsIncludingItsRepeatingSelf)
{
    Probe& repeating = MakeProbe("repeating");
    Probe& other = MakeProbe("other");
    // The entry for the next repetition already exists while the callback runs, so this
    // cancellation reaches it too. Its clean-up must still appear only once.
    repeating.action = [&] { m_Calls->CancelAllCallsOfObject(m_Owner); };
    Schedule(repeating, 0.0f, kRunDynamicFrameRate, 0.5f);
    Schedule(other, 0.0f, kRunDynamicFrameRate);

    m_Calls->Update(kRunDynamicFrameRate);
    // The walk meets the other call (due at once) before the repeating call's new entry.
    EXPECT_EQ((Names{"repeating", "cleanup other", "cleanup repeating"}), Trace());
    EXPECT_EQ(0u, m_Calls->GetCallCount());
}

TEST_F(DelayedCallManagerTest, ARepeatingCallMovesOnByItsRateAndRunsOncePerPassWhenNothingLiesBetween)
{
    Probe& repeating = MakeProbe("tick");
    // Due at 10.1, then 10.2 and 10.3. At 11.0 all of these are overdue, but each pass runs just
    // one.
    Schedule(repeating, 0.1f, kRunDynamicFrameRate, 0.1f);

    SetTime(11.0);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(1u, Trace().size()) << "re-inserted behind the walk's next position (the end)";
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(2u, Trace().size()) << "still behind, so due again at the next pass";
    EXPECT_EQ(1u, m_Calls->GetCallCount()) << "a repeating call stays, without clean-up";
}

TEST_F(DelayedCallManagerTest, ASmallRepeatRateRunsSeveralTimesInOnePassWhenOtherCallsLieBetween)
{
    // Calls of another phase at 10.05, 10.15 and 10.25 stay in the map; each re-inserted copy of
    // the repeating call lands after the walk's next position and is visited again.
    for (float delay : {0.05f, 0.15f, 0.25f})
        Schedule(MakeProbe("end of frame"), delay, kEndOfFrame);
    // Due at 10.001, with next position 10.05. The copy for 10.101 lands before 10.15 and is
    // visited, as is the copy for 10.201 before 10.25. The copy for 10.301 is past the clock at
    // 10.28, which ends the run at three.
    Schedule(MakeProbe("tick"), 0.001f, kRunDynamicFrameRate, 0.1f);

    SetTime(10.28);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"tick", "tick", "tick"}), Trace());
}

TEST_F(DelayedCallManagerTest, ARepeatingCallThatWaitsForTheNextFrameRunsAtMostOncePerFrame)
{
    for (float delay : {0.05f, 0.15f, 0.25f})
        Schedule(MakeProbe("end of frame"), delay, kEndOfFrame);
    // The same layout as in the test before, where one pass gave three runs; the added flag is the
    // only difference in the call's mode.
    Schedule(MakeProbe("tick"), 0.001f, kRunDynamicFrameRate | kWaitForNextFrame, 0.1f);

    SetTime(10.28);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(Trace().empty()) << "not in the frame it was scheduled in";

    // The clock reads the same as before, so it is the new frame alone that releases the call. The
    // second pass of this frame finds the repetition for 10.101 overdue but held back until the
    // next frame.
    BeginFrame(10.28);
    m_Calls->Update(kRunDynamicFrameRate);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(1u, Trace().size());
    BeginFrame(10.3);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(2u, Trace().size());
}

TEST_F(DelayedCallManagerTest, ADownloadPollRunsInTheFirstUpdatePhaseOfEveryLaterFrameUntilCancelled)
{
    // How a download polls: mode 10 with a repeat rate of -1, so it stays due however long it runs.
    Probe& poll = MakeProbe("poll");
    Schedule(poll, 0.0f, kRunDynamicFrameRate | kWaitForNextFrame, -1.0f);

    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(Trace().empty());
    // Each frame adds exactly one entry: the fixed pass lacks the mode's phase, the first update
    // pass runs the poll and the second is stopped by the wait for the next frame.
    for (int frame = 1; frame <= 3; ++frame)
    {
        BeginFrame(10.0 + frame / 60.0);
        m_Calls->Update(kRunFixedFrameRate);
        m_Calls->Update(kRunDynamicFrameRate);
        m_Calls->Update(kRunDynamicFrameRate);
        EXPECT_EQ(static_cast<size_t>(frame), Trace().size()) << "frame " << frame;
    }
    EXPECT_TRUE(m_Calls->HasPendingCall(m_Owner, &RunProbe));
    // Without a match function the cancellation takes the object's calls with this callback
    // whatever their user data.
    m_Calls->CancelCalls(m_Owner, &RunProbe);
    EXPECT_FALSE(m_Calls->HasPendingCall(m_Owner, &RunProbe));
    EXPECT_EQ("cleanup poll", Trace().back());
}

// Frame clocks from `first` to `last` in steps of `step`; every value is exact in binary.
std::vector<double> Frames(double first, double last, double step)
{
    std::vector<double> frames;
    // The half step keeps the last value in the list even if the sum came out slightly high.
    // Frames(10.25, 11.0, 0.25) gives 10.25, 10.5, 10.75 and 11.0. The step must be positive, or
    // the loop does not end.
    for (double time = first; time <= last + step / 2; time += step)
        frames.push_back(time);
    return frames;
}

// Call times are compared for exact equality, so new cases should use delays, rates and clocks
// that are exact in binary, such as multiples of 0.125.
struct CadenceCase
{
    const char* description;
    float delay;
    float repeatRate;
    std::vector<double> frames;
    // The clock of every call, one entry per call.
    std::vector<double> callTimes;
};

TEST_F(DelayedCallManagerTest, ARepeatingCallKeepsItsCadenceFromItsFirstRunOrItsDueTime)
{
    // Scheduled at 10.0 with the mode of Invoke; each frame runs the passes of the player loop.
    const CadenceCase cases[] = {
        {"due at once: the first call in the next pass, then one per rate", 0.0f, 0.25f, Frames(10.125, 11.0, 0.125),
         {10.125, 10.375, 10.625, 10.875}},
        {"due at once, first pass in the scheduling frame", 0.0f, 0.25f, Frames(10.0, 10.75, 0.125),
         {10.0, 10.25, 10.5, 10.75}},
        {"due at once, a rate longer than the placeholder second", 0.0f, 2.0f, Frames(10.5, 13.0, 0.5),
         {10.5, 12.5}},
        {"a negative delay is due at once as well", -1.0f, 0.5f, Frames(10.25, 11.0, 0.25), {10.25, 10.75}},
        {"a later due time anchors the cadence", 0.5f, 0.25f, Frames(10.125, 11.25, 0.125),
         {10.5, 10.75, 11.0, 11.25}},
        // The repeats that fell due in the long frame to 11.0 run in its passes: fixed, Update, LateUpdate.
        {"due at once, then a long frame", 0.0f, 0.25f, {10.125, 10.25, 11.0, 11.125, 11.25},
         {10.125, 11.0, 11.0, 11.0, 11.125}},
        {"a later due time, then a long frame", 0.25f, 0.25f, {10.25, 11.0}, {10.25, 11.0, 11.0, 11.0}},
    };
    // Take the first long-frame case: the run at 10.125 sets the next to 10.375, and the frame at
    // 10.25 has nothing due. At 11.0 the three matching passes run the repeats for 10.375, 10.625
    // and 10.875, one each. The next, 11.125, runs in its own frame, and 11.375 lies beyond the
    // last one.
    for (const CadenceCase& c : cases)
    {
        SCOPED_TRACE(c.description);
        // Also turns the clock back after the previous case, so each delay counts from 10.0 again.
        BeginFrame(10.0);
        std::vector<double> callTimes;
        Probe& probe = MakeProbe("invoke");
        probe.action = [&] { callTimes.push_back(m_Time->GetCurTime()); };
        Schedule(probe, c.delay, kRunFixedFrameRate | kRunDynamicFrameRate, c.repeatRate);
        for (double frame : c.frames)
        {
            BeginFrame(frame);
            // The start-up pass should contribute nothing, as the mode lacks its bit. The update
            // phase appears twice, for Update and LateUpdate.
            for (int phase : {kRunStartupFrame, kRunFixedFrameRate, kRunDynamicFrameRate, kRunDynamicFrameRate})
                m_Calls->Update(phase);
        }
        EXPECT_EQ(c.callTimes, callTimes);
        // The repeating call would otherwise outlive callTimes, which its action holds by
        // reference, and would run again in the next case.
        m_Calls->CancelAllCallsOfObject(m_Owner);
        Trace().clear();
    }
}

TEST_F(DelayedCallManagerTest, CallsOfObjectsThatNoLongerExistAreDroppedWithTheirCleanUp)
{
    Object* doomed = Create(ClassID::GameObject);
    Schedule(MakeProbe("of a destroyed object", doomed), 0.0f, kRunDynamicFrameRate, 0.0f, doomed);
    // Instance ID 0 stands for no object here; such a call is accepted and only dropped later,
    // like that of a destroyed owner.
    m_Calls->ScheduleCall(&RunProbe, 0, 0.0f, &MakeProbe("of no object"), 0.0f, &CleanUpProbe, kRunDynamicFrameRate);
    // The pending call knows its owner by ID, so the deletion leaves it in place, and the failed
    // lookup at the due time is what drops it.
    DeleteObject(doomed);

    m_Calls->Update(kRunFixedFrameRate);
    EXPECT_TRUE(Trace().empty()) << "dropped only when due in a matching phase";
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"cleanup of a destroyed object", "cleanup of no object"}), Trace());
    EXPECT_EQ(0u, m_Calls->GetCallCount());
}

TEST_F(DelayedCallManagerTest, CancellationsEraseOnlyTheCallsTheyNameAndRunTheirCleanUps)
{
    Probe& first = MakeProbe("first");
    Probe& second = MakeProbe("second");
    Probe& again = MakeProbe("again");
    Probe& others = MakeProbe("other object's", m_OtherOwner);
    Schedule(first, 1.0f, kRunDynamicFrameRate);
    Schedule(second, 1.0f, kRunDynamicFrameRate);
    Schedule(again, 1.0f, kRunDynamicFrameRate, 0.0f, nullptr, &RunProbeAgain);
    Schedule(others, 1.0f, kRunDynamicFrameRate, 0.0f, m_OtherOwner);

    // The three queries differ from the stored calls in one respect at a time: all of them match,
    // then the callback does not, then the object does not.
    EXPECT_TRUE(m_Calls->HasPendingCall(m_Owner, &RunProbe, &IsProbe, &second));
    EXPECT_FALSE(m_Calls->HasPendingCall(m_Owner, &RunProbe, &IsProbe, &again)) << "another callback";
    EXPECT_FALSE(m_Calls->HasPendingCall(m_Owner, &RunProbe, &IsProbe, &others)) << "another object";

    m_Calls->CancelCalls(m_Owner, &RunProbe, &IsProbe, &second);
    EXPECT_EQ((Names{"cleanup second"}), Trace());
    EXPECT_TRUE(m_Calls->HasPendingCall(m_Owner, &RunProbe));

    // Takes "first" through one callback and "again" through the other. The other object's call
    // also uses RunProbe but stays, since the object has to match as well.
    m_Calls->CancelCallsWithEitherCallback(m_Owner, &RunProbe, &RunProbeAgain);
    EXPECT_EQ((Names{"cleanup second", "cleanup first", "cleanup again"}), Trace());
    EXPECT_EQ(1u, m_Calls->GetCallCount());

    m_Calls->CancelAllCallsOfObject(m_Owner);
    EXPECT_EQ(1u, m_Calls->GetCallCount()) << "the other object's call stays";
    m_Calls->CancelAllCallsOfObject(m_OtherOwner);
    EXPECT_EQ("cleanup other object's", Trace().back());
    EXPECT_EQ(0u, m_Calls->GetCallCount());
}

TEST_F(DelayedCallManagerTest, ACleanUpRunsOnlyWhenThereIsUserDataToFree)
{
    Probe& withData = MakeProbe("with user data");
    // CleanUpProbe would dereference the null pointer if it were called here, as would RunProbe,
    // so the call is cancelled before its time.
    m_Calls->ScheduleCall(&RunProbe, m_Owner->GetInstanceID(), 1.0f, nullptr, 0.0f, &CleanUpProbe,
                          kRunDynamicFrameRate);
    m_Calls->ScheduleCall(&RunProbe, m_Owner->GetInstanceID(), 1.0f, &withData, 0.0f, &CleanUpProbe,
                          kRunDynamicFrameRate);
    m_Calls->CancelAllCallsOfObject(m_Owner);
    EXPECT_EQ((Names{"cleanup with user data"}), Trace());
}

TEST_F(DelayedCallManagerTest, ACallWhoseTimeIsNotANumberIsRefusedAndCannotHoldUpTheOthers)
{
    // NaN compares false with every number, so it has no place in a map ordered by time. Infinity
    // does have one, behind every finite time, which is why it is accepted as a delay further down
    // but not as a repeat rate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    Schedule(MakeProbe("nan delay"), nan, kRunDynamicFrameRate);
    Schedule(MakeProbe("infinite repeat"), 0.0f, kRunDynamicFrameRate, infinity);
    Schedule(MakeProbe("nan repeat"), 0.0f, kRunDynamicFrameRate, nan);
    // A refused call has its clean-up run immediately, so the caller must not free the user data
    // itself after a refusal.
    EXPECT_EQ((Names{"cleanup nan delay", "cleanup infinite repeat", "cleanup nan repeat"}), Trace());
    EXPECT_EQ(3, m_Log.CountOf("A delayed call was not scheduled: its delay or repeat rate is not a finite number"));
    EXPECT_EQ(0u, m_Calls->GetCallCount());

    Trace().clear();
    Schedule(MakeProbe("never"), infinity, kRunDynamicFrameRate);
    Schedule(MakeProbe("due"), 0.5f, kRunDynamicFrameRate);
    SetTime(11.0);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ((Names{"due", "cleanup due"}), Trace()) << "an infinite delay only means never";
}

TEST_F(DelayedCallManagerTest, DestroyingTheManagerRunsThePendingCleanUpsExactlyOnce)
{
    Schedule(MakeProbe("a"), 1.0f, kRunDynamicFrameRate);
    Schedule(MakeProbe("b"), 2.0f, kEndOfFrame, 0.5f);
    Schedule(MakeProbe("c", m_OtherOwner), 3.0f, kRunFixedFrameRate, 0.0f, m_OtherOwner);

    // m_Calls dangles from here on, so the manager is looked up through its accessor instead. The
    // pending calls cover a repeating one and two owners, and each gives a single clean-up.
    DeleteObject(m_Calls);
    EXPECT_EQ(nullptr, GetDelayedCallManager()) << "its slot is emptied";
    EXPECT_EQ((Names{"cleanup a", "cleanup b", "cleanup c"}), Trace());
}

TEST_F(DelayedCallManagerTest, ScheduledCallsTakeTheirNodesFromTheDelayedCallPool)
{
    MemoryPool& pool = GetDelayedCallPool();
    const size_t bubbles = pool.GetBubbleCount();
    const size_t capacity = bubbles * pool.GetBlocksPerBubble();
    static int s_Data;
    // One call more than all present blocks together, so a new bubble is needed even if every
    // block was free. The user data is not a Probe, so these calls must be cancelled without ever
    // running.
    for (size_t i = 0; i <= capacity; ++i)
        m_Calls->ScheduleCall(&RunProbe, m_Owner->GetInstanceID(), 1.0f, &s_Data, 0.0f, nullptr, kEndOfFrame);
    EXPECT_GT(pool.GetBubbleCount(), bubbles) << "more calls than the pool's blocks need another bubble";
    m_Calls->CancelAllCallsOfObject(m_Owner);
}

TEST_F(DelayedCallManagerTest, DestroyObjectDelayedDestroysInTheFirstFixedOrUpdatePhaseAfterTheDelay)
{
    Object* doomed = Create(ClassID::GameObject);
    // Kept because the pointer is no longer usable once the object is destroyed; looking up the ID
    // is the way to ask whether it still exists.
    const int32_t doomedID = doomed->GetInstanceID();
    DestroyObjectDelayed(doomed, 0.5f);
    // A null object is accepted and still creates a call, which the final count shows being
    // removed.
    DestroyObjectDelayed(nullptr, 0.5f);

    SetTime(10.4);
    // Both phases are passed as one mask, so only the time, 10.4 against 10.5, can be holding the
    // destruction back.
    m_Calls->Update(kRunFixedFrameRate | kRunDynamicFrameRate);
    EXPECT_NE(nullptr, FindObjectByInstanceID(doomedID));
    SetTime(10.5);
    m_Calls->Update(kRunStartupFrame);
    m_Calls->Update(kEndOfFrame);
    EXPECT_NE(nullptr, FindObjectByInstanceID(doomedID)) << "not in the start-up or end-of-frame phase";
    m_Calls->Update(kRunFixedFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(doomedID));
    EXPECT_EQ(0u, m_Calls->GetCallCount()) << "the call for no object is dropped when due";
}

TEST_F(DelayedCallManagerTest, TheEngineClassListRegistersTheManagerWithItsFactory)
{
    const ClassRTTI* record = LookupClassRTTI(ClassID::DelayedCallManager);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("DelayedCallManager", record->name);
    EXPECT_EQ(ClassID::GlobalGameManager, GetBaseClassID(ClassID::DelayedCallManager));
    // Ties the registered size to the real class, so a record registered for another type would
    // show up here.
    EXPECT_EQ(static_cast<int32_t>(sizeof(DelayedCallManager)), record->size);
    EXPECT_EQ(m_Calls, GetDelayedCallManager());
    EXPECT_STREQ("DelayedCallManager", m_Calls->GetName());
}
} // namespace
} // namespace playertest
