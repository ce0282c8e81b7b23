// The job scheduler against running the same work serially and against a plain thread pool
// (one mutex and condition variable around a queue), with the scheduler's own worker count and
// with one worker, as on a two-core machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
// Times batches of tiny and busy jobs run serially, on JobScheduler and on SimpleThreadPool, then
// prints a comparison. main calibrates the busy job first, registers the variants by name, runs
// them and prints the summary last. Each batch function measures its own wall time and hands it to
// RecordBatchTime, which keeps the lowest time per name in s_SecondsPerBatch. PrintSummary
// rebuilds the same name strings to look the times up, so a name changed at registration must
// change there too.
const int kTinyJobCount = 100000;
const int kBusyJobCount = 1000;
const double kBusyJobSeconds = 50e-6;

// A monotonic clock, so adjusting the system time cannot distort an interval.
typedef std::chrono::steady_clock Clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Work that only the processor can do: no memory traffic, no sleeping.
uint32_t Spin(uint64_t iterations, uint32_t seed)
{
    uint32_t x = seed;
    for (uint64_t i = 0; i < iterations; ++i)
    {
        // Each step needs the previous value and unsigned overflow simply wraps. DoNotOptimize on
        // every step keeps the compiler from folding the loop.
        x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(x);
    }
    return x;
}

// Written by CalibrateBusyWork before any benchmark runs and only read afterwards, so the worker
// threads need no lock for it.
uint64_t s_BusyIterations = 1;

// Finds how many iterations of Spin take about 50 microseconds on this machine.
void CalibrateBusyWork()
{
    const uint64_t probe = 1 << 20;
    double best = 1e9;
    // The shortest of five attempts is kept, since interruptions can only lengthen a run.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const Clock::time_point start = Clock::now();
        Spin(probe, 1);
        best = std::min(best, SecondsSince(start));
    }
    // Scales the probe to the target time. If 1048576 iterations take 1 ms, 50 us gives 52428. The
    // lower bound of 1 keeps a job from being empty.
    s_BusyIterations = std::max<uint64_t>(1, static_cast<uint64_t>(probe * kBusyJobSeconds / best));
}

// The pointer carries the job index as a number and is never dereferenced. Here it seeds Spin.
int32_t BusyJob(void* data)
{
    return static_cast<int32_t>(Spin(s_BusyIterations, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))));
}

// Returns the index plus one, so job 7 yields 8. With so little work, a batch time is nearly all
// the cost of handing out jobs.
int32_t TinyJob(void* data)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(data)) + 1;
}

// The comparison pool: a queue under one mutex, workers woken by a condition variable, and a
// counter of unfinished jobs that the submitter waits on.
class SimpleThreadPool
{
public:
    // With a count of 0 nothing would take jobs from the queue, and WaitForAll would block after
    // the first Submit.
    explicit SimpleThreadPool(int threadCount)
    {
        for (int i = 0; i < threadCount; ++i)
            m_Threads.emplace_back([this] { WorkerLoop(); });
    }
    // Workers finish whatever is still queued before they exit. The inner scope releases the mutex
    // before the joins, because a worker needs it to wake up and see m_Stopping.
    ~SimpleThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stopping = true;
        }
        m_WorkAvailable.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    // The result pointer may be null; otherwise it must stay valid until the job has finished. The
    // job is queued and counted under one lock, so no worker can finish it before it is counted.
    void Submit(JobFunction function, void* userData, int32_t* result)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queue.push_back(Task{function, userData, result});
            ++m_Pending;
        }
        // Notifying after the unlock spares the woken worker from running straight into a held
        // mutex.
        m_WorkAvailable.notify_one();
    }
    void WaitForAll()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Waits on the counter rather than on an empty queue, because a job already taken from the
        // queue may still be running.
        m_AllDone.wait(lock, [this] { return m_Pending == 0; });
    }

private:
    struct Task
    {
        JobFunction function;
        void* userData;
        int32_t* result;
    };
    // The mutex is held everywhere in this loop except while a job runs and its result is stored.
    void WorkerLoop()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_WorkAvailable.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
            // The wait ends with an empty queue only when the pool is stopping, so this is the
            // sole way out.
            if (m_Queue.empty())
                return;
            const Task task = m_Queue.front();
            m_Queue.pop_front();
            // Without this unlock the jobs would run one at a time.
            lock.unlock();
            const int32_t value = task.function(task.userData);
            if (task.result != nullptr)
                *task.result = value;
            lock.lock();
            // Counted down after the result is stored and under the mutex, so a waiter that sees
            // zero also sees all the results.
            if (--m_Pending == 0)
                m_AllDone.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_WorkAvailable;
    std::condition_variable m_AllDone;
    std::deque<Task> m_Queue;
    // Jobs submitted but not finished, both queued and running. Guarded by m_Mutex, like m_Queue
    // and m_Stopping.
    int m_Pending = 0;
    bool m_Stopping = false;
    std::vector<std::thread> m_Threads;
};

