// Level loads through the PreloadManager: what the loading thread reads and in which order (the
// preload list, the shared-assets file, the level's managers, the rest of the level), progress,
// synchronous loads, files that cannot be opened, and the PreloadData class itself. Level files
// are written by the project's own writer into a temporary data folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/PreloadManagerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace levelloadtest
{
// What the loading thread read, in order ("asset:<value>" or a manager's class name).
std::mutex s_ReadsLock;
// Guarded by s_ReadsLock: AwakeOnLoadingThread appends from the loading thread while a test copies
// or clears the list on its own. Code that touches it directly, as the clearing blocks in SetUp
// and between cases do, has to take the lock too.
std::vector<std::string> s_Reads;

void RecordRead(const std::string& what)
{
    std::lock_guard<std::mutex> lock(s_ReadsLock);
    s_Reads.push_back(what);
}

// Hands out a copy made under the lock, so a comparison works on a list that cannot grow while it
// is being read.
std::vector<std::string> Reads()
{
    std::lock_guard<std::mutex> lock(s_ReadsLock);
    return s_Reads;
}

// What the main thread woke, in order, as "<what>:<mode>".
std::vector<std::string> s_Wakes;

// An asset of a level or shared-assets file.
class LevelAsset : public NamedObject
{
    // LevelAsset has ID 186 and LevelProbe 187. Both IDs are used in SetUp to register the
    // classes, so they must differ from each other and from the IDs of the engine's classes.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LevelAsset, NamedObject, 186)
    QUARN_DECLARE_TRANSFER()
public:
    LevelAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    // The entry carries the value from the file, so "asset:21" shows both that the object was read
    // and that its data had already arrived when this was called.
    void AwakeOnLoadingThread() override { RecordRead("asset:" + std::to_string(m_Value)); }
    // Appends without a lock, so it has to run on the main thread, the one on which the tests
    // compare s_Wakes. For value 9 woken with mode 3 the entry is "asset:9:3".
    void AwakeAfterLoad(int mode) override
    {
        s_Wakes.push_back("asset:" + std::to_string(m_Value) + ":" + std::to_string(mode));
    }

    int32_t m_Value = 0;
};
QUARN_IMPLEMENT_OBJECT_CLASS(LevelAsset)

template<class TransferFunction>
void LevelAsset::Transfer(TransferFunction& transfer)
{
    // The base class's fields go first and the value follows. Writing and reading share this one
    // function, so the order is the same in both directions.
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}
QUARN_IMPLEMENT_TRANSFER(LevelAsset)

// Stand-ins for the managers a level file holds, under their rows' IDs; they record their read.
#define LEVEL_STAND_IN(className, baseClassName)                                                          \
    class className : public baseClassName                                                                \
    {                                                                                                     \
        QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, baseClassName, ClassID::className)                  \
    public:                                                                                               \
        className(ObjectAllocator& allocator, ObjectCreationMode mode) : baseClassName(allocator, mode) {} \
        void AwakeOnLoadingThread() override { RecordRead(#className); }                                 \
    };                                                                                                    \
    QUARN_IMPLEMENT_OBJECT_CLASS(className)

LEVEL_STAND_IN(Scene, LevelGameManager)
LEVEL_STAND_IN(RenderSettings, LevelGameManager)
LEVEL_STAND_IN(LightmapSettings, LevelGameManager)
LEVEL_STAND_IN(NetworkManager, GlobalGameManager)
#undef LEVEL_STAND_IN

// A component of the current scene that records the level-loaded message.
class LevelProbe : public Component
{
    // The class has no handler of its own. SetUp ties RecordLevelWasLoaded to this class ID, so a
    // game object that carries a LevelProbe leaves an entry in s_Messages when the message reaches
    // it.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LevelProbe, Component, 187)
public:
    LevelProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
QUARN_IMPLEMENT_OBJECT_CLASS(LevelProbe)

std::vector<std::string> s_Messages;

// The receiver and the message number are ignored, so the list tells how often and with which
// level index the message came, not who got it. A level loaded with index 3 gives
// "OnLevelWasLoaded:3" per probe reached.
void RecordLevelWasLoaded(Object*, int, const MessageArgument& argument)
{
    s_Messages.push_back("OnLevelWasLoaded:" + std::to_string(argument.GetInt()));
}

using preloadtest::CallbackRecord;
using preloadtest::RecordCall;
using preloadtest::RecordCleanup;

// A test creates source objects with Asset and Source, groups them into files with AddFile, and
// calls WriteAndStart, which writes the folder and creates both managers. Loads can be queued only
// after that, since Queue works on m_Preload. Queue hands the caller a reference to release, and
// RunFramesUntilIdle plays the main thread's frames.
class LevelLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The thread that runs the test takes the part of the main thread; the PreloadManager
        // brings its own loading thread.
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        // The registry is global, so it is emptied before the classes are registered again for
        // this test. The registrations below must all come before BuildClassRegistry.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementations());
        RegisterEngineClasses();
        // Before the list builds its records: the rows of the stand-ins then find them registered.
        Scene::RegisterClass();
        RenderSettings::RegisterClass();
        LightmapSettings::RegisterClass();
        NetworkManager::RegisterClass();
        // The two test classes are not engine classes, so they are handed in with their own
        // registration functions before the registry is built. They need neither of the other two
        // callbacks.
        Object::RegisterClassLifecycleCallbacks(LevelAsset::kClassID, &LevelAsset::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(LevelProbe::kClassID, &LevelProbe::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();
        InvalidateComponentRequirementTables();
        GetMessageHandler().Cleanup();
        GetMessageHandler().InitializeMessageIdentifiers();
        // Sits between initializing the identifiers and building the message tables, so the tables
        // are built with this callback in place.
        GameObject::RegisterMessageCallback(LevelProbe::kClassID, kLevelWasLoaded, &RecordLevelWasLoaded,
                                            MessageArgument::kIntParameter);
        GetMessageHandler().BuildMessageTables();
        // The loaded level and the player loop's services are global and would otherwise carry
        // over from the test before. Some tests count on a fresh state, such as a loaded level of
        // -1.
        ResetPlayerLevelState();
        ResetPlayerLoopServices();
        {
            std::lock_guard<std::mutex> lock(s_ReadsLock);
            s_Reads.clear();
        }
        s_Wakes.clear();
        s_Messages.clear();

        // Each test gets a folder of its own. As the base folder it is where plain names such as
        // "level1" are looked up, the same place WriteAndStart writes to.
        m_Root = testfolder::MakeTemporaryFolder("quarn-level");
        ASSERT_FALSE(m_Root.empty());
        SetBaseFolder(m_Root);
    }

    void TearDown() override
    {
        // The preload managers go before the persistent manager, because a loading thread that is
        // still running may be reading through it. The fixture's own manager and the global one
        // are separate, and a test may have used either.
        m_Preload.reset();
        DeletePreloadManager();
        // The manager goes first, so deleting file objects does not mark them destroyed in files.
        m_Manager.reset();
        std::vector<Object*> gameObjects;
        Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
        for (Object* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        // Collected only now, after the game objects have gone with their components. The list
        // holds raw pointers, so one made earlier would still name the deleted components.
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(ClassID::Object, &objects);
        for (Object* object : objects)
            DeleteObject(object);
        GetMessageHandler().Cleanup();
        ResetPlayerLevelState();
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(m_Root);
    }

    // ---- Writing the data folder ----

    // Run-time sources for the writer; deleted once the folder is written.
    LevelAsset* Asset(int32_t value)
    {
        // The returned pointer is good only until WriteAndStart deletes the sources. Tests use it
        // before that to build files and references, and afterwards ask m_Manager for the instance
        // ID that belongs to a file name and local ID.
        LevelAsset* asset = static_cast<LevelAsset*>(CreateObjectOfClass(LevelAsset::kClassID));
        asset->m_Value = value;
        m_Sources.push_back(asset);
        return asset;
    }
    Object* Source(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        m_Sources.push_back(object);
        return object;
    }
    // A file of objects, each (local ID, object).
    void AddFile(DataFolderWriter& writer, const std::string& name,
                 const std::vector<std::pair<int32_t, Object*>>& objects)
    {
        // Local IDs may have gaps, as in a file with 1, 2, 5 and 7. They are the numbers by which
        // a test later finds an object through GetInstanceIDForLocalID.
        SerializedFileWriter& file = writer.AddFile(name);
        for (const auto& entry : objects)
            EXPECT_TRUE(file.AddObject(*entry.second, entry.first));
    }
    // Writes the folder, deletes the sources and starts a persistent manager over the folder.
    void WriteAndStart(DataFolderWriter& writer)
    {
        // The writer was given the source objects themselves, so the files must be written before
        // the loop below deletes them.
        ASSERT_TRUE(writer.Write(m_Root));
        // With the sources gone, an object that a test finds later must have come from the files,
        // which is what counts and lookups rely on. Components of a listed game object must not be
        // listed in m_Sources as well, or they would be deleted twice.
        for (Object* source : m_Sources)
        {
            // A game object goes with its components.
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(source))
                DestroyObjectImmediate(gameObject);
            else
                DeleteObject(source);
        }
        m_Sources.clear();
        m_Manager.reset(new PathTablePersistentManager(2));
        m_Preload.reset(new PreloadManager());
    }

    // "sharedassets1.assets" with assets 21 and 22, "level1" with a Scene, a RenderSettings and
    // assets 11 and 12.
    void WriteSimpleLevel()
    {
        // Local ID 1 of the shared-assets file is left free, as this level has no preload list.
        // Assets 21 and 22 have local IDs 2 and 3 there, and assets 11 and 12 have 3 and 4 in
        // "level1".
        DataFolderWriter writer;
        AddFile(writer, "sharedassets1.assets", {{2, Asset(21)}, {3, Asset(22)}});
        AddFile(writer, "level1",
                {{1, Source(ClassID::Scene)}, {2, Source(ClassID::RenderSettings)}, {3, Asset(11)}, {4, Asset(12)}});
        WriteAndStart(writer);
    }

    // ---- Running the manager ----

    LevelLoadOperation* Queue(const std::string& level, const std::string& assets, int index, int mode)
    {
        // The operation starts with one reference, the caller's, and the queue takes a second. The
        // test therefore calls Release itself, and can still examine the operation after the
        // manager has finished with it.
        LevelLoadOperation* operation = new LevelLoadOperation(level, assets, index, mode, false);
        m_Preload->QueueOperation(operation);
        return operation;
    }

    void RunFramesUntilIdle() { preloadtest::RunFramesUntilIdle(*m_Preload); }

    int CountInMemory(const std::vector<int32_t>& instanceIDs)
    {
        // The lookup does not load anything, so an object that the loading thread has read but the
        // main thread has not yet integrated counts as absent. This lets a test see the moment of
        // integration.
        int count = 0;
        for (int32_t instanceID : instanceIDs)
            count += FindObjectByInstanceID(instanceID) != nullptr;
        return count;
    }

    std::string m_Root;
    std::vector<Object*> m_Sources;
    // Declared before m_Preload, so that even without TearDown's explicit resets the preload
    // manager would be destroyed first and the persistent manager would outlive its thread.
    std::unique_ptr<PersistentManager> m_Manager;
    // Used by Queue and RunFramesUntilIdle. Tests of the global queue functions reset it first and
    // work with GetPreloadManager() instead.
    std::unique_ptr<PreloadManager> m_Preload;
};

// ---- The objects of a level file to read ----

TEST_F(LevelLoadTest, LevelObjectsToLoadPutTheLevelManagersFirstAndPassOverGlobalManagers)
{
    DataFolderWriter writer;
    // Global, Scene, global, RenderSettings, LightmapSettings, then the scene's objects with a
    // manager of each kind after the first of them.
    AddFile(writer, "level1",
            {{1, Source(ClassID::NetworkManager)},
             {2, Source(ClassID::Scene)},
             {3, Source(ClassID::NetworkManager)},
             {4, Source(ClassID::RenderSettings)},
             {5, Source(ClassID::LightmapSettings)},
             {6, Asset(6)},
             {7, Source(ClassID::RenderSettings)},
             {8, Source(ClassID::NetworkManager)},
             {9, Asset(9)}});
    AddFile(writer, "level2",
            {{1, Source(ClassID::Scene)}, {2, Source(ClassID::NetworkManager)}, {3, Source(ClassID::RenderSettings)}});
    AddFile(writer, "level3", {{1, Asset(1)}, {2, Source(ClassID::Scene)}});
    WriteAndStart(writer);

    // The managers that lead the file are sorted out; the first other object ends that run. In
    // "level1" the global managers 1 and 3 drop out and 2, 4 and 5 count as managers, while 7 and
    // 8 come after asset 6 and are taken like plain objects. An additive load keeps just
    // LightmapSettings, number 5, from the run. "level3" begins with an asset, so its run is empty
    // and its Scene does not count. "level9" does not exist and gives an empty list.
    const struct
    {
        const char* path;
        int mode;
        std::vector<int32_t> expected;
        int expectedManagers;
    } cases[] = {
        {"level1", LevelLoadOperation::kLoadLevel, {2, 4, 5, 6, 7, 8, 9}, 3},
        {"level1", LevelLoadOperation::kLoadMainData, {2, 4, 5, 6, 7, 8, 9}, 3},
        {"level1", LevelLoadOperation::kLoadLevelAdditive, {5, 6, 7, 8, 9}, 1},
        {"level2", LevelLoadOperation::kLoadLevel, {1, 3}, 2},
        {"level2", LevelLoadOperation::kLoadLevelAdditive, {}, 0},
        {"level3", LevelLoadOperation::kLoadLevel, {1, 2}, 0},
        {"level9", LevelLoadOperation::kLoadLevel, {}, 0},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.path) + " mode " + std::to_string(test.mode));
        // Starts at a value no case expects, so a call that left the count unset would fail even
        // where 0 managers are right.
        int managerCount = -1;
        EXPECT_EQ(test.expected, GetLevelObjectsToLoad(test.path, test.mode, managerCount));
        EXPECT_EQ(test.expectedManagers, managerCount);
    }
}

// ---- What the loading thread reads, and in which order ----

TEST_F(LevelLoadTest, TheAssetsThePreloadDataNamesAreReadBeforeTheSharedAssetsFile)
{
    DataFolderWriter writer;
    // The list names 9 before 5, against the order of their local IDs, so that reading in list
    // order can be told from reading in file order.
    LevelAsset* nine = Asset(9);
    LevelAsset* five = Asset(5);
    LevelAsset* external = Asset(100);
    PreloadData* preload = static_cast<PreloadData*>(Source(ClassID::PreloadData));
    ASSERT_NE(nullptr, preload);
    // These are the instance IDs of the sources, which do not outlive WriteAndStart. The file
    // stores references instead, so the expected IDs further down are worked out from file names
    // and local IDs.
    preload->SetAssets({nine->GetInstanceID(), five->GetInstanceID(), external->GetInstanceID()});
    // Asset 100 lies in a file that the load is not told about; only the reference in the preload
    // list leads to it.
    AddFile(writer, "extra.assets", {{4, external}});
    AddFile(writer, "sharedassets1.assets",
            {{1, preload}, {2, Asset(2)}, {3, Asset(3)}, {5, five}, {6, Asset(6)}, {9, nine}});
    AddFile(writer, "level1", {{1, Source(ClassID::Scene)}, {2, Asset(11)}});
    WriteAndStart(writer);

    LevelLoadOperation* operation = Queue("level1", "sharedassets1.assets", 1, LevelLoadOperation::kLoadLevelAdditive);
    RunFramesUntilIdle();
    ASSERT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());

    // Assets 9 and 5 also belong to the shared-assets file but are not read again with the rest of
    // it. The PreloadData is read without an entry because its class records nothing, and the
    // level's Scene is absent because an additive load leaves it out.
    EXPECT_EQ((std::vector<std::string>{"asset:9", "asset:5", "asset:100", "asset:2", "asset:3", "asset:6",
                                        "asset:11"}),
              Reads())
        << "the preload list in its order, the rest of the shared assets once each, then the level";
    const std::vector<int32_t> expectedPreload = {m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 9),
                                                  m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 5),
                                                  m_Manager->GetInstanceIDForLocalID("extra.assets", 4)};
    EXPECT_EQ(expectedPreload, operation->GetPreloadIDs());
    PreloadData* loaded = DynamicObjectCast<PreloadData>(
        FindObjectByInstanceID(m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 1)));
    ASSERT_NE(nullptr, loaded) << "the list itself is integrated with the shared assets";
    EXPECT_EQ(expectedPreload, loaded->GetAssetInstanceIDs());
    EXPECT_EQ((std::vector<std::string>{"asset:9:3", "asset:5:3", "asset:100:3", "asset:2:3", "asset:3:3",
                                        "asset:6:3", "asset:11:3"}),
              s_Wakes)
        << "woken on the main thread in the order read";
    operation->Release();
}

