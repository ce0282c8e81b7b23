#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Threads/Watchdog.h"

using namespace persistenttest;

namespace
{
const char* const kLevel = "level1";
const char* const kStalling = "Stalling Integration because ThreadAwake for object is not completed";
const char* const kActivationError =
    "Internal thread activation error. Activating object that has not been fully thread loaded.";

// A one-shot signal between the test's threads.
class Latch
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Condition.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [this] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Open = false;
};

// The integration budget's clock: each reading is `step` seconds after the previous one.
double s_FakeNow = 0.0;
double s_FakeStep = 0.0;
double FakeClock()
{
    const double now = s_FakeNow;
    s_FakeNow += s_FakeStep;
    return now;
}

class ThreadedLoadingTest : public PersistentManagerTest
{
protected:
    // count probes at local IDs 1..count in fileName, each referencing the next (the last none).
    void WriteChain(const std::string& fileName, int count, int32_t lastReferencesLocalID = 0)
    {
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(fileName);
        std::vector<LoadProbe*> probes;
        for (int i = 1; i <= count; ++i)
            probes.push_back(MakeProbe(("P" + std::to_string(i)).c_str(), 100 + i));
        for (int i = 0; i + 1 < count; ++i)
            probes[i]->m_Other = probes[i + 1];
        if (lastReferencesLocalID != 0)
        {
            probes.back()->m_Other.SetInstanceID(-9000);
            file.MapExternalObject(-9000, 0, lastReferencesLocalID);
        }
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(file.AddObject(*probes[i], i + 1));
        WriteDataFolder(writer);
    }

    std::vector<int32_t> IDsOf(const std::string& path, int count)
    {
        std::vector<int32_t> ids;
        for (int i = 1; i <= count; ++i)
            ids.push_back(m_Manager->GetInstanceIDForLocalID(path, i));
        return ids;
    }

    // Runs body on a loading thread of its own and waits for it.
    void OnLoadingThread(const std::function<void()>& body)
    {
        std::thread thread(body);
        thread.join();
    }
};

TEST_F(ThreadedLoadingTest, ALevelIsNumberedAsOneBlockAfterEveryIDGivenOutAndIntegratedAtOnce)
{
    WriteChain(kLevel, 40, 500);
    m_Manager->ReserveInstanceIDs();
    for (int i = 1; i <= 20; ++i)
        m_Manager->GetInstanceIDForLocalID("padding", i);
    ASSERT_EQ(10040, m_Manager->GetInstanceIDForLocalID("padding", 20));

    std::vector<int32_t> localIDs;
    for (int i = 1; i <= 40; ++i)
        localIDs.push_back(i);
    std::vector<int32_t> ids(40, -1);
    int result = -1;
    OnLoadingThread([&] { result = m_Manager->LoadFileCompletelyThreaded(kLevel, localIDs.data(), ids.data(), 40, true); });
    ASSERT_EQ(0, result);
    EXPECT_EQ(10044, ids.front());
    EXPECT_EQ(10122, ids.back());
    EXPECT_EQ(10124, m_Manager->GetInstanceIDForLocalID("padding", 21)) << "the block is used up";
    EXPECT_EQ("", m_Manager->GetPathNameOfInstanceID(10044)) << "once loaded, level IDs belong to no file";

    // Waiting: read and woken on the loading thread, but not reachable through the map yet.
    EXPECT_TRUE(m_Manager->HasThreadLoadedObjects());
    EXPECT_TRUE(m_Manager->IsBeingThreadLoaded(10044));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(10044));
    EXPECT_EQ(0, LoadProbe::s_AwakeCalls.load());

    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
    for (int i = 0; i < 40; ++i)
    {
        LoadProbe* probe = FindProbe(ids[i]);
        ASSERT_NE(nullptr, probe) << i;
        EXPECT_EQ(101 + i, probe->m_Value);
        EXPECT_FALSE(probe->IsPersistent()) << "level objects belong to the scene";
        EXPECT_TRUE(probe->awokeOnLoadingThread && probe->loadingThreadAwakeWasOffMainThread);
        EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), probe->awakeModes);
        if (i + 1 < 40)
        {
            EXPECT_EQ(ids[i + 1], probe->m_Other.GetInstanceID());
        }
    }
    // A reference past the block's end names nothing rather than an ID given out later.
    EXPECT_EQ(0, FindProbe(ids.back())->m_Other.GetInstanceID());
}

