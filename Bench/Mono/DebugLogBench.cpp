// How many lines a second a script's Debug.Log puts into the player's log file, against fprintf of
// the very same text: each Debug.Log entry (message, managed stack trace and source line, as the
// log writes it) is read back from the file once and then written with fprintf, once buffered as
// stdio buffers a file and once flushed per entry, as the log flushes each entry. What the log
// costs beyond the flushed fprintf is the managed call, the string conversion, the stack trace
// and the log's own formatting.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt);
// the log goes to a file of its own ("QUARN_LOG_FILE"), as the player's does with logging on.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/LogAssert.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kLinesPerLoop = 1000;

PlayerLogSetting LogToFile()
{
    return kPlayerLogOn;
}

long FileSize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

std::string ReadFrom(const std::string& path, long offset)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return text;
    std::fseek(file, offset, SEEK_SET);
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, read);
    std::fclose(file);
    return text;
}

// The runtime, the engine, the benchmark's script assembly and the log file, for the whole run;
// `entry` is the text one Debug.Log call leaves in the log.
struct LogWorld
{
    bool ready = false;
    std::string logFolder;
    std::string logPath;
    MonoMethod* logLines = nullptr;
    std::string entry;

    LogWorld()
    {
        char folder[] = "/tmp/quarn-log-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        logFolder = folder;
        logPath = logFolder + "/output_log.txt";
        setenv("QUARN_LOG_FILE", logPath.c_str(), 1);
        SetPlayerLogSettingQuery(LogToFile);

        const std::string data = QUARN_LOG_BENCH_DATA_FOLDER;
        if (!monobench::StartEngineFromDataFolder(data))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnLogBench.dll");
        // Woken as the player wakes the loaded manager, which also gives script log entries their
        // managed stack trace and source line, as in the player's log.
        MonoManager* manager = GetMonoManager();
        if (manager != nullptr)
        {
            manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
            image = manager->GetAssemblyImage(2);
        }
        MonoClass* loopClass = image != nullptr ? mono_class_from_name(image, "QuarnLogBench", "DebugLogLoop") : nullptr;
        logLines = loopClass != nullptr ? mono_class_get_method_from_name(loopClass, "LogLines", 1) : nullptr;
        if (logLines == nullptr)
        {
            std::fprintf(stderr, "QuarnLogBench.dll has no QuarnLogBench.DebugLogLoop.LogLines\n");
            return;
        }
        // The first call compiles the loop and opens the log; the second shows one entry's text.
        if (!LogLines(1))
            return;
        const long before = FileSize(logPath);
        if (before < 0 || !LogLines(1))
            return;
        entry = ReadFrom(logPath, before);
        if (entry.empty())
        {
            std::fprintf(stderr, "Debug.Log left nothing in %s\n", logPath.c_str());
            return;
        }
        // What is being compared, once: the text of one entry.
        std::fprintf(stderr, "One Debug.Log entry in the log (%zu bytes):\n%s", entry.size(), entry.c_str());
        ready = true;
    }

    ~LogWorld()
    {
        if (!logPath.empty())
            std::remove(logPath.c_str());
        if (!logFolder.empty())
            rmdir(logFolder.c_str());
    }

    bool LogLines(int count)
    {
        void* arguments[1] = {&count};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(logLines, nullptr, arguments, &exception);
        return exception == nullptr;
    }
};

LogWorld& World()
{
    static LogWorld s_World;
    return s_World;
}

void BM_DebugLogToLogFile(benchmark::State& state)
{
    LogWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the log benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (!world.LogLines(kLinesPerLoop))
        {
            state.SkipWithError("the managed loop threw");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerLoop);
    state.SetBytesProcessed(state.iterations() * kLinesPerLoop * static_cast<int64_t>(world.entry.size()));
}
BENCHMARK(BM_DebugLogToLogFile);

// The same entry text with fprintf, to a file beside the log; flushed per entry when `flush`.
void FprintfSameLines(benchmark::State& state, bool flush)
{
    LogWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the log benchmark's world could not be made");
        return;
    }
    const std::string path = world.logPath + ".fprintf";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        state.SkipWithError("the fprintf file could not be made");
        return;
    }
    const char* entry = world.entry.c_str();
    for (auto _ : state)
    {
        for (int i = 0; i < kLinesPerLoop; ++i)
        {
            std::fprintf(file, "%s", entry);
            if (flush)
                std::fflush(file);
        }
    }
    std::fclose(file);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kLinesPerLoop);
    state.SetBytesProcessed(state.iterations() * kLinesPerLoop * static_cast<int64_t>(world.entry.size()));
}

void BM_FprintfSameLinesBuffered(benchmark::State& state)
{
    FprintfSameLines(state, false);
}
BENCHMARK(BM_FprintfSameLinesBuffered);

void BM_FprintfSameLinesFlushedPerLine(benchmark::State& state)
{
    FprintfSameLines(state, true);
}
BENCHMARK(BM_FprintfSameLinesFlushedPerLine);
} // namespace

BENCHMARK_MAIN();
