#pragma once

// The player's message loop and its frame step: between start-up and shut-down the main thread
// lives here. Each turn takes one waiting message and dispatches it or, when none waits, runs one
// frame step. The loop polls while the window is active (or the player runs in the background, or
// a pause is still to take effect) and otherwise blocks until a message comes. With a target frame
// rate the spare time of the frame is spent waiting for the next message, so input and a close
// request still cut it short.
//
// Uses the shell state (PlayerShell.h): its message pump must exist. Main thread only.

// Where the loop takes its messages from and how it waits for them.
class PlayerMessagePump
{
public:
    virtual ~PlayerMessagePump() {}

    // Takes one message and dispatches it; with `wait`, blocks until one comes. False when none
    // was taken. The quit message is taken but not dispatched: `quit` is set, its exit code in
    // `exitCode`.
    virtual bool TakeAndDispatch(bool wait, bool& quit, int& exitCode) = 0;
    // Returns when a message is waiting or after `milliseconds`, without taking it.
    virtual void WaitForMessage(int milliseconds) = 0;
    // Posts the quit message behind the messages already waiting.
    virtual void PostQuit(int exitCode) = 0;
};

class PlayerMessageQueue;

// Batch mode's pump: the player's own queue (PlayerMessageQueue.h), whose close requests (the
// termination signals) go to the batch-mode window's "Exit".
class QueueMessagePump : public PlayerMessagePump
{
public:
    explicit QueueMessagePump(PlayerMessageQueue& queue) : m_Queue(queue) {}
    bool TakeAndDispatch(bool wait, bool& quit, int& exitCode) override;
    void WaitForMessage(int milliseconds) override;
    void PostQuit(int exitCode) override;

private:
    PlayerMessageQueue& m_Queue;
};

// The game window's pump: the window system's queue (NativeMessageQueue.h); each message goes to
// its window's procedure.
class WindowMessagePump : public PlayerMessagePump
{
public:
    bool TakeAndDispatch(bool wait, bool& quit, int& exitCode) override;
    void WaitForMessage(int milliseconds) override;
    void PostQuit(int exitCode) override;
};

// Runs until the quit message is taken, over the shell's pump and the real-time clock; returns
// the quit message's exit code.
int RunMainLoop();
// The same over any pump and clock (seconds).
int RunMessageLoop(PlayerMessagePump& pump, double (*clock)());

// The quit message through the shell's pump; nothing when there is none.
void PostPlayerQuitMessage(int exitCode);

// One idle turn: nothing once quitting; a script's quit request asked of PlayerQuit (accepted: the
// quit message is posted); nothing while paused; a requested pause takes effect after this
// frame; the input back-end polls; then one PlayerLoop frame.
void RunFrameStep();

// What a frame leaves of its time at the target frame rate: the milliseconds to wait (the
// remaining seconds times 1000, truncated) when more than 0.001 s remain, else 0. A target below
// 1 means no pacing (0); a negative elapsed time counts as 0.
int GetFrameWaitMilliseconds(int targetFrameRate, double elapsedSeconds);
