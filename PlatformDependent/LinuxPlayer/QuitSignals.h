#pragma once

// The termination signals a user or a service manager sends to stop a program (SIGTERM, and
// SIGINT from Ctrl+C in a terminal) become close requests in the player's message queue (or the
// game window's), so the player quits the way its window's close button or batch mode's "Exit"
// makes it quit: scripts
// hear "OnApplicationQuit" and may refuse, and the engine shuts down in order. The handler does
// nothing but post the request.
//
// Main thread: install and remove. One installation at a time.

class PlayerMessageQueue;

// Replaces the dispositions of SIGTERM and SIGINT, keeping the previous ones. False, with errno
// set and nothing changed, when the system refuses a handler or another installation is active.
bool InstallQuitSignalHandlers(PlayerMessageQueue& queue);
// The same with the game window: the handler calls `postCloseRequest`, which must be
// async-signal-safe (the window layer's PostCloseRequestFromSignal), so the request becomes the
// window's close request.
bool InstallQuitSignalHandlers(void (*postCloseRequest)());

// Puts the previous dispositions back; nothing when none is installed.
void RemoveQuitSignalHandlers();

bool AreQuitSignalHandlersInstalled();

// The signal that came last (SIGTERM or SIGINT) and was not taken yet, 0 when none: whoever acts on
// a close request can tell one a signal made from the window's own. Any thread.
int GetReceivedQuitSignal();
// The same, and forgets it.
int TakeReceivedQuitSignal();
