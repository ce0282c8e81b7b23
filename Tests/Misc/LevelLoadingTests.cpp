// What the main thread does around a level read: tearing the old level down, binding the new
// level's managers, waking its objects, closing its file, clearing the per-level caches, and
// merging an additive level's lightmaps. Levels are written with the project's writer and read
// back by the real persistent manager the way the loading thread reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"
#include "Tests/Misc/LevelTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace leveltest
{
namespace
{
// Shared by the tests that put two RenderSettings in play, one through RebuildManagerTable
// directly and one through a whole level load, so both look for the same log text.
const char* const kMultipleRenderSettings = "Multiple managers are loaded of type: RenderSettings";

// Returns the last `count` trace entries. The count is clamped to the trace size, because stepping
// back further than begin() would be undefined: with 3 entries and a count of 10 the whole trace
// comes back, and the caller's comparison then fails with a readable difference.
std::vector<std::string> TraceTail(size_t count)
{
    const std::vector<std::string>& trace = Trace();
    return std::vector<std::string>(trace.end() - static_cast<std::ptrdiff_t>(std::min(count, trace.size())),
                                    trace.end());
}

std::string DumpTrace()
{
    std::string text;
    for (const std::string& entry : Trace())
        text += entry + "\n";
    return text;
}

void RecordAfterLoadingCall(Object*, void*)
{
    Trace().push_back("afterLoadingCall");
}

void RecordEveryFrameCall(Object*, void*)
{
    Trace().push_back("everyFrameCall");
}

// Base fixture for the tests here. Its helpers put the game manager table and the delayed calls
// into a known state, or write a level file whose local IDs the tests can map back to instance IDs
// by position.
class LevelLoadingTest : public leveltest::LevelTest
{
protected:
    GameManagerTable& Table() { return GetGameManagerTable(); }

    // A level manager placed in its slot, as a previous level left it.
    template <class T>
    T& MakeCurrentLevelManager(int slot)
    {
        // The slot is written directly, without RebuildManagerTable, so nothing is reported or
        // woken by the binding. A manager already in the slot is overwritten, not destroyed; it
        // would stay in memory unbound.
        T& manager = Make<T>();
        Table().managers[slot] = &manager;
        return manager;
    }

    // A call waiting for the end of a level load, and one that must not run then.
    void ScheduleDelayedCalls()
    {
        // Both calls get the same owner, the delayed call manager itself, and zero times, so the
        // mode in the last argument is what separates them. A failed ASSERT leaves this helper but
        // not the calling test, which would go on without the scheduled calls.
        DelayedCallManager* delayedCalls = GetDelayedCallManager();
        ASSERT_NE(nullptr, delayedCalls);
        const int32_t owner = delayedCalls->GetInstanceID();
        delayedCalls->ScheduleCall(&RecordAfterLoadingCall, owner, 0.0f, nullptr, 0.0f, nullptr,
                                   kAfterLoadingCompleted);
        delayedCalls->ScheduleCall(&RecordEveryFrameCall, owner, 0.0f, nullptr, 0.0f, nullptr, kRunDynamicFrameRate);
    }

    // The texture settings of the current quality level, as applying them records them.
    std::vector<std::string> ExpectedQualityEntries()
    {
        // The values are read from the quality settings when the helper is called, so the expected
        // entries follow whichever level is current instead of fixing its numbers in the tests.
        const QualitySetting& current = GetQualitySettings()->GetCurrent();
        return {"setAnisotropicFilteringMode:" + std::to_string(current.anisotropicTextures),
                "setMasterTextureLimit:" + std::to_string(current.textureQuality)};
    }

    // Writes a level file: Scene (1), RenderSettings (2), LightmapSettings with two lightmaps (3),
    // then "Cube" (10, Transform 11, probe 12) with "CubeChild" below it (20, 21, 22). Local IDs of
    // `without` are left out; `extraRenderSettings` adds a second RenderSettings under local 4.
    struct LevelFile
    {
        // The order matters twice: FinishLevelLoad receives the managers in this order, and the
        // list is also the beginning of objectLocalIDs.
        std::vector<int32_t> managerLocalIDs;
        std::vector<int32_t> objectLocalIDs;
    };
    // The file is built in memory and reaches the data folder through WriteDataFolder, so every
    // object has to be added before that call. Checks are EXPECT rather than ASSERT because a
    // fatal assertion cannot be used in a function that returns a value; a failed add is reported
    // and the writing goes on.
    LevelFile WriteLevel(const std::string& fileName, bool withScene = true, bool extraRenderSettings = false)
    {
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(fileName);
        LevelFile level;
        if (withScene)
        {
            EXPECT_TRUE(file.AddObject(MakeForFile<Scene>(), 1));
            level.managerLocalIDs.push_back(1);
        }
        EXPECT_TRUE(file.AddObject(MakeForFile<RenderSettings>(), 2));
        level.managerLocalIDs.push_back(2);
        LightmapSettings& lightmaps = MakeForFile<LightmapSettings>();
        // Two arbitrary IDs give the settings a non-empty list, so a real array goes through the
        // writer and the reader.
        lightmaps.m_Lightmaps = {7, 8};
        EXPECT_TRUE(file.AddObject(lightmaps, 3));
        level.managerLocalIDs.push_back(3);
        if (extraRenderSettings)
        {
            EXPECT_TRUE(file.AddObject(MakeForFile<RenderSettings>(), 4));
            level.managerLocalIDs.push_back(4);
        }
        GameObject& cube = MakeGameObjectForFile("Cube");
        GameObject& child = MakeGameObjectForFile("CubeChild", &cube);
        AddHierarchy(file, cube, 10);
        AddHierarchy(file, child, 20);
        // Managers go first so that ManagerIDs can cut them off as a prefix. The default level
        // gives 1, 2, 3, 10, 11, 12, 20, 21, 22; without a scene the list starts at 2, and with
        // the extra RenderSettings local ID 4 sits between 3 and 10.
        level.objectLocalIDs = level.managerLocalIDs;
        for (int32_t localID : {10, 11, 12, 20, 21, 22})
            level.objectLocalIDs.push_back(localID);
        WriteDataFolder(writer);
        return level;
    }

    // The instance IDs the loading thread gave the managers of the level.
    static std::vector<int32_t> ManagerIDs(const LevelFile& level, const std::vector<int32_t>& instanceIDs)
    {
        // Relies on the instance IDs being in the order of objectLocalIDs, and on there being at
        // least as many as there are managers, since the end iterator is computed without a check.
        // For the default level the first 3 of 9 IDs are returned.
        return std::vector<int32_t>(instanceIDs.begin(),
                                    instanceIDs.begin() + static_cast<std::ptrdiff_t>(level.managerLocalIDs.size()));
    }
};

// ---- The stand-ins ----

TEST_F(LevelLoadingTest, EachStandInHasTheRecordOfTheEngineRowItStandsFor)
{
    goutiltest::ExpectStandInsMatchEngineRows(leveltest::GetStandInClassIDs(),
                                              [] { leveltest::BuildLevelTestEngine(); });
    // Provided, not only recorded: the level files hold objects of them.
    for (int32_t classID : leveltest::GetStandInClassIDs())
    {
        // The record is asserted because the next check reads its factory. Without a factory the
        // class would be known by its ID, but no object of it could be made while a level is read.
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        ASSERT_NE(nullptr, rtti) << classID;
        EXPECT_NE(nullptr, rtti->factory) << rtti->name;
    }
}

// ---- Tearing the old level down ----

TEST_F(LevelLoadingTest, TheOldLevelGoesExceptFileObjectsAndObjectsMarkedToSurvive)
{
    CreateGlobalManagers();
    Scene& scene = MakeCurrentLevelManager<Scene>(kSceneSlot);
    RenderSettings& renderSettings = MakeCurrentLevelManager<RenderSettings>(kRenderSettingsSlot);
    // The IDs are taken before the teardown because both references dangle once the managers are
    // destroyed. The checks afterwards look the IDs up and expect null instead of touching the
    // objects.
    const int32_t sceneID = scene.GetInstanceID();
    const int32_t renderSettingsID = renderSettings.GetInstanceID();
    GameManager* physics = Table().managers[kPhysicsManagerSlot];
    ASSERT_NE(nullptr, physics);

    // A prefab: a game object read from a file (persistent).
    StartPersistentManager();
    {
        DataFolderWriter writer;
        SerializedFileWriter& assets = writer.AddFile(GetSharedAssetsFileName(0));
        AddHierarchy(assets, MakeGameObjectForFile("Prefab"), 1);
        WriteDataFolder(writer);
    }
    // Local ID 1 is the prefab's game object, the first object of the hierarchy written above.
    // Loading it by instance ID makes it persistent, unlike the cubes of a level, and that is what
    // must spare it from the teardown.
    const int32_t prefabID = GetManager().GetInstanceIDForLocalID(GetSharedAssetsFileName(0), 1);
    GameObject* prefab = static_cast<GameObject*>(LoadObjectForInstanceID(prefabID));
    ASSERT_NE(nullptr, prefab);
    ASSERT_TRUE(prefab->IsPersistent());
    ASSERT_NE(nullptr, prefab->QueryComponent<LevelProbe>());

    MakeGameObject("Plain");
    MakeGameObject("PlainChild", FindGameObject("Plain"));
    // Hide flag 4 is flag-word value 8, whoever set it.
    MakeGameObject("Marked").SetHideFlags(kHideFlagKeepOnLevelChange);
    ASSERT_NE(0u, FindGameObject("Marked")->GetFlagWord() & 8u);
    // Making and loading the objects may have left entries. The trace is compared as a whole
    // below, so it has to hold nothing but what the teardown itself records.
    Trace().clear();

    DestroyWorldForNewLevel();

    // Destroyed objects are looked up by name, as a kept pointer would dangle. The child is
    // checked as well as its parent, so a teardown that handled root objects alone would be
    // noticed.
    EXPECT_EQ(nullptr, FindGameObject("Plain"));
    EXPECT_EQ(nullptr, FindGameObject("PlainChild"));
    EXPECT_EQ(nullptr, FindProbe("Plain")) << "components go with their game object";
    EXPECT_NE(nullptr, FindGameObject("Marked"));
    EXPECT_NE(nullptr, FindProbe("Marked"));
    // The pointer is compared and not just tested for null: the prefab has to be the same object,
    // not one loaded again under the same ID.
    EXPECT_EQ(prefab, FindObjectByInstanceID(prefabID));
    EXPECT_NE(nullptr, FindProbe("Prefab"));

    EXPECT_EQ(nullptr, FindObjectByInstanceID(sceneID));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(renderSettingsID));
    EXPECT_EQ(nullptr, Table().managers[kSceneSlot]);
    EXPECT_EQ(nullptr, Table().managers[kRenderSettingsSlot]);
    EXPECT_EQ(physics, Table().managers[kPhysicsManagerSlot]) << "global managers stay";
    EXPECT_NE(nullptr, GetQualitySettings());

    const std::vector<std::string> expected = {"flushCuller", "PhysicsManager.ResetForNewLevel"};
    EXPECT_EQ(expected, Trace()) << "the culler first, the physics manager last";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadingTest, DestroyingTheLevelManagersLeavesGlobalAndUnboundManagers)
{
    CreateGlobalManagers();
    MakeCurrentLevelManager<Scene>(kSceneSlot);
    MakeCurrentLevelManager<HaloManager>(kHaloManagerSlot);
    MakeCurrentLevelManager<LightmapSettings>(kLightmapSettingsSlot);
    // A level manager no slot holds is not the table's.
    const int32_t strayID = Make<RenderSettings>().GetInstanceID();
    // Indexed by slot, so the loop after the teardown can compare entry by entry. The IDs are
    // stored rather than pointers, which lets the destroyed physics manager be described by a
    // plain 0.
    std::vector<int32_t> globalIDs;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        globalIDs.push_back(IDOf(Table().managers[slot]));
    // Without a physics manager the world still goes.
    DestroyObjectImmediate(Table().managers[kPhysicsManagerSlot]);
    // The slot is expected to read as empty after its manager is destroyed, and IDOf gives 0 for
    // an empty slot.
    globalIDs[kPhysicsManagerSlot] = 0;

    DestroyWorldForNewLevel();

    // Level slots run from kSceneSlot up to the end of the table and must all be empty, including
    // any this test did not fill; the global slots are checked separately below.
    for (int slot = kSceneSlot; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(nullptr, Table().managers[slot]) << slot;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        EXPECT_EQ(globalIDs[slot], IDOf(Table().managers[slot])) << slot;
    EXPECT_NE(nullptr, FindObjectByInstanceID(strayID));
    EXPECT_EQ(-1, TraceIndexOf("PhysicsManager.ResetForNewLevel"));
}

// ---- Binding the managers ----

TEST_F(LevelLoadingTest, RebuildingBindsEachSlotToItsSingleManagerAndMakesMissingOnesWithDefaults)
{
    CreateGlobalManagers();
    std::vector<int32_t> globalIDs;
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        globalIDs.push_back(IDOf(Table().managers[slot]));
    // Managers bound nowhere yet: the rebuild finds them in memory.
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        Table().managers[slot] = nullptr;
    Scene& scene = Make<Scene>();
    Trace().clear();

    // The list holds just the scene. That leaves the rebuild three sources to combine: the listed
    // ID, the global managers it has to find in memory, and defaults it has to make for the level
    // slots still empty.
    RebuildManagerTable({scene.GetInstanceID()});

    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        EXPECT_EQ(globalIDs[slot], IDOf(Table().managers[slot])) << slot;
    EXPECT_EQ(&scene, Table().managers[kSceneSlot]);
    // The level slots other than the scene's, which had no manager in memory and therefore must
    // hold new ones.
    const struct
    {
        int slot;
        const char* name;
    } made[] = {{kRenderSettingsSlot, "RenderSettings"},
                {kHaloManagerSlot, "HaloManager"},
                {kLightmapSettingsSlot, "LightmapSettings"}};
    for (const auto& m : made)
    {
        GameManager* manager = Table().managers[m.slot];
        ASSERT_NE(nullptr, manager) << m.name;
        EXPECT_STREQ(m.name, manager->GetName());
        EXPECT_LT(manager->GetInstanceID(), 0) << "a run-time object";
    }
    const std::vector<std::string> woken = {"RenderSettings.awake:0", "HaloManager.awake:0",
                                            "LightmapSettings.awake:0"};
    // Just the three managers made by the rebuild wake. The scene and the global managers existed
    // before and are bound without an awake entry, so a rebuild does not wake an object a second
    // time.
    EXPECT_EQ(woken, Trace());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadingTest, AnIDThatNamesNoManagerIsReportedAndTheOthersAreStillBound)
{
    CreateGlobalManagers();
    const int32_t gameObjectID = MakeGameObject("NotAManager").GetInstanceID();
    // Three ways an ID can fail to give a manager: it is 0, it belongs to no object, or it belongs
    // to an object of another kind. The last one matters because the lookup succeeds and the
    // object's class has to be checked before it is treated as a manager.
    const struct
    {
        const char* what;
        int32_t instanceID;
    } cases[] = {{"ID 0", 0}, {"an ID of nothing", 424242}, {"a game object", gameObjectID}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log.Clear();
        Scene& scene = Make<Scene>();

        // The bad ID stands before the scene's, so the scene being bound afterwards proves that
        // the rebuild skipped the entry and carried on with the list.
        RebuildManagerTable({c.instanceID, scene.GetInstanceID()});

        EXPECT_EQ(1, m_Log.CountOf("manager == NULL")) << m_Log.Dump();
        // Together with the count above this means the message is the single entry in the log: the
        // bad ID causes no follow-up errors.
        EXPECT_EQ(1u, m_Log.GetEntries().size()) << m_Log.Dump();
        EXPECT_EQ(kLogModeError, m_Log.GetEntries()[0].mode);
        EXPECT_EQ(&scene, Table().managers[kSceneSlot]);
        // The scene has to go before the next case makes its own. Otherwise the next rebuild would
        // find two scenes in memory and report them, and the check for exactly one log entry would
        // fail.
        DestroyObjectImmediate(&scene);
    }
    EXPECT_NE(nullptr, FindObjectByInstanceID(gameObjectID));
}

TEST_F(LevelLoadingTest, TwoManagersOfOneClassAreReportedAndTheFirstIsBound)
{
    CreateGlobalManagers();
    // The names tell the order of creation. The first rebuild lists the newer one first, so
    // neither age nor position in memory can explain the result, just the order of the list.
    RenderSettings& older = Make<RenderSettings>();
    RenderSettings& newer = Make<RenderSettings>();

    // The level's own managers come first, in the order the level lists them.
    RebuildManagerTable({newer.GetInstanceID(), older.GetInstanceID()});
    EXPECT_EQ(&newer, Table().managers[kRenderSettingsSlot]);
    EXPECT_EQ(1, m_Log.CountOf(kMultipleRenderSettings)) << m_Log.Dump();
    EXPECT_TRUE(m_Log.ContainsError(kMultipleRenderSettings, 0));

    // Managers no level lists come by increasing instance ID.
    m_Log.Clear();
    // With an empty list both managers are merely found in memory, so the tie is broken by
    // instance ID. The earlier binding of `newer` does not count in its favour.
    RebuildManagerTable({});
    // Computed instead of assumed, because the test does not depend on whether later run-time
    // objects get higher or lower instance IDs.
    const RenderSettings& lower = older.GetInstanceID() < newer.GetInstanceID() ? older : newer;
    EXPECT_EQ(&lower, Table().managers[kRenderSettingsSlot]);
    EXPECT_EQ(1, m_Log.CountOf(kMultipleRenderSettings)) << m_Log.Dump();

    EXPECT_EQ(&older, FindObjectByInstanceID(older.GetInstanceID())) << "the other stays in memory";
    EXPECT_EQ(&newer, FindObjectByInstanceID(newer.GetInstanceID()));
}

// ---- Completing a load that replaces the level ----

TEST_F(LevelLoadingTest, ALevelLoadWakesTheManagersFirstThenTheLevelThenCleansUpInOrder)
{
    CreateGlobalManagers();
    ScheduleDelayedCalls();
    StartPersistentManager();
    const LevelFile level = WriteLevel(GetLevelFileName(0));
    // The level's objects have been read but wait to be handed to the main thread, which is why
    // looking one up still gives null. FinishLevelLoad must integrate them before it can bind the
    // managers by ID.
    const std::vector<int32_t> instanceIDs = ReadLevelAsLoadingThread(GetLevelFileName(0), level.objectLocalIDs);
    ASSERT_EQ(level.objectLocalIDs.size(), instanceIDs.size());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceIDs[0])) << "read, not yet integrated";
    Trace().clear();

    // The managers are passed separately from the rest of the level, which lets them be bound and
    // woken first. An object's awake can then count on the table being filled.
    FinishLevelLoad(GetLevelFileName(0), ManagerIDs(level, instanceIDs));

    // Input first; the level's managers wake as they are bound, before the level's other objects;
    // the slot the level has no manager for gets a default one.
    const std::vector<std::string> head = {"input.ResetState",   "Scene.awake:3",       "RenderSettings.awake:3",
                                           "LightmapSettings.awake:3", "HaloManager.awake:0", "Cube.awake:3",
                                           "CubeChild.awake:3"};
    // Fatal on purpose: the next line forms an iterator head.size() entries into the trace, which
    // is valid only if the trace is at least that long.
    ASSERT_GE(Trace().size(), head.size()) << DumpTrace();
    EXPECT_EQ(head, std::vector<std::string>(Trace().begin(), Trace().begin() + head.size())) << DumpTrace();

    // The clean-up, then the quality level's texture settings.
    std::vector<std::string> tail = {"clearTextMeshCache",
                                     "releaseAllRenderTextures",
                                     "invalidateDeviceState",
                                     "collectScriptingHeap",
                                     "updateAllParticleEmitters",
                                     "processPendingRendererUpdates",
                                     "PhysicsManager.awake:0",
                                     "afterLoadingCall"};
    for (const std::string& entry : ExpectedQualityEntries())
        tail.push_back(entry);
    // The beginning and the end of the trace are compared separately, so entries between the two
    // are tolerated. The tail length follows the list: 8 clean-up entries plus 2 for the quality
    // level make the last 10 entries.
    EXPECT_EQ(tail, TraceTail(tail.size())) << DumpTrace();
    EXPECT_EQ(-1, TraceIndexOf("everyFrameCall"));

    // Positions in instanceIDs match the local IDs written: index 0 is the scene (1), 1 the
    // RenderSettings (2) and 2 the LightmapSettings (3).
    EXPECT_EQ(instanceIDs[0], IDOf(Table().managers[kSceneSlot]));
    EXPECT_EQ(instanceIDs[1], IDOf(Table().managers[kRenderSettingsSlot]));
    EXPECT_EQ(instanceIDs[2], IDOf(Table().managers[kLightmapSettingsSlot]));
    GameObject* cube = FindGameObject("Cube");
    ASSERT_NE(nullptr, cube);
    EXPECT_TRUE(cube->IsActive());
    EXPECT_FALSE(cube->IsPersistent()) << "a level's objects belong to the scene, not to a file";
    // The parent link was written as a reference between two objects of the file, so this checks
    // that it was resolved to the loaded Transform and not merely that both objects exist.
    EXPECT_EQ(cube->QueryComponent<Transform>(), FindGameObject("CubeChild")->QueryComponent<Transform>()->GetParent());
    EXPECT_FALSE(IsFileOpen(GetLevelFileName(0))) << "the level file closes once its objects are in memory";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadingTest, ALevelWithoutASceneGetsADefaultSceneNamedScene)
{
    CreateGlobalManagers();
    StartPersistentManager();
    // Without the scene the managers in the file are local IDs 2 and 3, so instanceIDs[0] is now
    // the RenderSettings, as the check of its slot below expects.
    const LevelFile level = WriteLevel(GetLevelFileName(0), false);
    const std::vector<int32_t> instanceIDs = ReadLevelAsLoadingThread(GetLevelFileName(0), level.objectLocalIDs);
    ASSERT_FALSE(instanceIDs.empty());

    FinishLevelLoad(GetLevelFileName(0), ManagerIDs(level, instanceIDs));

    GameManager* scene = Table().managers[kSceneSlot];
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(ClassID::Scene, scene->GetClassIDOfInstance());
    EXPECT_STREQ("Scene", scene->GetName());
    EXPECT_LT(scene->GetInstanceID(), 0) << "made at run time, not read";
    EXPECT_EQ(instanceIDs[0], IDOf(Table().managers[kRenderSettingsSlot]));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadingTest, TwoRenderSettingsInALevelAreReportedAndTheFirstStaysBoundAfterTheLoad)
{
    CreateGlobalManagers();
    StartPersistentManager();
    const LevelFile level = WriteLevel(GetLevelFileName(0), true, true);
    const std::vector<int32_t> instanceIDs = ReadLevelAsLoadingThread(GetLevelFileName(0), level.objectLocalIDs);
    ASSERT_EQ(level.objectLocalIDs.size(), instanceIDs.size());
    // The level lists its managers as 1, 2, 3, 4, so index 1 is the first RenderSettings (local 2)
    // and index 3 the second (local 4).
    const int32_t firstID = instanceIDs[1];

    FinishLevelLoad(GetLevelFileName(0), ManagerIDs(level, instanceIDs));

    EXPECT_EQ(1, m_Log.CountOf(kMultipleRenderSettings)) << m_Log.Dump();
    EXPECT_EQ(1u, m_Log.GetEntries().size()) << m_Log.Dump();
    // Checking the table again after the load must not undo the binding of the first one.
    EXPECT_EQ(firstID, IDOf(Table().managers[kRenderSettingsSlot]));
}

