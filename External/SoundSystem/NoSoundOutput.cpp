// No device: a thread of our own mixes in real time into nothing, so channels advance, end and
// answer their positions as they would on a device.

#include "External/SoundSystem/SoundOutput.h"
#include "PlatformDependent/Posix/AlternateSignalStack.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
class NoSoundOutput : public SoundOutput
{
public:
    ~NoSoundOutput() override { Stop(); }

    bool Start(MixFunction mix) override
    {
        // The function and the flag are set before the thread exists, so the thread sees both
        // without a lock. A running output has to be stopped first: assigning to a joinable
        // std::thread ends the program.
        m_Mix = std::move(mix);
        m_Quit = false;
        m_Thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override
    {
        if (!m_Thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }

private:
    void Run()
    {
        AlternateSignalStack signalStack;
        const uint32_t frames = 1024;
        // Whole microseconds: 1024 frames at 48 kHz give 21333.
        const auto period = std::chrono::microseconds(frames * 1000000ull / 48000);
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> guard(m_Mutex);
        while (!m_Quit)
        {
            // The lock is dropped while mixing, so Stop can set the flag at once; its join still
            // waits for the block to finish.
            guard.unlock();
            m_Mix(nullptr, frames);
            guard.lock();
            // Counted from the last deadline, not from now, so a slow mix is caught up and the
            // pace does not drift.
            next += period;
            m_Wake.wait_until(guard, next, [this] { return m_Quit; });
        }
    }

    MixFunction m_Mix;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Quit = false;
};
} // namespace

std::unique_ptr<SoundOutput> CreateNoSoundOutput()
{
    return std::make_unique<NoSoundOutput>();
}
