#include "PlatformDependent/Posix/AlternateSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
const size_t kAlternateStackBytes = 64 * 1024;
} // namespace

size_t AlternateSignalStack::GetSize()
{
    // The system's minimum is a run-time value on current systems (it grows with the processor's
    // register state).
    const long minimum = sysconf(_SC_SIGSTKSZ);
    const size_t system = minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(MINSIGSTKSZ);
    return system > kAlternateStackBytes ? system : kAlternateStackBytes;
}

bool AlternateSignalStack::ThreadHasOne()
{
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

AlternateSignalStack::AlternateSignalStack() : m_Memory(nullptr), m_Size(0)
{
    if (ThreadHasOne())
        return;
    const size_t size = GetSize();
    // Mapped rather than allocated: the memory is the handler's alone, away from the heap a
    // crash may have damaged.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack;
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, size);
        return;
    }
    m_Memory = memory;
    m_Size = size;
}

AlternateSignalStack::~AlternateSignalStack()
{
    if (m_Memory == nullptr)
        return;
    // Something may have put a stack of its own in place meanwhile (the scripting runtime does for
    // threads that join it, and takes it away when they leave): only ours is taken away here.
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_sp == m_Memory)
    {
        stack_t disabled;
        disabled.ss_sp = nullptr;
        disabled.ss_size = 0;
        disabled.ss_flags = SS_DISABLE;
        sigaltstack(&disabled, nullptr);
    }
    munmap(m_Memory, m_Size);
}

void EnsureAlternateSignalStackOnThisThread()
{
    thread_local AlternateSignalStack t_SignalStack;
    (void)t_SignalStack;
}
