// Asset bundles made from downloads: extraction with its checks, the asynchronous load of an
// asset's preload slice, and unloading with and without the objects loaded from the bundle.

#include "Runtime/Misc/AssetBundleUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/Misc/PreloadManagerTestSupport.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
using namespace bundletest;

const char kNotABundle[] = "The quarn3d file is not a valid asset bundle.";
const char kFailed[] = "Failed to load asset bundle";
const char kAlreadyUnloaded[] = "Resource file has already been unloaded.";

std::string DuplicateMessage(const std::string& url)
{
    return "The asset bundle '" + url +
           "' can't be loaded because another asset bundle with the same files are already loaded";
}

std::string RefusedMessage(const std::string& url)
{
    return "The asset bundle '" + url + "' can't be loaded because it was not built with the right version or build "
                                        "target.";
}

class AssetBundleLoadTest : public AssetBundleTest
{
protected:
    bool IsRegistered(const std::string& tag, const BundleOptions& options = BundleOptions())
    {
        return IsFileOpen(FirstFileName(tag, options)) && IsFileOpen(SharedFileName(tag, options));
    }
    bool IsEitherRegistered(const std::string& tag, const BundleOptions& options = BundleOptions())
    {
        return IsFileOpen(FirstFileName(tag, options)) || IsFileOpen(SharedFileName(tag, options));
    }
};

// The bundle's own object comes back, and hands out its contents by name and class, across its
// two files.
TEST_F(AssetBundleLoadTest, ABundleFromAStreamHandsOutItsContentsByNameAndClass)
{
    webstreamtest::MemoryWWW& download = Download("http://example.com/hero.quarn3d", PackBundle("t1"));
    AssetBundle* bundle = ExtractAssetBundle(download);
    ASSERT_NE(nullptr, bundle);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    EXPECT_EQ(IDOf(FirstFileName("t1"), kBundleLocalID), bundle->GetInstanceID()) << "the first file's object 1";
    EXPECT_STREQ("t1", bundle->GetName());
    EXPECT_TRUE(IsRegistered("t1"));
    EXPECT_TRUE(GetManager().IsMemoryOrExternalStream(FirstFileName("t1")));
    EXPECT_EQ(bundle->GetInstanceID(), download.GetWebStream()->GetBundleInstanceID());
    EXPECT_EQ(download.GetWebStream(), bundle->GetWebStream());
    EXPECT_EQ(2, download.GetWebStream()->GetRefCount()) << "the download and the bundle";
    EXPECT_EQ(kHideFlagKeepOnLevelChange, bundle->GetHideFlags());

    EXPECT_EQ(AssetText("Hero", "t1"), TextOf(bundle->LoadAsset("HERO", ClassID::TextAsset)));
    Object* script = bundle->LoadAsset("hero", ClassID::MonoScript);
    ASSERT_NE(nullptr, script);
    EXPECT_EQ(ClassID::MonoScript, script->GetClassIDOfInstance());
    EXPECT_EQ(AssetText("Level", "t1"), TextOf(bundle->LoadAsset("Level", ClassID::TextAsset)))
        << "an asset of the bundle's second file";
    EXPECT_EQ(AssetText("Weapon", "t1"), TextOf(bundle->GetMainAsset()));
    EXPECT_TRUE(bundle->Contains("Weapon"));
    EXPECT_FALSE(bundle->Contains("Extra")) << "only in the preload table";
}