TEST_F(ThreadedLoadingTest, ALevelWhoseLocalIDsDoNotFitTheIDsLeftIsRefused)
{
    WriteChain(kLevel, 2);
    const struct
    {
        std::vector<int32_t> localIDs;
        int32_t lastIDBefore;
    } refused[] = {
        {{1, 1073741824}, 0},  // 2 + 2 x 2^30 passes the largest ID
        {{1, 2}, 2147483646},  // no room for any block
        {{-4, 1}, 0},          // would land on IDs given out before the block
    };
    for (const auto& test : refused)
    {
        SCOPED_TRACE(std::to_string(test.localIDs[0]) + ", " + std::to_string(test.localIDs[1]));
        StartManager();
        // Raise the counter through a level of that size that fits exactly.
        if (test.lastIDBefore != 0)
        {
            const int32_t fill = (test.lastIDBefore - 2) / 2;
            int32_t ignored = 0;
            ASSERT_EQ(0, m_Manager->LoadFileCompletelyThreaded(kLevel, &fill, &ignored, 1, true));
            m_Manager->IntegrateAllThreadedObjects();
        }
        LogCapture log;
        std::vector<int32_t> ids(2, -1);
        EXPECT_EQ(1, m_Manager->LoadFileCompletelyThreaded(kLevel, test.localIDs.data(), ids.data(), 2, true));
        EXPECT_EQ(1u, log.GetMessages().size());
        EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
        // No block stays open and the counter did not move: the place gets the next mapped ID
        // (none when the IDs were used up before).
        EXPECT_EQ(test.lastIDBefore == 0 ? 2 : 0, m_Manager->GetInstanceIDForLocalID(kLevel, 2));
    }

    // The largest block that fits is accepted; after it no ID is left for new places.
    StartManager();
    const int32_t largest = 1073741822;
    int32_t id = 0;
    ASSERT_EQ(0, m_Manager->LoadFileCompletelyThreaded(kLevel, &largest, &id, 1, true));
    EXPECT_EQ(2147483646, id);
    LogCapture log;
    EXPECT_EQ(0, m_Manager->GetInstanceIDForLocalID("other", 1));
    EXPECT_TRUE(log.Contains("No instance IDs are left for objects of serialized files"));
}

