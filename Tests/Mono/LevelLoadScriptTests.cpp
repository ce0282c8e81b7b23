// Scripts of a level that is being loaded, calling from Awake or "OnLevelWasLoaded" what the level
// load itself holds up. Those callbacks run in the load's main-thread step, while the loading
// thread, parked in its hand-over, holds the integration lock and cannot take another operation
// until the step returns. A script that unloads an asset bundle there completes; one that waits
// for a cached download there (its cache load is queued behind the level) gets an error and no
// bundle instead of hanging the player, and the download goes on once the level is in; one that
// disposes of such a download leaves the load to unload the bundle it makes.
//
// All real: the level is a file written by the project's writer and loaded by the PreloadManager's
// loading thread; the scripts are C# classes of the test assembly (Managed/LevelLoadScriptClasses.cs)
// run by the scripting runtime; the bundles come from the download cache, written there by a
// caching web stream of a stream packed by the project's packer. A watchdog turns a hang into a
// failed run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/Mono/ScriptWorldTest.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/Threads/Watchdog.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
const char kLoadingTestsNamespace[] = "QuarnLoadingTests";
const char kLevelObjectName[] = "Level Script";
const int kBundleVersion = 1;
// Nothing here takes a minute, even sanitized on a busy machine: past that the threads are stuck.
const std::chrono::seconds kDeadlockLimit(180);

// What the test hands the scripts (LoadingProbe's internal calls).
int32_t s_HandedBundle = 0;
WWW* s_HandedDownload = nullptr;

MonoObject* TakeBundle()
{
    AssetBundle* bundle = CastToAssetBundle(s_HandedBundle);
    s_HandedBundle = 0;
    return bundle != nullptr ? GetManagedWrapper(bundle) : nullptr;
}

ScriptingBool HasCachedDownload()
{
    return ToScriptingBool(s_HandedDownload != nullptr);
}

// The engine's side of a download's assetBundle property.
MonoObject* WaitForCachedBundle()
{
    AssetBundle* bundle = s_HandedDownload != nullptr ? ExtractAssetBundle(*s_HandedDownload) : nullptr;
    return bundle != nullptr ? GetManagedWrapper(bundle) : nullptr;
}

// The engine's side of disposing of a download.
void DisposeCachedDownload()
{
    if (s_HandedDownload != nullptr)
        s_HandedDownload->Cancel();
}

void RegisterProbeCalls()
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    mono_add_internal_call("QuarnLoadingTests.LoadingProbe::TakeBundle", reinterpret_cast<const void*>(&TakeBundle));
    mono_add_internal_call("QuarnLoadingTests.LoadingProbe::HasCachedDownload",
                           reinterpret_cast<const void*>(&HasCachedDownload));
    mono_add_internal_call("QuarnLoadingTests.LoadingProbe::WaitForCachedBundle",
                           reinterpret_cast<const void*>(&WaitForCachedBundle));
    mono_add_internal_call("QuarnLoadingTests.LoadingProbe::DisposeCachedDownload",
                           reinterpret_cast<const void*>(&DisposeCachedDownload));
}

std::string URLOf(const std::string& tag)
{
    return "http://example.com/bundles/" + tag + ".quarn3d";
}

std::string BundleFileOf(const std::string& tag)
{
    return "CustomAssetBundle-" + tag;
}

std::string WaitRefusedError(const std::string& tag)
{
    return "The cached download of " + URLOf(tag) +
           " cannot be waited for while a level is being loaded (in Awake or OnLevelWasLoaded of the level's "
           "objects): yield the download from a coroutine instead.";
}

std::set<int32_t> LiveObjectIDs(int32_t classID)
{
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(classID, &objects);
    std::set<int32_t> ids;
    for (Object* object : objects)
        ids.insert(object->GetInstanceID());
    return ids;
}

