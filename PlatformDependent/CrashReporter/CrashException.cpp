/*
 * Turns a POSIX signal, with its siginfo_t and x86-64 register context, into the exception code
 * and details of a report, and gives codes their wording. ExceptionFromSignal copies the registers
 * first, then singles out signals sent by another process, and only after that reads the fault
 * address and picks a code by signal number.
 */
#include "PlatformDependent/CrashReporter/CrashException.h"

#include <signal.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace
{
struct ExceptionName
{
    uint32_t code;
    const char* text;
};

// Searched in this order.
const ExceptionName kExceptionNames[] = {
    {0x40010005u, "a Control-C"},
    {0x40010008u, "a Control-Break"},
    {0x80000002u, "a Datatype Misalignment"},
    {0x80000003u, "a Breakpoint"},
    {0xC0000005u, "an Access Violation"},
    {0xC0000006u, "an In Page Error"},
    {0xC0000017u, "a No Memory"},
    {0xC000001Du, "an Illegal Instruction"},
    {0xC0000025u, "a Noncontinuable Exception"},
    {0xC0000026u, "an Invalid Disposition"},
    {0xC000008Cu, "a Array Bounds Exceeded"},
    {0xC000008Du, "a Float Denormal Operand"},
    {0xC000008Eu, "a Float Divide by Zero"},
    {0xC000008Fu, "a Float Inexact Result"},
    {0xC0000090u, "a Float Invalid Operation"},
    {0xC0000091u, "a Float Overflow"},
    {0xC0000092u, "a Float Stack Check"},
    {0xC0000093u, "a Float Underflow"},
    {0xC0000094u, "an Integer Divide by Zero"},
    {0xC0000095u, "an Integer Overflow"},
    {0xC0000096u, "a Privileged Instruction"},
    {0xC00000FDu, "a Stack Overflow"},
    {0xC0000142u, "a DLL Initialization Failed"},
    {0xE06D7363u, "a Microsoft C++ Exception"},
    {0xE0000001u, "a Signal sent by another process"},
};

// The page fault error code's bit for a write access.
const uint64_t kPageFaultWrite = 2;
// How far below the stack pointer a fault counts as running into the guard page.
const uint64_t kGuardReach = 64 * 1024;

uint32_t CodeOfFloatingPointSignal(int signalCode)
{
    switch (signalCode)
    {
    case FPE_INTDIV: return kExceptionIntegerDivideByZero;
    case FPE_INTOVF: return kExceptionIntegerOverflow;
    case FPE_FLTDIV: return kExceptionFloatDivideByZero;
    case FPE_FLTOVF: return kExceptionFloatOverflow;
    case FPE_FLTUND: return kExceptionFloatUnderflow;
    case FPE_FLTRES: return kExceptionFloatInexactResult;
    case FPE_FLTSUB: return kExceptionArrayBoundsExceeded;
    // Takes FPE_FLTINV, and also the 0 that stands in when there is no siginfo_t.
    default: return kExceptionFloatInvalidOperation;
    }
}
} // namespace

const char* GetExceptionDescription(uint32_t code)
{
    for (const ExceptionName& name : kExceptionNames)
    {
        if (name.code == code)
            return name.text;
    }
    return "an Unknown exception type";
}

CrashException ExceptionFromSignal(int signalNumber, const void* signalInfo, const void* context)
{
    const siginfo_t* info = static_cast<const siginfo_t*>(signalInfo);
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
    CrashException exception;
    if (machine != nullptr)
    {
        exception.instructionPointer = static_cast<uint64_t>(machine->uc_mcontext.gregs[REG_RIP]);
        exception.stackPointer = static_cast<uint64_t>(machine->uc_mcontext.gregs[REG_RSP]);
    }
    // 0 is also the value of SI_USER on Linux, which is why the test below checks `info` again
    // before it compares codes.
    const int signalCode = info != nullptr ? info->si_code : 0;
    // Sent, not raised by a fault: the address fields hold the sender instead. An abort() of our own
    // is sent by this process to itself and stays what it is.
    if (info != nullptr && (signalCode == SI_USER || signalCode == SI_QUEUE || signalCode == SI_TKILL) &&
        info->si_pid != getpid())
    {
        // Returning here keeps the sender's fields, which share storage with si_addr, from being
        // read as an address.
        exception.code = kExceptionSignalFromProcess;
        exception.senderProcess = info->si_pid;
        exception.senderUser = info->si_uid;
        return exception;
    }
    const uint64_t faultAddress = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    switch (signalNumber)
    {
    case SIGSEGV:
        // The "less than" test comes first because the subtraction is unsigned and would wrap for
        // a fault above the stack pointer. With the stack pointer at 0x7FFF0000, a fault at
        // 0x7FFEFFF8 is 8 bytes below and counts as an overflow; a fault at 0 is far beyond 64 KB
        // and stays an access violation.
        if (machine != nullptr && faultAddress < exception.stackPointer &&
            exception.stackPointer - faultAddress <= kGuardReach)
        {
            exception.code = kExceptionStackOverflow;
            break;
        }
        exception.code = kExceptionAccessViolation;
        if (info != nullptr)
        {
            // REG_ERR holds the processor's page fault error code: 6 has the write bit set and
            // gives 1, 4 does not and gives 0. Without a context the access is reported as a read.
            const uint64_t error = machine != nullptr ? static_cast<uint64_t>(machine->uc_mcontext.gregs[REG_ERR]) : 0;
            exception.parameterCount = 2;
            exception.parameters[0] = (error & kPageFaultWrite) != 0 ? 1 : 0;
            exception.parameters[1] = faultAddress;
        }
        break;
    case SIGBUS:
        exception.code = signalCode == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
        break;
    case SIGFPE:
        exception.code = CodeOfFloatingPointSignal(signalCode);
        break;
    case SIGILL:
        // Only the privileged opcode and register codes are told apart; other SIGILL codes are
        // plain illegal instructions.
        exception.code = signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kExceptionPrivilegedInstruction
                                                                             : kExceptionIllegalInstruction;
        break;
    case SIGTRAP:
        exception.code = kExceptionBreakpoint;
        break;
    default:
        // SIGABRT ends here, as does any signal without a case above.
        exception.code = kExceptionAbort;
        break;
    }
    return exception;
}
