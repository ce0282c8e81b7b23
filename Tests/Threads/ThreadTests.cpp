/*
 * Checks the life of a Thread from Run through quit request, wait and reuse to destruction, then
 * how engine priorities turn into Linux nice values and how sleep times are rounded. Thread bodies
 * share a BodyProbe with the test: they publish what they see in atomics, and some then wait for a
 * flag or a quit request, so the test can look at a thread that is surely alive. Misuse is
 * expected to show up as a log message, which LogCapture collects. A Thread that was run has to be
 * reaped with WaitForExit before it is destroyed, or it logs a complaint.
 */
#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Tests/TestSupport/LogCapture.h"

namespace
{
// What a body saw of itself, and a gate that holds it until the test lets go.
struct BodyProbe
{
    // Not atomic, so it has to be set before Run. RecordSelfAndWaitForRelease accepts null here,
    // PollUntilQuitRequested does not.
    Thread* thread = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<uint32_t> ownID{0};
    std::atomic<bool> isCurrent{false};
    // Outside the nice range of -20 to 19, so a value that was never recorded cannot match an
    // expected one.
    std::atomic<int> niceAtStart{-100};
    std::atomic<int> quitPolls{0};
};

// The nice value the engine's lowest priority gives a thread.
const int kLowestPriorityNice = 10;

// Given a thread ID, Linux reports the nice value of that one thread, not of the whole process.
int NiceOf(uint32_t threadID)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadID));
}

// The order of the writes matters: started comes after the recorded values, so a test that sees it
// can read them all. The write to finished is the last use of the probe, which may go away after
// that.
void* RecordSelfAndWaitForRelease(void* data)
{
    BodyProbe& probe = *static_cast<BodyProbe*>(data);
    probe.ownID = Thread::GetCurrentThreadID();
    probe.isCurrent = probe.thread != nullptr && Thread::IsCurrentThread(probe.thread->GetThreadID());
    probe.niceAtStart = NiceOf(Thread::GetCurrentThreadID());
    probe.started = true;
    while (!probe.release)
        Thread::Sleep(0.001);
    probe.finished = true;
    return nullptr;
}

// Quitting is cooperative: the body ends only because it asks. It reads the Thread object on each
// round, so that object must outlive it.
void* PollUntilQuitRequested(void* data)
{
    BodyProbe& probe = *static_cast<BodyProbe*>(data);
    probe.started = true;
    while (!probe.thread->IsQuitRequested())
    {
        ++probe.quitPolls;
        Thread::Sleep(0.001);
    }
    return nullptr;
}

void* ReturnAtOnce(void* data)
{
    static_cast<BodyProbe*>(data)->finished = true;
    return nullptr;
}

// Ends the thread from inside the body, so nothing that should follow the body's return gets to
// run and the running flag stays set until WaitForExit finds it.
void* EndThreadWithoutReturning(void*)
{
    pthread_exit(nullptr);
}

// A running thread parked in RecordSelfAndWaitForRelease, reaped at the end of the test.
class RunningThreadTest : public ::testing::Test
{
protected:
    // The priority is set while there is no thread yet, so the body can record the nice value it
    // started with.
    void StartWithPriority(int priority)
    {
        thread.SetPriority(priority);
        Start();
    }
    // Returns once the body has recorded its values, so tests may read the probe straight away.
    void Start()
    {
        probe.thread = &thread;
        ASSERT_TRUE(thread.Run(RecordSelfAndWaitForRelease, &probe));
        while (!probe.started)
            Thread::Sleep(0.001);
    }
    // The release must come before the wait, or the body would loop forever and the wait with it.
    // A test that reaped its thread itself also passes through here, so WaitForExit has to accept
    // a second call.
    void TearDown() override
    {
        probe.release = true;
        thread.WaitForExit(false);
    }

    // Members are destroyed in reverse order: the thread goes first, while the probe and the log
    // capture still exist.
    LogCapture log;
    BodyProbe probe;
    Thread thread;
};
} // namespace

