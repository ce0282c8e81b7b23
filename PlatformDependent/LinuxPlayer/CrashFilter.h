#pragma once

// The player's own crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it
// prints "Crash!!!" and the stack to the console (standard output, which the player points into
// its log), then hands the crash to the crash reporter when one is installed.
//
// What the handler runs is limited to what is safe inside a signal handler: no allocation, no
// locks, plain writes to the descriptor. A fault while the crash is being handled prints one line
// and lets the system end the process; later faults end it silently.

// Writes the crash report for a fault and says whether it did; runs inside the signal handler on
// the faulting thread. signalInfo and context are the handler's siginfo_t and ucontext_t.
typedef bool (*CrashHandOver)(int signalNumber, void* signalInfo, void* context);

// The crash reporter installs itself here; null (the start) means none is installed.
void SetCrashHandOver(CrashHandOver handOver);

// Makes the player's handler the handler of the fatal signals, running on a stack of its own on
// the calling (main) thread so that a stack overflow is reported too. False when the system
// refuses a handler.
bool InstallCrashFilter();

// Values of ProcessInternalCrash. Either way the handler then ends the process by the signal
// with its default action.
enum CrashFilterResult
{
    kCrashContinueSearch = 0,  // no report was written
    kCrashExecuteHandler = 1,  // the report was written
};

// The handler's work, callable for tests: the crash count decides (first crash: print and hand
// over; second: "Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)" and
// continue search; later: continue search silently). The count never resets.
int ProcessInternalCrash(int signalNumber, void* signalInfo, void* context, bool handOver);
