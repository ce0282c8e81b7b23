// The engine's waits under a cooperative thread-suspension mode of the scripting runtime: a thread
// that waits in an engine call (bound raw, so the call keeps running the runtime's code) lets a
// collection run, so a collection another thread starts meanwhile finishes. Without that, the
// collection waits for the waiting thread, the waiting thread for the collecting one: the run
// hangs and the watchdog ends it.
//
// The mode is chosen when the runtime starts, once per process: the test runs itself again in a
// process of its own for each cooperative mode (MONO_THREADS_SUSPEND "coop" and "hybrid"), where
// the scripts of Managed/SuspensionTestClasses.cs wait on the engine's own semaphore and lock.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Mono/InternalCallRegistration.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/RuntimeBlockingRegions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/Threads/Watchdog.h"

namespace
{
const char kSuspensionRunVariable[] = "QUARN_SUSPENSION_TEST_RUN";

Semaphore s_Released(0, 1);
std::atomic<bool> s_WaitingForRelease{false};
Mutex s_Lock;
std::atomic<bool> s_WaitingForLock{false};

void WaitForRelease()
{
    s_WaitingForRelease = true;
    s_Released.Wait();
}

ScriptingBool IsWaitingForRelease()
{
    return ToScriptingBool(s_WaitingForRelease.load());
}

void Release()
{
    s_Released.Release();
}

void HoldLock()
{
    s_Lock.Lock();
}

void TakeAndDropLock()
{
    s_WaitingForLock = true;
    s_Lock.Lock();
    s_Lock.Unlock();
}

ScriptingBool IsWaitingForLock()
{
    return ToScriptingBool(s_WaitingForLock.load());
}

void DropLock()
{
    s_Lock.Unlock();
}

const char* const kWaitProbeNames[] = {
    "QuarnSuspensionTests.WaitProbe::WaitForRelease",  "QuarnSuspensionTests.WaitProbe::IsWaitingForRelease",
    "QuarnSuspensionTests.WaitProbe::Release",         "QuarnSuspensionTests.WaitProbe::HoldLock",
    "QuarnSuspensionTests.WaitProbe::TakeAndDropLock", "QuarnSuspensionTests.WaitProbe::IsWaitingForLock",
    "QuarnSuspensionTests.WaitProbe::DropLock",        nullptr};
const void* const kWaitProbeFunctions[] = {
    reinterpret_cast<const void*>(&WaitForRelease),  reinterpret_cast<const void*>(&IsWaitingForRelease),
    reinterpret_cast<const void*>(&Release),         reinterpret_cast<const void*>(&HoldLock),
    reinterpret_cast<const void*>(&TakeAndDropLock), reinterpret_cast<const void*>(&IsWaitingForLock),
    reinterpret_cast<const void*>(&DropLock),        nullptr};

int32_t CallWaitProbe(const char* method)
{
    MonoImage* image = MonoTestEnvironment::LoadTestAssembly("QuarnTests.dll");
    MonoClass* probe = image != nullptr ? mono_class_from_name(image, "QuarnSuspensionTests", "WaitProbe") : nullptr;
    MonoMethod* found = probe != nullptr ? mono_class_get_method_from_name(probe, method, 0) : nullptr;
    if (found == nullptr)
    {
        ADD_FAILURE() << "no method " << method;
        return -1;
    }
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(found, nullptr, nullptr, &exception);
    EXPECT_EQ(nullptr, exception) << method << " threw";
    return result != nullptr ? *static_cast<int32_t*>(mono_object_unbox(result)) : -1;
}

// The run inside the process of one mode.
void RunWaitsUnderTheMode()
{
    ASSERT_TRUE(IsRuntimeSuspensionCooperative()) << "the runtime did not start cooperatively";
    ASSERT_TRUE(DoRuntimeBlockingRegionsLetCollectionsRun());
    ASSERT_TRUE(ShouldBindInternalCallsRaw(mono_dangerous_add_raw_internal_call != nullptr, true, true));
    RegisterInternalCallTable(InternalCallTable{kWaitProbeNames, kWaitProbeFunctions});
    Watchdog watchdog(std::chrono::seconds(120), "Collections while engine calls wait");
    EXPECT_GE(CallWaitProbe("WaitWhileAnotherThreadCollects"), 1);
    EXPECT_GE(CallWaitProbe("CollectWhileAnotherThreadWaitsForALock"), 1);
}
} // namespace

TEST(CooperativeSuspension, AnEngineCallThatWaitsLetsACollectionOfAnotherThreadFinish)
{
    if (getenv(kSuspensionRunVariable) != nullptr)
    {
        RunWaitsUnderTheMode();
        return;
    }
    const std::string test = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    linuxtest::TemporaryFolder folder;
    for (const char* mode : {"coop", "hybrid"})
    {
        SCOPED_TRACE(mode);
        const std::string output = folder.Join(std::string(mode) + ".txt");
        const linuxtest::ChildResult result = linuxtest::RunInChildProcess(
            [&] {
                setenv("MONO_THREADS_SUSPEND", mode, 1);
                setenv(kSuspensionRunVariable, "1", 1);
                const std::string filter = "--gtest_filter=" + test;
                execl("/proc/self/exe", "QuarnMonoTests", filter.c_str(), static_cast<char*>(nullptr));
                _exit(96);
            },
            output, output);
        const std::string text = linuxtest::ReadFile(output);
        EXPECT_TRUE(result.exited && result.exitCode == 0) << text;
        EXPECT_NE(std::string::npos, text.find("[  PASSED  ] 1 test")) << text;
    }
}
