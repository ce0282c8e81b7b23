#pragma once

// The player shell's process-wide state, the command line's options and their effects, and the
// quit that the shell's windows ask for. The entry point (PlayerMain.h) fills it in while it
// starts the player; the message loop (PlayerMainLoop.h) and the batch-mode window read it.
//
// Main thread only.

#include <memory>
#include <string>

#include "PlatformDependent/LinuxPlayer/LogRedirection.h"

class BatchModeWindow;
class NativeWindow;
class PlayerMessagePump;
class PlayerMessageQueue;
class SingleInstance;

struct PlayerShellState
{
    // "-batchmode": no game window, the null graphics device.
    bool batchMode = false;
    // The renderer the options ask for: -1 automatic, 0 OpenGL, 2 Direct3D 11, 4 the null device.
    int rendererRequest = -1;
    bool forceOpenGL = false;
    bool forceD3D11 = false;
    // "-adapter": the display adapter's ordinal.
    int adapterIndex = 0;
    // "-force-d3d9-ref".
    bool useReferenceRasterizer = false;
    // "-nolog", "-logfile" and "-cleanedLogFile".
    PlayerLogOptions logOptions;
    // Created for "-single-instance"; keeps the instance's name taken for the life of the player.
    std::unique_ptr<SingleInstance> singleInstance;

    // The game window (null in batch mode, and once it is destroyed), and whether it is the
    // active window: with no game window nothing can deactivate the player, so it stays true.
    NativeWindow* mainWindow = nullptr;
    bool windowActive = true;
    // Set just before the message loop starts; cleared when a quit begins.
    bool running = false;
    // A quit has been accepted.
    bool quitting = false;
    // The device teardown (ReleaseWindowAndDevice) has run.
    bool shutDown = false;

    // Owned by the entry point for the life of the message loop. The pump is where the loop takes
    // its messages from: the game window's queue, or batch mode's message queue.
    PlayerMessageQueue* messageQueue = nullptr;
    PlayerMessagePump* messagePump = nullptr;
    BatchModeWindow* batchModeWindow = nullptr;
};

PlayerShellState& GetPlayerShell();
// Back to the start state (tests).
void ResetPlayerShellForTests();

// Stores the arguments and applies the options, in this order: "force-opengl", "force-d3d11",
// "adapter", "force-d3d9-ref", "batchmode", "silent-crashes" and "no-dialogs" (dialogs silenced),
// "nolog", "single-instance", "logfile", "cleanedLogFile". False when the player must exit at once
// with code 0: "-single-instance" found another instance of the same game and handed over to it.
// The log files are only noted here; the entry point opens them once the start goes on, so an
// instance that hands over never touches the log of the one that runs.
bool ParseCommandLine(int argumentCount, const char* const* arguments);

// The single-instance name of a program path: its last 30 characters (UTF-8 code points; a byte
// that begins no well-formed sequence counts as one), each that is not an ASCII letter or digit
// replaced by one "-" ("/usr/games/My Game" gives "-usr-games-My-Game"). ParseCommandLine names the
// game by the executable's resolved path, so every way of starting the same file finds the same
// instance.
std::string MakeSingleInstanceName(const std::string& programPath);

// The quit that closing the window and batch mode's "Exit" ask for: PlayerQuit with the engine's
// shut-down, which a script may refuse. True when the quit was accepted now or earlier; then
// quitting is set and running cleared.
bool AcceptPlayerQuit();