TEST_F(LevelLoadTest, AnAdditiveLoadReadsOnlyTheLightmapSettingsOfTheLevelManagers)
{
    DataFolderWriter writer;
    AddFile(writer, "level1",
            {{1, Source(ClassID::Scene)},
             {2, Source(ClassID::RenderSettings)},
             {3, Source(ClassID::LightmapSettings)},
             {4, Asset(4)}});
    WriteAndStart(writer);

    LevelLoadOperation* operation = Queue("level1", "", 1, LevelLoadOperation::kLoadLevelAdditive);
    RunFramesUntilIdle();
    ASSERT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    EXPECT_EQ((std::vector<std::string>{"LightmapSettings", "asset:4"}), Reads());
    // The two objects are the LightmapSettings and asset 4. Managers stand at the front of the
    // object list, so the single manager ID must equal the list's first entry.
    ASSERT_EQ(2u, operation->GetLevelObjectIDs().size());
    ASSERT_EQ(1u, operation->GetManagerIDs().size());
    EXPECT_EQ(operation->GetLevelObjectIDs()[0], operation->GetManagerIDs()[0]);
    // With a null list the call just returns the count.
    EXPECT_EQ(0, Object::CollectObjectsOfClass(ClassID::Scene, nullptr));
    EXPECT_EQ(0, Object::CollectObjectsOfClass(ClassID::RenderSettings, nullptr));
    LevelAsset* asset = DynamicObjectCast<LevelAsset>(FindObjectByInstanceID(operation->GetLevelObjectIDs()[1]));
    ASSERT_NE(nullptr, asset) << "the additive step integrates the level's objects";
    EXPECT_EQ(4, asset->m_Value);
    EXPECT_FALSE(asset->IsPersistent()) << "level objects belong to the scene, not to the file";
    operation->Release();
}

