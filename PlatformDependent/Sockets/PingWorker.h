#pragma once

// The network manager's ping thread: one ping at a time, the others waiting in order. A ping
// started while one runs waits in the queue; Update, once a frame, starts the next one when the
// thread has gone idle. Start, Update and Stop are main thread only; the thread touches nothing
// but the record it pings.

#include <atomic>
#include <deque>
#include <thread>

class PingRecord;

class PingWorker
{
public:
    PingWorker() = default;
    ~PingWorker();
    PingWorker(const PingWorker&) = delete;
    PingWorker& operator=(const PingWorker&) = delete;

    // Takes a reference to the record: the thread starts with it at once when idle, else it queues.
    void StartPing(PingRecord* record);
    void Update();
    // Waits for the running ping to end and drops the queued ones.
    void Stop();
    bool IsRunning() const { return m_Running.load(); }
    size_t GetQueuedCount() const { return m_Queue.size(); }

private:
    void StartThread(PingRecord* record);

    std::thread m_Thread;
    std::atomic<bool> m_Running{false};
    std::deque<PingRecord*> m_Queue;
};
