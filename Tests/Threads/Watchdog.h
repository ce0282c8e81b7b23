#pragma once

// Turns a deadlock in a concurrency test into a prompt failure instead of a stalled test run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit, const char* what)
    {
        m_Thread = std::thread([this, limit, what] {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Condition.wait_for(lock, limit, [this] { return m_Done; }))
            {
                std::fprintf(stderr, "%s did not finish within %lld s: threads are stuck\n", what,
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                // Not abort: a runtime embedded in the test (the scripting runtime's crash handler)
                // can catch SIGABRT and end the process with status 0, which would pass the test.
                std::_Exit(EXIT_FAILURE);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Condition.notify_one();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Done = false;
    std::thread m_Thread;
};