TEST_F(AssetBundleLoadTest, AStreamWithoutABundleObjectGetsANewEmptyBundleThatHoldsItsFiles)
{
    BundleOptions player;
    player.prefix = "BuildPlayer-";
    player.withBundleObject = false;
    webstreamtest::MemoryWWW& download = Download("http://example.com/level.quarn3d", PackBundle("lvl", player));
    AssetBundle* bundle = ExtractAssetBundle(download);
    ASSERT_NE(nullptr, bundle);
    EXPECT_LT(bundle->GetInstanceID(), 0) << "made at run time";
    EXPECT_TRUE(bundle->GetContainer().empty());
    EXPECT_EQ(nullptr, bundle->GetMainAsset());
    EXPECT_EQ(kHideFlagKeepOnLevelChange, bundle->GetHideFlags());
    EXPECT_TRUE(IsRegistered("lvl", player));
    EXPECT_EQ(download.GetWebStream(), bundle->GetWebStream());
    EXPECT_EQ(bundle->GetInstanceID(), download.GetWebStream()->GetBundleInstanceID());
    // The files are the bundle's: their objects load by ID.
    EXPECT_EQ(AssetText("Level", "lvl"),
              TextOf(LoadObjectForInstanceID(IDOf(SharedFileName("lvl", player), kLevelLocalID))));
}

TEST_F(AssetBundleLoadTest, TheSameDownloadYieldsTheSameBundleAndASecondOneIsADuplicate)
{
    const std::vector<uint8_t> stream = PackBundle("dup");
    webstreamtest::MemoryWWW& first = Download("http://example.com/dup.quarn3d", stream);
    AssetBundle* bundle = ExtractAssetBundle(first);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(bundle, ExtractAssetBundle(first)) << "asked twice";
    EXPECT_EQ(2, first.GetWebStream()->GetRefCount()) << "one reference for one bundle";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // The second URL's credentials and token stay out of the log.
    webstreamtest::MemoryWWW& second = Download("http://user:secret@example.com/dup2.quarn3d?token=42", stream);
    EXPECT_EQ(nullptr, ExtractAssetBundle(second));
    EXPECT_TRUE(m_Log.ContainsError(DuplicateMessage("http://example.com/dup2.quarn3d"), 0)) << m_Log.Dump();
    EXPECT_EQ(1u, m_Log.GetMessages().size());
    EXPECT_EQ(1, second.GetWebStream()->GetRefCount()) << "the refused stream is held by nothing else";
    EXPECT_EQ(0, second.GetWebStream()->GetBundleInstanceID());
    EXPECT_EQ(bundle, CastToAssetBundle(first.GetWebStream()->GetBundleInstanceID()));
}

TEST_F(AssetBundleLoadTest, StreamsThatAreNoBundleAreRefused)
{
    struct Case
    {
        const char* label;
        NamedFiles files;
        const char* message;
    };
    const Case cases[] = {
        {"empty directory", {}, kNotABundle},
        {"first name of no bundle", {{"Assets-1", {1, 2, 3}}, {"CustomAssetBundle-1", {4}}}, kNotABundle},
        {"name only containing the prefix", {{"MyCustomAssetBundle", {1}}}, kNotABundle},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        m_Log.Clear();
        webstreamtest::MemoryWWW& download = Download(std::string("http://example.com/") + c.label, PackFiles(c.files));
        EXPECT_EQ(nullptr, ExtractAssetBundle(download));
        EXPECT_TRUE(m_Log.ContainsError(c.message, 0)) << m_Log.Dump();
        EXPECT_EQ(1u, m_Log.GetMessages().size()) << m_Log.Dump();
        for (const auto& file : c.files)
            EXPECT_FALSE(IsFileOpen(file.first));
    }

    // A download that is no web stream at all.
    m_Log.Clear();
    const std::string page = "<html>not found</html>";
    EXPECT_EQ(nullptr, ExtractAssetBundle(Download("http://example.com/page", {page.begin(), page.end()})));
    EXPECT_TRUE(m_Log.ContainsError(kFailed, 0)) << m_Log.Dump();
}