// Seconds per batch of every benchmark that ran, for the summary after the run. With
// --benchmark_repetitions the best repetition counts: it is the one least disturbed by other load.
std::map<std::string, double> s_SecondsPerBatch;

// Divides the summed time by the iterations, so 0.5 s over 100 batches is stored as 5 ms. The
// library's short trial runs pass through here as well and compete for the minimum.
void RecordBatchTime(benchmark::State& state, const std::string& name, double totalSeconds, int jobCount)
{
    const double perBatch = totalSeconds / static_cast<double>(state.iterations());
    const auto previous = s_SecondsPerBatch.find(name);
    if (previous == s_SecondsPerBatch.end() || perBatch < previous->second)
        s_SecondsPerBatch[name] = perBatch;
    state.SetItemsProcessed(state.iterations() * jobCount);
}

void SchedulerBatch(benchmark::State& state, const std::string& name, int workers, JobFunction function,
                    int jobCount)
{
    JobScheduler scheduler(workers, 4);
    // Sized once and never resized, because the jobs hold addresses of its elements.
    std::vector<int32_t> results(static_cast<size_t>(jobCount));
    double total = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        // Creating the group and adding the jobs are timed too, since handing out work is part of
        // the cost being compared.
        const int group = scheduler.CreateJobGroup();
        for (int i = 0; i < jobCount; ++i)
            scheduler.AddJobToGroup(group, function, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), &results[i]);
        // The batch has to be complete before the clock is read and before the next iteration
        // reuses the result slots.
        scheduler.WaitForJobGroup(group);
        total += SecondsSince(start);
        benchmark::DoNotOptimize(results.data());
    }
    RecordBatchTime(state, name, total, jobCount);
}

void PoolBatch(benchmark::State& state, const std::string& name, int threads, JobFunction function, int jobCount)
{
    // The threads start before the loop, so starting them does not count towards a batch.
    SimpleThreadPool pool(threads);
    std::vector<int32_t> results(static_cast<size_t>(jobCount));
    double total = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < jobCount; ++i)
            pool.Submit(function, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), &results[i]);
        pool.WaitForAll();
        total += SecondsSince(start);
        benchmark::DoNotOptimize(results.data());
    }
    RecordBatchTime(state, name, total, jobCount);
}

void SerialBatch(benchmark::State& state, const std::string& name, JobFunction function, int jobCount)
{
    std::vector<int32_t> results(static_cast<size_t>(jobCount));
    double total = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        // Calls through the same function pointer type as the other variants, so the difference
        // between them is the cost or gain of distributing the jobs.
        for (int i = 0; i < jobCount; ++i)
            results[i] = function(reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        total += SecondsSince(start);
        benchmark::DoNotOptimize(results.data());
    }
    RecordBatchTime(state, name, total, jobCount);
}

