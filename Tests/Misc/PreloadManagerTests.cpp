/*
 * Runs small fake operations through a PreloadManager and checks where and in which order their
 * steps run, who holds references to them, and what their callbacks are told. RecordingOperation
 * writes to the fixture's counters, and the tests advance frames from the main thread until the
 * result can be read. An operation starts with one reference that the test releases itself; the
 * queue's own reference comes on top of it. The last fixture writes a real serialized file, loads
 * it on the loading thread and counts how many objects appear per frame under a fake clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/PreloadManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/Threads/Watchdog.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
// Records what the manager does with it; counts its own deletion.
class RecordingOperation : public PreloadManagerOperation
{
public:
    // Both pointers may be null, which turns that recording off. They are not owned, so what they
    // point to has to outlive the operation, including a deletion that happens when the queue lets
    // go of it.
    RecordingOperation(int tag, std::vector<int>* performed, std::atomic<int>* deleted)
        : m_Tag(tag), m_Performed(performed), m_Deleted(deleted)
    {
    }

    // Does the loading thread's half. With a main-thread step it stops at progress 0.9 and leaves
    // the operation unfinished for IntegrateMainThread; without one it finishes here. The vector
    // is written without a lock, so a test reads it only once no operation can still be
    // performing.
    void Perform() override
    {
        if (m_Gate != nullptr)
        {
            // Polls until the test opens the gate. A test that closes the gate must open it before
            // calling Stop, which waits for the operation in progress.
            while (!m_Gate->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        performedOnOtherThread = !CurrentThreadIsMainThread();
        if (m_Performed != nullptr)
            m_Performed->push_back(m_Tag);
        // The progress test polls for exactly this float with the same literal, so a change here
        // has to be made there too.
        m_Progress = 0.9f;
        if (!hasMainThreadStep)
            Finish();
    }
    // The hook runs before Finish, so code inside it still sees an unfinished operation; the
    // locking test relies on this when it asks whether the manager is loading.
    void IntegrateMainThread() override
    {
        mainThreadStepOnMainThread = CurrentThreadIsMainThread();
        if (duringMainThreadStep)
            duringMainThreadStep();
        Finish();
    }
    bool HasIntegrateMainThread() override { return hasMainThreadStep; }
    bool MustCompleteNextFrame() override { return mustCompleteNextFrame; }

    void Finish()
    {
        m_Progress = 1.0f;
        m_Done = true;
    }

    bool hasMainThreadStep = true;
    // Setting this before queueing makes a frame run by UpdatePreloadingOrWait drain the whole
    // queue instead of returning while work is left.
    bool mustCompleteNextFrame = false;
    // Atomic because the loading thread writes it while the main thread may read it, as the
    // locking test does for an operation that has not been performed yet.
    std::atomic<bool> performedOnOtherThread{false};
    bool mainThreadStepOnMainThread = false;
    // Not owned. Null lets Perform run straight through; otherwise it is set before queueing and
    // the flag must live until Perform has passed it.
    std::atomic<bool>* m_Gate = nullptr;
    std::function<void()> duringMainThreadStep;

protected:
    // Protected, so a test can neither delete an operation directly nor put one on the stack: it
    // ends through Release, and the counter shows when that happened.
    ~RecordingOperation() override
    {
        if (m_Deleted != nullptr)
            ++*m_Deleted;
    }

private:
    int m_Tag;
    std::vector<int>* m_Performed;
    std::atomic<int>* m_Deleted;
};

using preloadtest::CallbackRecord;
using preloadtest::RecordCall;
using preloadtest::RecordCleanup;
using preloadtest::RunFramesUntilIdle;

// Prepares the class registry for creating TextAsset objects and holds the records the operations
// write to. Managers local to a test body are destroyed before the fixture, so these records
// outlast them.
class PreloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The thread checks in the operations compare against the thread marked here, so this has
        // to happen before any operation runs.
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to create
        // objects of a class without an implementation.
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr));
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();
    }

    // The caller owns the one reference the operation is born with and has to call Release,
    // whether or not the operation was queued.
    RecordingOperation* Make(int tag)
    {
        return new RecordingOperation(tag, &m_Performed, &m_Deleted);
    }

    std::vector<int> m_Performed;
    std::atomic<int> m_Deleted{0};
};

// Higher numbers run first and equal ones keep their queue order. The tag is the index in the
// list, so priorities 1, 4, 2, 4, -1 give 1 and 3 (both 4), then 2, 0 and finally 4.
TEST_F(PreloadManagerTest, OperationsRunByPriorityThenInQueueOrder)
{
    const struct
    {
        std::vector<int> priorities;
        std::vector<int> expectedOrder;
    } cases[] = {
        {{0, 5}, {1, 0}},
        {{3, 3, 3}, {0, 1, 2}},
        {{1, 4, 2, 4, -1}, {1, 3, 2, 0, 4}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.priorities));
        // The vector belongs to the fixture and the tags start at 0 again in each case, so old
        // entries would spoil the comparison.
        m_Performed.clear();
        PreloadManager manager;
        std::vector<RecordingOperation*> operations;
        for (size_t i = 0; i < test.priorities.size(); ++i)
        {
            operations.push_back(Make(static_cast<int>(i)));
            operations.back()->SetPriority(test.priorities[i]);
            EXPECT_EQ(test.priorities[i], operations.back()->GetPriority());
            manager.QueueOperation(operations.back());
        }
        // Everything is queued before the first wait or update, which is what starts the thread.
        // The thread therefore chooses from the full list; started earlier, it could take a low
        // priority before a higher one was queued.
        manager.WaitForAllOperations();
        manager.UpdatePreloading();
        EXPECT_EQ(test.expectedOrder, m_Performed);
        for (RecordingOperation* operation : operations)
        {
            EXPECT_TRUE(operation->IsDone());
            EXPECT_TRUE(operation->performedOnOtherThread);
            EXPECT_TRUE(operation->mainThreadStepOnMainThread);
            operation->Release();
        }
    }
}

// Follows the count through a whole run: 1 from creation, 2 while queued, 1 after completion. The
// extra Retain and Release then go to 2 and back to 1 without deleting, and the last Release
// reaches 0.
TEST_F(PreloadManagerTest, TheQueueHoldsAReferenceUntilTheOperationCompletes)
{
    PreloadManager manager;
    RecordingOperation* operation = Make(0);
    EXPECT_EQ(1, operation->GetRetainCount());
    manager.QueueOperation(operation);
    EXPECT_EQ(2, operation->GetRetainCount());
    RunFramesUntilIdle(manager);
    EXPECT_EQ(1, operation->GetRetainCount()) << "completion releases the queue's reference";
    EXPECT_EQ(0, m_Deleted.load());

    operation->Retain();
    operation->Release();
    EXPECT_EQ(0, m_Deleted.load());
    operation->Release();
    EXPECT_EQ(1, m_Deleted.load()) << "the last release deletes";
}

TEST_F(PreloadManagerTest, AnOperationReleasedByItsCreatorLivesUntilTheQueueIsDoneWithIt)
{
    PreloadManager manager;
    RecordingOperation* operation = Make(0);
    manager.QueueOperation(operation);
    // Drops the count from 2 to 1, leaving the queue as sole owner. Once the frames have run the
    // pointer is dangling, which is why only the deletion counter is read afterwards.
    operation->Release();
    EXPECT_EQ(0, m_Deleted.load());
    RunFramesUntilIdle(manager);
    EXPECT_EQ(1, m_Deleted.load());
}

// Separates the two halves of a registration: the call needs an object that still exists at
// completion, while the cleanup of the user data runs exactly once in each row, even when no call
// is made.
TEST_F(PreloadManagerTest, TheCompletionCallbackRunsOnceWithItsObjectAndTheCleanupAlways)
{
    // Three rows either share this object or use none, so it is deleted only after the loop. The
    // row that destroys its object gets one of its own.
    Object* target = CreateObjectOfClass(ClassID::TextAsset);
    ASSERT_NE(nullptr, target);
    Object* destroyed = CreateObjectOfClass(ClassID::TextAsset);
    ASSERT_NE(nullptr, destroyed);
    const struct
    {
        const char* name;
        Object* object;
        bool destroyBefore;
        bool clearInstead;
        int expectedCalls;
    } cases[] = {
        {"live object", target, false, false, 1},
        {"object destroyed before completion", destroyed, true, false, 0},
        {"no object", nullptr, false, false, 0},
        {"registration cleared", target, false, true, 0},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        PreloadManager manager;
        CallbackRecord record;
        RecordingOperation* operation = Make(0);
        operation->SetCompletionCallback(&RecordCall, test.object, &record, &RecordCleanup);
        EXPECT_TRUE(operation->HasCompletionCallback());
        // The object goes away after it was registered, so the operation has to notice at
        // completion that it no longer exists.
        if (test.destroyBefore)
            DeleteObject(test.object);
        if (test.clearInstead)
        {
            // Clearing runs the cleanup at once. The count is checked again after completion and
            // must still be 1, which shows that the registration was really gone.
            operation->ClearCompletionCallback();
            EXPECT_EQ(1, record.cleanups);
        }
        manager.QueueOperation(operation);
        RunFramesUntilIdle(manager);
        EXPECT_EQ(test.expectedCalls, record.calls);
        EXPECT_EQ(1, record.cleanups);
        // Without a call the record keeps its null object, and the row's own pointer may refer to
        // a deleted object, so the two are compared only when a call was expected.
        if (test.expectedCalls != 0)
        {
            EXPECT_EQ(test.object, record.object);
        }
        EXPECT_FALSE(operation->HasCompletionCallback());
        // Completion has already used up the registration, so invoking it by hand must add no
        // call.
        operation->InvokeCompletionCallback();
        EXPECT_EQ(test.expectedCalls, record.calls) << "at most once";
        operation->Release();
    }
    DeleteObject(target);
}

TEST_F(PreloadManagerTest, TheThreadStartsOnTheFirstQueuedOperationAtBelowNormalPriority)
{
    PreloadManager manager;
    // A priority set before the thread exists does not carry over: after the start the thread is
    // at below normal with a 4 ms budget. Setting the highest priority again on the running thread
    // does hold and gives 50 ms.
    manager.SetThreadPriority(Thread::kHighestPriority);
    manager.UpdatePreloading();
    EXPECT_FALSE(manager.IsThreadRunning()) << "an empty queue starts nothing";

    RecordingOperation* operation = Make(0);
    manager.QueueOperation(operation);
    EXPECT_FALSE(manager.IsThreadRunning()) << "the thread starts in the next update, not on queueing";
    manager.UpdatePreloading();
    EXPECT_TRUE(manager.IsThreadRunning());
    EXPECT_EQ(Thread::kBelowNormalPriority, manager.GetThreadPriority());
    EXPECT_EQ(4, PreloadManager::GetIntegrationBudgetMilliseconds(manager.GetThreadPriority()));
    manager.SetThreadPriority(Thread::kHighestPriority);
    EXPECT_EQ(50, PreloadManager::GetIntegrationBudgetMilliseconds(manager.GetThreadPriority()));
    RunFramesUntilIdle(manager);
    EXPECT_TRUE(manager.IsThreadRunning()) << "the thread runs until stopped";
    manager.Stop();
    EXPECT_FALSE(manager.IsThreadRunning());
    operation->Release();
}

TEST_F(PreloadManagerTest, TheIntegrationBudgetFollowsTheThreadPriority)
{
    // Each pair is a priority and its budget in milliseconds. The values 3 and -1 have no budget
    // of their own and get the 4 ms of priority 1.
    const int cases[][2] = {{0, 2}, {1, 4}, {2, 10}, {4, 50}, {3, 4}, {-1, 4}};
    for (const auto& test : cases)
        EXPECT_EQ(test[1], PreloadManager::GetIntegrationBudgetMilliseconds(test[0])) << "priority " << test[0];
}

TEST_F(PreloadManagerTest, ProgressIsPartialAfterTheLoadingThreadAndCompleteAfterTheMainThreadStep)
{
    PreloadManager manager;
    std::atomic<bool> gate{false};
    RecordingOperation* operation = Make(0);
    operation->m_Gate = &gate;
    EXPECT_EQ(0.0f, operation->GetProgress());
    EXPECT_FALSE(operation->IsDone());
    manager.QueueOperation(operation);
    manager.UpdatePreloading(); // starts the thread, which waits at the gate
    gate = true;
    // Waits at most about five seconds for the thread to pass the gate. No frame runs meanwhile,
    // so the main-thread step cannot happen and the progress has to rest at 0.9.
    for (int i = 0; i < 5000 && operation->GetProgress() != 0.9f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0.9f, operation->GetProgress());
    EXPECT_FALSE(operation->IsDone()) << "the main-thread step has not run";
    manager.UpdatePreloading();
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_TRUE(operation->IsDone());
    RunFramesUntilIdle(manager);
    operation->Release();
}

// A main-thread step (where a level's scripts run) may unload a bundle, which excludes the loading
// thread. The loading thread waits for that very step to return without holding the integration
// lock, so nothing a script calls there waits for it; the operation is still the loading one.
TEST_F(PreloadManagerTest, ExcludingTheLoadingThreadInsideAMainThreadStepDoesNotWaitForIt)
{
    // A wrong lock here shows up as a deadlock rather than a failed check, hence the time limit
    // around the whole test.
    Watchdog watchdog(std::chrono::seconds(60), "LockIntegration inside a main-thread step");
    PreloadManager manager;
    EXPECT_FALSE(manager.IsRunningMainThreadStep());
    RecordingOperation* operation = Make(0);
    bool stepSawItself = false;
    bool stepReturned = false;
    // Starts as true, the failing value, just as the other flags start as false: if the step never
    // ran, the checks below would fail instead of passing by accident.
    bool lockedDuringStep = true;
    bool loadingDuringStep = false;
    operation->duringMainThreadStep = [&] {
        stepSawItself = manager.IsRunningMainThreadStep();
        lockedDuringStep = manager.IsIntegrationLockedByOtherThread();
        loadingDuringStep = manager.IsLoading();
        manager.LockIntegration();
        // Nested, as an unload from a callback of an unload.
        manager.LockIntegration();
        manager.UnlockIntegration();
        manager.UnlockIntegration();
        stepReturned = true;
    };
    // Queued behind the first so that the loading thread has to go on after the step. If the
    // unlocks inside the step disturbed that thread's own locking, this operation would show it.
    RecordingOperation* next = Make(1);
    manager.QueueOperation(operation);
    manager.QueueOperation(next);
    RunFramesUntilIdle(manager);
    EXPECT_TRUE(stepSawItself);
    EXPECT_TRUE(stepReturned);
    EXPECT_FALSE(lockedDuringStep) << "the parked loading thread held the integration lock";
    EXPECT_TRUE(loadingDuringStep);
    EXPECT_TRUE(next->IsDone()) << "the loading thread's lock was left to it";
    EXPECT_FALSE(manager.IsRunningMainThreadStep());

    // Outside a step the lock is taken for real: the loading thread waits until it is given back.
    manager.LockIntegration();
    RecordingOperation* held = Make(2);
    manager.QueueOperation(held);
    // Fifty frames with a pause of a millisecond give the thread ample time to start and reach the
    // operation, so an unset flag afterwards means that it was held back by the lock.
    for (int frame = 0; frame < 50; ++frame)
    {
        manager.UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(held->performedOnOtherThread) << "performed while the main thread held the lock";
    // Has to come before the frames below: while the main thread keeps the lock the operation is
    // not performed and the queue cannot empty.
    manager.UnlockIntegration();
    RunFramesUntilIdle(manager);
    EXPECT_TRUE(held->IsDone());
    operation->Release();
    next->Release();
    held->Release();
}

TEST_F(PreloadManagerTest, ASynchronousLoadFinishesInTheFrameThatFirstSeesIt)
{
    // Clears the frame step first, so a non-null pointer afterwards can only come from creating
    // the global manager.
    ResetPlayerLoopServices();
    GetPreloadManager();
    ASSERT_NE(nullptr, GetPlayerLoopServices().updatePreloadManager) << "creation installs the frame step";

    RecordingOperation* background = Make(0);
    RecordingOperation* synchronous = Make(1);
    synchronous->mustCompleteNextFrame = true;
    GetPreloadManager().QueueOperation(background);
    GetPreloadManager().QueueOperation(synchronous);
    // A single call, with no loop and no pause. The synchronous operation makes this one frame
    // wait, and the ordinary one queued before it is finished along the way.
    GetPlayerLoopServices().updatePreloadManager();
    EXPECT_TRUE(synchronous->IsDone());
    EXPECT_EQ(1.0f, synchronous->GetProgress());
    EXPECT_TRUE(background->IsDone()) << "the whole queue is drained";
    EXPECT_FALSE(GetPreloadManager().IsLoading());

    DeletePreloadManager();
    EXPECT_EQ(nullptr, GetPlayerLoopServices().updatePreloadManager);
    EXPECT_EQ(1, background->GetRetainCount()) << "deletion completes finished operations";
    background->Release();
    synchronous->Release();
    EXPECT_EQ(2, m_Deleted.load());
}

// Stopping treats the two operations differently: the one already taken by the thread is finished,
// the one still in the queue is released undone, with its cleanup run but its callback not called.
TEST_F(PreloadManagerTest, StopDropsQueuedOperationsWithoutCallingTheirCallbacks)
{
    PreloadManager manager;
    std::atomic<bool> gate{false};
    RecordingOperation* first = Make(0);
    first->m_Gate = &gate;
    RecordingOperation* queued = Make(1);
    CallbackRecord record;
    Object* target = CreateObjectOfClass(ClassID::TextAsset);
    queued->SetCompletionCallback(&RecordCall, target, &record, &RecordCleanup);
    manager.QueueOperation(first);
    manager.UpdatePreloading();
    // A queued count of 0 means the thread has taken the first operation and stands at the gate.
    // Queueing the second any earlier would leave open which of them was in progress.
    for (int i = 0; i < 5000 && manager.GetQueuedCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.QueueOperation(queued); // the thread is busy with the first
    // Opened before Stop, which would otherwise wait for an operation that cannot end. The second
    // one still cannot be taken in between, because the first needs a main-thread step and no
    // frame runs here.
    gate = true;
    manager.Stop();
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_TRUE(first->IsDone()) << "the operation in progress is finished";
    EXPECT_EQ(1, first->GetRetainCount());
    EXPECT_FALSE(queued->IsDone());
    EXPECT_EQ(0, record.calls);
    EXPECT_EQ(1, record.cleanups);
    EXPECT_EQ(1, queued->GetRetainCount());
    EXPECT_EQ(0, manager.GetQueuedCount());
    first->Release();
    queued->Release();
    DeleteObject(target);
}

// Stands in for the function that starts the thread and reports failure without starting anything.
bool RefuseToStart(Thread&, Thread::EntryFunction, void*, size_t)
{
    return false;
}

// With no thread to do the work, waiting for the queue would never end. The manager instead marks
// each queued operation as done and failed, sets its progress to 1, releases its reference and
// still calls its callback, unlike Stop.
TEST_F(PreloadManagerTest, AThreadThatCannotStartFailsTheQueuedOperationsInsteadOfWaitingForever)
{
    PreloadManager manager;
    manager.SetThreadStarterForTests(&RefuseToStart);
    RecordingOperation* background = Make(0);
    RecordingOperation* synchronous = Make(1);
    synchronous->mustCompleteNextFrame = true;
    CallbackRecord record;
    Object* target = CreateObjectOfClass(ClassID::TextAsset);
    background->SetCompletionCallback(&RecordCall, target, &record, &RecordCleanup);
    manager.QueueOperation(background);
    manager.QueueOperation(synchronous);
    {
        LogCapture log;
        // A synchronous operation makes the frame wait for the whole queue: it must return.
        manager.UpdatePreloadingOrWait();
        EXPECT_TRUE(log.Contains("The loading thread could not be started: 2 queued loading operation(s) failed."))
            << log.Dump();
    }
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_FALSE(manager.IsLoading());
    // The operations are not performed on the main thread as a substitute; they fail without
    // Perform having run.
    EXPECT_TRUE(m_Performed.empty());
    for (RecordingOperation* operation : {background, synchronous})
    {
        EXPECT_TRUE(operation->IsDone());
        EXPECT_TRUE(operation->HasFailed());
        EXPECT_EQ(1.0f, operation->GetProgress());
        EXPECT_EQ(1, operation->GetRetainCount()) << "the queue's reference is released";
    }
    EXPECT_EQ(1, record.calls) << "whoever waits for it is told";
    EXPECT_EQ(1, record.cleanups);

    // A later operation tries again, and runs once the thread can start.
    RecordingOperation* later = Make(2);
    {
        LogCapture log;
        manager.QueueOperation(later);
        // Waiting tries the start again. The message now counts 1 operation, because the two
        // earlier failures have left the queue.
        manager.WaitForAllOperations();
        EXPECT_TRUE(later->HasFailed());
        EXPECT_TRUE(log.Contains("The loading thread could not be started: 1 queued loading operation(s) failed."));
    }
    // Null brings back the normal way of starting a thread, so the same manager can recover after
    // two failed starts.
    manager.SetThreadStarterForTests(nullptr);
    RecordingOperation* working = Make(3);
    manager.QueueOperation(working);
    manager.WaitForAllOperations();
    manager.UpdatePreloading();
    EXPECT_TRUE(working->IsDone());
    EXPECT_FALSE(working->HasFailed());
    // Tags 0, 1 and 2 failed before being performed, so tag 3 stands alone.
    EXPECT_EQ(std::vector<int>{3}, m_Performed);
    for (RecordingOperation* operation : {background, synchronous, later, working})
        operation->Release();
    DeleteObject(target);
}

// Only the address matters: it is a recognisable pointer to hand out as the domain and to find
// again in the attach hook. The hooks are lambdas without captures, so what they record has to be
// static.
int s_Domain = 0;
std::atomic<void*> s_AttachedDomain{nullptr};
std::atomic<bool> s_AttachedOffMainThread{false};
std::atomic<int> s_Detaches{0};

TEST_F(PreloadManagerTest, TheLoadingThreadIsAttachedToTheScriptingRuntimeForItsLifetime)
{
    // Statics outlive the test, so values from an earlier run in the same process are cleared
    // first.
    s_AttachedDomain = nullptr;
    s_Detaches = 0;
    PreloadScriptingHooks hooks;
    hooks.getDomain = []() -> void* { return &s_Domain; };
    hooks.attachThread = [](void* domain) {
        s_AttachedDomain = domain;
        s_AttachedOffMainThread = !CurrentThreadIsMainThread();
    };
    hooks.detachThread = []() { ++s_Detaches; };
    PreloadManager manager;
    // Set before the first update, since that starts the thread and the attach hook runs on it.
    manager.SetScriptingHooks(hooks);
    RecordingOperation* operation = Make(0);
    manager.QueueOperation(operation);
    RunFramesUntilIdle(manager);
    EXPECT_EQ(&s_Domain, s_AttachedDomain.load());
    EXPECT_TRUE(s_AttachedOffMainThread);
    // An idle thread stays attached. Stop ends the thread, and with it comes the single detach.
    EXPECT_EQ(0, s_Detaches.load());
    manager.Stop();
    EXPECT_EQ(1, s_Detaches.load());
    operation->Release();
}

// ---- Objects read from a file, integrated across frames ----

double s_FakeNow = 0.0;
// Moves time on by one millisecond per reading, so a budget counts clock readings instead of real
// time and does not depend on the machine. The value is never set back; only differences matter.
double FakeClock()
{
    s_FakeNow += 0.001;
    return s_FakeNow;
}

const char* const kAssetsFile = "sharedassets0.assets";
// Large enough to need several frames at the small budget: at most 5 objects per frame makes 12
// take at least three, as in 5, 5 and 2.
const int kObjectCount = 12;

// Reads a whole file on the loading thread and lets the main thread integrate it.
class FileLoadOperation : public PreloadManagerOperation
{
public:
    void Perform() override
    {
        result = GetPersistentManager()->LoadFileCompletelyThreaded(kAssetsFile, nullptr, nullptr, -1, false);
        // Done is set only after this returns, so a test that sees the operation finished can
        // expect the objects to be integrated. There is no separate main-thread step to wait for.
        GetPersistentManager()->AllowIntegrationAndWait();
        m_Progress = 1.0f;
        m_Done = true;
    }
    bool HasIntegrateMainThread() override { return false; }
    bool MustCompleteNextFrame() override { return false; }
    // Stays -1 until the load has returned; the test expects 0.
    std::atomic<int> result{-1};
};

// Adds a real file of text assets in a temporary folder and a persistent manager to read it, which
// can be restarted so that the next load begins with none of the objects in memory.
class PreloadManagerFileTest : public PreloadManagerTest
{
protected:
    void SetUp() override
    {
        PreloadManagerTest::SetUp();
        m_Root = testfolder::MakeTemporaryFolder("quarn-preload");
        ASSERT_FALSE(m_Root.empty());
        SetBaseFolder(m_Root);

        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(kAssetsFile);
        std::vector<Object*> sources;
        for (int i = 0; i < kObjectCount; ++i)
        {
            TextAsset* asset = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
            ASSERT_NE(nullptr, asset);
            asset->SetName(("T" + std::to_string(i)).c_str());
            asset->SetScript("text " + std::to_string(i));
            // Local IDs run from 1 to 12 while the index runs from 0 to 11; LoadedCount walks the
            // same range.
            EXPECT_TRUE(file.AddObject(*asset, i + 1));
            sources.push_back(asset);
        }
        EXPECT_TRUE(writer.Write(m_Root));
        // The originals have to live until the file is written. They go afterwards, so that what
        // is found later was read from the file.
        for (Object* source : sources)
            DeleteObject(source);
        RestartManager();
    }

    void TearDown() override
    {
        // The manager and the loaded objects go before the folder they came from is removed.
        StopManager();
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(m_Root);
    }

    // A fresh manager, with nothing of the file in memory.
    void RestartManager()
    {
        // Without this, the reset below would construct the new manager while the old one still
        // existed, and the objects already loaded would stay in memory.
        StopManager();
        m_Manager.reset(new PathTablePersistentManager(2));
        m_Manager->SetIntegrationClock(&FakeClock);
    }

    // Deletes the manager first, so that deleting the file's objects does not mark them as
    // destroyed in their file.
    void StopManager()
    {
        m_Manager.reset();
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(ClassID::Object, &objects);
        for (Object* object : objects)
        {
            // Takes positive instance IDs as the mark of objects that came from the file and
            // leaves the others alone. The list is collected beforehand, so deleting does not
            // disturb the search.
            if (object->GetInstanceID() > 0)
                DeleteObject(object);
        }
    }

    // Translates each local ID into an instance ID through the current manager and counts those
    // that exist in memory, without loading anything itself. The comparison adds 1 or 0.
    int LoadedCount()
    {
        int count = 0;
        for (int localID = 1; localID <= kObjectCount; ++localID)
            count += FindObjectByInstanceID(m_Manager->GetInstanceIDForLocalID(kAssetsFile, localID)) != nullptr;
        return count;
    }

    std::string m_Root;
    std::unique_ptr<PersistentManager> m_Manager;
};

// Measures the growth of LoadedCount from frame to frame. At 4 ms no frame may add more than 5
// objects; at the highest priority the 50 ms cover all 12, so a single frame is allowed to take
// them all.
TEST_F(PreloadManagerFileTest, ObjectsReadByTheThreadAreIntegratedWithinTheFrameBudget)
{
    const struct
    {
        int priorityAfterStart;
        int maximumPerFrame;
        int minimumFrames;
    } cases[] = {
        {Thread::kBelowNormalPriority, 5, 3}, // 4 ms at 1 ms per clock reading
        {Thread::kHighestPriority, kObjectCount, 1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE("priority " + std::to_string(test.priorityAfterStart));
        // The objects of the previous case are still loaded, and would make the count start at 12
        // with nothing left to integrate.
        RestartManager();
        PreloadManager manager;
        FileLoadOperation* operation = new FileLoadOperation();
        manager.QueueOperation(operation);

        std::vector<int> perFrame;
        int loaded = 0;
        for (int frame = 0; frame < 10000 && !operation->IsDone(); ++frame)
        {
            manager.UpdatePreloading();
            // The first frame starts the thread at priority 1; the new priority holds from then on.
            if (frame == 0)
                manager.SetThreadPriority(test.priorityAfterStart);
            const int now = LoadedCount();
            // Frames that added nothing are left out, so the size of the list is the number of
            // frames that did integrate, however long the thread took to read.
            if (now != loaded)
                perFrame.push_back(now - loaded);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            loaded = now;
        }
        manager.WaitForAllOperations();
        manager.UpdatePreloading();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(0, operation->result.load());
        EXPECT_EQ(kObjectCount, LoadedCount());
        EXPECT_GE(static_cast<int>(perFrame.size()), test.minimumFrames) << ::testing::PrintToString(perFrame);
        for (int count : perFrame)
            EXPECT_LE(count, test.maximumPerFrame) << ::testing::PrintToString(perFrame);
        EXPECT_EQ(1, operation->GetRetainCount());
        operation->Release();
    }
}
} // namespace
