#include "PlatformDependent/LinuxPlayer/CrashFilter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using linuxtest::ChildResult;
using linuxtest::ReadFile;

namespace
{
const char kStackHeader[] = "Crash!!!\n\n========== Outputing stack ==================\n\n";
const char kStackFooter[] = "\n========== End of Outputing stack ===========\n\n";
const char kNestedCrash[] = "Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)";

// A write to a page that may not be written: a real fault, not a signal sent by hand.
void WriteToProtectedPage()
{
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

bool ReportingHandOver(int signalNumber, void*, void*)
{
    const std::string text = "handed over signal " + std::to_string(signalNumber) + "\n";
    return write(STDOUT_FILENO, text.data(), text.size()) >= 0;
}

bool DecliningHandOver(int, void*, void*)
{
    return false;
}

bool CrashingHandOver(int, void*, void*)
{
    WriteToProtectedPage();
    return true;
}

class CrashFilterTest : public ::testing::Test
{
protected:
    ChildResult Crash(CrashHandOver handOver, void (*fault)())
    {
        return linuxtest::RunInChildProcess(
            [&] {
                // No core files from the crashes these tests cause on purpose.
                signal(SIGXFSZ, SIG_IGN);
                if (!InstallCrashFilter())
                    _exit(90);
                SetCrashHandOver(handOver);
                fault();
                _exit(91);
            },
            Console());
    }
    std::string Console() const { return m_Folder.Join("console.txt"); }

    linuxtest::TemporaryFolder m_Folder;
};

// Deep enough to run out of stack; the sum keeps every frame alive.
int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return Recurse(depth + 1) + frame[0];
}

void OverflowTheStack()
{
    Recurse(1);
}

void Abort()
{
    abort();
}

void DivideByZeroSignal()
{
    raise(SIGFPE);
}
} // namespace

// The player installs the filter first thing; at its exit the leak checker finds nothing of it.
TEST_F(CrashFilterTest, InstallingTheFilterLeavesNothingForTheLeakCheckerAtExit)
{
#if defined(__SANITIZE_ADDRESS__)
    const std::string errors = m_Folder.Join("errors.txt");
    const ChildResult result = linuxtest::RunInChildProcess(
        [] {
            if (!InstallCrashFilter())
                _exit(90);
            _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
        },
        Console(), errors);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode) << ReadFile(errors);
    EXPECT_EQ(std::string::npos, ReadFile(errors).find("InstallCrashFilter")) << ReadFile(errors);
#else
    GTEST_SKIP() << "the leak checker is part of the sanitized build";
#endif
}

TEST_F(CrashFilterTest, FaultPrintsTheStackAndTheSystemEndsTheProcess)
{
    const ChildResult result = Crash(nullptr, WriteToProtectedPage);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(SIGSEGV, result.signal);
    const std::string console = ReadFile(Console());
    const size_t header = console.find(kStackHeader);
    const size_t footer = console.find(kStackFooter);
    ASSERT_EQ(0u, header) << console;
    ASSERT_NE(std::string::npos, footer) << console;
    EXPECT_GT(footer, header + sizeof(kStackHeader)) << "the stack has frames";
    EXPECT_EQ(console.size(), footer + sizeof(kStackFooter) - 1);
}

TEST_F(CrashFilterTest, EachFatalSignalIsReportedAndHandedOver)
{
    struct Case
    {
        void (*fault)();
        int signalNumber;
    };
    const Case cases[] = {{WriteToProtectedPage, SIGSEGV}, {Abort, SIGABRT}, {DivideByZeroSignal, SIGFPE}};
    for (const Case& c : cases)
    {
        // The reporter wrote its report, and still the process ends by the signal: whoever waits
        // for it sees a crash, not an exit code that a game could have chosen.
        const ChildResult result = Crash(ReportingHandOver, c.fault);
        EXPECT_TRUE(result.signaled) << c.signalNumber;
        EXPECT_EQ(c.signalNumber, result.signal);
        const std::string console = ReadFile(Console());
        EXPECT_EQ(0u, console.find(kStackHeader));
        EXPECT_NE(std::string::npos,
                  console.find(std::string(kStackFooter) + "handed over signal " + std::to_string(c.signalNumber)))
            << console;
    }
}

TEST_F(CrashFilterTest, StackOverflowIsReportedFromAStackOfItsOwn)
{
    const ChildResult result = Crash(ReportingHandOver, OverflowTheStack);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(SIGSEGV, result.signal);
    const std::string console = ReadFile(Console());
    EXPECT_EQ(0u, console.find(kStackHeader));
    EXPECT_NE(std::string::npos, console.find("handed over signal 11")) << console.substr(0, 2000);
}

TEST_F(CrashFilterTest, ReporterThatDeclinesLeavesTheCrashToTheSystem)
{
    const ChildResult result = Crash(DecliningHandOver, WriteToProtectedPage);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(SIGSEGV, result.signal);
}

TEST_F(CrashFilterTest, CrashWhileHandlingACrashIsReportedOnce)
{
    const ChildResult result = Crash(CrashingHandOver, WriteToProtectedPage);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(SIGSEGV, result.signal);
    const std::string console = ReadFile(Console());
    const size_t nested = console.find(kNestedCrash);
    ASSERT_NE(std::string::npos, nested) << console;
    EXPECT_GT(nested, console.find(kStackFooter));
    EXPECT_EQ(std::string::npos, console.find(kNestedCrash, nested + 1));
}