TEST_F(RunningThreadTest, RunStartsTheBodyWithItsUserDataAndKnowsItsID)
{
    EXPECT_EQ(thread.GetThreadID(), 0u);
    EXPECT_FALSE(thread.IsRunning());
    Start();

    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitRequested());
    EXPECT_EQ(thread.GetUserData(), &probe);
    EXPECT_NE(thread.GetThreadID(), 0u);
    EXPECT_EQ(probe.ownID.load(), thread.GetThreadID()) << "the ID is known when Run returns";
    EXPECT_TRUE(probe.isCurrent);
    EXPECT_FALSE(Thread::IsCurrentThread(thread.GetThreadID()));
    EXPECT_TRUE(Thread::IsCurrentThread(Thread::GetCurrentThreadID()));

    probe.release = true;
    thread.WaitForExit(false);
    EXPECT_TRUE(probe.finished);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(ThreadTests, WaitForExitRequestsQuitThatTheBodyPolls)
{
    LogCapture log;
    BodyProbe probe;
    Thread thread;
    probe.thread = &thread;
    ASSERT_TRUE(thread.Run(PollUntilQuitRequested, &probe));
    while (!probe.started)
        Thread::Sleep(0.001);

    // The body has no other way out of its loop, so the return of this call shows that the quit
    // request arrived.
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(ThreadTests, RunningFlagClearsWhenTheBodyReturns)
{
    LogCapture log;
    BodyProbe probe;
    Thread thread;
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &probe));
    while (thread.IsRunning())
        Thread::Sleep(0.001);
    EXPECT_TRUE(probe.finished);
    // A body that has returned is not yet a reaped thread: without this wait the destructor would
    // log that the thread was not cleaned up.
    thread.WaitForExit(false);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(ThreadTests, ThreadCanRunAgainAfterItWasReaped)
{
    LogCapture log;
    BodyProbe first, second;
    Thread thread;
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &first));
    // Run refuses while an earlier thread is still held, so this wait is what makes the second Run
    // possible.
    thread.WaitForExit(false);
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &second));
    thread.WaitForExit(false);
    EXPECT_TRUE(first.finished);
    EXPECT_TRUE(second.finished);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(ThreadTests, WaitForExitWithoutRunDoesNothing)
{
    LogCapture log;
    Thread thread;
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST_F(RunningThreadTest, RunWhileAThreadIsHeldIsRefused)
{
    Start();
    BodyProbe other;
    EXPECT_FALSE(thread.Run(ReturnAtOnce, &other));
    EXPECT_EQ(log.CountOf("Thread is already running or was not cleaned up"), 1);
    EXPECT_FALSE(other.finished);
    EXPECT_EQ(thread.GetUserData(), &probe) << "the first thread is still the one held";
}

TEST(ThreadTests, RunWithoutEntryFunctionIsRefused)
{
    LogCapture log;
    Thread thread;
    EXPECT_FALSE(thread.Run(nullptr, nullptr));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(log.CountOf("Thread needs an entry function"), 1);
}

TEST(ThreadTests, RunHonoursAnExplicitStackSize)
{
    LogCapture log;
    BodyProbe probe;
    Thread thread;
    // Shows only that a thread with a given stack size starts and runs its body; the size it gets
    // is not measured.
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &probe, 524288));
    thread.WaitForExit(false);
    EXPECT_TRUE(probe.finished);
}

TEST(ThreadTests, BodyThatEndsItsThreadWithoutReturningIsReported)
{
    LogCapture log;
    Thread thread;
    ASSERT_TRUE(thread.Run(EndThreadWithoutReturning, nullptr));
    thread.WaitForExit(false);
    EXPECT_EQ(log.CountOf("Thread shouldn't be running anymore"), 1);
    EXPECT_FALSE(thread.IsRunning()) << "the flag is cleared after the report";
}

TEST(ThreadTests, DestroyingAThreadThatWasNotReapedIsReported)
{
    LogCapture log;
    BodyProbe probe;
    {
        // The inner scope destroys the Thread before the log is read. Its body has returned by
        // then, so the message is about the missing WaitForExit alone.
        Thread thread;
        ASSERT_TRUE(thread.Run(ReturnAtOnce, &probe));
        while (thread.IsRunning())
            Thread::Sleep(0.001);
    }
    EXPECT_EQ(log.CountOf("Thread was not cleaned up!"), 1);
}

TEST(ThreadTests, DestroyingARunningThreadLetsItFinishSafely)
{
    LogCapture log;
    BodyProbe probe;
    {
        Thread thread;
        ASSERT_TRUE(thread.Run(RecordSelfAndWaitForRelease, &probe));
        while (!probe.started)
            Thread::Sleep(0.001);
    }
    EXPECT_EQ(log.CountOf("Thread was not cleaned up!"), 1);
    // The body outlives its Thread object; ending it must not touch the destroyed object.
    probe.release = true;
    // The probe lives in this stack frame and no Thread is left to wait on, so the test must see
    // the body's last write before it returns.
    while (!probe.finished)
        Thread::Sleep(0.001);
}

TEST(ThreadTests, DestroyingAnIdleOrReapedThreadLogsNothing)
{
    LogCapture log;
    BodyProbe probe;
    {
        Thread idle;
        Thread reaped;
        ASSERT_TRUE(reaped.Run(ReturnAtOnce, &probe));
        reaped.WaitForExit(false);
    }
    EXPECT_TRUE(log.GetMessages().empty());
}

// Engine priorities and the nice value they give a thread: lowest, below normal, normal and
// highest by name, anything else as an OS priority of that value.
struct PriorityCase
{
    int priority;
    int nice;
};