void RunIntegrationUntilDone(PersistentManager& manager, float budget, const std::atomic<bool>& loaderDone,
                             std::vector<int>& perCall)
{
    while (!loaderDone)
    {
        const int before = LoadProbe::s_AwakeCalls;
        manager.IntegrateThreadedObjects(budget);
        const int integrated = LoadProbe::s_AwakeCalls - before;
        if (integrated > 0)
            perCall.push_back(integrated);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(ThreadedLoadingTest, TheMainThreadIntegratesWithinItsBudgetWhileTheLoadingThreadWaits)
{
    WriteChain(kSharedAssets, 10);
    const struct
    {
        float budget;
        double clockStep;
        std::vector<int> perCall;
    } cases[] = {
        {0.0025f, 0.001, {3, 3, 3, 1}},                    // checked after each object
        {0.002f, 1.0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},    // at least one per frame
        {10.0f, 0.001, {10}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE("budget " + std::to_string(test.budget));
        StartManager();
        LoadProbe::s_AwakeCalls = 0;
        s_FakeNow = 0.0;
        s_FakeStep = test.clockStep;
        m_Manager->SetIntegrationClock(&FakeClock);
        Watchdog watchdog(std::chrono::seconds(30), "integration");

        std::atomic<bool> loaderDone{false};
        int result = -1;
        std::thread loader([&] {
            result = m_Manager->LoadFileCompletelyThreaded(kSharedAssets, nullptr, nullptr, -1, false);
            m_Manager->AllowIntegrationAndWait();
            loaderDone = true;
        });
        std::vector<int> perCall;
        RunIntegrationUntilDone(*m_Manager, test.budget, loaderDone, perCall);
        loader.join();
        EXPECT_EQ(0, result);
        EXPECT_EQ(test.perCall, perCall);

        // Integrated in reading order, each once, persistent, woken with mode 3.
        const std::vector<int32_t> ids = IDsOf(kSharedAssets, 10);
        for (int i = 0; i < 10; ++i)
        {
            LoadProbe* probe = FindProbe(ids[i]);
            ASSERT_NE(nullptr, probe);
            EXPECT_TRUE(probe->IsPersistent());
            EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), probe->awakeModes);
        }
    }
}

Latch* s_SecondRead = nullptr;
int32_t s_FirstID = 0;

// The main thread's wake-up of the first object lasts until the loading thread has stopped
// waiting and read the next one.
void HoldFirstAwakeUntilTheNextRead(LoadProbe& probe)
{
    if (probe.GetInstanceID() == s_FirstID)
        s_SecondRead->Wait();
}

// The loading thread stops waiting once the main thread has taken the last object out of the list,
// while that object still wakes, and reads on into the same list. What it reads then is not the
// frame's to integrate, however much budget is left: it waits for its own hand-over.
TEST_F(ThreadedLoadingTest, WhatIsReadAfterTheWaitEndsIsNotIntegratedByTheFrameThatEndedIt)
{
    WriteChain(kSharedAssets, 2);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, 2);
    Latch secondRead;
    s_SecondRead = &secondRead;
    s_FirstID = ids[0];
    LoadProbe::s_AwakeHook = &HoldFirstAwakeUntilTheNextRead;
    Watchdog watchdog(std::chrono::seconds(30), "integration after the wait");

    std::atomic<bool> loaderDone{false};
    std::thread loader([&] {
        m_Manager->LoadObjectsThreaded(&ids[0], 1);
        m_Manager->AllowIntegrationAndWait();
        m_Manager->LoadObjectsThreaded(&ids[1], 1);
        secondRead.Open();
        loaderDone = true;
    });
    while (!m_Manager->HasIntegrableThreadLoadedObjects())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_Manager->IntegrateThreadedObjects(3600.0f);
    loader.join();
    LoadProbe::s_AwakeHook = nullptr;

    EXPECT_NE(nullptr, FindObjectByInstanceID(ids[0]));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(ids[1])) << "integrated by a frame it was not read for";
    EXPECT_TRUE(m_Manager->HasThreadLoadedObjects());
    EXPECT_FALSE(m_Manager->HasIntegrableThreadLoadedObjects());
    m_Manager->IntegrateAllThreadedObjects();
    LoadProbe* second = FindProbe(ids[1]);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), second->awakeModes);
}

TEST_F(ThreadedLoadingTest, NothingIsIntegratedPerFrameUntilTheLoadingThreadHandsOver)
{
    WriteChain(kSharedAssets, 3);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, 3);
    OnLoadingThread([&] { m_Manager->LoadObjectsThreaded(ids.data(), 3); });
    m_Manager->IntegrateThreadedObjects(10.0f);
    EXPECT_EQ(0, LoadProbe::s_AwakeCalls.load());
    EXPECT_TRUE(m_Manager->HasThreadLoadedObjects());
    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_EQ(3, LoadProbe::s_AwakeCalls.load());
}

TEST_F(ThreadedLoadingTest, AMainThreadDereferenceTakesAWaitingObjectAtOnce)
{
    WriteChain(kSharedAssets, 3);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, 3);
    OnLoadingThread([&] { m_Manager->LoadObjectsThreaded(ids.data(), 2); });
    EXPECT_TRUE(IsObjectAvailable(ids[1]));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(ids[1]));

    LoadProbe* second = PPtr<LoadProbe>(ids[1]);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, FindObjectByInstanceID(ids[1]));
    EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), second->awakeModes);
    EXPECT_TRUE(second->awokeOnLoadingThread);
    // Its own reference was not read ahead: it loads on the main thread.
    LoadProbe* third = second->m_Other;
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(std::vector<int>({kAwakeLoadedOnMainThread}), third->awakeModes);
    EXPECT_FALSE(third->awokeOnLoadingThread);

    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_EQ(1u, FindProbe(ids[0])->awakeModes.size());
    EXPECT_EQ(1u, second->awakeModes.size()) << "taken out of the list, so integrated once";
}

