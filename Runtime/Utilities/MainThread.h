#pragma once

// The main thread is recorded once at engine start-up; the logging unit and main-thread-only
// code ask whether they run on it. Before it is recorded, no thread is the main thread.
void SetCurrentThreadAsMainThread();
bool CurrentThreadIsMainThread();