void PrintTo(const PriorityCase& priorityCase, std::ostream* out)
{
    *out << "priority " << priorityCase.priority << " -> nice " << priorityCase.nice;
}

// RunningThreadTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class ThreadPriorityTest : public RunningThreadTest, public ::testing::WithParamInterface<PriorityCase>
{
};

TEST_P(ThreadPriorityTest, PriorityBeforeRunTakesEffectWhenTheThreadStarts)
{
    const PriorityCase& expected = GetParam();
    // A new Linux thread inherits its creator's nice value, so this is the value to expect when no
    // change is made or a raise is refused.
    const int creatorNice = NiceOf(Thread::GetCurrentThreadID());
    EXPECT_EQ(thread.SetPriority(expected.priority), Thread::kPriorityNotApplied) << "nothing to apply yet";
    StartWithPriority(expected.priority);
    EXPECT_EQ(thread.GetPriority(), expected.priority);
    // With a creator at nice 0, a case for 5 must give exactly 5, while a case for -10 may give
    // -10 or stay at 0, because raising needs a privilege the test run may lack.
    if (expected.priority == Thread::kNormalPriority)
        EXPECT_EQ(probe.niceAtStart.load(), creatorNice) << "normal keeps what the thread inherited";
    else if (expected.nice >= creatorNice)
        EXPECT_EQ(probe.niceAtStart.load(), expected.nice);
    else
        EXPECT_TRUE(probe.niceAtStart == expected.nice || probe.niceAtStart == creatorNice)
            << "a raise is applied, or refused and the thread keeps its creator's priority";
}

TEST_P(ThreadPriorityTest, PriorityOfARunningThreadIsAppliedAtOnce)
{
    const PriorityCase& expected = GetParam();
    Start();
    const int niceBefore = NiceOf(thread.GetThreadID());
    const int result = thread.SetPriority(expected.priority);
    EXPECT_EQ(thread.GetPriority(), expected.priority);
    // A fresh thread already has normal priority, so asking for it changes nothing and the OS is
    // not involved.
    if (expected.priority == Thread::kNormalPriority)
    {
        EXPECT_EQ(result, Thread::kPriorityNotApplied);
        EXPECT_EQ(NiceOf(thread.GetThreadID()), niceBefore);
    }
    else if (result == Thread::kPriorityApplied)
        EXPECT_EQ(NiceOf(thread.GetThreadID()), expected.nice);
    else if (expected.nice >= niceBefore)
        ADD_FAILURE() << "lowering a priority needs no privilege, yet the OS refused it";
    else
    {
        // Only a raise may be refused, and a refusal changes nothing.
        EXPECT_EQ(result, Thread::kPriorityRefused);
        EXPECT_EQ(NiceOf(thread.GetThreadID()), niceBefore);
    }
}

// The plain numbers fit a nice value of -5 times the priority, held to the range -20 to 19: 3
// gives -15, 15 would give -75 and ends at -20, and -15 would give 75 and ends at 19.
INSTANTIATE_TEST_SUITE_P(EngineScale, ThreadPriorityTest,
                         ::testing::Values(PriorityCase{Thread::kLowestPriority, 10},
                                           PriorityCase{Thread::kBelowNormalPriority, 5},
                                           PriorityCase{Thread::kNormalPriority, 0},
                                           PriorityCase{Thread::kHighestPriority, -10},
                                           PriorityCase{3, -15}, PriorityCase{-1, 5}, PriorityCase{15, -20},
                                           PriorityCase{-15, 19}),
                         [](const ::testing::TestParamInfo<PriorityCase>& info) {
                             // Test names cannot contain a minus sign, so -15 becomes Minus15.
                             // Names must also be unique, so no two cases may share a priority.
                             const int priority = info.param.priority;
                             return (priority < 0 ? "Minus" : "") + std::to_string(priority < 0 ? -priority : priority);
                         });

TEST_F(RunningThreadTest, SamePriorityAgainAsksNothingOfTheOS)
{
    Start();
    const int niceBefore = NiceOf(thread.GetThreadID());
    EXPECT_EQ(thread.SetPriority(Thread::kNormalPriority), Thread::kPriorityNotApplied);
    const int first = thread.SetPriority(Thread::kLowestPriority);
    if (niceBefore <= kLowestPriorityNice)
    {
        EXPECT_EQ(first, Thread::kPriorityApplied);
        EXPECT_EQ(NiceOf(thread.GetThreadID()), kLowestPriorityNice);
    }
    else
    {
        // A test run niced beyond the lowest priority: going there is a raise, applied with the
        // privilege and refused without, but asked of the OS either way.
        EXPECT_NE(first, Thread::kPriorityNotApplied);
    }
    // The request equals the stored priority, so it is skipped even if the OS refused the first
    // one.
    EXPECT_EQ(thread.SetPriority(Thread::kLowestPriority), Thread::kPriorityNotApplied);
}