// Data read in the background may be corrupt: every object is repaired once, on the main thread,
// before it wakes, however it is integrated.
TEST_F(ThreadedLoadingTest, EveryIntegratedObjectIsRepairedBeforeItWakes)
{
    WriteChain(kSharedAssets, 4);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, 4);
    OnLoadingThread([&] { m_Manager->LoadObjectsThreaded(ids.data(), 4); });
    // One taken out early by a dereference, the rest all at once.
    LoadProbe* early = PPtr<LoadProbe>(ids[2]);
    ASSERT_NE(nullptr, early);
    m_Manager->IntegrateAllThreadedObjects();
    // A file integrated a few at a time while the loading thread waits.
    WriteChain(kLevel, 3);
    const std::vector<int32_t> levelIDs = IDsOf(kLevel, 3);
    std::atomic<bool> done{false};
    std::thread loading([&] {
        m_Manager->LoadObjectsThreaded(levelIDs.data(), 3);
        m_Manager->AllowIntegrationAndWait();
        done = true;
    });
    while (!done)
        m_Manager->IntegrateThreadedObjects(1.0f);
    loading.join();

    for (const std::vector<int32_t>* group : {&ids, &levelIDs})
    {
        for (int32_t instanceID : *group)
        {
            SCOPED_TRACE(instanceID);
            LoadProbe* probe = FindProbe(instanceID);
            ASSERT_NE(nullptr, probe);
            EXPECT_EQ(1, probe->consistencyChecks);
            EXPECT_EQ(0, probe->awakeningsBeforeCheck);
            EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), probe->awakeModes);
        }
    }
}

TEST_F(ThreadedLoadingTest, ObjectsInMemoryWaitingOrListedTwiceAreReadOnce)
{
    WriteChain(kSharedAssets, 4);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, 4);
    LoadProbe* first = PPtr<LoadProbe>(ids[0]);
    ASSERT_NE(nullptr, first);

    Object* readAlone = nullptr;
    Object* readAgain = nullptr;
    OnLoadingThread([&] {
        readAlone = m_Manager->ReadObjectThreaded(ids[3]);
        readAgain = m_Manager->ReadObjectThreaded(ids[3]);
        EXPECT_EQ(first, m_Manager->ReadObjectThreaded(ids[0])) << "already in memory";
        const int32_t batch[] = {ids[0], ids[1], ids[1], 0, ids[2], ids[3], 4444};
        m_Manager->LoadObjectsThreaded(batch, 7);
    });
    ASSERT_NE(nullptr, readAlone);
    EXPECT_EQ(readAlone, readAgain);
    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_EQ(readAlone, FindObjectByInstanceID(ids[3]));
    EXPECT_EQ(1u, first->awakeModes.size());
    for (int i = 1; i < 4; ++i)
    {
        ASSERT_NE(nullptr, FindProbe(ids[i]));
        EXPECT_EQ(1u, FindProbe(ids[i])->awakeModes.size()) << i;
    }
    EXPECT_EQ(4, LoadProbe::s_AwakeCalls.load());
}

TEST_F(ThreadedLoadingTest, ASingleReadCountsAsBeingLoadedOnlyUntilItIsIntegrated)
{
    WriteChain(kSharedAssets, 1);
    const int32_t id = m_Manager->GetInstanceIDForLocalID(kSharedAssets, 1);
    OnLoadingThread([&] { EXPECT_NE(nullptr, m_Manager->ReadObjectThreaded(id)); });
    EXPECT_TRUE(m_Manager->IsBeingThreadLoaded(id));
    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_FALSE(m_Manager->IsBeingThreadLoaded(id));
    DeleteObject(FindObjectByInstanceID(id));
    EXPECT_FALSE(IsObjectAvailable(id)) << "destroyed, and no stale trace of the read";
}