TEST_F(LevelLoadTest, AReplacingLoadReadsTheManagersFirstWithIDsFromOneBlock)
{
    DataFolderWriter writer;
    // Level 1 starts with an asset, so no manager comes first; level 2's managers lead.
    AddFile(writer, "level1",
            {{1, Asset(1)}, {2, Source(ClassID::NetworkManager)}, {5, Source(ClassID::Scene)}, {7, Asset(7)}});
    AddFile(writer, "level2",
            {{1, Source(ClassID::NetworkManager)}, {2, Source(ClassID::RenderSettings)}, {3, Source(ClassID::Scene)},
             {6, Asset(6)}});
    WriteAndStart(writer);

    // Both files hold a global manager, but only the one in "level2" is passed over. In "level1"
    // asset 1 has already ended the leading run, so the NetworkManager behind it is read in its
    // turn. The managers of "level2" keep their file order, RenderSettings before Scene.
    const struct
    {
        const char* path;
        std::vector<std::string> reads;
        size_t managers;
    } cases[] = {
        {"level1", {"asset:1", "NetworkManager", "Scene", "asset:7"}, 0},
        {"level2", {"RenderSettings", "Scene", "asset:6"}, 2},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.path);
        {
            std::lock_guard<std::mutex> lock(s_ReadsLock);
            s_Reads.clear();
        }
        // Mode 2's step needs the engine's managers; the thread's part is what is checked here,
        // so the operation runs its loading part only.
        LevelLoadOperation* operation = new LevelLoadOperation(test.path, "", 0, LevelLoadOperation::kLoadLevel, false);
        // Perform is the loading thread's part and does not belong on the main thread, so it gets
        // a thread of its own. Joining before the checks means that nothing changes the operation
        // or the lists while they are compared.
        std::thread loader([operation] { operation->Perform(); });
        loader.join();
        EXPECT_FALSE(operation->HasFailed());
        EXPECT_EQ(0.9f, operation->GetProgress());
        EXPECT_FALSE(operation->IsDone());
        EXPECT_EQ(test.reads, Reads());
        ASSERT_EQ(test.managers, operation->GetManagerIDs().size());
        const std::vector<int32_t>& ids = operation->GetLevelObjectIDs();
        for (size_t i = 0; i < test.managers; ++i)
            EXPECT_EQ(ids[i], operation->GetManagerIDs()[i]);
        // The first object read must have the lowest ID. The later ones are compared with it, not
        // with each other.
        for (size_t i = 1; i < ids.size(); ++i)
            EXPECT_GT(ids[i], ids[0]);
        EXPECT_TRUE(m_Manager->HasThreadLoadedObjects()) << "the level waits for its main-thread step";
        // Takes the place of the operation's main-thread step. Without it the objects would stay
        // waiting, and the check above would hold in the next case whatever that case loaded.
        m_Manager->IntegrateAllThreadedObjects();
        EXPECT_EQ(static_cast<int>(ids.size()), CountInMemory(ids));
        operation->Release();
    }
}

