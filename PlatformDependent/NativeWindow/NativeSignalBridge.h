#pragma once

// Carries a close request from a signal handler into the window system's queue. A signal handler
// may only do async-signal-safe things, so it writes one byte to a pipe; a small thread of this
// bridge reads the byte and posts the close request (PostNativeCloseRequest), which wakes the
// message loop wherever it waits.
//
// Start and stop: main thread. PostCloseRequestFromSignal: anywhere, signal handlers included.

#include <cstdint>

// Starts the bridge for the window with that id; false when the system gives no pipe or thread.
// Nothing when already running.
bool StartNativeSignalBridge(uint32_t windowID);
// Stops the thread and closes the pipe; requests still in the pipe are dropped.
void StopNativeSignalBridge();
bool IsNativeSignalBridgeRunning();

// Async-signal-safe: one write to the pipe, errno kept. Nothing when the bridge is not running.
void PostCloseRequestFromSignal();