TEST(ThreadTests, PriorityOfAFinishedThreadIsOnlyStored)
{
    LogCapture log;
    BodyProbe probe;
    Thread thread;
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &probe));
    thread.WaitForExit(false);
    // No thread is left to change, so the value is only kept for GetPriority.
    EXPECT_EQ(thread.SetPriority(Thread::kLowestPriority), Thread::kPriorityNotApplied);
    EXPECT_EQ(thread.GetPriority(), Thread::kLowestPriority);
}

// Drops the calling thread's right to raise priorities, as an ordinary user runs without it.
static void DropPriorityRaisePrivilege()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface splits the sets into two blocks of 32 bits, hence two
    // elements. The 0 in the header means the calling thread.
    __user_cap_data_struct capabilities[2] = {};
    if (syscall(SYS_capget, &header, capabilities) == 0)
    {
        // CAP_SYS_NICE is number 23, so this clears bit 23 of the first block and keeps the other
        // capabilities.
        capabilities[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &header, capabilities);
    }
    // Without the capability, a thread may still be raised as far as nice 20 minus this limit. A
    // limit of 0 makes that 20, below the lowest real priority, so no raise is left.
    const rlimit noRaise = {0, 0};
    setrlimit(RLIMIT_NICE, &noRaise);
}

// Runs in a child process so the dropped privilege cannot leak into other tests.
static void RaiseWithoutPrivilegeThenExit()
{
    // Linux keeps capabilities per thread and a new thread inherits them, so dropping them before
    // Run covers both this thread and the body's.
    DropPriorityRaisePrivilege();
    BodyProbe probe;
    Thread thread;
    probe.thread = &thread;
    if (!thread.Run(RecordSelfAndWaitForRelease, &probe))
        _exit(10);
    const int niceBefore = NiceOf(thread.GetThreadID());
    const int raised = thread.SetPriority(Thread::kHighestPriority);
    const int niceAfter = NiceOf(thread.GetThreadID());
    // A refused priority is stored all the same: GetPriority tells what was asked for, not what
    // the OS granted.
    const int stored = thread.GetPriority();
    const int lowered = thread.SetPriority(Thread::kLowestPriority);
    probe.release = true;
    thread.WaitForExit(false);
    // Results are judged only after the thread was reaped. Each failed check has its own exit
    // code, since that code is what the parent process tests.
    if (raised != Thread::kPriorityRefused)
        _exit(11);
    if (niceAfter != niceBefore)
        _exit(12);
    if (stored != Thread::kHighestPriority)
        _exit(13);
    // The lowest priority lowers a thread that runs above it. A thread of a test run niced
    // beyond it already runs lower: going to the lowest priority is a raise, refused like the
    // first one.
    const int expectedLowered =
        niceBefore <= kLowestPriorityNice ? Thread::kPriorityApplied : Thread::kPriorityRefused;
    if (lowered != expectedLowered)
        _exit(14);
    _exit(0);
}

TEST(ThreadDeathTest, RaiseTheOSRefusesIsReportedNotFatal)
{
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseWithoutPrivilegeThenExit(), ::testing::ExitedWithCode(0), "");
}

struct SleepCase
{
    double seconds;
    uint32_t milliseconds;
};

TEST(ThreadTests, SleepTruncatesToWholeMilliseconds)
{
    // Fractions are cut, not rounded: 0.0999 s is 99.9 ms and gives 99. Negative values and NaN
    // give 0, and 1e10 s exceeds 32 bits in milliseconds, so it is held at the largest value.
    const SleepCase cases[] = {
        {0.0015, 1}, {0.001, 1},    {0.0009, 0},  {0.0, 0},          {-1.0, 0},
        {2.5, 2500}, {0.0999, 99}, {NAN, 0},     {1e10, 4294967295u}, {-INFINITY, 0},
    };
    for (const SleepCase& sleepCase : cases)
        EXPECT_EQ(Thread::SecondsToSleepMilliseconds(sleepCase.seconds), sleepCase.milliseconds)
            << sleepCase.seconds << " s";
}

TEST(ThreadTests, SleepLastsAtLeastTheTruncatedTime)
{
    const auto start = std::chrono::steady_clock::now();
    Thread::Sleep(0.0025);
    // 2.5 ms is cut to 2. There is no upper bound, because the scheduler may wake the thread
    // later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
}

TEST(ThreadTests, EveryThreadHasItsOwnID)
{
    BodyProbe probe;
    Thread thread;
    ASSERT_TRUE(thread.Run(ReturnAtOnce, &probe));
    thread.WaitForExit(false);
    EXPECT_NE(thread.GetThreadID(), Thread::GetCurrentThreadID());
    EXPECT_EQ(Thread::GetCurrentThreadID(), Thread::GetCurrentThreadID());
}
