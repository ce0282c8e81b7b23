#include "PlatformDependent/LinuxPlayer/CrashFilter.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PlatformDependent/LinuxPlayer/SystemError.h"
#include "PlatformDependent/Posix/DescriptorWrite.h"

namespace
{
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kMaxStackFrames = 128;

std::atomic<CrashHandOver> s_HandOver{nullptr};
std::atomic<int> s_CrashCount{0};

// Everything the crash path writes goes to the console descriptor in one piece per call.
void WriteConsole(const char* text)
{
    WriteFully(STDOUT_FILENO, text, strlen(text));
}

void FormatAddress(const void* address, char* buffer)
{
    static const char kDigits[] = "0123456789abcdef";
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    char reversed[2 * sizeof(uintptr_t)];
    int count = 0;
    do
    {
        reversed[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    int length = 0;
    buffer[length++] = '0';
    buffer[length++] = 'x';
    while (count > 0)
        buffer[length++] = reversed[--count];
    buffer[length] = '\0';
}

const void* FaultAddress(void* signalInfo)
{
    return signalInfo != nullptr ? static_cast<siginfo_t*>(signalInfo)->si_addr : nullptr;
}

// The stack walker's own failure, in the line form the crash log has always had.
void PrintStackWalkError(const char* step, int error, const void* address)
{
    char errorText[128];
    char addressText[2 + 2 * sizeof(uintptr_t) + 1];
    FormatSystemErrorInto(error, errorText, sizeof(errorText));
    FormatAddress(address, addressText);
    WriteConsole("ERROR: ");
    WriteConsole(step);
    WriteConsole(", GetLastError: '");
    WriteConsole(errorText);
    WriteConsole("' (Address: ");
    WriteConsole(addressText);
    WriteConsole(")\n");
}

void PrintStack(void* signalInfo)
{
    void* frames[kMaxStackFrames];
    errno = 0;
    const int count = backtrace(frames, kMaxStackFrames);
    if (count <= 0)
    {
        PrintStackWalkError("backtrace", errno, FaultAddress(signalInfo));
        return;
    }
    // Symbol names as the dynamic symbol table has them, written straight to the descriptor.
    backtrace_symbols_fd(frames, count, STDOUT_FILENO);
}

void CrashSignalHandler(int signalNumber, siginfo_t* signalInfo, void* context)
{
    ProcessInternalCrash(signalNumber, signalInfo, context, true);
    // Reported or not, the process ends by the signal with the system's default action (and a
    // core file where that is enabled), as it would have without us: whoever waits for it sees
    // a crash, never a normal exit. The handler runs with its own signal unblocked, so raising
    // it ends the process here.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}
} // namespace

void SetCrashHandOver(CrashHandOver handOver)
{
    s_HandOver.store(handOver);
}

int ProcessInternalCrash(int signalNumber, void* signalInfo, void* context, bool handOver)
{
    const int previousCrashes = s_CrashCount.fetch_add(1);
    if (previousCrashes == 1)
    {
        // A crash while handling a crash (printing the stack, writing the report) ends here.
        WriteConsole("Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)\n");
        return kCrashContinueSearch;
    }
    if (previousCrashes > 1)
        return kCrashContinueSearch;

    WriteConsole("Crash!!!\n");
    WriteConsole("\n========== Outputing stack ==================\n\n");
    PrintStack(signalInfo);
    WriteConsole("\n========== End of Outputing stack ===========\n\n");

    CrashHandOver reporter = s_HandOver.load();
    if (handOver && reporter != nullptr)
        return reporter(signalNumber, signalInfo, context) ? kCrashExecuteHandler : kCrashContinueSearch;
    return kCrashContinueSearch;
}

bool InstallCrashFilter()
{
    // backtrace loads its unwinder on first use, which allocates: do it now, not in the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // A stack overflow leaves no stack to run the handler on: give it one of its own. Never
    // freed: the handler may run until the process ends.
    static void* s_AlternateStack = nullptr;
    if (s_AlternateStack == nullptr)
    {
        const size_t size = SIGSTKSZ > 65536 ? SIGSTKSZ : 65536;
        s_AlternateStack = malloc(size);
        if (s_AlternateStack != nullptr)
        {
            stack_t stack;
            stack.ss_sp = s_AlternateStack;
            stack.ss_size = size;
            stack.ss_flags = 0;
            sigaltstack(&stack, nullptr);
        }
    }

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler enters it again, where the crash count reports it,
    // instead of the kernel ending the process without a word.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    bool installed = true;
    for (int signalNumber : kFatalSignals)
        installed = sigaction(signalNumber, &action, nullptr) == 0 && installed;
    return installed;
}
