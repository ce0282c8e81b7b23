/*
 * Drives a job scheduler through its public calls with small probe jobs and checks what callers
 * rely on: which thread runs a job, when its result is stored, when a wait returns, what is
 * refused and what destruction still finishes. Jobs report through atomics in objects the test
 * owns, so these must outlive the wait for their group, or the scheduler itself. Tests that need a
 * busy worker park it in a gate job, wait until it has entered, and open the gate before the wait
 * or destruction that depends on it, which would otherwise never end.
 */
#include "Runtime/Threads/JobScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Threads/Watchdog.h"

namespace
{
// What one job saw when it ran.
struct JobProbe
{
    int32_t input = 0;
    // A count rather than a flag, so a job that runs twice fails the test just as one that never
    // runs.
    std::atomic<int> runs{0};
    std::atomic<uint32_t> threadID{0};
};

// The square ties a stored result to its own input: 7 must come back as 49, so results mixed up
// between jobs show.
int32_t SquareAndRecord(void* data)
{
    JobProbe& probe = *static_cast<JobProbe*>(data);
    probe.threadID = Thread::GetCurrentThreadID();
    ++probe.runs;
    return probe.input * probe.input;
}

// A job that occupies a worker until the test lets it go.
struct Gate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<uint32_t> threadID{0};
};

// Needs a scheduler with at least one worker. Without workers the job would run inside
// AddJobToGroup, on the very thread that is to open the gate, and never return.
int32_t WaitAtGate(void* data)
{
    Gate& gate = *static_cast<Gate*>(data);
    gate.threadID = Thread::GetCurrentThreadID();
    // Set after the thread ID, so whoever sees the job entered can also read which thread runs it.
    gate.entered = true;
    while (!gate.open)
        std::this_thread::yield();
    return 1;
}

// Once this returns, the gate job has left the queue and its worker is occupied. Without it a test
// could go on while the worker is still free to take other jobs. It has no time limit of its own.
void WaitUntilEntered(const Gate& gate)
{
    while (!gate.entered)
        std::this_thread::yield();
}

// The data is the counter itself, shared by many jobs at once; the atomic addition keeps counts
// from several workers from being lost.
int32_t CountCall(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
    return 0;
}
} // namespace

TEST(JobSchedulerTests, WithoutWorkersJobsRunAtOnceOnTheSubmitter)
{
    LogCapture log;
    JobScheduler scheduler(0, 4);
    EXPECT_EQ(scheduler.GetWorkerCount(), 0);
    const int group = scheduler.CreateJobGroup();
    ASSERT_EQ(group, 0);

    JobProbe probe;
    probe.input = 7;
    int32_t result = 0;
    ASSERT_TRUE(scheduler.AddJobToGroup(group, SquareAndRecord, &probe, &result));
    EXPECT_EQ(probe.runs.load(), 1) << "ran before AddJobToGroup returned";
    EXPECT_EQ(result, 49);
    EXPECT_EQ(probe.threadID.load(), Thread::GetCurrentThreadID());

    // The result slot is optional: with a null one the job still runs.
    JobProbe withoutResultSlot;
    EXPECT_TRUE(scheduler.AddJobToGroup(group, SquareAndRecord, &withoutResultSlot, nullptr));
    EXPECT_EQ(withoutResultSlot.runs.load(), 1);

    // Nothing is outstanding here, so the wait must return without running the probe a second
    // time.
    scheduler.WaitForJobGroup(group);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_TRUE(log.GetMessages().empty());
}

class JobSchedulerWorkersTest : public ::testing::TestWithParam<int>
{
protected:
    // A fixture member, so it exists before the scheduler in the test body and outlives that
    // scheduler's destruction.
    LogCapture log;
};

