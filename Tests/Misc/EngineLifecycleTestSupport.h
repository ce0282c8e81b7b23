#pragma once

// Shared by the engine start-up and shut-down tests: a data folder in a temporary folder with a
// "mainData" written by the project's own writer, the player's persistent manager over it, and
// engine services that record, in order, what start-up and shut-down asked of them.
//
// Shutting the engine down frees the process's message list for good, so a test that runs after
// another test's shut-down in the same process is skipped (CTest runs every test in a process of
// its own).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Tests/TestSupport/LogCapture.h"

class PersistentManager;

namespace enginetest
{
// What ran, in order, as text.
std::vector<std::string>& Trace();

// A level manager this build can create; the tests bind it to the LightmapSettings slot (whose
// own class this build registers only by its record). Its class initialise and clean-up functions
// and its destructor record themselves.
class TestLevelManager : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestLevelManager, LevelGameManager, 196)
public:
    TestLevelManager(ObjectAllocator& allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode) {}
    ~TestLevelManager() override;

    static void InitializeClass();
    static void CleanupClass();

    void ResetToDefaults() override { ++resetCount; }
    void AwakeAfterLoad(int mode) override { awakeModes.push_back(mode); }
    const char* GetName() const override { return name.c_str(); }
    void SetName(const char* newName) override { name = newName; }

    int resetCount = 0;
    std::vector<int> awakeModes;
    std::string name;
};

// A component that records the steps of its destruction as "<label>.PrepareDestroy" and
// "<label>.deleted".
class TestComponent : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestComponent, Component, 195)
public:
    TestComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    ~TestComponent() override;
    void PrepareDestroy() override;

    std::string label;
};

// Local IDs of "mainData": the global manager of slot s is local ID s + 1.
int32_t LocalIDOfSlot(int slot);
// The scene game object and its Transform stored after the managers.
const int32_t kStoredGameObjectLocalID = 20;
const int32_t kStoredTransformLocalID = 21;

// The values the standard "mainData" stores, all different from the managers' defaults.
extern const char* const kStoredCompanyName;
extern const char* const kStoredAxisName;
extern const char* const kStoredTag;
const float kStoredFixedDeltaTime = 0.01f;
const uint32_t kStoredTagNumber = 20000;

class EngineLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The test classes join the class list, then InitializeEngine. The persistent manager exists
    // already, as it does in the player.
    void StartEngine();
    // InitializeEngine, PreloadGlobalManagers, InitializeEngineGraphics and
    // PlayerLoadGlobalManagers over "mainData", each expected to succeed.
    void StartEngineAndLoadManagers();
    // ShutdownEngine, once; the fixture runs it at tear-down when the test did not.
    void StopEngine();

    // Writes "mainData" into the data folder, after StartEngine (the objects are made through the
    // engine's class registry and deleted once written). Local IDs 1-17 hold the global managers
    // this build implements, except NotificationManager (13) and ResourceManager (15), with the
    // stored values above; 20 and 21 a game object with its Transform. `replaced` changes the
    // class stored under a local ID (-1 leaves the local ID out).
    void WriteMainData(const std::map<int32_t, int32_t>& replaced = std::map<int32_t, int32_t>());

    // Objects the test makes at run time; they are left to ShutdownEngine.
    GameObject& MakeGameObject(const std::string& name, int hideFlags = 0);
    TestComponent& AddTestComponent(GameObject& gameObject, const std::string& label);

    LogCapture m_Log;
    std::string m_Root;
    std::string m_DataFolder;
    std::unique_ptr<PersistentManager> m_PersistentManager;
    MemoryPlayerPrefsStore m_Prefs;
    bool m_EngineRunning = false;
};
} // namespace enginetest
