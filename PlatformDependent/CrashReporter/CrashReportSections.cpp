/*
 * Collects the facts of a crash and prints them as the blocks of the error log, in code meant to
 * run inside a signal handler. Nothing here keeps state between calls: the caller passes in the
 * log, and the blocks appear in the order the caller asks for them. Code bytes, stack words and
 * linker structures are all fetched through ReadOwnMemory, so a bad address becomes a false
 * result, not a second fault. For the stack, FindStackStart and FindStackLimit give the range that
 * WriteStackDump prints. For modules, ForEachLoadedModule walks the list and hands each object to
 * a callback.
 */
#include "PlatformDependent/CrashReporter/CrashReportSections.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/ucontext.h>
#include <sys/uio.h>
#include <unistd.h>

#include "PlatformDependent/CrashReporter/CrashErrorLog.h"

namespace
{
// 8192 bytes, or 2048 words of four bytes. The start search, the limit search and the dump share
// this bound, so they agree on how far above the stack pointer to go.
const uint64_t kStackReach = 2048 * 4;
const uint64_t kUserAddressSpace = uint64_t(1) << 47;
const uint64_t kPageSize = 4096;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    // Moves day 0 to 0000-03-01, so that the leap day ends a year and months can be counted from
    // March. Day 0 of 1970 becomes 719468: era 4, year 369 of the era, day 306 of that year,
    // shifted month 10. That is January 1, and because January belongs to the next civil year,
    // 1600 + 369 + 1 gives 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The process's mapped size in bytes, from the first figure of /proc/self/statm.
uint64_t MappedBytes()
{
    // A failed open or read yields 0, which makes ReadMemoryFacts show the whole address space as
    // free.
    const int descriptor = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    char text[64];
    const ssize_t count = read(descriptor, text, sizeof(text) - 1);
    close(descriptor);
    uint64_t pages = 0;
    for (ssize_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    return pages * kPageSize;
}

char PrintableOrStop(uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

// Travels through the walk's untyped user pointer. The number goes up before it is printed, so it
// starts at 1 in the log and ends as the count of modules written.
struct ModuleListWriter
{
    CrashErrorLog* log;
    long utcOffsetSeconds;
    int number;
};

bool WriteModuleEntry(const CrashModule& module, void* user)
{
    ModuleListWriter& writer = *static_cast<ModuleListWriter*>(user);
    uint64_t fileSize = 0;
    char fileTime[32] = "";
    struct stat status;
    // The linker may list an object that has no file behind its name, such as the kernel's vDSO.
    // The entry is still written then, with size 0 and an empty time.
    if (stat(module.path, &status) == 0)
    {
        fileSize = static_cast<uint64_t>(status.st_size);
        FormatFileTime(status.st_mtime, writer.utcOffsetSeconds, fileTime, sizeof(fileTime));
    }
    CrashErrorLog& log = *writer.log;
    log.Printf("Module %d\r\n", ++writer.number);
    log.Printf("%s\r\n", module.path);
    log.Printf("Image Base: 0x%016lx  Image Size: 0x%08lx\r\n", static_cast<unsigned long>(module.imageBase),
               static_cast<unsigned long>(module.imageSize));
    log.Printf("File Size:  %-10ld  File Time:  %s\r\n", static_cast<long>(fileSize), fileTime);
    // Shared objects carry no version resource: the fields stay empty and the versions zero.
    log.Printf("Version:\r\n");
    log.Printf("   Company:    %s\r\n", "");
    log.Printf("   Product:    %s\r\n", "");
    log.Printf("   FileDesc:   %s\r\n", "");
    log.Printf("   FileVer:    %d.%d.%d.%d\r\n", 0, 0, 0, 0);
    log.Printf("   ProdVer:    %d.%d.%d.%d\r\n", 0, 0, 0, 0);
    log.Printf("\r\n");
    return true;
}
} // namespace

uint64_t MegabytesRoundedUp(uint64_t bytes)
{
    // Rounds after the shift, so nothing is added to the full byte count. 1048576 bytes give 1,
    // and 1048577 give 1 + 1 = 2.
    return (bytes >> 20) + ((bytes & 0xFFFFF) != 0 ? 1 : 0);
}

// Works by arithmetic alone, because localtime and its relatives may take a lock the crashed
// thread already holds. The caller supplies the offset it took earlier. Output that does not fit
// is cut off, but still terminated.
void FormatFileTime(int64_t secondsSinceEpoch, long utcOffsetSeconds, char* text, size_t capacity)
{
    if (capacity == 0)
        return;
    text[0] = '\0';
    const int64_t local = secondsSinceEpoch + utcOffsetSeconds;
    // Dates the report's four-digit years can show, as the system's file times could.
    if (local < -11644473600LL || local > 253402300799LL)
        return;
    // Division truncates toward zero, so times before 1970 are first moved down to get the floor.
    // For local = -1 this gives day -1 and second 86399, which is 23:59:59 of 1969-12-31 and not a
    // negative time of day.
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t secondOfDay = local - days * 86400;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    const int hour = static_cast<int>(secondOfDay / 3600);
    const int minute = static_cast<int>(secondOfDay / 60 % 60);
    // Integer division drops the odd second: 59 becomes 29 * 2 = 58.
    const int second = static_cast<int>(secondOfDay % 60) / 2 * 2;
    char* at = text;
    const char* end = text + capacity - 1;
    // Digits come out lowest first, so they are held in a small buffer and copied backwards.
    // Leading zeros fill the width: 5 with two digits becomes "05".
    auto put = [&](int value, int digits) {
        char reversed[8];
        for (int i = 0; i < digits; ++i, value /= 10)
            reversed[i] = static_cast<char>('0' + value % 10);
        for (int i = digits - 1; i >= 0 && at < end; --i)
            *at++ = reversed[i];
    };
    auto putChar = [&](char character) {
        if (at < end)
            *at++ = character;
    };
    put(static_cast<int>(year), year >= 1000 ? 4 : (year >= 100 ? 3 : (year >= 10 ? 2 : 1)));
    putChar('-');
    put(static_cast<int>(month), 2);
    putChar('-');
    put(static_cast<int>(day), 2);
    putChar('_');
    put(hour, 2);
    put(minute, 2);
    put(second, 2);
    *at = '\0';
}

bool ReadOwnMemory(uint64_t address, void* output, size_t size)
{
    struct iovec local = {output, size};
    struct iovec remote = {reinterpret_cast<void*>(address), size};
    // Asks the kernel to copy from this very process. Anything but the full size counts as
    // failure, so a range that runs into an unmapped page is refused as a whole and the output
    // must not be used.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

CrashMemoryFacts ReadMemoryFacts()
{
    // Every figure starts at 0 and stays so when the kernel gives no answer, so the block can be
    // printed in any case.
    CrashMemoryFacts facts;
    struct sysinfo system;
    if (sysinfo(&system) == 0)
    {
        // The kernel counts in units of mem_unit bytes. A unit of 0 is taken as 1, or every figure
        // would vanish.
        const uint64_t unit = system.mem_unit != 0 ? system.mem_unit : 1;
        facts.totalPhysical = system.totalram * unit;
        facts.availablePhysical = system.freeram * unit;
        facts.totalPaging = system.totalswap * unit;
        facts.availablePaging = system.freeswap * unit;
        // Dividing by a hundredth of the total avoids multiplying a large byte count by 100, and
        // the + 1 keeps the divisor above zero. With 16 GB in total and 4 GB free, 12884901888 /
        // 171798692 gives 74, as the result rounds down.
        if (facts.totalPhysical > 0)
            facts.memoryLoad = static_cast<unsigned>(
                (facts.totalPhysical - facts.availablePhysical) / (facts.totalPhysical / 100 + 1));
        if (facts.memoryLoad > 100)
            facts.memoryLoad = 100;
    }
    struct rlimit limit;
    facts.totalVirtual = kUserAddressSpace;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kUserAddressSpace)
        facts.totalVirtual = limit.rlim_cur;
    const uint64_t mapped = MappedBytes();
    // Guards the unsigned subtraction: a process that already maps more than its limit shows 0
    // free and not a huge number.
    facts.availableVirtual = mapped < facts.totalVirtual ? facts.totalVirtual - mapped : 0;
    return facts;
}

void WriteMemoryFacts(CrashErrorLog& log, const CrashMemoryFacts& facts)
{
    log.Printf("%d%% memory in use.\r\n", static_cast<int>(facts.memoryLoad));
    log.Printf("%lu MB physical memory [%lu MB free].\r\n", MegabytesRoundedUp(facts.totalPhysical),
               MegabytesRoundedUp(facts.availablePhysical));
    log.Printf("%lu MB paging file [%lu MB free].\r\n", MegabytesRoundedUp(facts.totalPaging),
               MegabytesRoundedUp(facts.availablePaging));
    log.Printf("%lu MB user address space [%lu MB free].\r\n", MegabytesRoundedUp(facts.totalVirtual),
               MegabytesRoundedUp(facts.availableVirtual));
}

void WriteRegisters(CrashErrorLog& log, const void* context)
{
    // Stands in for the registers when there is no signal context, so the block keeps its layout
    // and shows zeros.
    static const greg_t kNone[NGREG] = {};
    const greg_t* registers =
        context != nullptr ? static_cast<const ucontext_t*>(context)->uc_mcontext.gregs : kNone;
    auto value = [registers](int index) { return static_cast<unsigned long>(registers[index]); };
    // Code and stack segment selectors share one word of the context: cs lowest, ss highest.
    const unsigned long segments = value(REG_CSGSFS);
    log.Printf("\r\n");
    log.Printf("Context:\r\n");
    log.Printf("RDI:    0x%016lx  RSI: 0x%016lx  RAX:   0x%016lx\r\n", value(REG_RDI), value(REG_RSI), value(REG_RAX));
    log.Printf("RBX:    0x%016lx  RCX: 0x%016lx  RDX:   0x%016lx\r\n", value(REG_RBX), value(REG_RCX), value(REG_RDX));
    log.Printf("RIP:    0x%016lx  RBP: 0x%016lx  SegCs: 0x%016lx\r\n", value(REG_RIP), value(REG_RBP),
               segments & 0xFFFF);
    log.Printf("EFlags: 0x%016lx  RSP: 0x%016lx  SegSs: 0x%016lx\r\n", value(REG_EFL), value(REG_RSP),
               (segments >> 48) & 0xFFFF);
    log.Printf("R8:     0x%016lx  R9:  0x%016lx  R10:   0x%016lx\r\n", value(REG_R8), value(REG_R9), value(REG_R10));
    log.Printf("R11:    0x%016lx  R12: 0x%016lx  R13:   0x%016lx\r\n", value(REG_R11), value(REG_R12), value(REG_R13));
    log.Printf("R14:    0x%016lx  R15: 0x%016lx\r\n", value(REG_R14), value(REG_R15));
}

void WriteCodeBytes(CrashErrorLog& log, uint64_t instructionPointer)
{
    log.Printf("\r\nBytes at CS:EIP:\r\n");
    for (uint64_t i = 0; i < 16; ++i)
    {
        uint8_t byte;
        if (ReadOwnMemory(instructionPointer + i, &byte, 1))
            log.Printf("%02x ", byte);
        else
            log.Printf("?? ");
    }
}

uint64_t FindStackStart(uint64_t stackPointer)
{
    uint8_t byte;
    if (ReadOwnMemory(stackPointer, &byte, 1))
        return stackPointer;
    const uint64_t reach = stackPointer + kStackReach;
    // Page protection is uniform within a page, so one byte per page is enough. For an unreadable
    // 0x10ff0 the reach is 0x12ff0, and the pages at 0x11000 and 0x12000 are tried. If neither can
    // be read, the pointer comes back unchanged; FindStackLimit then returns the same address and
    // the dump has no words.
    for (uint64_t page = (stackPointer & ~(kPageSize - 1)) + kPageSize; page < reach; page += kPageSize)
    {
        if (ReadOwnMemory(page, &byte, 1))
            return page;
    }
    return stackPointer;
}

uint64_t FindStackLimit(uint64_t stackPointer)
{
    const uint64_t reach = stackPointer + kStackReach;
    // Starts at the page holding the pointer. From 0x10ff0 it probes 0x10000, 0x11000 and 0x12000;
    // if the last is unreadable, the limit is 0x12000, otherwise it is the full reach of 0x12ff0.
    uint64_t page = stackPointer & ~(kPageSize - 1);
    for (; page < reach; page += kPageSize)
    {
        uint8_t byte;
        if (!ReadOwnMemory(page, &byte, 1))
            return page > stackPointer ? page : stackPointer;
    }
    return reach;
}

// Prints each word as it is read and keeps up to four of them for the text column at the line's
// end. Equal start and limit give just the heading and a blank line.
void WriteStackDump(CrashErrorLog& log, uint64_t stackPointer, uint64_t limit)
{
    log.Printf("\r\n\r\nStack:\r\n");
    if (limit > stackPointer + kStackReach)
        limit = stackPointer + kStackReach;
    uint32_t line[4];
    int inLine = 0;
    uint64_t count = 0;
    for (uint64_t address = stackPointer; address + 4 <= limit; address += 4, ++count)
    {
        uint32_t word;
        // The mapping may change after the limit was found, so each word is checked again. A
        // started line is closed first, so the notice stands on a line of its own.
        if (!ReadOwnMemory(address, &word, sizeof(word)))
        {
            if (inLine > 0)
                log.Printf("\r\n");
            log.Printf("Exception encountered during stack dump.\r\n");
            return;
        }
        if (count % 4 == 0)
            log.Printf("0x%016lx: ", static_cast<unsigned long>(address));
        log.Printf("%08x ", word);
        line[inLine++] = word;
        // True when no further whole word fits below the limit, so that a short line also gets its
        // text. Nine spaces replace each missing word, the width of "%08x ": six words make one
        // full line and one with two words and 18 spaces.
        const bool last = address + 8 > limit;
        if (inLine == 4 || last)
        {
            for (int missing = inLine; missing < 4; ++missing)
                log.Printf("         ");
            for (int i = 0; i < inLine; ++i)
            {
                // Takes the low byte first, which is memory order on this little-endian machine:
                // the word 64636261 shows as "abcd".
                for (int shift = 0; shift < 32; shift += 8)
                    log.Printf("%c", PrintableOrStop(static_cast<uint8_t>(line[i] >> shift)));
            }
            log.Printf("\r\n");
            inLine = 0;
        }
    }
    log.Printf("\r\n");
}

void ForEachLoadedModule(const char* executablePath, uint64_t executableHeader,
                         bool (*visit)(const CrashModule& module, void* user), void* user)
{
    // The dynamic linker's own list, read without its lock: a crash may have happened while
    // another thread held it. Each link is read through the kernel in case it is torn.
    struct link_map* entry = _r_debug.r_map;
    // The bound ends the walk even if a damaged list loops back on itself.
    for (int guard = 0; entry != nullptr && guard < 4096; ++guard)
    {
        struct link_map link;
        if (!ReadOwnMemory(reinterpret_cast<uint64_t>(entry), &link, sizeof(link)))
            return;
        char first = '\0';
        const bool named = link.l_name != nullptr && ReadOwnMemory(reinterpret_cast<uint64_t>(link.l_name), &first, 1) &&
                           first != '\0';
        CrashModule module;
        // The path is borrowed from the linker or the caller, not copied, so a visitor must not
        // keep it beyond the life of its owner.
        module.path = named ? link.l_name : executablePath;
        module.imageBase = named ? static_cast<uint64_t>(link.l_addr) : executableHeader;
        Elf64_Ehdr header;
        // The magic bytes and the entry size are checked before the program headers are read as an
        // array of Elf64_Phdr. An object that fails is skipped and the walk goes on, while an
        // unreadable list link ends it.
        if (module.path != nullptr && ReadOwnMemory(module.imageBase, &header, sizeof(header)) &&
            header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
            header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
            header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum < 256)
        {
            uint64_t lowest = UINT64_MAX, highest = 0;
            for (int i = 0; i < header.e_phnum; ++i)
            {
                Elf64_Phdr program;
                if (!ReadOwnMemory(module.imageBase + header.e_phoff + i * sizeof(program), &program, sizeof(program)))
                    break;
                if (program.p_type != PT_LOAD)
                    continue;
                if (program.p_vaddr < lowest)
                    lowest = program.p_vaddr & ~(kPageSize - 1);
                // Uses the size in memory, which includes zero-filled data absent from the file.
                // Segments at 0 and at 0x3de0 with size 0x300 give an image size of 0x40e0.
                if (program.p_vaddr + program.p_memsz > highest)
                    highest = program.p_vaddr + program.p_memsz;
            }
            module.imageSize = highest > lowest ? highest - lowest : 0;
            if (!visit(module, user))
                return;
        }
        entry = link.l_next;
    }
}

int WriteModuleList(CrashErrorLog& log, const char* executablePath, uint64_t executableHeader, long utcOffsetSeconds)
{
    ModuleListWriter writer = {&log, utcOffsetSeconds, 0};
    ForEachLoadedModule(executablePath, executableHeader, &WriteModuleEntry, &writer);
    return writer.number;
}

const char* FileNamePart(const char* path)
{
    // The result points into the given path and lives as long as it does. "/usr/lib/libm.so" gives
    // "libm.so", and a path ending in "/" gives an empty name.
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
    {
        if (*at == '/')
            name = at + 1;
    }
    return name;
}
