// A process that crashes the way the player does, on a thread of the engine's: the crash reporter
// and the player's crash filter installed as the player installs them, then a recursion without
// end on one of the engine's threads, which runs it out of stack.
//
//   QuarnCrashingThread worker  <report folder>   on a job scheduler worker
//   QuarnCrashingThread loading <report folder>   on the loading thread, inside an operation
//
// Before recursing, the thread prints "stack top <address>" to standard output (the address of a
// local of its first frame), so the test can tell the report's stack is that thread's.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "PlatformDependent/CrashReporter/CrashReporter.h"
#include "PlatformDependent/LinuxPlayer/CrashFilter.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"

// Exported (the program is linked with its symbols visible), so that the printed stack names it.
extern "C" __attribute__((noinline, visibility("default"))) int RecurseOnThisThread(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return RecurseOnThisThread(depth + 1) + frame[0];
}

namespace
{
bool HandOver(int signalNumber, void* signalInfo, void* context)
{
    CrashReporter* reporter = CrashReporter::GetCurrent();
    return reporter != nullptr && reporter->HandleException(signalNumber, signalInfo, context);
}

int32_t OverflowTheStack(void*)
{
    char top = 0;
    char line[64];
    const int length = snprintf(line, sizeof(line), "stack top %p\n", static_cast<void*>(&top));
    if (write(STDOUT_FILENO, line, static_cast<size_t>(length)) < 0)
        return -1;
    return RecurseOnThisThread(1);
}

class OverflowingOperation : public PreloadManagerOperation
{
public:
    void Perform() override { OverflowTheStack(nullptr); }
    bool HasIntegrateMainThread() override { return false; }
    bool MustCompleteNextFrame() override { return false; }
};
} // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 3)
        return 2;
    const std::string where = arguments[1];
    CrashReporter* reporter = new CrashReporter("", "Quarn Player", "Quarn 3.3.0f4_63135", arguments[2]);
    reporter->SetCrashCallback(nullptr, true);
    if (!reporter->Install() || !InstallCrashFilter())
        return 3;
    SetCrashHandOver(&HandOver);

    if (where == "worker")
    {
        JobScheduler* scheduler = new JobScheduler(1, 1);
        int32_t result = 0;
        // Never waited for: a wait would run the job on this thread.
        const int group = scheduler->CreateJobGroup();
        if (group < 0 || !scheduler->AddJobToGroup(group, &OverflowTheStack, nullptr, &result))
            return 4;
    }
    else if (where == "loading")
    {
        OverflowingOperation* operation = new OverflowingOperation();
        GetPreloadManager().QueueOperation(operation);
    }
    else
    {
        return 2;
    }
    // The crash ends the process; until then the main thread does what the player's would.
    for (int turn = 0; turn < 6000; ++turn)
    {
        if (where == "loading")
            GetPreloadManager().UpdatePreloading();
        Thread::Sleep(0.01);
    }
    return 5;
}