// Four groups get the numbers 0 to 3 and a fifth request gives -1 with one logged message. Waiting
// is what frees a group, even an empty one: after the wait for 2, the next creation can only
// return 2.
TEST_P(JobSchedulerWorkersTest, FifthGroupIsRefusedUntilAWaitFreesOne)
{
    JobScheduler scheduler(GetParam(), 4);
    for (int expected = 0; expected < 4; ++expected)
        EXPECT_EQ(scheduler.CreateJobGroup(), expected);
    EXPECT_EQ(scheduler.CreateJobGroup(), -1);
    EXPECT_EQ(log.CountOf("JobScheduler: too many job groups"), 1);

    scheduler.WaitForJobGroup(2);
    EXPECT_EQ(scheduler.CreateJobGroup(), 2) << "the freed group is reused";
    EXPECT_EQ(scheduler.CreateJobGroup(), -1);
    EXPECT_EQ(log.CountOf("JobScheduler: too many job groups"), 2);

    for (int group = 0; group < 4; ++group)
        scheduler.WaitForJobGroup(group);
}

TEST_P(JobSchedulerWorkersTest, ReusedGroupStartsFromZeroJobs)
{
    JobScheduler scheduler(GetParam(), 1);
    // Sized once and never grown, since the jobs hold pointers to the elements.
    std::vector<JobProbe> probes(50);
    std::vector<int32_t> results(50, -1);
    for (int round = 0; round < 3; ++round)
    {
        const int group = scheduler.CreateJobGroup();
        ASSERT_EQ(group, 0);
        for (size_t i = 0; i < probes.size(); ++i)
        {
            probes[i].input = static_cast<int32_t>(i) + round;
            ASSERT_TRUE(scheduler.AddJobToGroup(group, SquareAndRecord, &probes[i], &results[i]));
        }
        scheduler.WaitForJobGroup(group);
        for (size_t i = 0; i < probes.size(); ++i)
        {
            // The probes are not reset between rounds, so the count grows by one per round. A job
            // left over from an earlier round, or a wait that returns early, breaks the equality.
            ASSERT_EQ(probes[i].runs.load(), round + 1);
            ASSERT_EQ(results[i], (static_cast<int32_t>(i) + round) * (static_cast<int32_t>(i) + round));
        }
    }
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST_P(JobSchedulerWorkersTest, WaitingOnOutOfRangeGroupIsRefused)
{
    JobScheduler scheduler(GetParam(), 4);
    // 4 is the first number past the last group and -1 is what a refused creation returns; the two
    // extremes catch range checks that only look at one end.
    for (int group : {4, -1, 100, INT_MIN, INT_MAX})
        scheduler.WaitForJobGroup(group);
    EXPECT_EQ(log.CountOf("Invalid job group ID"), 5);
    EXPECT_EQ(scheduler.CreateJobGroup(), 0) << "no group was touched";
}

TEST_P(JobSchedulerWorkersTest, AddingToOutOfRangeGroupIsRefusedAndTheJobNeverRuns)
{
    LogCapture log;
    JobScheduler scheduler(GetParam(), 4);
    JobProbe probe;
    // No square is negative, so an unchanged -5 shows that the slot was not written.
    int32_t result = -5;
    for (int group : {4, -1, 100, INT_MIN, INT_MAX})
        EXPECT_FALSE(scheduler.AddJobToGroup(group, SquareAndRecord, &probe, &result)) << group;
    EXPECT_EQ(log.CountOf("Invalid job group ID"), 5);

    // Drain anything that might have slipped into the queue.
    const int group = scheduler.CreateJobGroup();
    scheduler.WaitForJobGroup(group);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_EQ(result, -5);
}

// With 0 workers the jobs run on the submitter, with 1 or 3 on other threads too; the group rules
// must be the same in each case.
INSTANTIATE_TEST_SUITE_P(WorkerCounts, JobSchedulerWorkersTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Workers" + std::to_string(info.param); });

// The only worker is held at the gate, so the 20 jobs can finish only if WaitForJobGroup runs them
// on the waiting thread.
TEST(JobSchedulerTests, WaiterRunsJobsThatAreStillQueued)
{
    LogCapture log;
    JobScheduler scheduler(1, 4);
    const int busyGroup = scheduler.CreateJobGroup();
    const int group = scheduler.CreateJobGroup();

    Gate gate;
    ASSERT_TRUE(scheduler.AddJobToGroup(busyGroup, WaitAtGate, &gate, nullptr));
    WaitUntilEntered(gate);

    std::vector<JobProbe> probes(20);
    std::vector<int32_t> results(20, 0);
    for (size_t i = 0; i < probes.size(); ++i)
    {
        probes[i].input = static_cast<int32_t>(i);
        ASSERT_TRUE(scheduler.AddJobToGroup(group, SquareAndRecord, &probes[i], &results[i]));
    }
    scheduler.WaitForJobGroup(group);
    for (size_t i = 0; i < probes.size(); ++i)
    {
        EXPECT_EQ(probes[i].runs.load(), 1);
        EXPECT_EQ(probes[i].threadID.load(), Thread::GetCurrentThreadID()) << "the only worker was busy";
        EXPECT_EQ(results[i], static_cast<int32_t>(i * i));
    }

    // Must come before the wait for the busy group, whose only job ends when the gate opens.
    gate.open = true;
    scheduler.WaitForJobGroup(busyGroup);
    EXPECT_NE(gate.threadID.load(), Thread::GetCurrentThreadID());
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(JobSchedulerTests, WaitReturnsOnlyWhenJobsOnWorkersAreDoneWithResultsVisible)
{
    JobScheduler scheduler(2, 4);
    const int group = scheduler.CreateJobGroup();
    Gate gate;
    int32_t gateResult = 0;
    ASSERT_TRUE(scheduler.AddJobToGroup(group, WaitAtGate, &gate, &gateResult));
    WaitUntilEntered(gate);

    std::atomic<bool> waited{false};
    // Keeps the gate shut for at least 20 milliseconds and checks 20 times that the wait has not
    // returned. The last check comes before the gate opens, so a correct wait cannot trip it.
    std::thread opener([&] {
        // The waiter has nothing queued to run and must keep waiting for the worker.
        for (int i = 0; i < 20; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_FALSE(waited.load());
        }
        gate.open = true;
    });
    scheduler.WaitForJobGroup(group);
    waited = true;
    opener.join();
    // The slot is a plain integer written on a worker; reading it here relies on the wait
    // returning only after that write.
    EXPECT_EQ(gateResult, 1);
}

TEST(JobSchedulerTests, JobWithoutFunctionIsNotQueuedAndWorkersKeepRunning)
{
    LogCapture log;
    JobScheduler scheduler(1, 4);
    const int group = scheduler.CreateJobGroup();
    int32_t result = -3;
    // A null function is accepted but leaves the result slot alone, hence the unchanged -3.
    EXPECT_TRUE(scheduler.AddJobToGroup(group, nullptr, nullptr, &result));
    EXPECT_EQ(result, -3);

    // Only the worker can run this job while the test does not wait: it must still be alive.
    Gate gate;
    ASSERT_TRUE(scheduler.AddJobToGroup(group, WaitAtGate, &gate, nullptr));
    WaitUntilEntered(gate);
    EXPECT_NE(gate.threadID.load(), Thread::GetCurrentThreadID());
    gate.open = true;
    // Returns only if the null job was not counted in the group, as nothing would ever complete
    // it.
    scheduler.WaitForJobGroup(group);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(JobSchedulerTests, JobThatCannotBeQueuedIsRefusedAndNotWaitedFor)
{
    LogCapture log;
    // The third argument limits the queue to two jobs. The gate job must have been taken off it
    // before the others are added, or it would use up one of the two places.
    JobScheduler scheduler(1, 4, 2);
    const int busyGroup = scheduler.CreateJobGroup();
    const int group = scheduler.CreateJobGroup();
    Gate gate;
    ASSERT_TRUE(scheduler.AddJobToGroup(busyGroup, WaitAtGate, &gate, nullptr));
    WaitUntilEntered(gate);

    std::atomic<int> calls{0};
    EXPECT_TRUE(scheduler.AddJobToGroup(group, CountCall, &calls, nullptr));
    EXPECT_TRUE(scheduler.AddJobToGroup(group, CountCall, &calls, nullptr));
    EXPECT_FALSE(scheduler.AddJobToGroup(group, CountCall, &calls, nullptr)) << "the queue is full";

    // Waits for the two queued jobs only; counting the refused one would leave it spinning.
    scheduler.WaitForJobGroup(group);
    EXPECT_EQ(calls.load(), 2);
    gate.open = true;
    scheduler.WaitForJobGroup(busyGroup);
}

TEST(JobSchedulerTests, DestructionRunsEveryJobStillQueued)
{
    // The counter and the gate are declared outside the scheduler's block because its destructor
    // still runs jobs that use them.
    LogCapture log;
    std::atomic<int> calls{0};
    Gate gate;
    {
        JobScheduler scheduler(1, 4);
        const int group = scheduler.CreateJobGroup();
        ASSERT_TRUE(scheduler.AddJobToGroup(group, WaitAtGate, &gate, nullptr));
        WaitUntilEntered(gate);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(scheduler.AddJobToGroup(group, CountCall, &calls, nullptr));
        // Opened just before the destructor, which has to get through the 100 jobs behind the
        // gate; left shut, the worker could never be joined.
        gate.open = true;
    }
    EXPECT_EQ(calls.load(), 100);
    EXPECT_TRUE(log.GetMessages().empty()) << "every worker was reaped";
}

// Many groups in flight at once, from several rounds; every job runs once with its result in place.
TEST(JobSchedulerTests, StressManyGroupsAndJobs)
{
    LogCapture log;
    Watchdog watchdog(std::chrono::seconds(60), "StressManyGroupsAndJobs");
    JobScheduler scheduler(3, 4);
    const int kJobsPerGroup = 500;
    std::vector<JobProbe> probes(4 * kJobsPerGroup);
    std::vector<int32_t> results(probes.size());
    for (int round = 0; round < 10; ++round)
    {
        int groups[4];
        for (int g = 0; g < 4; ++g)
        {
            groups[g] = scheduler.CreateJobGroup();
            // The four waits of the previous round freed all groups, so the numbers start from 0
            // again.
            ASSERT_EQ(groups[g], g);
        }
        // Interleave the groups in the queue.
        for (int i = 0; i < kJobsPerGroup; ++i)
        {
            for (int g = 0; g < 4; ++g)
            {
                // Each group owns a block of 500 slots: group 2, job 3 is slot 1003, whose input
                // in round 1 is 1003 % 1000 + 1 = 4 and whose result is 16.
                const size_t index = static_cast<size_t>(g * kJobsPerGroup + i);
                probes[index].input = static_cast<int32_t>(index % 1000) + round;
                results[index] = -1;
                ASSERT_TRUE(scheduler.AddJobToGroup(groups[g], SquareAndRecord, &probes[index], &results[index]));
            }
        }
        // Wait in a different order each round.
        for (int k = 0; k < 4; ++k)
        {
            // Round 1 waits for groups 1, 2, 3, 0. Only the slots of the group just waited for are
            // read, since jobs of the others may still be running.
            const int g = (k + round) % 4;
            scheduler.WaitForJobGroup(groups[g]);
            for (int i = 0; i < kJobsPerGroup; ++i)
            {
                const size_t index = static_cast<size_t>(g * kJobsPerGroup + i);
                const int32_t input = static_cast<int32_t>(index % 1000) + round;
                ASSERT_EQ(probes[index].runs.load(), round + 1);
                ASSERT_EQ(results[index], input * input);
            }
        }
    }
    EXPECT_TRUE(log.GetMessages().empty());
}

// On 8 processors this expects 7 workers, on a single one none. The first check needs a process in
// which no earlier test left a scheduler behind.
TEST(JobSchedulerTests, ProcessSchedulerHasOneWorkerPerExtraProcessorAndFourGroups)
{
    LogCapture log;
    EXPECT_EQ(GetJobScheduler(), nullptr);
    CreateJobScheduler();
    JobScheduler* scheduler = GetJobScheduler();
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetWorkerCount(), GetProcessorCount() - 1);
    EXPECT_EQ(scheduler->GetGroupCount(), 4);

    CreateJobScheduler();
    EXPECT_EQ(GetJobScheduler(), scheduler) << "a second creation keeps the first";

    std::atomic<int> calls{0};
    const int group = scheduler->CreateJobGroup();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(scheduler->AddJobToGroup(group, CountCall, &calls, nullptr));
    scheduler->WaitForJobGroup(group);
    EXPECT_EQ(calls.load(), 10);

    DestroyJobScheduler();
    EXPECT_EQ(GetJobScheduler(), nullptr);
    // Destroying again with no scheduler in place must do nothing and log nothing.
    DestroyJobScheduler();
    EXPECT_TRUE(log.GetMessages().empty());
}