// A refused file leaves none of the bundle's files registered, whatever its place.
TEST_F(AssetBundleLoadTest, ARefusedFileRegistersNothingAndNamesTheURL)
{
    NamedFiles files = MakeBundleFiles("bad");
    files.back().second.resize(20);
    webstreamtest::MemoryWWW& download = Download("https://example.com/bad.quarn3d?sig=abc", PackFiles(files));
    EXPECT_EQ(nullptr, ExtractAssetBundle(download));
    EXPECT_TRUE(m_Log.ContainsError(RefusedMessage("https://example.com/bad.quarn3d"), 0)) << m_Log.Dump();
    EXPECT_FALSE(IsEitherRegistered("bad"));
    EXPECT_EQ(0, download.GetWebStream()->GetBundleInstanceID());
}

TEST_F(AssetBundleLoadTest, FailedOrUnfinishedDownloadsYieldNothing)
{
    const std::vector<uint8_t> stream = PackBundle("fail");
    webstreamtest::MemoryWWW* broken = new webstreamtest::MemoryWWW("http://example.com/broken", false, 0);
    broken->Retain();
    m_Downloads.push_back(broken);
    broken->Deliver(std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2), 4096, false);
    broken->Fail("Connection reset");
    broken->WaitUntilDone();
    EXPECT_EQ(nullptr, ExtractAssetBundle(*broken));
    EXPECT_TRUE(m_Log.ContainsError(
        "You are trying to load data from a www stream which had the following error when downloading.\n"
        "Connection reset",
        0))
        << m_Log.Dump();
    EXPECT_FALSE(IsEitherRegistered("fail"));

    m_Log.Clear();
    webstreamtest::MemoryWWW* unfinished = new webstreamtest::MemoryWWW("http://example.com/later", false, 0);
    unfinished->Retain();
    m_Downloads.push_back(unfinished);
    unfinished->Deliver(std::vector<uint8_t>(stream.begin(), stream.begin() + 100), 100, false);
    EXPECT_EQ(nullptr, ExtractAssetBundle(*unfinished));
    EXPECT_EQ(1u, m_Log.GetMessages().size()) << m_Log.Dump();
    unfinished->Deliver(std::vector<uint8_t>(stream.begin() + 100, stream.end()), 65536, true);
    unfinished->WaitUntilDone();
}

// An ordinary download asked to write the cache has no files in memory to register.
TEST_F(AssetBundleLoadTest, AStreamDecodedIntoTheCacheCannotBeExtracted)
{
    webstreamtest::MemoryWWW* download = new webstreamtest::MemoryWWW("http://example.com/cached", true, 3);
    download->Retain();
    m_Downloads.push_back(download);
    download->Deliver(PackBundle("intocache"), 65536, true);
    download->WaitUntilDone();
    ASSERT_NE(nullptr, download->GetWebStream());
    EXPECT_EQ(nullptr, ExtractAssetBundle(*download));
    EXPECT_TRUE(m_Log.ContainsError(kFailed, 0)) << m_Log.Dump();
    EXPECT_FALSE(IsEitherRegistered("intocache"));
}

// Without unloading the objects: what was loaded stays and its references still resolve; what was
// never loaded cannot be loaded any more. The same download then yields a new bundle.
TEST_F(AssetBundleLoadTest, UnloadingKeepsLoadedObjectsUnlessAskedAndClosesTheFiles)
{
    webstreamtest::MemoryWWW& download = Download("http://example.com/keep.quarn3d", PackBundle("keep"));
    AssetBundle* bundle = ExtractAssetBundle(download);
    ASSERT_NE(nullptr, bundle);
    const int32_t bundleID = bundle->GetInstanceID();
    Object* weapon = bundle->GetMainAsset();
    ASSERT_NE(nullptr, weapon);
    const PPtr<Object> weaponReference(weapon->GetInstanceID());
    const int32_t extraID = IDOf(SharedFileName("keep"), kExtraLocalID);

    UnloadAssetBundle(*bundle, false);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(bundleID));
    EXPECT_FALSE(IsEitherRegistered("keep"));
    EXPECT_EQ(1, download.GetWebStream()->GetRefCount()) << "the bundle let go of the stream";
    EXPECT_EQ(weapon, weaponReference.Resolve()) << "a loaded object stays";
    EXPECT_EQ(AssetText("Weapon", "keep"), TextOf(weaponReference.Resolve()));
    EXPECT_EQ(nullptr, PPtr<Object>(extraID).Resolve()) << "a never-loaded object is gone with its file";

    AssetBundle* again = ExtractAssetBundle(download);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(bundleID, again->GetInstanceID());
    EXPECT_TRUE(IsRegistered("keep"));
    EXPECT_EQ(AssetText("Extra", "keep"), TextOf(LoadObjectForInstanceID(IDOf(SharedFileName("keep"), kExtraLocalID))));
}

