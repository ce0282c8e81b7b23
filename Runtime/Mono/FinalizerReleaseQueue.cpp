#include "Runtime/Mono/FinalizerReleaseQueue.h"

#include <atomic>
#include <vector>

#include "Runtime/Threads/Mutex.h"

namespace
{
struct QueuedRelease
{
    FinalizerReleaseFunction* release;
    void* object;
};

struct ReleaseQueue
{
    Mutex lock;
    std::vector<QueuedRelease> queued;
    // The main thread's side of the swap, kept so a steady state allocates nothing.
    std::vector<QueuedRelease> running;
    // Lets the main thread skip the lock while nothing is queued.
    std::atomic<bool> hasQueued{false};
};

// Never destroyed: a finalizer may still queue while the process exits.
ReleaseQueue& GetReleaseQueue()
{
    static ReleaseQueue* s_Queue = new ReleaseQueue;
    return *s_Queue;
}

// Moves the queued releases that `wanted` accepts (all for null) to the running list, in order.
void TakeQueued(ReleaseQueue& queue, FinalizerReleaseFunction* wanted)
{
    Mutex::AutoLock lock(queue.lock);
    if (wanted == nullptr)
    {
        queue.running.swap(queue.queued);
    }
    else
    {
        size_t kept = 0;
        for (const QueuedRelease& entry : queue.queued)
        {
            if (entry.release == wanted)
                queue.running.push_back(entry);
            else
                queue.queued[kept++] = entry;
        }
        queue.queued.resize(kept);
    }
    queue.hasQueued.store(!queue.queued.empty(), std::memory_order_release);
}

void RunQueued(FinalizerReleaseFunction* wanted)
{
    ReleaseQueue& queue = GetReleaseQueue();
    if (!queue.hasQueued.load(std::memory_order_acquire))
        return;
    // A release that leads back here (a nested run) finds the running list busy and leaves the
    // queue for the next run.
    if (!queue.running.empty())
        return;
    TakeQueued(queue, wanted);
    for (size_t i = 0; i < queue.running.size(); ++i)
        queue.running[i].release(queue.running[i].object);
    queue.running.clear();
}
} // namespace

void QueueFinalizerRelease(FinalizerReleaseFunction* release, void* object)
{
    if (release == nullptr)
        return;
    ReleaseQueue& queue = GetReleaseQueue();
    Mutex::AutoLock lock(queue.lock);
    queue.queued.push_back(QueuedRelease{release, object});
    queue.hasQueued.store(true, std::memory_order_release);
}

void RunQueuedFinalizerReleases()
{
    RunQueued(nullptr);
}

void RunQueuedFinalizerReleasesOf(FinalizerReleaseFunction* release)
{
    if (release != nullptr)
        RunQueued(release);
}

size_t GetQueuedFinalizerReleaseCount()
{
    ReleaseQueue& queue = GetReleaseQueue();
    Mutex::AutoLock lock(queue.lock);
    return queue.queued.size();
}
