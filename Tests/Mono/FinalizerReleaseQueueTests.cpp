// What managed finalizers give back reaches the main thread: the queue itself, and the real
// finalizers of the engine's managed AsyncOperation and Coroutine classes run by the runtime's
// collector (GC.Collect and GC.WaitForPendingFinalizers from C#), applied by the next frame of the
// player loop. The scripts are Tests/Mono/Managed/ScriptCallTestClasses.cs.

#include "Runtime/Mono/FinalizerReleaseQueue.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/ScriptWorldTest.h"

using namespace monomanagertest;

namespace
{
std::vector<std::string>& Released()
{
    static std::vector<std::string> s_Released;
    return s_Released;
}

void RecordRelease(void* name)
{
    Released().push_back(static_cast<const char*>(name));
}

void RecordOtherRelease(void* name)
{
    Released().push_back(std::string("other ") + static_cast<const char*>(name));
}

TEST(FinalizerReleaseQueueTest, ReleasesQueuedOnAnyThreadRunOnTheCallersThreadInQueueOrder)
{
    Released().clear();
    RunQueuedFinalizerReleases();
    char first[] = "first";
    char second[] = "second";
    char third[] = "third";
    std::thread finalizer([&] {
        QueueFinalizerRelease(&RecordRelease, first);
        QueueFinalizerRelease(&RecordOtherRelease, second);
        QueueFinalizerRelease(&RecordRelease, third);
    });
    finalizer.join();
    EXPECT_TRUE(Released().empty()) << "queueing releases nothing";
    EXPECT_EQ(3u, GetQueuedFinalizerReleaseCount());

    RunQueuedFinalizerReleasesOf(&RecordRelease);
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), Released());
    EXPECT_EQ(1u, GetQueuedFinalizerReleaseCount()) << "the other kind waits";

    RunQueuedFinalizerReleases();
    EXPECT_EQ((std::vector<std::string>{"first", "third", "other second"}), Released());
    EXPECT_EQ(0u, GetQueuedFinalizerReleaseCount());
}

// ---- The engine's finalizers ----

// An operation that records on which thread its last reference went.
class WatchedOperation : public AsyncOperation
{
public:
    bool IsDone() override { return true; }
    float GetProgress() override { return 1.0f; }

    static void Reset()
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_ReleasedOn.clear();
    }
    static std::vector<std::thread::id> ReleasedOn()
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        return s_ReleasedOn;
    }

protected:
    ~WatchedOperation() override
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        s_ReleasedOn.push_back(std::this_thread::get_id());
    }

private:
    static std::mutex s_Lock;
    static std::vector<std::thread::id> s_ReleasedOn;
};
std::mutex WatchedOperation::s_Lock;
std::vector<std::thread::id> WatchedOperation::s_ReleasedOn;

// FinalizerProbe.NativeMakeOperation: a managed operation that owns the only reference.
MonoObject* NativeMakeOperation()
{
    return CreateManagedAsyncOperation(new WatchedOperation());
}

class FinalizerReleaseTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            mono_add_internal_call("QuarnScriptCallTests.FinalizerProbe::NativeMakeOperation",
                                   reinterpret_cast<const void*>(&NativeMakeOperation));
        }
        // What earlier tests left for the finalizers goes now, not during this test.
        CollectAndFinalize();
        RunQueuedFinalizerReleases();
        WatchedOperation::Reset();
        TakeTrace();
    }

    void CollectAndFinalize()
    {
        EXPECT_EQ(nullptr, InvokeStatic(TestClass(kScriptCallTestsNamespace, "FinalizerProbe"), "CollectAndFinalize", 0,
                                        nullptr));
    }
    std::string TakeTrace()
    {
        MonoObject* taken = nullptr;
        EXPECT_EQ(nullptr, InvokeStatic(TestClass(kScriptCallTestsNamespace, "CallTrace"), "Take", 0, nullptr, &taken));
        return ToStdString(taken);
    }
    // One frame of the player loop, headless.
    void RunPlayerFrame() { ASSERT_TRUE(PlayerLoop(true, false)); }

    // Many, so the collector finds some unreferenced even when a stale stack slot still names one.
    static const int kDropped = 16;
};

TEST_F(FinalizerReleaseTest, AnOperationTheScriptsDroppedIsReleasedOnTheMainThreadByTheNextFrame)
{
    int count = kDropped;
    void* arguments[] = {&count};
    ASSERT_EQ(nullptr, InvokeStatic(TestClass(kScriptCallTestsNamespace, "FinalizerProbe"), "MakeAndDropOperations", 1,
                                    arguments));
    CollectAndFinalize();
    EXPECT_TRUE(WatchedOperation::ReleasedOn().empty()) << "nothing is released on the finalizer thread";

    RunPlayerFrame();
    const std::vector<std::thread::id> releasedOn = WatchedOperation::ReleasedOn();
    EXPECT_FALSE(releasedOn.empty()) << "the frame releases what the finalizers gave up";
    for (std::thread::id thread : releasedOn)
        EXPECT_EQ(std::this_thread::get_id(), thread);
    EXPECT_EQ(0u, GetQueuedFinalizerReleaseCount());
}

TEST_F(FinalizerReleaseTest, ACoroutineRecordIsFreedByTheNextFrameWithoutAnotherCoroutineCall)
{
    MonoBehaviour& probe = AddScript(MakeGameObject("Probe"), kScriptCallTestsNamespace, "FinalizerProbe");
    const size_t keptBefore = Coroutine::GetRecordsKeptForManagedCount();
    int count = kDropped;
    void* arguments[] = {&count};
    MonoMethod* start = mono_class_get_method_from_name(probe.GetClass(), "StartAndDropCoroutines", 1);
    ASSERT_NE(nullptr, start);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(start, probe.GetInstance(), arguments, &exception);
    ASSERT_EQ(nullptr, exception);

    RunPlayerFrame();
    std::string done;
    for (int i = 0; i < kDropped; ++i)
        done += i == 0 ? "done" : ",done";
    ASSERT_EQ(done, TakeTrace());
    ASSERT_EQ(keptBefore + kDropped, Coroutine::GetRecordsKeptForManagedCount())
        << "finished, each kept for its managed object";

    CollectAndFinalize();
    EXPECT_EQ(keptBefore + kDropped, Coroutine::GetRecordsKeptForManagedCount()) << "the finalizer thread only queues";
    const size_t finalized = GetQueuedFinalizerReleaseCount();
    EXPECT_GT(finalized, 0u);

    RunPlayerFrame();
    EXPECT_LT(Coroutine::GetRecordsKeptForManagedCount(), keptBefore + kDropped) << "the frame frees them";
    // At most one record for each queued release (an object of an earlier test may be among them).
    EXPECT_GE(Coroutine::GetRecordsKeptForManagedCount(), keptBefore + kDropped - finalized);
    EXPECT_EQ(0u, GetQueuedFinalizerReleaseCount());
}
} // namespace