// A world with a data folder of its own, a persistent manager over it and a download cache inside
// it. Whatever the level loads leave behind (the level's objects, bundles, the managers made for
// empty slots) goes at tear-down.
class LevelLoadScriptTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        RegisterProbeCalls();
        m_ObjectsBefore = LiveObjectIDs(ClassID::Object);
        // A level load binds every slot to the one manager of its class, as in the player, where
        // the slots are bound to their classes at start-up.
        m_TableBefore = GetGameManagerTable();
        BindGameManagerTableClassIDs(GetGameManagerTable());

        m_Folder = testfolder::MakeTemporaryFolder("quarn-levelscripts");
        ASSERT_FALSE(m_Folder.empty());
        SetBaseFolder(m_Folder);
        m_Persistent.reset(new PathTablePersistentManager(4));
        DestroyCachingManager();
        SetCacheRootOverride(JoinPaths(m_Folder, "Cache"));
        ASSERT_TRUE(RunFramesUntil([] { return GetCachingManager().GetCurrentCache()->IsReady(); }));
        TakeTrace();
    }

    void TearDown() override
    {
        s_HandedBundle = 0;
        s_HandedDownload = nullptr;
        for (WWW* download : m_Downloads)
            download->Release();
        m_Downloads.clear();
        StopPreloadManager();

        for (int32_t instanceID : LiveObjectIDs(ClassID::GameObject))
        {
            Object* gameObject = FindObjectByInstanceID(instanceID);
            if (gameObject != nullptr && m_ObjectsBefore.count(instanceID) == 0)
                DestroyObjectImmediate(gameObject);
        }
        for (int32_t instanceID : LiveObjectIDs(ClassID::AssetBundle))
        {
            if (AssetBundle* bundle = CastToAssetBundle(instanceID))
                UnloadAssetBundle(*bundle, true);
        }
        GetGameManagerTable() = m_TableBefore;
        for (int32_t instanceID : LiveObjectIDs(ClassID::Object))
        {
            if (m_ObjectsBefore.count(instanceID) == 0)
                DeleteObject(FindObjectByInstanceID(instanceID));
        }
        ResetPlayerLevelState();

        m_Persistent.reset();
        DestroyCachingManager();
        SetCacheRootOverride(std::string());
        SetBaseFolder(MonoTestEnvironment::GetDataFolder());
        testfolder::RemoveFolder(m_Folder);
        ScriptWorldTest::TearDown();
    }

    // Frames of the loading queue until the condition holds; bounded, then false.
    static bool RunFramesUntil(const std::function<bool()>& condition)
    {
        for (int frame = 0; frame < 20000 && !condition(); ++frame)
        {
            GetPreloadManager().UpdatePreloading();
            if (!condition())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more completes what the loading thread finished last (callbacks, references).
        GetPreloadManager().UpdatePreloading();
        return condition();
    }

    // What the scripts recorded since the last call.
    std::string TakeTrace()
    {
        MonoObject* text = CallStatic("Take");
        return monomanagertest::ToStdString(text);
    }

    MonoObject* CallStatic(const char* method)
    {
        MonoObject* result = nullptr;
        EXPECT_EQ(nullptr, monomanagertest::InvokeStatic(TestClass(kLoadingTestsNamespace, "LoadingProbe"), method, 0,
                                                         nullptr, &result));
        return result;
    }

    bool IsFileLoaded(const std::string& path)
    {
        m_Persistent->Lock();
        const bool loaded = m_Persistent->IsStreamLoaded(path);
        m_Persistent->Unlock();
        return loaded;
    }

    // A level file of one game object that carries the script, with the script's asset.
    void WriteLevel(const std::string& path, const char* className)
    {
        GameObject& gameObject = MakeGameObject(kLevelObjectName);
        MonoBehaviour& behaviour = AddScript(gameObject, kLoadingTestsNamespace, className);
        ASSERT_NE(nullptr, behaviour.GetScript());
        SerializedFileWriter file;
        ASSERT_TRUE(file.AddObject(gameObject, 10));
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            ASSERT_TRUE(file.AddObject(*gameObject.GetComponentAtIndex(i), 11 + i));
        ASSERT_TRUE(file.AddObject(*behaviour.GetScript(), 20));
        ASSERT_TRUE(file.WriteToFile(JoinPaths(m_Folder, path)));
        DestroyObjectImmediate(&gameObject);
        TakeTrace();
    }

    // A bundle of one text asset, packed into a web stream and decoded by a caching stream into
    // the download cache under the tag's URL, as a cached download writes it.
    void CacheBundle(const std::string& tag)
    {
        TextAsset* note = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
        AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
        ASSERT_TRUE(note != nullptr && bundle != nullptr);
        note->SetName("Note");
        note->SetScriptText("the note of " + tag);
        bundle->SetName(tag.c_str());
        bundle->AddAsset("note", AssetInfo(0, 0, note->GetInstanceID()));
        bundle->SetMainAsset(AssetInfo(0, 0, note->GetInstanceID()));
        SerializedFileWriter file;
        EXPECT_TRUE(file.AddObject(*bundle, 1));
        EXPECT_TRUE(file.AddObject(*note, 2));
        std::vector<uint8_t> data;
        EXPECT_TRUE(file.WriteToVector(data));
        DeleteObject(bundle);
        DeleteObject(note);

        WebStreamPacker packer;
        packer.AddFile(BundleFileOf(tag), data);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(packer.Pack(packed));
        WebStream* stream = new WebStream(URLOf(tag).c_str(), kBundleVersion);
        stream->Retain();
        stream->AppendData(packed.data(), packed.size(), true);
        stream->WaitAndUpdate();
        EXPECT_EQ(nullptr, stream->GetErrorText());
        stream->Release();
        ASSERT_TRUE(GetCachingManager().IsVersionCached(URLOf(tag), kBundleVersion));
    }

    // A cached download of the tag's bundle, started (its cache load queued), held by the test.
    WWWCached& StartCachedDownload(const std::string& tag)
    {
        WWWCached* download = new WWWCached(URLOf(tag).c_str(), kBundleVersion);
        download->Retain();
        m_Downloads.push_back(download);
        return *download;
    }

    // The tag's bundle cached, downloaded from the cache until done, and taken from the download.
    // Use with ASSERT_NO_FATAL_FAILURE.
    void DownloadCachedBundle(const std::string& tag, AssetBundle*& bundle)
    {
        CacheBundle(tag);
        WWWCached& download = StartCachedDownload(tag);
        ASSERT_TRUE(RunFramesUntil([&download] { return download.IsDone(); }));
        bundle = ExtractAssetBundle(download);
        ASSERT_NE(nullptr, bundle);
    }

    // Level levelIndex, written with the script, loaded as a script's level load while the script
    // is handed the bundle: the script leaves the trace, the level's object is in and nothing is
    // logged. Use with ASSERT_NO_FATAL_FAILURE.
    void LoadLevelHandedBundle(int levelIndex, const char* script, int32_t bundleID, const char* trace)
    {
        const std::string level = "level" + std::to_string(levelIndex);
        WriteLevel(level, script);
        LogCapture log;
        s_HandedBundle = bundleID;
        ASSERT_TRUE(FinishLevel(QueueLevel(level, levelIndex))) << log.Dump();
        EXPECT_EQ(trace, TakeTrace());
        EXPECT_TRUE(LevelObjectIsIn());
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }

    // As a script's level load: queued, then frames until it is done.
    LevelLoadOperation* QueueLevel(const std::string& path, int index)
    {
        return QueueLoadLevelOperation(path, std::string(), index, LevelLoadOperation::kLoadLevel, false);
    }

    bool FinishLevel(LevelLoadOperation* operation)
    {
        const bool done = RunFramesUntil([operation] { return operation->IsDone(); });
        const bool failed = operation->HasFailed();
        operation->Release();
        return done && !failed;
    }

    static bool LevelObjectIsIn()
    {
        std::vector<Object*> gameObjects;
        Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
        for (Object* gameObject : gameObjects)
        {
            if (std::string(kLevelObjectName) == gameObject->GetName())
                return true;
        }
        return false;
    }

    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Persistent;
    std::vector<WWW*> m_Downloads;
    std::set<int32_t> m_ObjectsBefore;
    GameManagerTable m_TableBefore;
};

