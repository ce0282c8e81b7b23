#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Thread;
class ThreadSafeRingQueue;

// A job: a function of its user data returning a signed 32-bit result.
typedef int32_t (*JobFunction)(void* userData);

// Runs small independent jobs on worker threads. A client creates a job group, adds jobs to it
// and later waits for the group; while waiting, the client's own thread runs queued jobs too.
// Without workers every job runs at once on the submitting thread.
//
// Creating groups, adding jobs and waiting belong to one submitting thread (the main thread);
// a group must not be waited on by two threads. Jobs in a group must not depend on one another.
class JobScheduler
{
public:
    // The job queue grows as needed; a queueCapacity above 0 bounds it instead, so that a full
    // queue refuses jobs (tests use that to reach the refusal path).
    JobScheduler(int workerCount, int groupCount, size_t queueCapacity = 0);
    // Lets the workers finish every job still queued, then stops and reaps them.
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // Index of the first available group, now in use with no jobs; -1 with
    // "JobScheduler: too many job groups" when every group is in use.
    int CreateJobGroup();
    // Queues the job (or, without workers, runs it at once). The result, when a slot is given,
    // is stored before the job counts as done. False with "Invalid job group ID" for an index
    // outside the groups (with workers), or when the job cannot be queued; a job that was not
    // queued is not counted, so waiting for its group still returns.
    bool AddJobToGroup(int group, JobFunction function, void* userData, int32_t* result);
    // Runs queued jobs (of any group) on the calling thread until the queue is empty, then waits
    // until every job of the group is done, and makes the group available again.
    void WaitForJobGroup(int group);

    int GetWorkerCount() const { return m_WorkerCount; }
    int GetGroupCount() const { return m_GroupCount; }

private:
    struct JobRecord;
    struct JobGroup;
    static void* WorkerMain(void* scheduler);
    static void RunJob(const JobRecord& job);
    bool IsValidGroup(int group) const { return group >= 0 && group < m_GroupCount; }

    std::unique_ptr<ThreadSafeRingQueue> m_Queue; // null without workers
    std::unique_ptr<JobGroup[]> m_Groups;
    int m_GroupCount;
    int m_WorkerCount;
    std::unique_ptr<Thread[]> m_Workers;
};

// The process's scheduler: GetProcessorCount() - 1 workers and 4 groups. Created once during the
// engine's graphics initialisation (a second call keeps the first) and destroyed at shut-down.
void CreateJobScheduler();
// Null before CreateJobScheduler and after DestroyJobScheduler.
JobScheduler* GetJobScheduler();
void DestroyJobScheduler();
