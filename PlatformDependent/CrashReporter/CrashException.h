#pragma once

// A fatal signal seen as the exception the report describes: the exception code of the report's
// fault line, chosen from the signal and its details, and for an access violation whether it was
// a read or a write and where.

#include <cstdint>

struct CrashException
{
    uint32_t code = 0;
    // Two parameters for an access violation: 1 for a write (0 for a read), then the address.
    int parameterCount = 0;
    uint64_t parameters[2] = {0, 0};
    uint64_t instructionPointer = 0;
    uint64_t stackPointer = 0;
    // kExceptionSignalFromProcess: who sent it.
    int32_t senderProcess = 0;
    uint32_t senderUser = 0;
};

// Exception codes the signals map to.
enum : uint32_t
{
    kExceptionBreakpoint = 0x80000003u,
    kExceptionDatatypeMisalignment = 0x80000002u,
    kExceptionAccessViolation = 0xC0000005u,
    kExceptionInPageError = 0xC0000006u,
    kExceptionIllegalInstruction = 0xC000001Du,
    kExceptionArrayBoundsExceeded = 0xC000008Cu,
    kExceptionFloatDivideByZero = 0xC000008Eu,
    kExceptionFloatInexactResult = 0xC000008Fu,
    kExceptionFloatInvalidOperation = 0xC0000090u,
    kExceptionFloatOverflow = 0xC0000091u,
    kExceptionFloatUnderflow = 0xC0000093u,
    kExceptionIntegerDivideByZero = 0xC0000094u,
    kExceptionIntegerOverflow = 0xC0000095u,
    kExceptionPrivilegedInstruction = 0xC0000096u,
    kExceptionStackOverflow = 0xC00000FDu,
    // An abort has no code of the table: it reads as an unknown exception type.
    kExceptionAbort = 0x40000015u,
    // A fatal signal another process sent (kill): no fault of the program's own.
    kExceptionSignalFromProcess = 0xE0000001u,
};

// The text of the exception-name table ("an Access Violation"), or "an Unknown exception type".
const char* GetExceptionDescription(uint32_t code);

// The exception a signal stands for. `signalInfo` is the handler's siginfo_t and `context` its
// ucontext_t (either may be null: then only the signal number decides). A fault just below the
// stack pointer (in the guard page) is a stack overflow. A signal that another process sent
// (kill, sigqueue, tgkill from elsewhere) is kExceptionSignalFromProcess with its sender, whatever
// its number: its siginfo_t holds no fault address.
CrashException ExceptionFromSignal(int signalNumber, const void* signalInfo, const void* context);
