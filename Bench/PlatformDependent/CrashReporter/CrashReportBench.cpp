// Writing a whole crash report's error.log (header, machine, registers, code bytes, stack and the
// loaded objects, through the buffered writer and our own formatter) against one write(2) of the
// same bytes: what the report's safety costs over the plain write. The counters give the report's
// size in bytes.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/CrashReporter/CrashErrorLog.h"
#include "PlatformDependent/CrashReporter/CrashException.h"
#include "PlatformDependent/CrashReporter/CrashReportSections.h"

namespace
{
CrashErrorLog s_Log;

std::string TemporaryFile()
{
    const char* base = getenv("TMPDIR");
    std::string path = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/quarn-crash-bench-XXXXXX";
    const int descriptor = mkstemp(&path[0]);
    if (descriptor >= 0)
        close(descriptor);
    return path;
}

// The report body as the crash path writes it, for the stack and context of this frame.
void WriteReport(int descriptor)
{
    ucontext_t context;
    getcontext(&context);
    const uint64_t stackPointer = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
    s_Log.Begin(descriptor);
    s_Log.Printf("%s [version: %s]\r\n\r\n", "Quarn Player", "Quarn 3.3.0f4_63135");
    s_Log.Printf("%s caused %s (0x%08x)\r\n  in module %s at %04x:%016lx.\r\n\r\n", "QuarnPlayer",
                 GetExceptionDescription(0xC0000005u), 0xC0000005u, "QuarnPlayer", 0x33, 0x401000ul);
    WriteMemoryFacts(s_Log, ReadMemoryFacts());
    WriteRegisters(s_Log, &context);
    WriteCodeBytes(s_Log, static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]));
    WriteStackDump(s_Log, stackPointer, FindStackLimit(stackPointer));
    WriteModuleList(s_Log, "/proc/self/exe", 0, 0);
    s_Log.Printf("\r\n== [end of %s] ==\r\n", "error.log");
    s_Log.Finish();
}

void BM_WriteWholeReport(benchmark::State& state)
{
    const std::string path = TemporaryFile();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        WriteReport(descriptor);
        bytes = s_Log.GetBytesWritten();
        close(descriptor);
    }
    state.counters["error.log bytes"] = static_cast<double>(bytes);
    unlink(path.c_str());
}
BENCHMARK(BM_WriteWholeReport)->Unit(benchmark::kMillisecond);

void BM_OneWriteOfTheSameBytes(benchmark::State& state)
{
    const std::string path = TemporaryFile();
    int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    WriteReport(descriptor);
    close(descriptor);
    const std::vector<char> bytes(s_Log.GetBytesWritten(), 'x');
    for (auto _ : state)
    {
        descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        benchmark::DoNotOptimize(write(descriptor, bytes.data(), bytes.size()));
        close(descriptor);
    }
    state.counters["error.log bytes"] = static_cast<double>(bytes.size());
    unlink(path.c_str());
}
BENCHMARK(BM_OneWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