TEST_F(AssetBundleLoadTest, UnloadingWithObjectsDeletesWhatWasLoadedFromTheBundle)
{
    webstreamtest::MemoryWWW& download = Download("http://example.com/all.quarn3d", PackBundle("all"));
    AssetBundle* bundle = ExtractAssetBundle(download);
    ASSERT_NE(nullptr, bundle);
    const int32_t bundleID = bundle->GetInstanceID();
    const int32_t weaponID = bundle->GetMainAsset()->GetInstanceID();
    const int32_t levelID = bundle->LoadAsset("level", ClassID::TextAsset)->GetInstanceID();
    TextAsset& outsider = *static_cast<TextAsset*>(MakeObject(ClassID::TextAsset));

    UnloadAssetBundle(*bundle, true);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    for (int32_t instanceID : {bundleID, weaponID, levelID})
    {
        EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceID)) << instanceID;
        EXPECT_EQ(nullptr, PPtr<Object>(instanceID).Resolve()) << instanceID;
    }
    EXPECT_EQ(&outsider, FindObjectByInstanceID(outsider.GetInstanceID()));
    EXPECT_FALSE(IsEitherRegistered("all"));
    EXPECT_EQ(1, download.GetWebStream()->GetRefCount());
}

// Unloading goes through the holds every destruction honours: an object some caller is still
// inside (the bundle itself, whose Unload a script is in; an asset whose method called it) stays
// allocated until that caller is done, and is freed then, with nothing reported as left behind.
TEST_F(AssetBundleLoadTest, UnloadingFromInsideItsObjectsFreesThemWhenTheirCallersAreDone)
{
    AssetBundle* bundle = ExtractAssetBundle(Download("http://example.com/held.quarn3d", PackBundle("held")));
    ASSERT_NE(nullptr, bundle);
    const int32_t bundleID = bundle->GetInstanceID();
    Object* weapon = bundle->GetMainAsset();
    ASSERT_NE(nullptr, weapon);
    const int32_t weaponID = weapon->GetInstanceID();
    const int32_t levelID = bundle->LoadAsset("level", ClassID::TextAsset)->GetInstanceID();
    {
        ObjectInUseScope bundleInUse(*bundle);
        ObjectInUseScope weaponInUse(*weapon);
        UnloadAssetBundle(*bundle, true);
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        EXPECT_TRUE(bundleInUse.IsDestroyed());
        EXPECT_TRUE(weaponInUse.IsDestroyed());
        // Still allocated for their callers; what nobody held is gone.
        EXPECT_EQ(weapon, FindObjectByInstanceID(weaponID));
        EXPECT_EQ("Weapon held", TextOf(weapon));
        EXPECT_EQ(nullptr, FindObjectByInstanceID(levelID));
        EXPECT_FALSE(IsEitherRegistered("held"));
    }
    EXPECT_EQ(nullptr, FindObjectByInstanceID(bundleID));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(weaponID));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(AssetBundleLoadTest, ABundleWithoutFilesIsNotUnloaded)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    UnloadAssetBundle(bundle, true);
    EXPECT_TRUE(m_Log.ContainsError(kAlreadyUnloaded, 0)) << m_Log.Dump();
    EXPECT_EQ(&bundle, FindObjectByInstanceID(bundle.GetInstanceID()));
    // The integration lock was given back.
    GetPreloadManager().LockIntegration();
    GetPreloadManager().UnlockIntegration();
}