TEST_F(LevelLoadScriptTest, AScriptOfTheLevelBeingLoadedUnloadsABundleFromAwakeAndWhenTheLevelIsLoaded)
{
    Watchdog watchdog(kDeadlockLimit, "A level load whose scripts unload a bundle");
    struct Case
    {
        const char* script;
        const char* trace;
    };
    const Case cases[] = {
        {"UnloadsBundleInAwake", "Awake unloaded its bundle"},
        {"UnloadsBundleWhenLevelLoaded", "OnLevelWasLoaded 1 unloaded its bundle"},
    };
    int levelIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string tag = c.script;
        AssetBundle* bundle = nullptr;
        ASSERT_NO_FATAL_FAILURE(DownloadCachedBundle(tag, bundle));
        const int32_t bundleID = bundle->GetInstanceID();
        ASSERT_TRUE(IsFileLoaded(BundleFileOf(tag)));
        ASSERT_NO_FATAL_FAILURE(LoadLevelHandedBundle(levelIndex, c.script, bundleID, c.trace));
        EXPECT_EQ(nullptr, FindObjectByInstanceID(bundleID));
        EXPECT_FALSE(IsFileLoaded(BundleFileOf(tag))) << "the bundle's file is closed";
        ++levelIndex;
    }
}

// Awake runs while the level's objects are integrated, "OnLevelWasLoaded" once they are all in;
// the script waits there for a thread of its own that loads an asset from its file, which takes the
// persistent manager's locks. The load step holds none of them, nor does the parked loading thread
// hold the integration lock: the thread gets its asset and the step goes on.
TEST_F(LevelLoadScriptTest, AScriptOfTheLevelBeingLoadedWaitsForAnotherThreadThatLoadsAnAsset)
{
    Watchdog watchdog(kDeadlockLimit, "A level load whose scripts wait for a thread that loads an asset");
    struct Case
    {
        const char* script;
        const char* trace;
    };
    const Case cases[] = {
        {"LoadsOnAnotherThreadInAwake", "Awake loaded on another thread: Note"},
        {"LoadsOnAnotherThreadWhenLevelLoaded", "OnLevelWasLoaded 1 loaded on another thread: Note"},
    };
    int levelIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string tag = c.script;
        AssetBundle* bundle = nullptr;
        ASSERT_NO_FATAL_FAILURE(DownloadCachedBundle(tag, bundle));
        // Read from its file when the script asks, not before.
        ASSERT_EQ(nullptr, FindObjectByInstanceID(bundle->GetMainAssetInfo().asset.GetInstanceID()));
        ASSERT_NO_FATAL_FAILURE(LoadLevelHandedBundle(levelIndex, c.script, bundle->GetInstanceID(), c.trace));
        UnloadAssetBundle(*bundle, true);
        ++levelIndex;
    }
}

