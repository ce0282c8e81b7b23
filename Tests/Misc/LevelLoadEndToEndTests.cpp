// Level changes end to end: a small game's data folder written by the project's own writer, its
// global managers loaded from "mainData", its first level loaded at start-up, and further levels
// resolved by index or name, queued and completed through the PreloadManager and its loading
// thread, the persistent manager, the application state and the level loading, all real. Only
// the subsystems above the player (rendering, physics, scripting ...) are stand-ins.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Tests/Misc/LevelTestSupport.h"
#include "Tests/Threads/Watchdog.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace leveltest
{
namespace
{
// The game's levels: index, scene name, level file, shared-assets file.
//   0 "Start"  "mainData" "sharedassets0.assets"  Start, Keeper with KeeperChild
//   1 "Forest" "level0"   "sharedassets1.assets"  Forest; two lightmaps
//   2 "Cave"   "level1"   "sharedassets2.assets"  Cave with a renderer on lightmap 0; three lightmaps
//   3 "Broken" "level2"   "sharedassets3.assets"  the level file is not a serialized file
const char* const kLevelNames[] = {"Assets/Start.scene", "Assets/Forest.scene", "Assets/Cave.scene",
                                   "Assets/Broken.scene"};
const char* const kBrokenLevelMessage = "The level could not be loaded: the file \"level2\" cannot be opened.";

class LevelLoadEndToEndTest : public leveltest::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        ResetApplicationStateForTests();
        WriteGame();
        StartPersistentManager();
        ASSERT_EQ("", PlayerLoadGlobalManagers("mainData"));
        ASSERT_NE(nullptr, GetBuildSettings());
        ASSERT_EQ(4, GetLevelCount());

        // Start-up: the first level from "mainData", completed before the first frame.
        LevelLoadOperation* first =
            QueueLoadLevelOperation("mainData", GetSharedAssetsFileName(0), 0, LevelLoadOperation::kLoadMainData, true);
        GetPreloadManager().UpdatePreloadingOrWait();
        ASSERT_TRUE(first->IsDone());
        ASSERT_FALSE(first->HasFailed());
        first->Release();
        ASSERT_NE(nullptr, FindGameObject("Start")) << m_Log.Dump();
        m_Log.Clear();
    }

    void TearDown() override
    {
        DeletePreloadManager();
        ResetApplicationStateForTests();
        LevelTest::TearDown();
    }

    // The data folder; every file's assets are TextAssets named after their level.
    void WriteGame()
    {
        DataFolderWriter writer;

        // Shared assets: each preload list (object 1) names the level's asset.
        TextAsset* levelTexts[4];
        const char* const textNames[] = {"StartText", "ForestText", "CaveText", "BrokenText"};
        for (int index = 0; index < 4; ++index)
        {
            SerializedFileWriter& shared = writer.AddFile(GetSharedAssetsFileName(index));
            levelTexts[index] = &MakeForFile<TextAsset>();
            levelTexts[index]->SetName(textNames[index]);
            EXPECT_TRUE(shared.AddObject(*levelTexts[index], 2));
            if (index < 2)
            {
                PreloadData& preload = MakeForFile<PreloadData>();
                preload.SetAssets({levelTexts[index]->GetInstanceID()});
                EXPECT_TRUE(shared.AddObject(preload, 1));
            }
        }

        // "mainData": the global managers at local ID slot + 1, then the first level.
        SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        {
            const ClassRTTI* rtti = LookupClassRTTI(GetGameManagerClassID(slot));
            if (rtti == nullptr || rtti->factory == nullptr)
                continue;
            Object* manager = MakeObject(rtti->classID);
            m_ManagersForFile.push_back(manager->GetInstanceID());
            if (slot == kBuildSettingsSlot)
                static_cast<BuildSettings*>(manager)->SetLevels(std::vector<std::string>(kLevelNames, kLevelNames + 4));
            EXPECT_TRUE(mainData.AddObject(*manager, slot + 1));
        }
        EXPECT_TRUE(mainData.AddObject(MakeForFile<Scene>(), 18));
        EXPECT_TRUE(mainData.AddObject(MakeForFile<RenderSettings>(), 19));
        AddLevelGameObject(mainData, "Start", 30, levelTexts[0]);
        GameObject& keeper = MakeGameObjectForFile("Keeper");
        AddHierarchy(mainData, keeper, 40);
        AddHierarchy(mainData, MakeGameObjectForFile("KeeperChild", &keeper), 50);

        // "level0": Forest.
        SerializedFileWriter& forest = writer.AddFile(GetLevelFileName(0));
        EXPECT_TRUE(forest.AddObject(MakeForFile<Scene>(), 1));
        EXPECT_TRUE(forest.AddObject(MakeForFile<RenderSettings>(), 2));
        LightmapSettings& forestLightmaps = MakeForFile<LightmapSettings>();
        forestLightmaps.m_Lightmaps = {10, 11};
        EXPECT_TRUE(forest.AddObject(forestLightmaps, 3));
        AddLevelGameObject(forest, "Forest", 10, levelTexts[1]);

        // "level1": Cave, with a lightmapped renderer.
        SerializedFileWriter& cave = writer.AddFile(GetLevelFileName(1));
        EXPECT_TRUE(cave.AddObject(MakeForFile<Scene>(), 1));
        LightmapSettings& caveLightmaps = MakeForFile<LightmapSettings>();
        caveLightmaps.m_Lightmaps = {20, 21, 22};
        EXPECT_TRUE(cave.AddObject(caveLightmaps, 3));
        GameObject& caveObject = MakeGameObjectForFile("Cave");
        FindProbe("Cave")->m_Asset = levelTexts[2];
        MeshRenderer& renderer = Make<MeshRenderer>();
        renderer.m_LightmapIndex = 0;
        caveObject.AddComponentInternal(&renderer);
        AddHierarchy(cave, caveObject, 10);

        WriteDataFolder(writer);
        for (int32_t instanceID : m_ManagersForFile)
            DeleteObject(FindObjectByInstanceID(instanceID));
        m_ManagersForFile.clear();

        // "level2" exists but holds no serialized file.
        std::ofstream broken(m_DataFolder + "/" + GetLevelFileName(2), std::ios::binary);
        broken << "this is not a level";
    }

    void AddLevelGameObject(SerializedFileWriter& file, const std::string& name, int32_t firstLocalID, Object* asset)
    {
        GameObject& gameObject = MakeGameObjectForFile(name);
        FindProbe(name)->m_Asset = asset;
        AddHierarchy(file, gameObject, firstLocalID);
    }

    // What the level-loading script bindings do: resolve, then queue.
    LevelLoadOperation* QueueLevel(const std::string& name, int index, int mode, bool synchronous)
    {
        std::string levelPath;
        std::string assetsPath;
        int levelIndex = -1;
        if (!ResolveLevel(name, index, levelPath, assetsPath, levelIndex))
            return nullptr;
        return QueueLoadLevelOperation(levelPath, assetsPath, levelIndex, mode, synchronous);
    }

    // Frames of the preload manager until the operation is done (bounded; the loading thread
    // reads meanwhile).
    static bool UpdateUntilDone(AsyncOperation& operation)
    {
        for (int frame = 0; frame < 20000 && !operation.IsDone(); ++frame)
        {
            GetPreloadManager().UpdatePreloading();
            if (!operation.IsDone())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more frame completes it (callback, the queue's reference).
        GetPreloadManager().UpdatePreloading();
        return operation.IsDone();
    }

    // Loads a level by name or index, replacing the current one, and waits for it.
    void LoadLevel(const std::string& name, int index)
    {
        LevelLoadOperation* operation = QueueLevel(name, index, LevelLoadOperation::kLoadLevel, false);
        ASSERT_NE(nullptr, operation) << m_Log.Dump();
        EXPECT_TRUE(UpdateUntilDone(*operation));
        EXPECT_FALSE(operation->HasFailed()) << m_Log.Dump();
        operation->Release();
    }

    int32_t FindTextAsset(const std::string& name)
    {
        std::vector<Object*> texts;
        Object::CollectObjectsOfClass(ClassID::TextAsset, &texts);
        for (Object* text : texts)
        {
            if (name == text->GetName())
                return text->GetInstanceID();
        }
        return 0;
    }

    std::vector<int32_t> m_ManagersForFile;
};

TEST_F(LevelLoadEndToEndTest, TheFirstLevelComesFromMainDataWithItsManagers)
{
    GameManager* scene = GetGameManagerTable().managers[kSceneSlot];
    ASSERT_NE(nullptr, scene);
    EXPECT_GT(scene->GetInstanceID(), 0) << "read from the level";
    EXPECT_EQ(ClassID::RenderSettings, GetGameManagerTable().managers[kRenderSettingsSlot]->GetClassIDOfInstance());
    EXPECT_TRUE(FindGameObject("Start")->IsActive());
    EXPECT_NE(0, FindTextAsset("StartText")) << "the level's shared assets are read with it";
    EXPECT_FALSE(IsFileOpen("mainData"));
    EXPECT_NE(-1, TraceIndexOf("Start.awake:3"));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadEndToEndTest, ALevelByIndexThenByNameReplacesTheSceneAndKeepsWhatMustSurvive)
{
    DontDestroyOnLoad(FindGameObject("Keeper"));
    const int32_t keeperID = IDOf(FindGameObject("Keeper"));
    const int32_t startTextID = FindTextAsset("StartText");
    ASSERT_NE(0, startTextID);
    const int32_t startSceneID = IDOf(GetGameManagerTable().managers[kSceneSlot]);
    Trace().clear();

    LoadLevel("", 1);

    EXPECT_EQ(1, GetLoadedLevel());
    EXPECT_EQ("Forest", GetLoadedLevelName());
    EXPECT_EQ(nullptr, FindGameObject("Start"));
    GameObject* forest = FindGameObject("Forest");
    ASSERT_NE(nullptr, forest);
    EXPECT_TRUE(forest->IsActive());
    // The kept hierarchy is there, active again, and no longer marked.
    GameObject* keeper = FindGameObject("Keeper");
    ASSERT_NE(nullptr, keeper);
    EXPECT_EQ(keeperID, keeper->GetInstanceID());
    EXPECT_TRUE(keeper->IsActive());
    EXPECT_EQ(0u, keeper->GetFlagWord() & 8u);
    ASSERT_NE(nullptr, FindGameObject("KeeperChild"));
    EXPECT_TRUE(FindGameObject("KeeperChild")->IsActive());

    // The level slots hold the new level's managers (a default one for what it lacks).
    const GameManagerTable& table = GetGameManagerTable();
    ASSERT_NE(nullptr, table.managers[kSceneSlot]);
    EXPECT_NE(startSceneID, table.managers[kSceneSlot]->GetInstanceID());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(startSceneID));
    const LightmapSettings* lightmaps = static_cast<const LightmapSettings*>(table.managers[kLightmapSettingsSlot]);
    ASSERT_NE(nullptr, lightmaps);
    EXPECT_EQ(std::vector<int32_t>({10, 11}), lightmaps->m_Lightmaps);
    ASSERT_NE(nullptr, table.managers[kHaloManagerSlot]);
    EXPECT_LT(table.managers[kHaloManagerSlot]->GetInstanceID(), 0);

    // Woken through the awake queue after the managers; the old level's asset is unloaded, the
    // new level's stays, and the old shared-assets file is closed.
    const int sceneAwake = TraceIndexOf("Scene.awake:3");
    const int forestAwake = TraceIndexOf("Forest.awake:3");
    EXPECT_NE(-1, sceneAwake) << Trace().size();
    EXPECT_LT(sceneAwake, forestAwake);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(startTextID));
    EXPECT_NE(0, FindTextAsset("ForestText"));
    EXPECT_FALSE(IsFileOpen(GetSharedAssetsFileName(0)));
    EXPECT_FALSE(IsFileOpen(GetLevelFileName(0)));

    for (const char* receiver : {"Forest", "Keeper", "KeeperChild"})
        EXPECT_NE(-1, TraceIndexOf(std::string(receiver) + ".OnLevelWasLoaded:1")) << receiver;

    // Then by name: Forest goes, the kept objects survive once more.
    Trace().clear();
    LoadLevel("cave", -1);

    EXPECT_EQ(2, GetLoadedLevel());
    EXPECT_EQ(nullptr, FindGameObject("Forest"));
    EXPECT_NE(nullptr, FindGameObject("Cave"));
    EXPECT_EQ(keeperID, IDOf(FindGameObject("Keeper")));
    EXPECT_NE(nullptr, FindGameObject("KeeperChild"));
    EXPECT_NE(-1, TraceIndexOf("Keeper.OnLevelWasLoaded:2"));
    EXPECT_NE(-1, TraceIndexOf("Cave.OnLevelWasLoaded:2"));
    EXPECT_EQ(0, FindTextAsset("ForestText"));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadEndToEndTest, AnAdditiveLevelJoinsTheCurrentOneWithItsLightmapsAfterTheCurrentOnes)
{
    LoadLevel("Forest", -1);
    const int32_t sceneID = IDOf(GetGameManagerTable().managers[kSceneSlot]);
    const GameManager* lightmaps = GetGameManagerTable().managers[kLightmapSettingsSlot];
    Trace().clear();

    LevelLoadOperation* operation = QueueLevel("Cave", -1, LevelLoadOperation::kLoadLevelAdditive, false);
    ASSERT_NE(nullptr, operation);
    EXPECT_TRUE(UpdateUntilDone(*operation));
    EXPECT_FALSE(operation->HasFailed());
    operation->Release();

    EXPECT_NE(nullptr, FindGameObject("Forest"));
    GameObject* cave = FindGameObject("Cave");
    ASSERT_NE(nullptr, cave);
    EXPECT_TRUE(cave->IsActive());
    // The current level keeps its managers; the added level's lightmaps follow the current two.
    EXPECT_EQ(sceneID, IDOf(GetGameManagerTable().managers[kSceneSlot]));
    EXPECT_EQ(lightmaps, GetGameManagerTable().managers[kLightmapSettingsSlot]);
    EXPECT_EQ(std::vector<int32_t>({10, 11, 20, 21, 22}), static_cast<const LightmapSettings*>(lightmaps)->m_Lightmaps);
    const MeshRenderer* renderer = cave->QueryComponent<MeshRenderer>();
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(2, renderer->m_LightmapIndex);
    std::vector<Object*> allLightmaps;
    Object::CollectObjectsOfClass(ClassID::LightmapSettings, &allLightmaps);
    EXPECT_EQ(1u, allLightmaps.size()) << "the added level's settings only hand their lightmaps over";

    EXPECT_EQ(1, GetLoadedLevel());
    EXPECT_EQ(-1, TraceIndexOf("Cave.OnLevelWasLoaded:2"));
    EXPECT_EQ(-1, TraceIndexOf("Forest.OnLevelWasLoaded:2"));
    EXPECT_FALSE(IsFileOpen(GetLevelFileName(1)));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(LevelLoadEndToEndTest, ASynchronousLoadCompletesWithinOneFrame)
{
    LevelLoadOperation* operation = QueueLevel("", 1, LevelLoadOperation::kLoadLevel, true);
    ASSERT_NE(nullptr, operation);

    PlayerLoop(true, true);

    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    operation->Release();
    EXPECT_NE(nullptr, FindGameObject("Forest"));
    EXPECT_EQ(nullptr, FindGameObject("Start"));
    EXPECT_NE(-1, TraceIndexOf("Forest.OnLevelWasLoaded:1"));
    EXPECT_EQ(1, GetLoadedLevel());
}

// With every longest wait of the loading thread and of the waiting main thread raised to an hour,
// a load still completes at once: each thread is woken when there is work for it (an operation
// queued, shared assets to integrate, the list emptied, a hand-over, a finished operation), not
// when its wait runs out. A regression hangs, and the watchdog fails the run.
TEST_F(LevelLoadEndToEndTest, ALevelLoadWakesItsThreadsInsteadOfWaitingOutTheirLongestWaits)
{
    struct RestoreWaits
    {
        ~RestoreWaits() { PreloadManager::SetLongestWaitsForTests(0.0); }
    } restore;
    PreloadManager::SetLongestWaitsForTests(3600.0);
    Watchdog watchdog(std::chrono::seconds(60), "a level load with hour-long waits");

    // Synchronous: the frame waits for the whole load; Forest's shared assets are integrated
    // while the loading thread waits for them.
    LevelLoadOperation* synchronous = QueueLevel("Forest", -1, LevelLoadOperation::kLoadLevel, true);
    ASSERT_NE(nullptr, synchronous);
    PlayerLoop(true, true);
    EXPECT_TRUE(synchronous->IsDone());
    EXPECT_FALSE(synchronous->HasFailed()) << m_Log.Dump();
    synchronous->Release();
    EXPECT_NE(-1, TraceIndexOf("Forest.OnLevelWasLoaded:1"));

    // Asynchronous, queued while the loading thread waits on its empty queue: frame by frame.
    LoadLevel("Cave", -1);
    EXPECT_NE(nullptr, FindGameObject("Cave"));
    EXPECT_EQ(nullptr, FindGameObject("Forest"));
    EXPECT_NE(-1, TraceIndexOf("Cave.OnLevelWasLoaded:2"));
    EXPECT_EQ(2, GetLoadedLevel());

    // Stopping wakes the loading thread from its wait on the empty queue; under the watchdog too.
    DeletePreloadManager();
}

TEST_F(LevelLoadEndToEndTest, ALevelFileThatCannotBeOpenedFailsAndTheSceneStays)
{
    const int32_t sceneID = IDOf(GetGameManagerTable().managers[kSceneSlot]);
    Trace().clear();

    LevelLoadOperation* operation = QueueLevel("Broken", -1, LevelLoadOperation::kLoadLevel, false);
    ASSERT_NE(nullptr, operation) << "the file exists, so the level resolves";
    EXPECT_TRUE(UpdateUntilDone(*operation));
    EXPECT_TRUE(operation->HasFailed());
    operation->Release();

    EXPECT_TRUE(m_Log.ContainsError(kBrokenLevelMessage, 0)) << m_Log.Dump();
    EXPECT_NE(nullptr, FindGameObject("Start"));
    EXPECT_NE(nullptr, FindGameObject("Keeper"));
    EXPECT_EQ(sceneID, IDOf(GetGameManagerTable().managers[kSceneSlot]));
    for (const std::string& entry : Trace())
        EXPECT_EQ(std::string::npos, entry.find("OnLevelWasLoaded")) << entry;
    EXPECT_EQ(-1, GetLoadedLevel());
}
} // namespace
} // namespace leveltest