TEST_F(AssetBundleLoadTest, AsyncLoadReadsTheAssetsSliceOnTheLoadingThread)
{
    AssetBundle* bundle = ExtractBundle("http://example.com/async.quarn3d", "async");
    ASSERT_NE(nullptr, bundle);
    PreloadManager& preloader = GetPreloadManager();
    const int32_t heroID = IDOf(FirstFileName("async"), kHeroLocalID);
    const int32_t levelID = IDOf(SharedFileName("async"), kLevelLocalID);
    ASSERT_EQ(nullptr, FindObjectByInstanceID(heroID));

    LevelLoadOperation* operation = QueueAssetBundleLoadOperation(*bundle, "HERO");
    EXPECT_EQ(LevelLoadOperation::kLoadAssetBundle, operation->GetMode());
    EXPECT_EQ((std::vector<int32_t>{heroID, levelID}), operation->GetPreloadIDs()) << "the first entry's slice";
    EXPECT_EQ(1, preloader.GetQueuedCount());
    preloadtest::RunFramesUntilIdle(preloader);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1.0f, operation->GetProgress());
    EXPECT_NE(nullptr, FindObjectByInstanceID(heroID)) << "read and integrated";
    EXPECT_NE(nullptr, FindObjectByInstanceID(levelID));
    EXPECT_EQ(AssetText("Level", "async"), TextOf(FindObjectByInstanceID(levelID)));
    operation->Release();
}

TEST_F(AssetBundleLoadTest, AsyncLoadOfALoadedAssetOrAnEmptySliceIsDoneAtOnce)
{
    AssetBundle* bundle = ExtractBundle("http://example.com/done.quarn3d", "done");
    ASSERT_NE(nullptr, bundle);
    PreloadManager& preloader = GetPreloadManager();
    ASSERT_NE(nullptr, bundle->LoadAsset("level", ClassID::TextAsset));

    for (const char* name : {"Level", "no such asset"})
    {
        SCOPED_TRACE(name);
        LevelLoadOperation* operation = QueueAssetBundleLoadOperation(*bundle, name);
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(1.0f, operation->GetProgress());
        EXPECT_EQ(0, preloader.GetQueuedCount());
        EXPECT_FALSE(preloader.IsLoading());
        EXPECT_EQ(1, operation->GetRetainCount()) << "only the caller holds it";
        operation->Release();
    }

    AssetBundle& empty = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    empty.AddAsset("nothing", AssetInfo(0, 0, 0));
    LevelLoadOperation* operation = QueueAssetBundleLoadOperation(empty, "nothing");
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(0, preloader.GetQueuedCount());
    operation->Release();
}

TEST_F(AssetBundleLoadTest, AsyncLoadWithAnEmptyNameUsesTheMainAssetsSlice)
{
    AssetBundle* bundle = ExtractBundle("http://example.com/main.quarn3d", "main");
    ASSERT_NE(nullptr, bundle);
    LevelLoadOperation* operation = QueueAssetBundleLoadOperation(*bundle, "");
    EXPECT_EQ((std::vector<int32_t>{IDOf(FirstFileName("main"), kWeaponLocalID),
                                    IDOf(SharedFileName("main"), kExtraLocalID)}),
              operation->GetPreloadIDs());
    preloadtest::RunFramesUntilIdle(GetPreloadManager());
    EXPECT_TRUE(operation->IsDone());
    EXPECT_NE(nullptr, FindObjectByInstanceID(IDOf(SharedFileName("main"), kExtraLocalID)));
    operation->Release();

    // Loaded now: the same request completes at once.
    operation = QueueAssetBundleLoadOperation(*bundle, "");
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(0, GetPreloadManager().GetQueuedCount());
    operation->Release();
}
} // namespace