// ---- Priorities, progress and synchronous loads ----

TEST_F(LevelLoadTest, TheLoadWithTheHigherPriorityIsReadFirst)
{
    DataFolderWriter writer;
    AddFile(writer, "level1", {{1, Asset(1)}});
    AddFile(writer, "level2", {{1, Asset(2)}});
    WriteAndStart(writer);

    // The first case puts the later operation ahead, 5 against 0. In the second the priorities are
    // equal, and the order of queueing decides.
    const struct
    {
        int firstPriority;
        int secondPriority;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 5, {"asset:2", "asset:1"}},
        {3, 3, {"asset:1", "asset:2"}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.firstPriority) + " then " + std::to_string(test.secondPriority));
        {
            std::lock_guard<std::mutex> lock(s_ReadsLock);
            s_Reads.clear();
        }
        // Queued before the next update starts the thread, so the thread chooses between both.
        LevelLoadOperation* first = Queue("level1", "", 1, LevelLoadOperation::kLoadLevelAdditive);
        first->SetPriority(test.firstPriority);
        LevelLoadOperation* second = Queue("level2", "", 2, LevelLoadOperation::kLoadLevelAdditive);
        second->SetPriority(test.secondPriority);
        RunFramesUntilIdle();
        EXPECT_EQ(test.expected, Reads());
        EXPECT_TRUE(first->IsDone());
        EXPECT_TRUE(second->IsDone());
        first->Release();
        second->Release();
        // Ends the loading thread, so that in the next case both operations are again in the queue
        // before an update starts it. A thread left running could take the first operation before
        // the second had been queued.
        m_Preload->Stop();
    }
}

