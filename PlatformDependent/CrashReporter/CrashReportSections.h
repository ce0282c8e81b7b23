#pragma once

// The blocks of error.log and the facts they are made of, each readable without a lock or an
// allocation inside a signal handler: the crash time, the machine's memory, the registers and the
// code bytes of the signal context, the stack as 32-bit words, and the loaded objects from the
// dynamic linker's list. Memory that may not be mapped is read through the kernel
// (process_vm_readv), which refuses an unmapped address instead of faulting.

#include <cstddef>
#include <cstdint>

class CrashErrorLog;

// Byte counts as whole megabytes, rounded up, without wrapping near the top of 64 bits.
uint64_t MegabytesRoundedUp(uint64_t bytes);

// "%d-%02d-%02d_%02d%02d%02d" (year, month, day, hour, minute, seconds rounded down to even) of a
// time in seconds since 1970 (UTC) shifted by the local offset taken when the reporter was made.
// Empty when the time cannot be shown.
void FormatFileTime(int64_t secondsSinceEpoch, long utcOffsetSeconds, char* text, size_t capacity);

// Copies `size` bytes at `address` of this process; false when any of them is not readable.
bool ReadOwnMemory(uint64_t address, void* output, size_t size);

struct CrashMemoryFacts
{
    unsigned memoryLoad = 0; // percent of physical memory in use
    uint64_t totalPhysical = 0, availablePhysical = 0;
    uint64_t totalPaging = 0, availablePaging = 0;
    uint64_t totalVirtual = 0, availableVirtual = 0;
};

// Physical memory and swap from the kernel, the address space from its limit (the user half of
// the 48-bit address space when unlimited) less what the process maps.
CrashMemoryFacts ReadMemoryFacts();
void WriteMemoryFacts(CrashErrorLog& log, const CrashMemoryFacts& facts);

// The register block and the 16 code bytes at the instruction pointer ("?? " where unreadable).
void WriteRegisters(CrashErrorLog& log, const void* context);
void WriteCodeBytes(CrashErrorLog& log, uint64_t instructionPointer);

// Where the walk starts: the stack pointer, or, when its page cannot be read (a thread that ran
// out of stack has its stack pointer in the guard page below its stack), the first readable page
// above it, looked for no further than 8192 bytes up; the stack pointer when there is none.
uint64_t FindStackStart(uint64_t stackPointer);
// The end of the stack's mapping above `stackPointer`, looked for no further than 8192 bytes up:
// the walk's limit.
uint64_t FindStackLimit(uint64_t stackPointer);
// The stack block: the 32-bit words from `stackPointer` up to `limit`, four a line, with their
// text, at most 2048 of them.
void WriteStackDump(CrashErrorLog& log, uint64_t stackPointer, uint64_t limit);

// One loaded object of the dynamic linker's list.
struct CrashModule
{
    const char* path = nullptr; // as the linker has it (the executable's own path for the program)
    uint64_t imageBase = 0;     // its ELF header in memory
    uint64_t imageSize = 0;     // from its lowest to its highest loaded byte
};

// Calls `visit` for every loaded object whose ELF header is in place, in the linker's order;
// stops when it returns false. `executablePath` and `executableHeader` stand for the program
// itself, which the list names with an empty string.
void ForEachLoadedModule(const char* executablePath, uint64_t executableHeader,
                         bool (*visit)(const CrashModule& module, void* user), void* user);

// The module blocks for every loaded object, numbered from 1. The number of modules written.
int WriteModuleList(CrashErrorLog& log, const char* executablePath, uint64_t executableHeader, long utcOffsetSeconds);

// The text after the last "/" of a path, or the whole path without one.
const char* FileNamePart(const char* path);
