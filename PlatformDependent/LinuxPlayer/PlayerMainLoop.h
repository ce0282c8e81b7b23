#pragma once

// The player's message loop and its frame step: between start-up and shut-down the main thread
// lives here. Each turn takes one waiting message (a close request, the quit message) or, when
// none waits, runs one frame step; with a target frame rate the spare time of the frame is spent
// waiting for the next message, so a close request still cuts it short.
//
// Uses the shell state (PlayerShell.h): its message queue must exist. Main thread only.

// Runs until the quit message is taken; returns its exit code.
int RunMainLoop();

// One idle turn: nothing once quitting; a script's quit request asked of PlayerQuit (accepted: the
// quit message is posted); nothing while paused; a requested pause takes effect after this
// frame; then one PlayerLoop frame.
void RunFrameStep();

// What a frame leaves of its time at the target frame rate: the milliseconds to wait (the
// remaining seconds times 1000, truncated) when more than 0.001 s remain, else 0. A target below
// 1 means no pacing (0); a negative elapsed time counts as 0.
int GetFrameWaitMilliseconds(int targetFrameRate, double elapsedSeconds);

// A close request without a batch-mode window: the quit of a closed window (AcceptPlayerQuit),
// then the quit message.
void CloseWindowlessPlayer();
