#pragma once

// A stack of its own for the signal handlers of one thread. A thread that runs out of stack
// faults with nothing left to run a handler on: without an alternate stack the system ends the
// process at once, and the crash handler never writes its report. Every thread that runs engine
// code makes one when it starts (a scope at the top of its body), so a stack overflow on any of
// them is reported like any other crash.

#include <cstddef>

class AlternateSignalStack
{
public:
    // Gives the calling thread a signal stack of GetSize() bytes, unless it already has one (the
    // sanitizer's, the scripting runtime's, or one made earlier): that one is kept and this object
    // owns nothing.
    AlternateSignalStack();
    // Takes the stack away from the thread when it is still the thread's, then frees it. Runs on
    // the thread that made it, when the thread's code is done: a handler running on it is over.
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

    // This object made the thread's signal stack.
    bool IsOwned() const { return m_Memory != nullptr; }

    // What the crash handler needs at most (it prints the stack and writes the report from fixed
    // buffers), with room to spare, and never less than the system's own minimum.
    static size_t GetSize();

    // The calling thread has a signal stack, whoever made it.
    static bool ThreadHasOne();

private:
    void* m_Memory;
    size_t m_Size;
};

// For threads whose start is not the engine's to write (a library calls the engine back on a
// thread of its own): the first call on a thread makes its signal stack as above, kept until the
// thread ends. Cheap on every later call.
void EnsureAlternateSignalStackOnThisThread();