TEST_F(LevelLoadTest, ProgressIsNineTenthsOnceTheLevelIsReadAndOneAfterTheMainThreadStep)
{
    WriteSimpleLevel();
    LevelLoadOperation* operation = Queue("level1", "", 1, LevelLoadOperation::kLoadLevelAdditive);
    EXPECT_EQ(0.0f, operation->GetProgress());
    // The manager's lock holds the thread at its first read while the update starts it, so the
    // hand-over cannot fall into this same update.
    m_Manager->Lock();
    m_Preload->UpdatePreloading();
    m_Manager->Unlock();
    // Waits without calling UpdatePreloading, so no main-thread step can run and the progress has
    // to stop at 0.9. The bound of 5000 sleeps of a millisecond, some five seconds or more, turns
    // a stuck load into a failed check instead of a hang.
    for (int i = 0; i < 5000 && operation->GetProgress() != 0.9f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(0.9f, operation->GetProgress());
    EXPECT_FALSE(operation->IsDone());
    ASSERT_EQ(2u, operation->GetLevelObjectIDs().size()) << "an additive load passes over Scene and RenderSettings";
    EXPECT_EQ(0, CountInMemory(operation->GetLevelObjectIDs())) << "nothing integrated before the step";

    // The thread hands the level over just after it set 0.9; the main-thread step that takes it
    // integrates and finishes it, and until then the progress stays at 0.9.
    for (int i = 0; i < 5000 && !operation->IsDone(); ++i)
    {
        m_Preload->UpdatePreloading();
        if (!operation->IsDone())
        {
            EXPECT_EQ(0.9f, operation->GetProgress());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    // The two objects are assets 11 and 12, the same IDs of which none was in memory before the
    // step.
    EXPECT_EQ(2, CountInMemory(operation->GetLevelObjectIDs()));
    // Being done does not mean that the manager has let go of the operation; these frames let it
    // finish before the test gives up its own reference.
    RunFramesUntilIdle();
    operation->Release();
}

TEST_F(LevelLoadTest, ASynchronousLoadFinishesInTheFrameThatFirstSeesIt)
{
    WriteSimpleLevel();
    // QueueLoadLevelOperation uses the global manager, so the fixture's own one is removed and
    // just one is at work.
    m_Preload.reset();
    LevelLoadOperation* operation =
        QueueLoadLevelOperation("level1", "sharedassets1.assets", 1, LevelLoadOperation::kLoadLevelAdditive, true);
    // SetUp cleared the services, so the hook must have been installed on the way through
    // QueueLoadLevelOperation. It is what lets the player loop update the manager.
    ASSERT_NE(nullptr, GetPlayerLoopServices().updatePreloadManager);
    EXPECT_EQ(2, operation->GetRetainCount()) << "queued: the queue and the caller hold it";
    EXPECT_EQ(1, GetPreloadManager().GetQueuedCount());
    EXPECT_FALSE(operation->IsDone());

    // A single call with no loop around it: because the operation is synchronous, the update waits
    // for the loading thread and completes the load before it returns.
    GetPlayerLoopServices().updatePreloadManager();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_FALSE(GetPreloadManager().IsLoading());
    ASSERT_EQ(2u, operation->GetLevelObjectIDs().size());
    EXPECT_EQ(2, CountInMemory(operation->GetLevelObjectIDs()));
    // Local IDs 2 and 3 are assets 21 and 22. The shared assets have to be integrated by the end
    // of the same frame, not just the level's own objects.
    EXPECT_NE(nullptr, FindObjectByInstanceID(m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 2)));
    EXPECT_NE(nullptr, FindObjectByInstanceID(m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 3)));
    // The queue's reference is gone once the manager is deleted, which takes the count from 2 to
    // the caller's 1.
    DeletePreloadManager();
    EXPECT_EQ(1, operation->GetRetainCount());
    operation->Release();
}

TEST_F(LevelLoadTest, AnOperationWithNothingToLoadIsDoneAtOnceAndNeverQueued)
{
    WriteSimpleLevel();
    LevelLoadOperation* operation = new LevelLoadOperation("", "", -1, LevelLoadOperation::kLoadAssetBundle, false);
    // Sets the end state directly, with no thread or manager involved. The count stays at 1
    // because no queue has taken a reference.
    operation->MarkDoneWithoutLoading();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_FALSE(operation->HasFailed());
    EXPECT_EQ(1, operation->GetRetainCount());
    operation->Release();
}

TEST_F(LevelLoadTest, APreloadWithoutALevelIsDoneOnTheLoadingThreadWithItsObjectsIntegrated)
{
    WriteSimpleLevel();
    LevelLoadOperation* operation = new LevelLoadOperation("", "", -1, LevelLoadOperation::kLoadAssetBundle, false);
    // Filled in before queueing, since the loading thread works from this list afterwards. Local
    // ID 3 of the shared assets is asset 22 and local ID 4 of "level1" is asset 12, so an object
    // of a level file can be preloaded by ID without its level.
    operation->GetPreloadIDs() = {m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 3),
                                  m_Manager->GetInstanceIDForLocalID("level1", 4)};
    // There is no step of its own on the main thread, yet the objects must be in memory at the
    // end: the manager's frames integrate them.
    EXPECT_FALSE(operation->HasIntegrateMainThread());
    m_Preload->QueueOperation(operation);
    RunFramesUntilIdle();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_EQ((std::vector<std::string>{"asset:22", "asset:12"}), Reads());
    EXPECT_EQ(2, CountInMemory(operation->GetPreloadIDs()));
    operation->Release();
}

