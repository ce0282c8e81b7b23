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

// Asks whether code at an instruction address is the scripting runtime's compiled managed code.
// Called inside the signal handler; answers false for a thread the runtime does not know.
typedef bool (*ManagedCodeQuery)(const void* instructionPointer);

// The scripting runtime puts a fault handler of its own over the crash filter when it starts: a
// null reference or a stack overflow in managed code becomes a managed exception, and every other
// fault is passed on to the filter. Every other fault but one: a stack overflow outside managed
// code on a thread the runtime knows it ends with a message of its own (exit code 1), no
// "Crash!!!" and no report. Called once the runtime has started, this puts the filter back in
// front for SIGSEGV: a fault at the stack pointer (the thread ran out of stack) in code the query
// does not claim is a crash at once; any other fault goes to the runtime's handler as before, with
// the signal held back while it runs, as the system would run it. False when the system refuses;
// true, doing nothing, when no other handler took SIGSEGV.
bool InstallCrashFilterBeforeRuntime(ManagedCodeQuery isManagedCode);

// Whether a fault is the faulting thread running out of stack: its address lies within 64 KB of
// the interrupted stack pointer, where only the guard pages below a stack fault.
bool IsStackOverflowFault(const void* signalInfo, const void* context);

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
