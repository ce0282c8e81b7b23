#pragma once

// The main thread's queue of player messages: what the window system's message queue carried for
// the player when it has no window of its own to receive them (batch mode, and for now every run).
// A request to close (the batch-mode menu's "Exit", which termination signals stand for) and the
// quit message that ends the message loop pass through it in the order they were posted.
//
// The queue is a pipe, so posting is safe from a signal handler and the message loop can wait for
// a message with a time-out (the frame pacing's input-aware wait). A count of the messages written
// and not yet taken, kept beside the pipe, lets the loop's look at the queue each frame skip the
// system call while nothing waits.
//
// Posting: any thread and signal handlers. Taking and waiting: the main thread.

#include <atomic>

enum PlayerMessage
{
    kPlayerMessageQuit = 'q', // ends the message loop with the posted exit code
    kPlayerMessageClose = 'c', // asks the player to quit, as closing its window does
};

class PlayerMessageQueue
{
public:
    PlayerMessageQueue();
    ~PlayerMessageQueue();
    PlayerMessageQueue(const PlayerMessageQueue&) = delete;
    PlayerMessageQueue& operator=(const PlayerMessageQueue&) = delete;

    // False when the system gave no pipe; nothing can be posted then.
    bool IsValid() const { return m_ReadDescriptor >= 0; }

    // Main thread. The exit code is that of the first quit posted and not yet taken.
    void PostQuit(int exitCode);
    // Async-signal-safe: only a write to the pipe. A full pipe drops the message; close requests
    // already waiting carry the same meaning.
    void PostClose();

    // Takes the next message; with `wait`, blocks until one arrives. False when none was taken.
    bool Take(PlayerMessage& message, bool wait);
    // Returns when a message is waiting or after `milliseconds`, without taking it.
    void WaitForMessage(int milliseconds);
    // The exit code of the last quit message taken.
    int GetQuitExitCode() const { return m_TakenExitCode; }

private:
    bool Post(char message);

    int m_ReadDescriptor;
    int m_WriteDescriptor;
    // Written to the pipe and not yet read. Raised after the write, so a count above zero always
    // stands for a byte already in the pipe; lock-free, so a signal handler may raise it.
    std::atomic<int> m_Waiting;
    bool m_QuitPending;
    int m_PendingExitCode;
    int m_TakenExitCode;
};