TEST_F(LevelLoadTest, UnloadingUnusedAssetsCompletesOnTheMainThread)
{
    WriteSimpleLevel();
    m_Preload.reset();
    UnloadUnusedAssetsOperation* operation = QueueUnloadUnusedAssetsOperation();
    EXPECT_EQ(2, operation->GetRetainCount());
    EXPECT_EQ(1, GetPreloadManager().GetQueuedCount());
    // Both the updates and the wait are needed, as the operation passes through the loading thread
    // before the main thread can complete it. The bound keeps a stuck operation from hanging the
    // run.
    for (int frame = 0; frame < 5000 && !operation->IsDone(); ++frame)
    {
        GetPreloadManager().UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_FALSE(operation->HasFailed());
    DeletePreloadManager();
    EXPECT_EQ(1, operation->GetRetainCount());
    operation->Release();
}

// ---- Files that cannot be opened ----

TEST_F(LevelLoadTest, ALevelWhoseFileCannotBeOpenedFailsAndKeepsTheCurrentScene)
{
    WriteSimpleLevel();
    // The shared-assets file exists in each case, so the failure comes from the level file alone.
    // The three modes differ in their main-thread step, and none of them may touch the scene.
    const struct
    {
        const char* level;
        const char* assets;
        int mode;
        const char* missing;
    } cases[] = {
        {"level7", "sharedassets1.assets", LevelLoadOperation::kLoadLevel, "level7"},
        {"level7", "sharedassets1.assets", LevelLoadOperation::kLoadLevelAdditive, "level7"},
        {"level7", "sharedassets1.assets", LevelLoadOperation::kLoadMainData, "level7"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.level) + " + " + test.assets + " mode " + std::to_string(test.mode));
        LogCapture log;
        s_Messages.clear();
        // The probe would record a level-loaded message if one were sent, which gives the check
        // for an empty s_Messages its meaning.
        GameObject* current = CreateGameObject("Current", {"Transform", "LevelProbe"});
        ASSERT_NE(nullptr, current);
        // The ID is kept because a scene that was wrongly replaced would leave the pointer
        // dangling, while a lookup by ID then just finds nothing.
        const int32_t currentID = current->GetInstanceID();
        const int loadedLevel = GetLoadedLevel();

        LevelLoadOperation* operation = Queue(test.level, test.assets, 3, test.mode);
        CallbackRecord record;
        operation->SetCompletionCallback(&RecordCall, current, &record, &RecordCleanup);
        RunFramesUntilIdle();

        EXPECT_TRUE(operation->IsDone());
        EXPECT_TRUE(operation->HasFailed());
        EXPECT_EQ(1.0f, operation->GetProgress());
        EXPECT_EQ(1, record.calls) << "whoever waits for it finishes";
        EXPECT_TRUE(log.Contains(std::string("The level could not be loaded: the file \"") + test.missing +
                                 "\" cannot be opened."))
            << log.Dump();
        EXPECT_NE(nullptr, FindObjectByInstanceID(currentID)) << "the current scene stays";
        EXPECT_EQ(loadedLevel, GetLoadedLevel());
        EXPECT_TRUE(s_Messages.empty()) << "no level-loaded message";
        EXPECT_FALSE(m_Manager->HasThreadLoadedObjects()) << "nothing of the level is left waiting";
        EXPECT_TRUE(operation->GetLevelObjectIDs().empty());
        EXPECT_EQ(0, Object::CollectObjectsOfClass(ClassID::Scene, nullptr));
        operation->Release();
        DestroyObjectImmediate(FindObjectByInstanceID(currentID));
    }
}