TEST_F(ThreadedLoadingTest, AFileThatCannotBeOpenedLeavesNoEntry)
{
    int result = -1;
    Object* object = reinterpret_cast<Object*>(1);
    OnLoadingThread([&] {
        result = m_Manager->LoadFileCompletelyThreaded("missing.assets", nullptr, nullptr, -1, false);
        object = m_Manager->ReadObjectThreaded(m_Manager->GetInstanceIDForLocalID("missing.assets", 1));
        const int32_t id = m_Manager->GetInstanceIDForLocalID("missing.assets", 2);
        m_Manager->LoadObjectsThreaded(&id, 1);
    });
    EXPECT_EQ(1, result);
    EXPECT_EQ(nullptr, object);
    EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
}

LoadProbe* s_BlockedProbe = nullptr;
Latch* s_Entered = nullptr;
Latch* s_Release = nullptr;
void BlockInLoadingThreadAwake(LoadProbe& probe)
{
    s_BlockedProbe = &probe;
    s_Entered->Open();
    s_Release->Wait();
}

TEST_F(ThreadedLoadingTest, AnObjectStillWakingOnTheLoadingThreadIsNeitherIntegratedNorActivated)
{
    WriteChain(kSharedAssets, 1);
    const int32_t id = m_Manager->GetInstanceIDForLocalID(kSharedAssets, 1);
    Latch entered;
    Latch release;
    s_Entered = &entered;
    s_Release = &release;
    LoadProbe::s_LoadingThreadAwakeHook = &BlockInLoadingThreadAwake;
    Watchdog watchdog(std::chrono::seconds(30), "stalled integration");
    LogCapture log;

    std::thread reader([&] { m_Manager->ReadObjectThreaded(id); });
    entered.Wait();
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
        m_Manager->AllowIntegrationAndWait();
        waiterDone = true;
    });

    EXPECT_EQ(nullptr, m_Manager->ActivateThreadLoadedObject(id));
    EXPECT_EQ(1, log.CountOf(kActivationError));
    while (!log.Contains(kStalling))
    {
        m_Manager->IntegrateThreadedObjects(1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(nullptr, FindObjectByInstanceID(id)) << "the entry stays for the next frame";

    release.Open();
    reader.join();
    std::vector<int> perCall;
    RunIntegrationUntilDone(*m_Manager, 1.0f, waiterDone, perCall);
    waiter.join();
    EXPECT_EQ(std::vector<int>({1}), perCall);
    EXPECT_EQ(s_BlockedProbe, FindObjectByInstanceID(id));
}

// Waking dereferences the next probe, which may be on disk, waiting in the list or being read by
// the loading thread right now: every path through the three locks is taken while both threads run.
void DereferenceNext(LoadProbe& probe)
{
    LoadProbe* next = probe.m_Other;
    EXPECT_EQ(probe.m_Other.IsNull(), next == nullptr);
}

TEST_F(ThreadedLoadingTest, BothThreadsLoadingOneChainTogetherReadEveryObjectOnce)
{
    const int count = 120;
    WriteChain(kSharedAssets, count);
    const std::vector<int32_t> ids = IDsOf(kSharedAssets, count);
    LoadProbe::s_AwakeHook = &DereferenceNext;
    Watchdog watchdog(std::chrono::seconds(60), "concurrent loading");

    std::atomic<bool> loaderDone{false};
    std::thread loader([&] {
        for (int start = 0; start < count; start += 30)
        {
            // Backwards, so the main thread's dereferences run ahead of the reads.
            std::vector<int32_t> batch(ids.rbegin() + (count - start - 30), ids.rbegin() + (count - start));
            m_Manager->LoadObjectsThreaded(batch.data(), static_cast<int>(batch.size()));
            m_Manager->AllowIntegrationAndWait();
        }
        loaderDone = true;
    });
    std::vector<int> perCall;
    RunIntegrationUntilDone(*m_Manager, 0.0005f, loaderDone, perCall);
    loader.join();
    m_Manager->IntegrateAllThreadedObjects();

    EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
    for (int i = 0; i < count; ++i)
    {
        LoadProbe* probe = FindProbe(ids[i]);
        ASSERT_NE(nullptr, probe) << i;
        EXPECT_EQ(1u, probe->awakeModes.size()) << i;
        EXPECT_EQ(101 + i, probe->m_Value);
    }
    EXPECT_EQ(count, LoadProbe::s_AwakeCalls.load());
}
} // namespace