TEST_F(CrashFilterTest, FirstCrashIsHandledThenOneLineThenSilence)
{
    const ChildResult result = linuxtest::RunInChildProcess(
        [] {
            SetCrashHandOver(ReportingHandOver);
            // Hand-over not asked for: the first crash is printed and left to the system.
            if (ProcessInternalCrash(SIGSEGV, nullptr, nullptr, false) != kCrashContinueSearch)
                _exit(1);
            if (ProcessInternalCrash(SIGBUS, nullptr, nullptr, true) != kCrashContinueSearch)
                _exit(2);
            if (ProcessInternalCrash(SIGILL, nullptr, nullptr, true) != kCrashContinueSearch)
                _exit(3);
            _exit(0);
        },
        Console());
    EXPECT_EQ(0, result.exitCode);
    const std::string console = ReadFile(Console());
    EXPECT_EQ(0u, console.find(kStackHeader));
    const size_t footer = console.find(kStackFooter);
    ASSERT_NE(std::string::npos, footer);
    EXPECT_EQ(std::string(kNestedCrash) + "\n", console.substr(footer + sizeof(kStackFooter) - 1));
}

namespace
{
// Stands for the scripting runtime's handler, installed over the filter as the runtime installs
// its own: it says it had the fault and ends the process with a code of its own.
void RuntimeHandler(int signalNumber, siginfo_t*, void*)
{
    const std::string text = "runtime had signal " + std::to_string(signalNumber) + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0)
        _exit(43);
    _exit(42);
}

bool ClaimsEveryAddress(const void*)
{
    return true;
}

bool ClaimsNoAddress(const void*)
{
    return false;
}

// The player's order: the filter, then the runtime's handler over it, then the filter in front.
ChildResult CrashBehindRuntime(ManagedCodeQuery isManagedCode, void (*fault)(), const std::string& console)
{
    return linuxtest::RunInChildProcess(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            if (!InstallCrashFilter())
                _exit(90);
            SetCrashHandOver(ReportingHandOver);
            struct sigaction runtime;
            memset(&runtime, 0, sizeof(runtime));
            runtime.sa_sigaction = RuntimeHandler;
            runtime.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigaction(SIGSEGV, &runtime, nullptr);
            if (!InstallCrashFilterBeforeRuntime(isManagedCode))
                _exit(92);
            fault();
            _exit(91);
        },
        console);
}
} // namespace

// In front of the scripting runtime the filter takes only a stack overflow outside managed code;
// every other fault, and one the runtime claims as its managed code, reaches the runtime's handler.
TEST_F(CrashFilterTest, InFrontOfTheRuntimeOnlyAnOverflowOutsideManagedCodeIsTheFiltersOwn)
{
    struct Case
    {
        const char* name;
        void (*fault)();
        ManagedCodeQuery isManagedCode;
        bool filterTakesIt;
    };
    const Case cases[] = {
        {"overflow outside managed code", OverflowTheStack, ClaimsNoAddress, true},
        {"overflow in managed code", OverflowTheStack, ClaimsEveryAddress, false},
        {"write fault outside managed code", WriteToProtectedPage, ClaimsNoAddress, false},
        {"write fault in managed code", WriteToProtectedPage, ClaimsEveryAddress, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ChildResult result = CrashBehindRuntime(c.isManagedCode, c.fault, Console());
        const std::string console = ReadFile(Console());
        if (c.filterTakesIt)
        {
            EXPECT_TRUE(result.signaled);
            EXPECT_EQ(SIGSEGV, result.signal);
            EXPECT_EQ(0u, console.find(kStackHeader)) << console.substr(0, 2000);
            EXPECT_NE(std::string::npos, console.find("handed over signal 11")) << console.substr(0, 2000);
        }
        else
        {
            EXPECT_EQ(42, result.exitCode) << console.substr(0, 2000);
            EXPECT_EQ("runtime had signal 11\n", console);
        }
    }
}

TEST(CrashFilterFaultTest, AFaultNearTheStackPointerIsAStackOverflow)
{
    struct Case
    {
        uintptr_t stackPointer;
        uintptr_t fault;
        bool overflow;
    };
    const uintptr_t sp = 0x7ffd00100000;
    const Case cases[] = {
        {sp, sp - 8, true},           // a call or a push below the last page
        {sp, sp + 4000, true},        // a store into a frame just made
        {sp, sp - 65536, true},       // the edge of the reach
        {sp, sp + 65536, true},
        {sp, sp - 65537, false},
        {sp, sp + 65537, false},
        {sp, 0x10, false},            // a null pointer's field
    };
    for (const Case& c : cases)
    {
        siginfo_t info;
        memset(&info, 0, sizeof(info));
        info.si_addr = reinterpret_cast<void*>(c.fault);
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(c.stackPointer);
        EXPECT_EQ(c.overflow, IsStackOverflowFault(&info, &context)) << std::hex << c.stackPointer << " " << c.fault;
    }
    EXPECT_FALSE(IsStackOverflowFault(nullptr, nullptr));
}
