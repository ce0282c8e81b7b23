#include "Runtime/Threads/JobScheduler.h"

#include <atomic>
#include <sched.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUARN_SPIN_PAUSE() _mm_pause()
#else
#define QUARN_SPIN_PAUSE() ((void)0)
#endif

#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadSafeRingQueue.h"
#include "Runtime/Utilities/LogAssert.h"

// The queue's record. A null function is the stop request for a worker; clients never queue one.
struct JobScheduler::JobRecord
{
    JobFunction function;
    void* userData;
    int32_t* result;
    JobGroup* group;
};

struct JobScheduler::JobGroup
{
    Mutex lock;
    // Changed under the lock; the waiter reads them without it while it spins.
    std::atomic<int32_t> jobsAdded{0};
    std::atomic<int32_t> jobsDone{0};
    std::atomic<bool> available{true};
};

static JobScheduler* s_JobScheduler = nullptr;

JobScheduler::JobScheduler(int workerCount, int groupCount, size_t queueCapacity)
    : m_GroupCount(groupCount > 0 ? groupCount : 0), m_WorkerCount(workerCount > 0 ? workerCount : 0)
{
    m_Groups.reset(new JobGroup[m_GroupCount]);
    if (m_WorkerCount == 0)
        return;

    m_Queue.reset(new ThreadSafeRingQueue());
    if (!m_Queue->Init(sizeof(JobRecord), queueCapacity))
    {
        // Without a queue the scheduler still works: every job runs at once on its submitter.
        ErrorString("JobScheduler: creating the job queue failed, running jobs without workers");
        m_Queue.reset();
        m_WorkerCount = 0;
        return;
    }
    // Workers that the OS refuses to start are left out; Run has logged why.
    m_Workers.reset(new Thread[m_WorkerCount]);
    int started = 0;
    for (int i = 0; i < m_WorkerCount; ++i)
    {
        if (m_Workers[started].Run(WorkerMain, this, 0))
            ++started;
    }
    m_WorkerCount = started;
    if (started == 0)
    {
        m_Workers.reset();
        m_Queue->Destroy();
        m_Queue.reset();
    }
}

JobScheduler::~JobScheduler()
{
    if (m_WorkerCount > 0)
    {
        // Stop records queue behind every job still pending, so those run first.
        const JobRecord stop = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < m_WorkerCount; ++i)
        {
            // Refused only when the queue is full (bounded) or cannot grow; the workers are still
            // draining it, so room comes back.
            while (!m_Queue->TryPush(&stop))
                Thread::Sleep(0.001);
        }
        while (m_Queue->Count() != 0)
            Thread::Sleep(0.001);
        for (int i = 0; i < m_WorkerCount; ++i)
            m_Workers[i].WaitForExit(true);
        m_Workers.reset();
        m_Queue->Destroy();
        m_Queue.reset();
    }
    m_Groups.reset();
}

void JobScheduler::RunJob(const JobRecord& job)
{
    const int32_t result = job.function(job.userData);
    if (job.result != nullptr)
    {
        // The result must be visible before the group counts the job as done.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        *job.result = result;
    }
    if (job.group != nullptr)
    {
        Mutex::AutoLock lock(job.group->lock);
        job.group->jobsDone.fetch_add(1, std::memory_order_release);
    }
}

void* JobScheduler::WorkerMain(void* scheduler)
{
    ThreadSafeRingQueue& queue = *static_cast<JobScheduler*>(scheduler)->m_Queue;
    for (;;)
    {
        JobRecord job;
        if (!queue.PopBlocking(&job) || job.function == nullptr)
            return nullptr;
        RunJob(job);
    }
}

int JobScheduler::CreateJobGroup()
{
    for (int i = 0; i < m_GroupCount; ++i)
    {
        JobGroup& group = m_Groups[i];
        if (!group.available.load(std::memory_order_acquire))
            continue;
        Mutex::AutoLock lock(group.lock);
        group.jobsAdded.store(0, std::memory_order_relaxed);
        group.jobsDone.store(0, std::memory_order_relaxed);
        group.available.store(false, std::memory_order_relaxed);
        return i;
    }
    ErrorString("JobScheduler: too many job groups");
    return -1;
}

bool JobScheduler::AddJobToGroup(int group, JobFunction function, void* userData, int32_t* result)
{
    // A job without a function has nothing to run. Queued, it would read as a worker's stop
    // request and end that worker for good.
    if (function == nullptr)
        return true;

    // Checked with and without workers, so a bad index fails the same way on every machine.
    if (!IsValidGroup(group))
    {
        ErrorString("Invalid job group ID");
        return false;
    }
    if (m_WorkerCount == 0)
    {
        const int32_t value = function(userData);
        if (result != nullptr)
            *result = value;
        return true;
    }

    JobGroup& jobGroup = m_Groups[group];
    {
        // Counted before it is queued, so a worker cannot finish it before it is counted.
        Mutex::AutoLock lock(jobGroup.lock);
        jobGroup.jobsAdded.fetch_add(1, std::memory_order_relaxed);
    }
    const JobRecord job = {function, userData, result, &jobGroup};
    if (m_Queue->TryPush(&job))
        return true;

    // Never queued: take the count back, or the group's waiter would wait for it forever.
    Mutex::AutoLock lock(jobGroup.lock);
    jobGroup.jobsAdded.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void JobScheduler::WaitForJobGroup(int group)
{
    if (!IsValidGroup(group))
    {
        ErrorString("Invalid job group ID");
        return;
    }
    JobGroup& jobGroup = m_Groups[group];
    if (m_WorkerCount > 0)
    {
        JobRecord job;
        while (m_Queue->TryPop(&job))
        {
            // Only the destructor queues stop records, and it does not run beside a waiter; a
            // stray one is handed back so that its worker still stops.
            if (job.function == nullptr)
            {
                m_Queue->TryPush(&job);
                break;
            }
            RunJob(job);
        }
        // The rest are running on workers: spin until they are done, easing off the core so a
        // machine with few cores still gives the workers their time.
        int spins = 0;
        while (jobGroup.jobsDone.load(std::memory_order_acquire) != jobGroup.jobsAdded.load(std::memory_order_acquire))
        {
            if (++spins < 64)
                QUARN_SPIN_PAUSE();
            else
            {
                sched_yield();
                spins = 0;
            }
        }
    }
    jobGroup.available.store(true, std::memory_order_release);
}

void CreateJobScheduler()
{
    if (s_JobScheduler != nullptr)
        return;
    s_JobScheduler = new JobScheduler(GetProcessorCount() - 1, 4);
}

JobScheduler* GetJobScheduler()
{
    return s_JobScheduler;
}

void DestroyJobScheduler()
{
    delete s_JobScheduler;
    s_JobScheduler = nullptr;
}

#undef QUARN_SPIN_PAUSE