// Shared assets that cannot be read do not stop the level: it loads, with a warning naming them.
TEST_F(LevelLoadTest, ALevelWhoseSharedAssetsCannotBeOpenedStillLoads)
{
    WriteSimpleLevel();
    // The step of a replacing load puts the level's managers into this table, so its slots need
    // their class IDs beforehand.
    BindGameManagerTableClassIDs(GetGameManagerTable());
    LogCapture log;
    s_Messages.clear();
    LevelLoadOperation* operation = Queue("level1", "sharedassets7.assets", 3, LevelLoadOperation::kLoadLevel);
    RunFramesUntilIdle();

    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    EXPECT_TRUE(log.Contains("The shared assets file \"sharedassets7.assets\" of the level \"level1\" cannot be opened."))
        << log.Dump();
    // The loaded level is the index given to the operation, 3, and is not taken from the file name
    // "level1".
    EXPECT_EQ(3, GetLoadedLevel());
    // The managers are the Scene and the RenderSettings of "level1". The Scene has the lower local
    // ID and comes first, so entry 0 is the one expected in the scene slot.
    ASSERT_EQ(2u, operation->GetManagerIDs().size());
    ASSERT_NE(nullptr, GetGameManagerTable().managers[kSceneSlot]);
    EXPECT_EQ(operation->GetManagerIDs()[0], GetGameManagerTable().managers[kSceneSlot]->GetInstanceID());
    operation->Release();
}

