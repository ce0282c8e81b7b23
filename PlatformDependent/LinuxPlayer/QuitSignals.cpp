#include "PlatformDependent/LinuxPlayer/QuitSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"

namespace
{
const int kQuitSignals[] = {SIGTERM, SIGINT};
const int kQuitSignalCount = sizeof(kQuitSignals) / sizeof(kQuitSignals[0]);

std::atomic<PlayerMessageQueue*> s_Queue{nullptr};
std::atomic<void (*)()> s_PostCloseRequest{nullptr};
// The last signal received and not yet taken.
std::atomic<int> s_ReceivedSignal{0};
struct sigaction s_Previous[kQuitSignalCount];
bool s_Installed = false;

void OnQuitSignal(int signalNumber)
{
    s_ReceivedSignal.store(signalNumber);
    PlayerMessageQueue* queue = s_Queue.load();
    if (queue != nullptr)
        queue->PostClose();
    void (*postCloseRequest)() = s_PostCloseRequest.load();
    if (postCloseRequest != nullptr)
        postCloseRequest();
}

void Restore(int count)
{
    for (int index = 0; index < count; ++index)
        sigaction(kQuitSignals[index], &s_Previous[index], nullptr);
}

// Both sources were chosen by the caller; the handlers post to whichever is set.
bool InstallHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: the signal only posts a message, so whatever the main thread was blocked in
    // (a file read of a level load) carries on; the message loop's waits see the pipe anyway.
    action.sa_flags = SA_RESTART;
    for (int index = 0; index < kQuitSignalCount; ++index)
    {
        if (sigaction(kQuitSignals[index], &action, &s_Previous[index]) != 0)
        {
            const int error = errno;
            Restore(index);
            s_Queue.store(nullptr);
            s_PostCloseRequest.store(nullptr);
            errno = error;
            return false;
        }
    }
    s_Installed = true;
    return true;
}
} // namespace

bool InstallQuitSignalHandlers(PlayerMessageQueue& queue)
{
    if (s_Installed)
    {
        errno = EBUSY;
        return false;
    }
    s_Queue.store(&queue);
    return InstallHandlers();
}

bool InstallQuitSignalHandlers(void (*postCloseRequest)())
{
    if (s_Installed)
    {
        errno = EBUSY;
        return false;
    }
    s_PostCloseRequest.store(postCloseRequest);
    return InstallHandlers();
}

void RemoveQuitSignalHandlers()
{
    if (!s_Installed)
        return;
    Restore(kQuitSignalCount);
    s_Installed = false;
    s_Queue.store(nullptr);
    s_PostCloseRequest.store(nullptr);
}

bool AreQuitSignalHandlersInstalled()
{
    return s_Installed;
}

int GetReceivedQuitSignal()
{
    return s_ReceivedSignal.load();
}

int TakeReceivedQuitSignal()
{
    return s_ReceivedSignal.exchange(0);
}