TEST_F(LevelLoadScriptTest, AScriptOfTheLevelBeingLoadedCannotWaitForACachedDownloadButTheDownloadGoesOn)
{
    Watchdog watchdog(kDeadlockLimit, "A level load whose scripts wait for a cached download");
    struct Case
    {
        const char* script;
        const char* trace;
        // Afterwards the download is disposed of instead of asked for its bundle.
        bool disposedOfAfterwards;
    };
    const Case cases[] = {
        {"WaitsForCachedBundleInAwake", "Awake got no bundle", false},
        {"WaitsForCachedBundleWhenLevelLoaded", "OnLevelWasLoaded 1 got no bundle", true},
    };
    int levelIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        const std::string tag = c.script;
        CacheBundle(tag);
        const std::string level = "level" + std::to_string(levelIndex);
        WriteLevel(level, c.script);

        // The level first: the download's cache load waits behind it in the queue.
        LevelLoadOperation* load = QueueLevel(level, levelIndex);
        WWWCached& download = StartCachedDownload(tag);
        s_HandedDownload = &download;
        LogCapture log;
        ASSERT_TRUE(FinishLevel(load)) << log.Dump();
        s_HandedDownload = nullptr;

        EXPECT_EQ(c.trace, TakeTrace());
        EXPECT_TRUE(LevelObjectIsIn());
        EXPECT_EQ(1, log.CountOf(WaitRefusedError(tag))) << log.Dump();
        EXPECT_TRUE(log.ContainsError(WaitRefusedError(tag), 0));
        EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();

        // Refusing the wait left the download alone: its bundle comes once the level is in, and
        // as the refused wait handed nothing out, disposing of the download unloads it.
        if (c.disposedOfAfterwards)
        {
            download.Cancel();
            ASSERT_NE(nullptr, download.GetCacheLoad());
            EXPECT_TRUE(download.GetCacheLoad()->IsDone());
            EXPECT_EQ(nullptr, CastToAssetBundle(download.GetCacheLoad()->GetResultInstanceID()));
            EXPECT_FALSE(IsFileLoaded(BundleFileOf(tag)));
        }
        else
        {
            ASSERT_TRUE(RunFramesUntil([&download] { return download.IsDone(); }));
            AssetBundle* bundle = ExtractAssetBundle(download);
            ASSERT_NE(nullptr, bundle) << log.Dump();
            EXPECT_STREQ(c.script, bundle->GetName());
            UnloadAssetBundle(*bundle, true);
        }
        ++levelIndex;
    }
}

TEST_F(LevelLoadScriptTest, ACachedDownloadDisposedOfByAScriptOfTheLevelBeingLoadedLeavesNoBundle)
{
    Watchdog watchdog(kDeadlockLimit, "A level load whose script disposes of a cached download");
    const std::string tag = "DisposedInAwake";
    CacheBundle(tag);
    WriteLevel("level0", "DisposesCachedDownloadInAwake");
    const std::set<int32_t> bundlesBefore = LiveObjectIDs(ClassID::AssetBundle);

    LevelLoadOperation* load = QueueLevel("level0", 0);
    WWWCached& download = StartCachedDownload(tag);
    s_HandedDownload = &download;
    LogCapture log;
    ASSERT_TRUE(FinishLevel(load)) << log.Dump();
    s_HandedDownload = nullptr;
    EXPECT_EQ("Awake disposed of the download", TakeTrace());
    EXPECT_TRUE(download.IsDone());

    // The cache load still runs, and unloads the bundle it makes, which nobody can take any more.
    CachedAssetBundleLoadOperation* cacheLoad = download.GetCacheLoad();
    ASSERT_NE(nullptr, cacheLoad);
    ASSERT_TRUE(RunFramesUntil([cacheLoad] { return cacheLoad->IsDone(); }));
    EXPECT_EQ(0, cacheLoad->GetResultInstanceID());
    EXPECT_EQ(bundlesBefore, LiveObjectIDs(ClassID::AssetBundle));
    EXPECT_FALSE(IsFileLoaded(BundleFileOf(tag)));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
}
} // namespace