// The same loads with files that open: the step of each mode completes the level.
TEST_F(LevelLoadTest, TheMainThreadStepCompletesTheLoadTheWayItsModeSays)
{
    DataFolderWriter writer;
    AddFile(writer, "sharedassets1.assets", {{2, Asset(21)}});
    // Both files get the same contents, so differences between the two cases come from the mode
    // and not from the data.
    for (const char* file : {"level1", "mainData"})
    {
        GameObject* levelObject = CreateGameObject("Loaded", {"Transform", "LevelProbe"});
        // Only the game object is listed as a source. Its components go into the file below with
        // local IDs from 3 on, but are deleted along with their owner.
        m_Sources.push_back(levelObject);
        std::vector<std::pair<int32_t, Object*>> objects = {{1, Source(ClassID::Scene)}, {2, levelObject}};
        int32_t localID = 3;
        for (int i = 0; i < levelObject->GetComponentCount(); ++i)
            objects.push_back({localID++, levelObject->GetComponentAtIndex(i)});
        AddFile(writer, file, objects);
    }
    WriteAndStart(writer);
    BindGameManagerTableClassIDs(GetGameManagerTable());

    // A replacing load removes the current object, sends the message with index 3 and makes 3 the
    // loaded level. The main-data load leaves the current object in place, sends no message and
    // leaves the loaded level at -1.
    const struct
    {
        const char* level;
        int mode;
        bool currentSceneStays;
        std::vector<std::string> messages;
        int loadedLevel;
    } cases[] = {
        {"level1", LevelLoadOperation::kLoadLevel, false, {"OnLevelWasLoaded:3"}, 3},
        {"mainData", LevelLoadOperation::kLoadMainData, true, {}, -1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.level);
        LogCapture log;
        // The first case leaves 3 as the loaded level, which would hide whether the second case
        // changed it.
        ResetPlayerLevelState();
        s_Messages.clear();
        // This object has no LevelProbe, so the one message expected in the first case comes from
        // the probe that was loaded with the level.
        const int32_t currentID = CreateGameObject("Current", {"Transform"})->GetInstanceID();

        LevelLoadOperation* operation = Queue(test.level, "sharedassets1.assets", 3, test.mode);
        RunFramesUntilIdle();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_FALSE(operation->HasFailed());
        EXPECT_EQ(1.0f, operation->GetProgress());
        ASSERT_EQ(1u, operation->GetManagerIDs().size());
        EXPECT_EQ(operation->GetManagerIDs()[0], GetGameManagerTable().managers[kSceneSlot]->GetInstanceID())
            << "the level's Scene is bound";
        EXPECT_EQ(test.currentSceneStays, FindObjectByInstanceID(currentID) != nullptr);
        EXPECT_EQ(static_cast<int>(operation->GetLevelObjectIDs().size()),
                  CountInMemory(operation->GetLevelObjectIDs()));
        EXPECT_EQ(test.messages, s_Messages);
        EXPECT_EQ(test.loadedLevel, GetLoadedLevel());
        // Only errors fail the test; warnings in the log are let through.
        for (const LogCapture::Entry& entry : log.GetEntries())
            EXPECT_NE(kLogModeError, entry.mode) << entry.message;
        operation->Release();
        // In the first case the load has already destroyed the object, so it is looked up again
        // before being removed.
        if (Object* current = FindObjectByInstanceID(currentID))
            DestroyObjectImmediate(current);
    }
}

// ---- PreloadData ----

TEST_F(LevelLoadTest, PreloadDataIsClass150AndSerializesItsListAsReferences)
{
    PreloadData* preload = static_cast<PreloadData*>(CreateObjectOfClass(ClassID::PreloadData));
    ASSERT_NE(nullptr, preload);
    EXPECT_STREQ("PreloadData", preload->GetClassName());
    EXPECT_EQ(ClassID::NamedObject, GetBaseClassID(ClassID::PreloadData));

    TypeTree tree;
    GenerateTypeTree(*preload, tree);
    const TypeTree* assets = FindTypeTreeNode(tree, "m_Assets");
    ASSERT_NE(nullptr, assets);
    EXPECT_EQ("vector", assets->m_TypeName);
    const TypeTree* element = FindTypeTreeNode(tree, "m_Assets.Array.data");
    ASSERT_NE(nullptr, element);
    EXPECT_EQ("PPtr<Object>", element->m_TypeName);
    std::vector<std::string> fields;
    for (const TypeTree& child : element->m_Children)
        fields.push_back(child.m_Name);
    EXPECT_EQ((std::vector<std::string>{"m_FileID", "m_PathID"}), fields);
    fields.clear();
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name);
    EXPECT_EQ((std::vector<std::string>{"m_Name", "m_Assets"}), fields);

    // The reference walk reaches every element.
    preload->SetAssets({-101, 0, -103});
    // The pairs are given in another order than the list. Each element is matched by its ID, so
    // -101 becomes -201 and -103 becomes -203 in place, and the null reference 0 stays 0.
    RemapObjectReferences(*preload, {{-103, -203}, {-101, -201}}, 0);
    EXPECT_EQ((std::vector<int32_t>{-201, 0, -203}), preload->GetAssetInstanceIDs());
    DeleteObject(preload);

    // In a file: the elements' (file ID, local ID) pairs come back as the targets' instance IDs.
    DataFolderWriter writer;
    LevelAsset* a = Asset(1);
    LevelAsset* b = Asset(2);
    LevelAsset* other = Asset(3);
    PreloadData* source = static_cast<PreloadData*>(Source(ClassID::PreloadData));
    source->SetName("Preload");
    // The list mixes both kinds of target and a null: b has local ID 3 in the same file, other has
    // 8 in "other.assets", a has 2, and the last entry is empty. The order and the 0 must come
    // back as written.
    source->SetAssets({b->GetInstanceID(), other->GetInstanceID(), a->GetInstanceID(), 0});
    AddFile(writer, "other.assets", {{8, other}});
    AddFile(writer, "sharedassets1.assets", {{1, source}, {2, a}, {3, b}});
    WriteAndStart(writer);
    // Loads this one object directly, without an operation or the preload queue. The sources are
    // deleted by now, so the list can only have come from the file.
    PreloadData* read = DynamicObjectCast<PreloadData>(
        LoadObjectForInstanceID(m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 1)));
    ASSERT_NE(nullptr, read);
    EXPECT_STREQ("Preload", read->GetName());
    EXPECT_EQ((std::vector<int32_t>{m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 3),
                                    m_Manager->GetInstanceIDForLocalID("other.assets", 8),
                                    m_Manager->GetInstanceIDForLocalID("sharedassets1.assets", 2), 0}),
              read->GetAssetInstanceIDs());
}
} // namespace levelloadtest