void Register(const std::string& name, std::function<void(benchmark::State&)> body)
{
    // Name and body are captured by copy, because the benchmark runs later, from
    // RunSpecifiedBenchmarks. Real time is used since the calling thread's processor time would
    // miss the work done on other threads.
    benchmark::RegisterBenchmark(name.c_str(), [name, body](benchmark::State& state) { body(state); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

void PrintSummary(const std::vector<int>& workerCounts)
{
    // Returns 0 for a benchmark that did not run, for example one left out by a filter. The code
    // below takes 0 as no data.
    const auto find = [](const std::string& name) {
        const auto found = s_SecondsPerBatch.find(name);
        return found == s_SecondsPerBatch.end() ? 0.0 : found->second;
    };
    std::printf("\nBusy jobs: %d jobs of ~%.0f us (%llu iterations each)\n", kBusyJobCount, kBusyJobSeconds * 1e6,
                static_cast<unsigned long long>(s_BusyIterations));
    const double serial = find("Serial/BusyJobs1000");
    if (serial > 0.0)
        std::printf("  serial                              %8.2f ms\n", serial * 1e3);
    for (int workers : workerCounts)
    {
        const double scheduler = find("JobScheduler/BusyJobs1000/workers:" + std::to_string(workers));
        const double poolSame = find("ThreadPool/BusyJobs1000/threads:" + std::to_string(workers));
        const double poolPlusOne = find("ThreadPool/BusyJobs1000/threads:" + std::to_string(workers + 1));
        // Without a scheduler time there is nothing to compare with, so the pool rows for this
        // count are dropped too.
        if (scheduler <= 0.0)
            continue;
        // Serial time over parallel time, so 50 ms against 12.5 ms prints 4.00x.
        std::printf("  JobScheduler, %d worker(s) + waiter  %8.2f ms  speed-up vs serial %.2fx\n", workers,
                    scheduler * 1e3, serial > 0.0 ? serial / scheduler : 0.0);
        // The last figure is pool time over scheduler time, so above 1 the scheduler is faster: 20
        // ms against 16 ms prints 1.25x.
        if (poolSame > 0.0)
            std::printf("  thread pool, %d thread(s)            %8.2f ms  speed-up vs serial %.2fx, scheduler is %.2fx "
                        "as fast\n",
                        workers, poolSame * 1e3, serial > 0.0 ? serial / poolSame : 0.0, poolSame / scheduler);
        if (poolPlusOne > 0.0)
            std::printf("  thread pool, %d thread(s)            %8.2f ms  speed-up vs serial %.2fx, scheduler is %.2fx "
                        "as fast\n",
                        workers + 1, poolPlusOne * 1e3, serial > 0.0 ? serial / poolPlusOne : 0.0,
                        poolPlusOne / scheduler);
    }
    std::printf("Tiny jobs: %d per batch\n", kTinyJobCount);
    for (int workers : workerCounts)
    {
        const double scheduler = find("JobScheduler/TinyJobs100k/workers:" + std::to_string(workers));
        const double pool = find("ThreadPool/TinyJobs100k/threads:" + std::to_string(workers + 1));
        // Seconds per batch become nanoseconds per job, so 10 ms for 100000 jobs prints 100 ns.
        if (scheduler > 0.0)
            std::printf("  JobScheduler, %d worker(s) + waiter  %8.2f ms  (%.0f ns per job)\n", workers,
                        scheduler * 1e3, scheduler * 1e9 / kTinyJobCount);
        if (pool > 0.0)
            std::printf("  thread pool, %d thread(s)            %8.2f ms  (%.0f ns per job)\n", workers + 1, pool * 1e3,
                        pool * 1e9 / kTinyJobCount);
    }
    const double tinySerial = find("Serial/TinyJobs100k");
    if (tinySerial > 0.0)
        std::printf("  serial                              %8.2f ms  (%.1f ns per job)\n", tinySerial * 1e3,
                    tinySerial * 1e9 / kTinyJobCount);
}
} // namespace

int main(int argc, char** argv)
{
    // Removes the library's own flags from argv, so whatever remains is reported as unrecognised
    // and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CalibrateBusyWork();

    // The process's own worker count, and one worker as on a two-core machine.
    std::vector<int> workerCounts = {std::max(GetProcessorCount() - 1, 0)};
    // Eight processors give the counts 7 and 1. Two processors already give 1, which is then not
    // added a second time.
    if (workerCounts[0] != 1)
        workerCounts.push_back(1);

    Register("Serial/TinyJobs100k", [](benchmark::State& state) {
        SerialBatch(state, "Serial/TinyJobs100k", TinyJob, kTinyJobCount);
    });
    for (int workers : workerCounts)
    {
        const std::string scheduler = "JobScheduler/TinyJobs100k/workers:" + std::to_string(workers);
        Register(scheduler, [=](benchmark::State& state) {
            SchedulerBatch(state, scheduler, workers, TinyJob, kTinyJobCount);
        });
        const std::string pool = "ThreadPool/TinyJobs100k/threads:" + std::to_string(workers + 1);
        Register(pool, [=](benchmark::State& state) { PoolBatch(state, pool, workers + 1, TinyJob, kTinyJobCount); });
    }

    Register("Serial/BusyJobs1000", [](benchmark::State& state) {
        SerialBatch(state, "Serial/BusyJobs1000", BusyJob, kBusyJobCount);
    });
    for (int workers : workerCounts)
    {
        const std::string scheduler = "JobScheduler/BusyJobs1000/workers:" + std::to_string(workers);
        Register(scheduler, [=](benchmark::State& state) {
            SchedulerBatch(state, scheduler, workers, BusyJob, kBusyJobCount);
        });
        // Same number of workers, and one more to match the scheduler's waiter that works too.
        for (int threads : {workers, workers + 1})
        {
            // A single processor gives 0 workers, and a pool without threads would never finish
            // its batch.
            if (threads == 0)
                continue;
            const std::string pool = "ThreadPool/BusyJobs1000/threads:" + std::to_string(threads);
            Register(pool, [=](benchmark::State& state) { PoolBatch(state, pool, threads, BusyJob, kBusyJobCount); });
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    // Has to follow the run, which is what fills the recorded times.
    PrintSummary(workerCounts);
    benchmark::Shutdown();
    return 0;
}
