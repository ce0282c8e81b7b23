#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"

#include <string>
#include <vector>

#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerLoop.h"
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

void DispatchMessage(PlayerMessage message)
{
    if (message != kPlayerMessageClose)
        return;
    PlayerShellState& shell = GetPlayerShell();
    // Close requests come from the termination signals (QuitSignals.h).
    ReportQuitRequest("a termination signal");
    if (shell.batchModeWindow != nullptr)
        shell.batchModeWindow->ExitBatchMode();
    else
        CloseWindowlessPlayer();
}

// Later instances of a single-instance game hand over to this one. With a window it would be
// restored and raised; without one the hand-over is only noted.
void TakeActivationRequests()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.singleInstance == nullptr)
        return;
    std::vector<std::string> texts;
    if (shell.singleInstance->TakeActivationRequests(texts))
        PrintToConsole("Another instance of the player was started and handed over to this one\n");
}

bool ShouldPollMessages()
{
    const PlayerShellState& shell = GetPlayerShell();
    return shell.windowActive || (!shell.quitting && GetRunInBackground()) || GetPlayerPause() == kPlayerPausing;
}
} // namespace

int GetFrameWaitMilliseconds(int targetFrameRate, double elapsedSeconds)
{
    if (targetFrameRate < 1)
        return 0;
    if (elapsedSeconds < 0.0)
        elapsedSeconds = 0.0;
    const double remaining = 1.0 / static_cast<double>(targetFrameRate) - elapsedSeconds;
    if (remaining <= kMinimumWaitSeconds)
        return 0;
    return static_cast<int>(remaining * 1000.0);
}

void CloseWindowlessPlayer()
{
    if (AcceptPlayerQuit())
        GetPlayerShell().messageQueue->PostQuit(0);
}

void RunFrameStep()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.quitting)
        return;
    // A lost Direct3D 9 device made the step sleep here; no device of this platform is ever lost.

    InputManager* input = GetInputManager();
    if (input != nullptr && input->GetQuitRequested())
    {
        if (shell.shutDown || shell.quitting)
            return;
        ReportQuitRequest("a script");
        if (PlayerQuit(true, false))
        {
            shell.quitting = true;
            shell.running = false;
            shell.messageQueue->PostQuit(0);
            return;
        }
    }

    if (GetPlayerPause() == kPlayerPaused)
        return;
    // The pause takes effect between frames; this frame still runs.
    if (GetPlayerPause() == kPlayerPausing)
        SetPlayerPause(kPlayerPaused);

    // The input back-ends, which would poll the devices here, are not part of this build: frames
    // see no device input.
    PlayerLoop(shell.batchMode, true);
}

int RunMainLoop()
{
    PlayerMessageQueue& queue = *GetPlayerShell().messageQueue;
    for (;;)
    {
        PlayerMessage message;
        if (queue.Take(message, !ShouldPollMessages()))
        {
            if (message == kPlayerMessageQuit)
                return queue.GetQuitExitCode();
            DispatchMessage(message);
            continue;
        }

        TakeActivationRequests();
        const int targetFrameRate = GetTargetFrameRate();
        const double start = targetFrameRate >= 1 ? GetRealtimeSeconds() : 0.0;
        RunFrameStep();
        if (targetFrameRate >= 1)
            queue.WaitForMessage(GetFrameWaitMilliseconds(targetFrameRate, GetRealtimeSeconds() - start));
    }
}
