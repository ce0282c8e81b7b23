#include "PlatformDependent/LinuxPlayer/CrashFilter.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PlatformDependent/CrashReporter/CrashException.h"
#include "PlatformDependent/CrashReporter/CrashTextFormat.h"
#include "PlatformDependent/LinuxPlayer/SystemError.h"
#include "PlatformDependent/Posix/AlternateSignalStack.h"
#include "PlatformDependent/Posix/DescriptorWrite.h"

namespace
{
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kMaxStackFrames = 128;

std::atomic<CrashHandOver> s_HandOver{nullptr};
std::atomic<int> s_CrashCount{0};

// What the runtime had installed for SIGSEGV when the filter went in front of it; written before
// the front handler is installed, read only by it.
struct sigaction s_RuntimeSegvAction;
std::atomic<ManagedCodeQuery> s_IsManagedCode{nullptr};
const uintptr_t kStackOverflowReach = 64 * 1024;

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

void CrashFilterBeforeRuntime(int signalNumber, siginfo_t* signalInfo, void* context)
{
    const ManagedCodeQuery isManagedCode = s_IsManagedCode.load();
    const ucontext_t* interrupted = static_cast<const ucontext_t*>(context);
    const void* instruction =
        interrupted != nullptr ? reinterpret_cast<const void*>(interrupted->uc_mcontext.gregs[REG_RIP]) : nullptr;
    const bool runtimeHandles = s_RuntimeSegvAction.sa_handler != SIG_DFL && s_RuntimeSegvAction.sa_handler != SIG_IGN;
    if (!runtimeHandles ||
        (IsStackOverflowFault(signalInfo, context) && (isManagedCode == nullptr || !isManagedCode(instruction))))
    {
        CrashSignalHandler(signalNumber, signalInfo, context);
        return;
    }
    // The runtime's own handler runs without SA_NODEFER: a fault inside it is not delivered again.
    // Returning from here restores the mask the fault found, which the system would do after it too.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    if ((s_RuntimeSegvAction.sa_flags & SA_SIGINFO) != 0)
        s_RuntimeSegvAction.sa_sigaction(signalNumber, signalInfo, context);
    else
        s_RuntimeSegvAction.sa_handler(signalNumber);
}
} // namespace

bool IsStackOverflowFault(const void* signalInfo, const void* context)
{
    if (signalInfo == nullptr || context == nullptr)
        return false;
    const uintptr_t fault = reinterpret_cast<uintptr_t>(static_cast<const siginfo_t*>(signalInfo)->si_addr);
    const uintptr_t stackPointer =
        static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
    const uintptr_t low = stackPointer > kStackOverflowReach ? stackPointer - kStackOverflowReach : 0;
    return fault >= low && fault - low <= 2 * kStackOverflowReach;
}

bool InstallCrashFilterBeforeRuntime(ManagedCodeQuery isManagedCode)
{
    struct sigaction current;
    if (sigaction(SIGSEGV, nullptr, &current) != 0)
        return false;
    const bool ours = (current.sa_flags & SA_SIGINFO) != 0 &&
                      (current.sa_sigaction == CrashSignalHandler || current.sa_sigaction == CrashFilterBeforeRuntime);
    if (ours)
        return true;
    s_RuntimeSegvAction = current;
    s_IsManagedCode.store(isManagedCode);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashFilterBeforeRuntime;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    return sigaction(SIGSEGV, &action, nullptr) == 0;
}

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
    // A fatal signal from elsewhere (kill -SEGV) is no fault here: say who sent it.
    const CrashException exception = ExceptionFromSignal(signalNumber, signalInfo, context);
    if (exception.code == kExceptionSignalFromProcess)
    {
        char line[128];
        FormatCrashText(line, sizeof(line), "Signal %d was sent by process %d (user %u)\n", signalNumber,
                        exception.senderProcess, exception.senderUser);
        WriteConsole(line);
    }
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

    // A stack overflow leaves no stack to run the handler on: give the calling thread one of its
    // own (the engine's other threads make theirs as they start). Never destroyed, since the
    // handler may run until the process ends (during the exit's destructors too), and made in
    // storage of its own rather than on the heap: a pointer that nothing reads is optimised away,
    // and the leak checker then takes the object for lost at exit.
    alignas(AlternateSignalStack) static unsigned char s_CallingThreadStackStorage[sizeof(AlternateSignalStack)];
    static AlternateSignalStack* s_CallingThreadStack = new (s_CallingThreadStackStorage) AlternateSignalStack();
    (void)s_CallingThreadStack;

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