// A level read from disk is closed once its objects are in memory; one downloaded into memory has
// no other copy and stays open.
TEST_F(LevelLoadingTest, TheLevelFileClosesAfterTheLoadUnlessTheLevelWasDownloaded)
{
    CreateGlobalManagers();
    StartPersistentManager();

    // The downloaded level is the same file, held in memory under a name of no file on disk.
    const LevelFile level = WriteLevel(GetLevelFileName(0));
    std::vector<uint8_t> downloaded;
    {
        std::FILE* file = std::fopen((m_DataFolder + "/" + GetLevelFileName(0)).c_str(), "rb");
        ASSERT_NE(nullptr, file);
        // An int and not a char: fgetc returns EOF outside the range of byte values, and a
        // narrower type could mistake a 255 byte for the end of the file.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            downloaded.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
    }
    // The stream is handed over below as a single block pointer, so the whole file must fit in one
    // cacher block; a larger one would have to be split into several.
    ASSERT_LT(downloaded.size(), MemoryCacher::kBlockSize);
    const std::string downloadedName = "BuildPlayer-Downloaded";
    ASSERT_TRUE(GetManager().LoadStreamFromMemory(downloadedName, {downloaded.data()}, 0, downloaded.size()));

    // Both paths go through both kinds of load, to show that where the level came from decides
    // whether its file stays open, while replacing or adding makes no difference.
    const struct
    {
        const char* what;
        std::string path;
        bool additive;
        bool staysOpen;
    } cases[] = {
        {"level from disk", GetLevelFileName(0), false, false},
        {"downloaded level", downloadedName, false, true},
        {"additive level from disk", GetLevelFileName(0), true, false},
        {"additive downloaded level", downloadedName, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> instanceIDs = ReadLevelAsLoadingThread(c.path, level.objectLocalIDs);
        ASSERT_EQ(level.objectLocalIDs.size(), instanceIDs.size());
        ASSERT_TRUE(IsFileOpen(c.path));
        // An additive load is given the IDs of all loaded objects and needs them in memory
        // already, so they are integrated first. The replacing load integrates them itself, but
        // expects the old world to be gone: managers left from an earlier case would compete for
        // the same slots and be reported.
        if (c.additive)
        {
            GetManager().IntegrateAllThreadedObjects();
            FinishAdditiveLoad(c.path, instanceIDs);
        }
        else
        {
            DestroyWorldForNewLevel();
            FinishLevelLoad(c.path, ManagerIDs(level, instanceIDs));
        }
        EXPECT_EQ(c.staysOpen, IsFileOpen(c.path));
        // The last ID is the probe of "CubeChild" (local 22), the last object in the list, so
        // closing the file must not have cut the load short.
        EXPECT_NE(nullptr, FindObjectByInstanceID(instanceIDs.back())) << "the level is in memory";
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// ---- The first level, from "mainData" ----

TEST_F(LevelLoadingTest, TheFirstLevelReplacesTheStartUpLevelManagersAndClosesMainData)
{
    CreateGlobalManagers();
    ScheduleDelayedCalls();
    // What the global-manager load may have bound in a level slot.
    const int32_t startUpSceneID = MakeCurrentLevelManager<Scene>(kSceneSlot).GetInstanceID();
    StartPersistentManager();
    const LevelFile level = WriteLevel("mainData");
    const std::vector<int32_t> instanceIDs = ReadLevelAsLoadingThread("mainData", level.objectLocalIDs);
    ASSERT_EQ(level.objectLocalIDs.size(), instanceIDs.size());
    Trace().clear();

    // Takes no path, and the test does not call DestroyWorldForNewLevel first: this function
    // removes the start-up scene itself. Had that scene stayed in its slot or in memory, it would
    // compete with the level's own one.
    FinishFirstLevelLoad(ManagerIDs(level, instanceIDs));

    EXPECT_EQ(nullptr, FindObjectByInstanceID(startUpSceneID));
    EXPECT_EQ(instanceIDs[0], IDOf(Table().managers[kSceneSlot]));
    EXPECT_EQ(instanceIDs[1], IDOf(Table().managers[kRenderSettingsSlot]));
    EXPECT_NE(nullptr, FindGameObject("CubeChild"));
    EXPECT_FALSE(IsFileOpen("mainData"));

    std::vector<std::string> expected = {"input.ResetState",      "Scene.awake:3",       "RenderSettings.awake:3",
                                         "LightmapSettings.awake:3", "HaloManager.awake:0", "Cube.awake:3",
                                         "CubeChild.awake:3",     "PhysicsManager.awake:0", "afterLoadingCall"};
    for (const std::string& entry : ExpectedQualityEntries())
        expected.push_back(entry);
    // The whole trace is compared here, unlike the later-level test, so a clean-up entry anywhere
    // in it would fail. The awakes, the delayed call and the quality settings keep the same order
    // as in a later load.
    EXPECT_EQ(expected, Trace()) << "no level clean-up at start-up";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// ---- Additive loads ----

class AdditiveLoadTest : public LevelLoadingTest
{
protected:
    // The current level's LightmapSettings in its slot, with `count` lightmaps numbered from 100.
    LightmapSettings& MakeCurrentLightmaps(int count)
    {
        LightmapSettings& current = MakeCurrentLevelManager<LightmapSettings>(kLightmapSettingsSlot);
        for (int i = 0; i < count; ++i)
            current.m_Lightmaps.push_back(100 + i);
        return current;
    }
    // The additive level's LightmapSettings, with `count` lightmaps numbered from 200.
    LightmapSettings& MakeLoadedLightmaps(int count)
    {
        LightmapSettings& loaded = Make<LightmapSettings>();
        for (int i = 0; i < count; ++i)
            loaded.m_Lightmaps.push_back(200 + i);
        m_Loaded.push_back(loaded.GetInstanceID());
        return loaded;
    }
    MeshRenderer& MakeLoadedRenderer(int lightmapIndex)
    {
        MeshRenderer& renderer = Make<MeshRenderer>();
        renderer.m_LightmapIndex = static_cast<uint8_t>(lightmapIndex);
        m_Loaded.push_back(renderer.GetInstanceID());
        return renderer;
    }

    // The IDs passed to FinishAdditiveLoad, in the order the helpers were called. IDs are kept
    // instead of pointers because the load destroys some of these objects, and a test can still
    // look them up afterwards.
    std::vector<int32_t> m_Loaded;
};

TEST_F(AdditiveLoadTest, TheAddedLevelsLightmapsGoAfterTheCurrentOnesAndItsRenderersFollow)
{
    LightmapSettings& current = MakeCurrentLightmaps(2);
    // A renderer of the current level keeps its index.
    MeshRenderer& currentRenderer = Make<MeshRenderer>();
    currentRenderer.m_LightmapIndex = 1;
    // One renderer is listed before the lightmap settings and the others after them, so the shift
    // must not depend on the settings having been reached first.
    MakeLoadedRenderer(0);
    const int32_t loadedID = MakeLoadedLightmaps(3).GetInstanceID();
    for (int index : {1, 2, 255, 254})
        MakeLoadedRenderer(index);

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    // The shift is the number of lightmaps the current level had, here 2: indices 0, 1 and 2
    // become 2, 3 and 4, which in the merged list are 200, 201 and 202. The values 255 and 254
    // stay as they are.
    const std::vector<int> expectedIndices = {2, 3, 4, 255, 254};
    std::vector<int> indices;
    for (int32_t instanceID : m_Loaded)
    {
        // The loaded settings are in the list as well but have been destroyed, so their lookup
        // gives null; the rest are renderers, which makes the cast valid.
        if (instanceID != loadedID)
            indices.push_back(static_cast<MeshRenderer*>(FindObjectByInstanceID(instanceID))->m_LightmapIndex);
    }
    EXPECT_EQ(expectedIndices, indices) << "255 (none) and 254 (reserved) name no lightmap to move";
    EXPECT_EQ(1, currentRenderer.m_LightmapIndex);
    const std::vector<int32_t> lightmaps = {100, 101, 200, 201, 202};
    EXPECT_EQ(lightmaps, current.m_Lightmaps);
    EXPECT_EQ(&current, Table().managers[kLightmapSettingsSlot]);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(loadedID)) << "the loaded settings only hand their lightmaps over";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(AdditiveLoadTest, WithoutCurrentLightmapsTheIndicesStayAndTheLightmapsAreStillAppended)
{
    LightmapSettings& current = MakeCurrentLightmaps(0);
    const int32_t loadedID = MakeLoadedLightmaps(3).GetInstanceID();
    MeshRenderer& first = MakeLoadedRenderer(0);
    MeshRenderer& last = MakeLoadedRenderer(2);

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    // With no current lightmaps the shift is 0, so indices 0 and 2 already point at 200 and 202 in
    // the merged list.
    EXPECT_EQ(0, first.m_LightmapIndex);
    EXPECT_EQ(2, last.m_LightmapIndex);
    const std::vector<int32_t> lightmaps = {200, 201, 202};
    EXPECT_EQ(lightmaps, current.m_Lightmaps);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(loadedID));
}

TEST_F(AdditiveLoadTest, LoadedSettingsWithoutLightmapsAreDestroyedAndNothingMoves)
{
    LightmapSettings& current = MakeCurrentLightmaps(2);
    const int32_t loadedID = MakeLoadedLightmaps(0).GetInstanceID();
    MeshRenderer& renderer = MakeLoadedRenderer(1);

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    // Shifting by the current count would have turned 1 into 3. With nothing appended, the index
    // has to stay.
    EXPECT_EQ(1, renderer.m_LightmapIndex);
    EXPECT_EQ(2u, current.m_Lightmaps.size());
    EXPECT_EQ(-1, TraceIndexOf("appendLightmaps:0"));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(loadedID));
    EXPECT_EQ(&current, Table().managers[kLightmapSettingsSlot]);
}

TEST_F(AdditiveLoadTest, ALevelWithoutLightmapSettingsChangesNoLightmaps)
{
    LightmapSettings& current = MakeCurrentLightmaps(2);
    MeshRenderer& renderer = MakeLoadedRenderer(0);
    // The current settings themselves among the loaded objects are neither merged nor destroyed.
    m_Loaded.push_back(current.GetInstanceID());

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    EXPECT_EQ(0, renderer.m_LightmapIndex);
    EXPECT_EQ(2u, current.m_Lightmaps.size());
    EXPECT_EQ(&current, Table().managers[kLightmapSettingsSlot]);
    // Nothing is recorded at all, so the current settings were not appended to themselves. Without
    // that exclusion the two lightmaps would be doubled and the settings destroyed while still in
    // their slot.
    EXPECT_TRUE(Trace().empty()) << DumpTrace();
}

// ---- Terrains shift their own lightmap indices ----

int32_t BuiltinResourceInstanceID(const std::string& path, int32_t localID)
{
    // Gives the built-in resources file a made-up but distinct instance ID per local ID: 12000
    // becomes 500000 + 24000 = 524000. Other paths give 0, which names no object.
    return path == kBuiltinResourcesPath ? 500000 + 2 * localID : 0;
}

void RegisterScriptBehaviour()
{
    goutiltest::MonoBehaviour::RegisterClass();
}

class TerrainLightmapTest : public AdditiveLoadTest
{
protected:
    // Hands the extra registration to the base fixture, so the behaviour class is known before
    // MakeBehaviour makes objects of it.
    RegisterClassFunction GetMoreClasses() override { return &RegisterScriptBehaviour; }

    void SetUp() override
    {
        AdditiveLoadTest::SetUp();
        m_Scripting.reset(new goutiltest::FakeScripting());
        // The built-in resources name their objects; the terrain script (local ID 12000) exists.
        SetPersistentInstanceIDQuery(&BuiltinResourceInstanceID);
        // Must follow SetPersistentInstanceIDQuery, because the table gets its instance IDs
        // through that query. The script is made afterwards under the same computed ID, and the
        // lookup below still finds it, so the table needs the object at lookup time and not when
        // it is filled.
        InitializeBuiltinResources();
        m_TerrainScript = static_cast<MonoScript*>(CreateObjectOfClass(
            ClassID::MonoScript, BuiltinResourceInstanceID(kBuiltinResourcesPath, 12000)));
        ASSERT_NE(nullptr, m_TerrainScript);
        ASSERT_EQ(m_TerrainScript, GetBuiltinResourceTable().GetResource(ClassID::MonoScript, "Terrain"));
    }
    void TearDown() override
    {
        SetPersistentInstanceIDQuery(nullptr);
        // The process's table names nothing any more.
        InitializeBuiltinResources();
        AdditiveLoadTest::TearDown();
        m_Scripting.reset();
    }

    // A null script is allowed and leaves the behaviour with script ID 0. `loaded` decides whether
    // the behaviour belongs to the added level, through m_Loaded, or just exists in memory like
    // one of the current level.
    goutiltest::MonoBehaviour& MakeBehaviour(Object* script, bool loaded)
    {
        goutiltest::MonoBehaviour& behaviour = Make<goutiltest::MonoBehaviour>();
        behaviour.scriptID = IDOf(script);
        if (loaded)
            m_Loaded.push_back(behaviour.GetInstanceID());
        return behaviour;
    }

    std::unique_ptr<goutiltest::FakeScripting> m_Scripting;
    MonoScript* m_TerrainScript = nullptr;
};

TEST_F(TerrainLightmapTest, TheAddedLevelsTerrainsAreToldHowFarToShift)
{
    MakeCurrentLightmaps(2);
    MakeLoadedLightmaps(1);
    // The one behaviour of the four that should be told: it has the Terrain script and is among
    // the loaded objects. The others each miss one of these conditions, through another script, no
    // script, or belonging to the current level.
    const int32_t terrain = MakeBehaviour(m_TerrainScript, true).GetInstanceID();
    MonoScript& otherScript = Make<MonoScript>();
    MakeBehaviour(&otherScript, true);
    MakeBehaviour(nullptr, true);
    // A terrain of the current level.
    MakeBehaviour(m_TerrainScript, false);

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    std::vector<std::string> shifts;
    for (const std::string& entry : Trace())
    {
        // 18 is the length of "ShiftLightmapIndex", so this is a prefix test. It drops unrelated
        // entries, such as those of the lightmap merge, before the exact comparison.
        if (entry.compare(0, 18, "ShiftLightmapIndex") == 0)
            shifts.push_back(entry);
    }
    // The entry names the receiving behaviour and the shift, which is 2 because the current level
    // had two lightmaps; the single lightmap being added does not count towards it.
    const std::vector<std::string> expected = {"ShiftLightmapIndex:" + std::to_string(terrain) + ":2"};
    EXPECT_EQ(expected, shifts);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(TerrainLightmapTest, TerrainsAreNotToldWhenNothingShifts)
{
    MakeCurrentLightmaps(0);
    MakeLoadedLightmaps(2);
    MakeBehaviour(m_TerrainScript, true);

    FinishAdditiveLoad(GetLevelFileName(1), m_Loaded);

    // The two loaded lightmaps are still there to be appended, but the shift would be 0, so no
    // terrain should get a call. Other trace entries are allowed.
    for (const std::string& entry : Trace())
        EXPECT_NE(0, entry.compare(0, 18, "ShiftLightmapIndex")) << entry;
}
} // namespace
} // namespace leveltest
