#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Runtime/Threads/BlockingRegion.h"

PlayerMessageQueue::PlayerMessageQueue()
    : m_ReadDescriptor(-1), m_WriteDescriptor(-1), m_Waiting(0), m_QuitPending(false), m_PendingExitCode(0),
      m_TakenExitCode(0)
{
    static_assert(std::atomic<int>::is_always_lock_free, "signal handlers post messages");
    int descriptors[2];
    // Non-blocking both ways: a signal handler must never block on a full pipe, and taking a
    // message without waiting must not block on an empty one. Not inherited by programs the
    // player starts.
    if (pipe2(descriptors, O_NONBLOCK | O_CLOEXEC) == 0)
    {
        m_ReadDescriptor = descriptors[0];
        m_WriteDescriptor = descriptors[1];
    }
}

PlayerMessageQueue::~PlayerMessageQueue()
{
    if (m_ReadDescriptor >= 0)
        close(m_ReadDescriptor);
    if (m_WriteDescriptor >= 0)
        close(m_WriteDescriptor);
}

bool PlayerMessageQueue::Post(char message)
{
    if (m_WriteDescriptor < 0)
        return false;
    const int savedError = errno; // a signal handler must leave errno as it found it
    ssize_t written;
    do
        written = write(m_WriteDescriptor, &message, 1);
    while (written < 0 && errno == EINTR);
    errno = savedError;
    if (written != 1)
        return false;
    m_Waiting.fetch_add(1, std::memory_order_release);
    return true;
}

void PlayerMessageQueue::PostQuit(int exitCode)
{
    if (!m_QuitPending)
        m_PendingExitCode = exitCode;
    if (Post(kPlayerMessageQuit))
        m_QuitPending = true;
}

void PlayerMessageQueue::PostClose()
{
    Post(kPlayerMessageClose);
}

bool PlayerMessageQueue::Take(PlayerMessage& message, bool wait)
{
    if (m_ReadDescriptor < 0)
        return false;
    for (;;)
    {
        // Nothing written and not yet read: no need to ask the pipe (unless waiting for it).
        if (!wait && m_Waiting.load(std::memory_order_acquire) <= 0)
            return false;
        char byte = 0;
        const ssize_t got = read(m_ReadDescriptor, &byte, 1);
        if (got == 1)
        {
            m_Waiting.fetch_sub(1, std::memory_order_relaxed);
            message = static_cast<PlayerMessage>(byte);
            if (message == kPlayerMessageQuit)
            {
                m_TakenExitCode = m_PendingExitCode;
                m_QuitPending = false;
            }
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (!wait)
            return false;
        pollfd readable = {m_ReadDescriptor, POLLIN, 0};
        int polled;
        {
            BlockingRegion waiting;
            polled = poll(&readable, 1, -1);
        }
        if (polled < 0 && errno != EINTR)
            return false;
    }
}

void PlayerMessageQueue::WaitForMessage(int milliseconds)
{
    if (m_ReadDescriptor < 0 || milliseconds <= 0)
        return;
    pollfd readable = {m_ReadDescriptor, POLLIN, 0};
    // A signal cuts the wait short like a message does; the caller runs its next turn either way.
    BlockingRegion waiting;
    poll(&readable, 1, milliseconds);
}
