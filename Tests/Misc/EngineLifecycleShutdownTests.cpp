// Engine shut-down over a loaded engine, and a few frames of the player loop on the managers
// loaded from "mainData".

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Misc/EngineLifecycleTestSupport.h"

using namespace enginetest;

namespace
{
int CountObjects(int32_t classID)
{
    return Object::CollectObjectsOfClass(classID, nullptr);
}

int CountObjectsOtherThanManagers()
{
    return CountObjects(ClassID::Object) - CountObjects(ClassID::GameManager);
}

// Services that record what is still alive when they are reached.
void SnapshotAtTextMeshCache()
{
    Trace().push_back("clearTextMeshCache(game objects: " + std::to_string(CountObjects(ClassID::GameObject)) + ")");
}

void SnapshotAtFallbackTransform()
{
    Trace().push_back("destroyFallbackTransform(game objects: " + std::to_string(CountObjects(ClassID::GameObject)) +
                      ", other objects: " + std::to_string(CountObjectsOtherThanManagers()) + ")");
}

void SnapshotAtCachingThread()
{
    Trace().push_back("waitForCachingThread(objects: " + std::to_string(CountObjects(ClassID::Object)) +
                      ", manager slots filled: " +
                      std::to_string([] {
                          int filled = 0;
                          for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
                              filled += GetGameManager(slot) != nullptr ? 1 : 0;
                          return filled;
                      }()) +
                      ")");
}

void SnapshotAtShaderCleanup()
{
    Trace().push_back("cleanupShaderSystem(messages listed: " + std::to_string(GetMessageIdentifierList().size()) +
                      ", job scheduler: " + (GetJobScheduler() != nullptr ? "yes" : "no") + ")");
}

struct ManualClock
{
    static double& Now()
    {
        static double s_Now = 0.0;
        return s_Now;
    }
    static double Read() { return Now(); }
};
} // namespace

TEST_F(EngineLifecycleTest, ShutdownDestroysEveryObjectInOrderAndReleasesTheEngineServices)
{
    StartEngineAndLoadManagers();

    // A level manager in the highest slot, as a loaded scene would leave it.
    GameManager* levelManager = CreateDefaultManager(TestLevelManager::kClassID);
    ASSERT_NE(nullptr, levelManager);
    GetGameManagerTable().managers[kLightmapSettingsSlot] = levelManager;
    // The scene: a game object of "mainData", a plain one, and a game object and an asset that
    // survive level changes (hide flag 4), which shut-down deletes all the same.
    Object* stored =
        LoadObjectForInstanceID(GetPersistentManager()->GetInstanceIDForLocalID("mainData", kStoredGameObjectLocalID));
    ASSERT_NE(nullptr, stored);
    ASSERT_TRUE(stored->IsPersistent());
    // Its Transform is read too, as a scene's would be.
    Component* storedTransform = static_cast<GameObject*>(stored)->GetComponentAtIndex(0);
    ASSERT_NE(nullptr, storedTransform);
    ASSERT_TRUE(storedTransform->IsPersistent());
    AddTestComponent(MakeGameObject("Plain"), "plain");
    AddTestComponent(MakeGameObject("Kept", kHideFlagKeepOnLevelChange), "kept");
    Object* keptAsset = CreateObjectOfClass(ClassID::TextAsset);
    ASSERT_NE(nullptr, keptAsset);
    keptAsset->SetHideFlags(kHideFlagKeepOnLevelChange);

    EngineServices& services = GetEngineServices();
    services.clearTextMeshCache = &SnapshotAtTextMeshCache;
    services.destroyFallbackTransform = &SnapshotAtFallbackTransform;
    services.waitForCachingThread = &SnapshotAtCachingThread;
    services.cleanupShaderSystem = &SnapshotAtShaderCleanup;
    Trace().clear();
    m_Log.Clear();

    StopEngine();

    const std::vector<std::string> expected = {
        "clearTextMeshCache(game objects: 3)",
        // Run-time game objects go through their destroy path; those kept across levels last.
        "plain.PrepareDestroy",
        "plain.deleted",
        "kept.PrepareDestroy",
        "kept.deleted",
        // The stored game object is a file object: it is deleted directly with the other objects
        // (its Transform and the kept asset).
        "destroyFallbackTransform(game objects: 1, other objects: 3)",
        "clearTextMeshCache(game objects: 1)",
        "releaseAllRenderBuffers",
        "clearGrabPassTexture",
        // Every other object is gone before the first manager; PlayerSettings (slot 0) goes last.
        "TestLevelManager.deleted(other objects: 0, player settings: alive)",
        "waitForCachingThread(objects: 0, manager slots filled: 0)",
        "class clean-ups",
        "cleanupShaderSystem(messages listed: 0, job scheduler: yes)",
        "deleteRenderBufferManager",
        "deleteGUIEventDispatcher",
    };
    EXPECT_EQ(expected, Trace());
    EXPECT_EQ(0u, GetInstanceIDMap().GetLiveCount());
    EXPECT_EQ(nullptr, GetJobScheduler());
    EXPECT_TRUE(GetMessageIdentifierList().empty());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(EngineLifecycleTest, ShutdownForgetsTheManagersInTheirFile)
{
    StartEngineAndLoadManagers();
    const int32_t timeManagerID = GetTimeManager()->GetInstanceID();
    ASSERT_GT(timeManagerID, 0);

    StopEngine();

    // Forgotten as unloaded: its place in "mainData" now has a new instance ID, and the old one
    // names no file object.
    EXPECT_EQ("", GetPersistentManager()->GetPathNameOfInstanceID(timeManagerID));
    EXPECT_NE(timeManagerID, GetPersistentManager()->GetInstanceIDForLocalID("mainData", LocalIDOfSlot(kTimeManagerSlot)));
}

TEST_F(EngineLifecycleTest, PlayerLoopRunsFramesOnTheLoadedManagers)
{
    StartEngineAndLoadManagers();
    ManualClock::Now() = 100.0;
    SetTimeManagerRealtimeClock(&ManualClock::Read);
    TimeManager* time = GetTimeManager();
    ASSERT_NE(nullptr, time);
    time->ResetTime();

    int delayedCalls = 0;
    GetDelayedCallManager()->ScheduleCall([](Object*, void* userData) { ++*static_cast<int*>(userData); },
                                          time->GetInstanceID(), 0.03f, &delayedCalls, 0.0f, nullptr,
                                          kRunDynamicFrameRate);

    for (int frame = 0; frame < 5; ++frame)
    {
        ManualClock::Now() += 0.02;
        EXPECT_TRUE(PlayerLoop(true, true));
    }

    // The first frame after the reset starts the clock; the other four advanced it. Fixed steps
    // ran at the stored step (0.01 s), and the fixed clock caught up with the frame time.
    EXPECT_EQ(5, time->GetFrameCount());
    EXPECT_NEAR(0.08, time->GetCurTime(), 1e-6);
    EXPECT_NEAR(time->GetCurTime(), time->GetFixedTime(), kStoredFixedDeltaTime + 1e-6);
    EXPECT_FLOAT_EQ(kStoredFixedDeltaTime, time->GetFixedDeltaTime());
    EXPECT_EQ(1, delayedCalls);
    // The stored axis answers (an unknown one would be reported).
    EXPECT_EQ(0.0f, GetInputManager()->GetAxis(kStoredAxisName));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}
