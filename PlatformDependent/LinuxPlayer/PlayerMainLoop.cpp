/*
 * Drives the player from message to message and frame to frame. RunMessageLoop takes messages from
 * a pump one at a time and runs a frame step when the pump returns none, then has the pump wait
 * out the rest of the frame's time if a target rate is set. The pump reads either the player's own
 * queue or the window system's messages, so both kinds of start share one loop. A quit that a
 * script asks for does not leave the loop at once: it is posted to the pump and ends the loop when
 * it is taken from there.
 */
#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Threads/BlockingRegion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const double kMinimumWaitSeconds = 0.001;

// One line in the log per request, with how far the game got.
void ReportQuitRequest(const char* source)
{
    const TimeManager* time = GetTimeManager();
    PrintToConsole("Quit requested by %s after %d frames\n", source, time != nullptr ? time->GetFrameCount() : 0);
}

// Later instances of a single-instance game hand over to this one: its window is restored and
// raised; without one the hand-over is only noted.
void TakeActivationRequests()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.singleInstance == nullptr)
        return;
    std::vector<std::string> texts;
    if (!shell.singleInstance->TakeActivationRequests(texts))
        return;
    PrintToConsole("Another instance of the player was started and handed over to this one\n");
    if (shell.mainWindow != nullptr)
    {
        shell.mainWindow->Show(true);
        shell.mainWindow->Raise();
    }
}

// Chooses between polling, which lets frames run, and blocking until a message comes. The pausing
// state polls even without focus, because it takes one more RunFrameStep to turn pausing into
// paused; after that an inactive player may block. Once quitting, running in the background no
// longer counts.
bool ShouldPollMessages()
{
    const PlayerShellState& shell = GetPlayerShell();
    return shell.windowActive || (!shell.quitting && GetRunInBackground()) || GetPlayerPause() == kPlayerPausing;
}
} // namespace

bool QueueMessagePump::TakeAndDispatch(bool wait, bool& quit, int& exitCode)
{
    PlayerMessage message;
    if (!m_Queue.Take(message, wait))
        return false;
    if (message == kPlayerMessageQuit)
    {
        quit = true;
        exitCode = m_Queue.GetQuitExitCode();
        return true;
    }
    // Other messages need no handling here; true sends the loop round again before it runs a
    // frame.
    if (message != kPlayerMessageClose)
        return true;
    // Close requests come from the termination signals (QuitSignals.h): batch mode's "Exit".
    TakeReceivedQuitSignal();
    ReportQuitRequest("a termination signal");
    PlayerShellState& shell = GetPlayerShell();
    if (shell.batchModeWindow != nullptr)
        shell.batchModeWindow->ExitBatchMode();
    else if (AcceptPlayerQuit())
        PostQuit(0);
    return true;
}

void QueueMessagePump::WaitForMessage(int milliseconds)
{
    m_Queue.WaitForMessage(milliseconds);
}

void QueueMessagePump::PostQuit(int exitCode)
{
    m_Queue.PostQuit(exitCode);
}

bool WindowMessagePump::TakeAndDispatch(bool wait, bool& quit, int& exitCode)
{
    NativeMessage message;
    if (wait)
    {
        // The main thread runs scripts: while it waits for the window, a collection may run.
        BlockingRegion waiting;
        GetNativeMessage(message);
    }
    else if (!PeekNativeMessage(message))
        return false;
    // The quit message ends the loop instead of being dispatched, and carries its exit code in
    // wParam.
    if (message.message == WM_QUIT)
    {
        quit = true;
        exitCode = static_cast<int>(message.wParam);
        return true;
    }
    DispatchNativeMessage(message);
    return true;
}

void WindowMessagePump::WaitForMessage(int milliseconds)
{
    BlockingRegion waiting;
    WaitForNativeMessage(milliseconds);
}

void WindowMessagePump::PostQuit(int exitCode)
{
    PostNativeQuitMessage(exitCode);
}

// Gives the whole milliseconds left of a frame's period, 0 for a rate below 1 or a frame that used
// up its time. At 60 frames per second with 0.005 s elapsed, 0.01667 - 0.005 leaves 0.01167 s, cut
// down to 11.
int GetFrameWaitMilliseconds(int targetFrameRate, double elapsedSeconds)
{
    if (targetFrameRate < 1)
        return 0;
    // A clock that stepped back would otherwise stretch the wait beyond one period.
    if (elapsedSeconds < 0.0)
        elapsedSeconds = 0.0;
    const double remaining = 1.0 / static_cast<double>(targetFrameRate) - elapsedSeconds;
    if (remaining <= kMinimumWaitSeconds)
        return 0;
    return static_cast<int>(remaining * 1000.0);
}

// Without a pump, as after PlayerMain clears it at shut-down, the request is dropped.
void PostPlayerQuitMessage(int exitCode)
{
    PlayerMessagePump* pump = GetPlayerShell().messagePump;
    if (pump != nullptr)
        pump->PostQuit(exitCode);
}

void RunFrameStep()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.quitting)
        return;
    // A lost Direct3D 9 device cannot draw until it may be reset: the step waits a little each turn
    // instead of spinning, and the frame still runs so that its begin frame can try the reset.
    if (IsD3D9DeviceLost())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    InputManager* input = GetInputManager();
    if (input != nullptr && input->GetQuitRequested())
    {
        if (shell.shutDown || shell.quitting)
            return;
        ReportQuitRequest("a script");
        // When PlayerQuit returns false the game goes on, and this frame still runs.
        if (PlayerQuit(true, false))
        {
            shell.quitting = true;
            shell.running = false;
            PostPlayerQuitMessage(0);
            return;
        }
    }

    if (GetPlayerPause() == kPlayerPaused)
        return;
    // The pause takes effect between frames; this frame still runs.
    if (GetPlayerPause() == kPlayerPausing)
        SetPlayerPause(kPlayerPaused);

    // Paused frames returned above, so the argument is true just for the frame in which the pause
    // takes effect.
    UpdateInput(GetPlayerPause() == kPlayerPaused);
    PlayerLoop(shell.batchMode, true);
}

// The shell's message pump must be set before this call.
int RunMainLoop()
{
    return RunMessageLoop(*GetPlayerShell().messagePump, &GetRealtimeSeconds);
}

int RunMessageLoop(PlayerMessagePump& pump, double (*clock)())
{
    for (;;)
    {
        bool quit = false;
        int exitCode = 0;
        if (pump.TakeAndDispatch(!ShouldPollMessages(), quit, exitCode))
        {
            if (quit)
                return exitCode;
            continue;
        }

        TakeActivationRequests();
        // Read once per turn: a script may change the rate during the frame, and a start time that
        // was never taken must not enter the wait.
        const int targetFrameRate = GetTargetFrameRate();
        const double start = targetFrameRate >= 1 ? clock() : 0.0;
        RunFrameStep();
        if (targetFrameRate >= 1)
        {
            const int wait = GetFrameWaitMilliseconds(targetFrameRate, clock() - start);
            if (wait > 0)
                pump.WaitForMessage(wait);
        }
    }
}
