/*
 * Drives WWWCached from construction to a loaded AssetBundle, with an in-memory factory standing
 * in for the network and a cache that has reported ready. A download made with caching enabled
 * asks the cache first; a miss leads to a caching download and a second cache load, and a full
 * cache or an unloadable entry leads to one plain download. Tests tell these paths apart by the
 * sequence in Made(), by whether the bundle has cache files or a web stream, and by console and
 * log text. Served() and Made() are process-wide, so the fixture empties them before each test,
 * and tests fill Served() before they construct a download.
 */
#include "Runtime/Misc/WWWCached.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/Misc/PreloadManagerTestSupport.h"

namespace
{
using namespace bundletest;

const char kRawDataError[] = "WWWCached data can only be accessed using the assetBundle property!";
const char kNoRoomError[] = "Not enough space in cache to write file.";

// One call to the installed factory. Comparing whole vectors of these checks the URL, the cached
// flag, the version, the order and the number of downloads in a single expectation.
struct MadeDownload
{
    std::string url;
    bool cached;
    int version;
    bool operator==(const MadeDownload& other) const
    {
        return url == other.url && cached == other.cached && version == other.version;
    }
};

std::ostream& operator<<(std::ostream& out, const MadeDownload& made)
{
    return out << made.url << (made.cached ? " cached " : " plain ") << made.version;
}

// What the fake network serves, by URL, and every download made, in order.
std::map<std::string, std::vector<uint8_t>>& Served()
{
    // A function-local static is built on first use and then lives as long as the process, so
    // entries would leak from one test into the next without the clear in SetUp.
    static std::map<std::string, std::vector<uint8_t>> served;
    return served;
}

std::vector<MadeDownload>& Made()
{
    static std::vector<MadeDownload> made;
    return made;
}

// The installed network: a download whose whole transfer runs at once, or fails when nothing is
// served under its URL.
WWW* ServeFromMemory(const char* url, const void*, size_t, const WWWHeaders&, bool cached, int version)
{
    // Recorded before the lookup, so a download that ends in 404 is counted as well.
    Made().push_back({url, cached, version});
    webstreamtest::MemoryWWW* download = new webstreamtest::MemoryWWW(url, cached, version);
    const auto served = Served().find(url);
    if (served == Served().end())
        download->Fail("404 Not Found");
    else
        download->Deliver(served->second, 65536, true);
    return download;
}

class WWWCachedTest : public AssetBundleTest
{
protected:
    // The base fixture is set up first, then the fake network goes in before the wait for the
    // cache. GetReady must have turned true before a test constructs a download or asks for the
    // current cache's folders. With the player log setting off, the tests still expect the
    // download lines on the console.
    void SetUp() override
    {
        AssetBundleTest::SetUp();
        Served().clear();
        Made().clear();
        WWW::SetFactory(&ServeFromMemory);
        ASSERT_TRUE(WaitForCache());
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    }
    void TearDown() override
    {
        // The query is process-wide state, so it is taken out again before the base fixture shuts
        // down.
        SetPlayerLogSettingQuery(nullptr);
        AssetBundleTest::TearDown();
    }

    static bool WaitForCache()
    {
        return webstreamtest::WaitFor([]() { return GetCachingManager().GetReady(); });
    }

    // Made and held as a script holds it.
    WWWCached& Make(const std::string& url, int version)
    {
        // The reference taken by Retain keeps the object alive after this call, and the pointer
        // kept in m_Downloads lets a test hold several downloads at once and work with them by
        // reference.
        WWWCached* download = new WWWCached(url.c_str(), version);
        download->Retain();
        m_Downloads.push_back(download);
        return *download;
    }

    // The console text the body prints.
    template<class Body>
    static std::string Console(Body body)
    {
        // gtest allows one stdout capture at a time, so a body must not call Console itself.
        testing::internal::CaptureStdout();
        body();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // A bundle served at url, downloaded into the cache and loaded from it, then unloaded again:
    // the cache holds its entry.
    void CacheBundle(const std::string& url, int version, const std::string& tag)
    {
        // The URL stays served after this helper returns. A later unwanted download would
        // therefore succeed, and shows up only because Made() is emptied below and then checked. A
        // failing ASSERT leaves this helper alone, not the calling test.
        Served()[url] = PackBundle(tag);
        AssetBundle* bundle = Make(url, version).GetAssetBundle();
        ASSERT_NE(nullptr, bundle);
        // Cache files on the bundle prove that it was loaded from the entry and not from a
        // download's stream.
        ASSERT_NE(nullptr, bundle->GetCacheFiles());
        UnloadAssetBundle(*bundle, true);
        Made().clear();
        m_Log.Clear();
    }

    // The path belongs to whichever cache is current at the time of the call.
    static std::string EntryFolder(const std::string& url, int version)
    {
        return GetCachingManager().GetCurrentCache()->GetEntryFolderPath(url, version);
    }

    int CountBundlesInMemory() { return Object::CollectInstanceIDsOfClass(ClassID::AssetBundle, nullptr); }
};

// Covers the path that never touches the cache. Caching has to be disabled before Make, because
// the constructor already chooses between a cache load and a download.
TEST_F(WWWCachedTest, WithCachingDisabledAPlainDownloadStartsAtOnce)
{
    const std::string url = "http://example.com/plain.quarn3d";
    Served()[url] = PackBundle("plain");
    GetCachingManager().SetEnabled(false);
    WWWCached* download = nullptr;
    const std::string console = Console([&]() { download = &Make(url, 4); });
    EXPECT_EQ("starting www download: " + url + "\n", console);
    // Checked before any waiting, which shows that the constructor itself started the download.
    // The version is handed on even though nothing will be cached.
    EXPECT_EQ((std::vector<MadeDownload>{{url, false, 4}}), Made());
    EXPECT_EQ(nullptr, download->GetCacheLoad());
    EXPECT_EQ(WWW::kWWWCached, download->GetKind());
    EXPECT_EQ(nullptr, download->GetWebStream());
    EXPECT_STREQ(url.c_str(), download->GetURL());
    EXPECT_STREQ("", download->GetResponseHeaders());

    download->WaitUntilDone();
    EXPECT_TRUE(download->IsDone());
    EXPECT_EQ(1.0f, download->GetProgress());
    AssetBundle* bundle = ExtractAssetBundle(*download);
    ASSERT_NE(nullptr, bundle);
    EXPECT_NE(nullptr, bundle->GetWebStream()) << "the bundle comes from the plain download's stream";
    EXPECT_EQ(nullptr, bundle->GetCacheFiles());
    EXPECT_EQ(AssetText("Hero", "plain"), TextOf(bundle->LoadAsset("hero", ClassID::TextAsset)));
    EXPECT_FALSE(GetCachingManager().IsVersionCached(url, 4));
}

// The URL's credentials and query stay out of the console.
TEST_F(WWWCachedTest, ACacheMissDownloadsIntoTheCacheAndLoadsFromIt)
{
    // The factory and the cache are keyed by the full URL, as Made() and IsVersionCached show
    // below; only the console gets the shortened form.
    const std::string url = "http://user:pw@example.com/miss.quarn3d?k=v";
    const std::string shown = "http://example.com/miss.quarn3d";
    Served()[url] = PackBundle("miss");
    WWWCached& download = Make(url, 5);
    EXPECT_NE(nullptr, download.GetCacheLoad()) << "the cache is asked first";

    AssetBundle* bundle = nullptr;
    // Make ran outside the capture, so finding the start line in this text shows that the download
    // begins while GetAssetBundle drives the object, after the cache load has missed.
    const std::string console = Console([&]() { bundle = download.GetAssetBundle(); });
    ASSERT_NE(nullptr, bundle) << m_Log.Dump();
    const size_t started = console.find("starting www download: " + shown + "\n");
    const size_t loading = console.find("loading from cache: " + shown + "\n");
    // npos is the largest size_t, so the order check below would pass if the loading line were
    // absent. Both lines must be found first.
    EXPECT_NE(std::string::npos, started) << console;
    EXPECT_NE(std::string::npos, loading) << console;
    EXPECT_LT(started, loading);
    EXPECT_EQ(std::string::npos, console.find("user:pw")) << console;
    EXPECT_EQ((std::vector<MadeDownload>{{url, true, 5}}), Made());

    EXPECT_TRUE(download.IsLoadedFromCacheAfterDownload());
    EXPECT_TRUE(download.IsDone());
    EXPECT_EQ(nullptr, download.GetError());
    EXPECT_EQ(1.0f, download.GetProgress());
    EXPECT_EQ(0.0f, download.GetDownloadEstimate());
    EXPECT_EQ(nullptr, download.GetInnerDownload()) << "the caching download was let go";

    EXPECT_EQ(nullptr, bundle->GetWebStream());
    ASSERT_NE(nullptr, bundle->GetCacheFiles());
    EXPECT_EQ(5, bundle->GetCacheFiles()->version);
    EXPECT_EQ((std::vector<std::string>{FirstFileName("miss"), SharedFileName("miss")}),
              bundle->GetCacheFiles()->fileNames);
    EXPECT_EQ(IDOf(FirstFileName("miss"), kBundleLocalID), bundle->GetInstanceID());
    EXPECT_EQ(kHideFlagKeepOnLevelChange, bundle->GetHideFlags());
    // While the bundle is loaded its serialized file stays registered with the persistent manager,
    // which is how its objects are read later.
    EXPECT_TRUE(GetManager().IsMemoryOrExternalStream(SharedFileName("miss")));
    // The asset's name is "Level"; asking for "LEVEL" shows that the lookup ignores case.
    EXPECT_EQ(AssetText("Level", "miss"), TextOf(bundle->LoadAsset("LEVEL", ClassID::TextAsset)));
    EXPECT_EQ(bundle, ExtractAssetBundle(download)) << "the cached download answers its bundle";
    EXPECT_TRUE(GetCachingManager().IsVersionCached(url, 5));
}

// A hit is served from the entry alone: no start line on the console and no call to the factory,
// although the URL is still served.
TEST_F(WWWCachedTest, ACacheHitNeverDownloads)
{
    const std::string url = "http://example.com/hit.quarn3d";
    CacheBundle(url, 2, "hit");
    int64_t usedBefore = 0;
    ASSERT_TRUE(ReadCacheEntryInfo(EntryFolder(url, 2), usedBefore, nullptr));

    WWWCached& download = Make(url, 2);
    AssetBundle* bundle = nullptr;
    const std::string console = Console([&]() { bundle = download.GetAssetBundle(); });
    ASSERT_NE(nullptr, bundle) << m_Log.Dump();
    EXPECT_EQ(std::string::npos, console.find("starting www download")) << console;
    EXPECT_TRUE(Made().empty());
    EXPECT_FALSE(download.IsLoadedFromCacheAfterDownload());
    EXPECT_EQ(1.0f, download.GetProgress());
    EXPECT_EQ(AssetText("Weapon", "hit"), TextOf(bundle->GetMainAsset()));
    int64_t usedAfter = 0;
    ASSERT_TRUE(ReadCacheEntryInfo(EntryFolder(url, 2), usedAfter, nullptr));
    // Equal times are accepted, since both loads may fall within one tick of the clock.
    EXPECT_GE(usedAfter, usedBefore) << "the load marks the entry used";

    // Another version is another entry.
    Served()[url] = PackBundle("hit3");
    // The bundle of version 2 is unloaded before version 3 is loaded. Version 3 has no entry, so
    // exactly one caching download is made for it.
    UnloadAssetBundle(*bundle, false);
    EXPECT_NE(nullptr, Make(url, 3).GetAssetBundle());
    EXPECT_EQ((std::vector<MadeDownload>{{url, true, 3}}), Made());
}

// The entry on disk is fine here; the load fails because its files are already in use by the first
// bundle. That error ends the object, unlike an unloadable new entry, which leads to a plain
// download.
TEST_F(WWWCachedTest, ASecondLoadOfACachedBundleStillLoadedEndsWithTheDuplicateError)
{
    const std::string url = "http://example.com/twice.quarn3d";
    CacheBundle(url, 1, "twice");
    AssetBundle* first = Make(url, 1).GetAssetBundle();
    ASSERT_NE(nullptr, first);

    WWWCached& second = Make(url, 1);
    EXPECT_EQ(nullptr, second.GetAssetBundle());
    EXPECT_TRUE(second.IsDone());
    EXPECT_STREQ(kCachedBundleDuplicateFileError, second.GetError());
    EXPECT_TRUE(Made().empty()) << "a duplicate is no reason to download";
    // Emptied so that the message checked below can only come from CanAccessData.
    m_Log.Clear();
    EXPECT_FALSE(second.CanAccessData());
    EXPECT_TRUE(m_Log.ContainsError(std::string("You are trying to load data from a www stream which had the following "
                                                "error when downloading.\n") +
                                        kCachedBundleDuplicateFileError,
                                    0))
        << m_Log.Dump();
    EXPECT_EQ(nullptr, ExtractAssetBundle(second));
    // Looking the bundle up by its instance ID shows that the failed second load did not destroy
    // or replace it.
    EXPECT_EQ(first, CastToAssetBundle(first->GetInstanceID())) << "the first bundle is untouched";
}

TEST_F(WWWCachedTest, ACacheWithoutRoomFallsBackToAPlainDownload)
{
    // The limit of 16 is too small for the packed bundle, so the caching download fails when it
    // writes. Opening a cache makes it the current one, and it needs its own wait until ready.
    ASSERT_TRUE(GetCachingManager().OpenCache("Tiny", 16, true));
    ASSERT_TRUE(WaitForCache());
    const std::string url = "http://example.com/big.quarn3d";
    Served()[url] = PackBundle("big");
    WWWCached& download = Make(url, 1);
    AssetBundle* bundle = download.GetAssetBundle();
    ASSERT_NE(nullptr, bundle) << m_Log.Dump();
    EXPECT_NE(nullptr, bundle->GetWebStream()) << "from the plain download's stream";
    // The same URL and version are requested twice, first caching and then plain.
    EXPECT_EQ((std::vector<MadeDownload>{{url, true, 1}, {url, false, 1}}), Made());
    // The stream reports its failure with its URL.
    EXPECT_TRUE(m_Log.ContainsError(std::string(kNoRoomError) + " (" + url + ")", 0)) << m_Log.Dump();
    EXPECT_FALSE(GetCachingManager().IsVersionCached(url, 1));
    // The failure of the caching attempt is logged but not kept as the object's error, because the
    // plain download delivered a bundle.
    EXPECT_EQ(nullptr, download.GetError());
}

// The new entry cannot be loaded (the download was no web stream at all): one plain download
// follows, and its data is no bundle.
TEST_F(WWWCachedTest, AnEntryThatDoesNotLoadAfterItsDownloadLeadsToAPlainDownload)
{
    const std::string url = "http://example.com/page";
    const std::string page = "<html>no bundle</html>";
    // The 22 bytes arrive without a transfer error, so it is the later load that fails, not the
    // download.
    Served()[url] = std::vector<uint8_t>(page.begin(), page.end());
    WWWCached& download = Make(url, 1);
    EXPECT_EQ(nullptr, download.GetAssetBundle());
    EXPECT_EQ((std::vector<MadeDownload>{{url, true, 1}, {url, false, 1}}), Made());
    EXPECT_TRUE(m_Log.ContainsError("Failed to load asset bundle", 0)) << m_Log.Dump();
}

// Nothing is served under this URL, so the factory's download fails. A transfer error is final:
// Made() holds the caching attempt alone, with no plain one after it.
TEST_F(WWWCachedTest, ADownloadErrorEndsTheObject)
{
    WWWCached& download = Make("http://example.com/missing", 1);
    EXPECT_EQ(nullptr, download.GetAssetBundle());
    EXPECT_TRUE(download.IsDone());
    EXPECT_STREQ("404 Not Found", download.GetError());
    EXPECT_EQ((std::vector<MadeDownload>{{"http://example.com/missing", true, 1}}), Made());
    EXPECT_EQ(nullptr, download.GetInnerDownload());
}

// With caching disabled the constructor goes straight to the network, and with no factory there is
// nothing to start. The object must be done as soon as it is made, or a caller waiting for it
// would hang.
TEST_F(WWWCachedTest, NoNetworkEndsTheObjectWithAnError)
{
    WWW::SetFactory(nullptr);
    GetCachingManager().SetEnabled(false);
    WWWCached& download = Make("http://example.com/offline", 1);
    EXPECT_TRUE(download.IsDone()) << "nothing would ever finish it";
    EXPECT_NE(nullptr, download.GetError());
    EXPECT_EQ(nullptr, download.GetAssetBundle());
}

TEST_F(WWWCachedTest, RawDataIsRefused)
{
    const std::string url = "http://example.com/raw.quarn3d";
    Served()[url] = PackBundle("raw");
    GetCachingManager().SetEnabled(false);
    WWWCached& download = Make(url, 1);
    // The transfer is finished first, so the empty answers below come from the refusal and not
    // from data that has yet to arrive.
    download.WaitUntilDone();
    m_Log.Clear();
    EXPECT_EQ(nullptr, download.GetData());
    EXPECT_EQ(0u, download.GetSize());
    EXPECT_EQ(nullptr, download.GetPartialData());
    EXPECT_EQ(0u, download.GetPartialSize());
    // One error for each of the four calls above: GetData, GetSize, GetPartialData and
    // GetPartialSize.
    EXPECT_EQ(4, m_Log.CountOf(kRawDataError)) << m_Log.Dump();
    EXPECT_TRUE(m_Log.ContainsError(kRawDataError, 0));
    EXPECT_EQ(0.0f, download.GetUploadProgress());
}

// Cancelling cannot abandon a running cache load halfway: the load is brought to its end and the
// bundle it produced is then unloaded, leaving no object and no open file behind.
TEST_F(WWWCachedTest, DisposingWhileTheCacheLoadRunsUnloadsItsBundle)
{
    const std::string url = "http://example.com/dispose.quarn3d";
    CacheBundle(url, 1, "dispose");
    ASSERT_EQ(0, CountBundlesInMemory());

    WWWCached& download = Make(url, 1);
    ASSERT_NE(nullptr, download.GetCacheLoad());
    // The load must still be running here, otherwise Cancel would meet a finished one and the test
    // would prove nothing about disposal in mid-load.
    EXPECT_FALSE(download.GetCacheLoad()->IsDone());
    download.Cancel();
    EXPECT_TRUE(download.IsDone());
    EXPECT_TRUE(download.GetCacheLoad()->Succeeded()) << "the load ran to its end";
    EXPECT_EQ(0, CountBundlesInMemory()) << "and its bundle was unloaded";
    EXPECT_FALSE(IsFileOpen(FirstFileName("dispose")));
    EXPECT_TRUE(Made().empty());
}

// While its bundle is loaded the entry's files are in use: eviction passes over them.
TEST_F(WWWCachedTest, AnEntryInUseIsNotEvicted)
{
    const std::string url = "http://example.com/inuse.quarn3d";
    CacheBundle(url, 1, "inuse");
    const std::string entry = EntryFolder(url, 1);
    std::shared_ptr<DownloadCache> cache = GetCachingManager().GetCurrentCache();

    AssetBundle* bundle = Make(url, 1).GetAssetBundle();
    ASSERT_NE(nullptr, bundle);
    EXPECT_TRUE(IsFolderLocked(entry, false));
    // Asking for one byte more than the cache may ever hold makes every entry a candidate for
    // eviction, so only the lock can keep this folder.
    EXPECT_FALSE(cache->FreeSpace(cache->GetMaximumBytes() + 1));
    EXPECT_TRUE(FolderExists(entry));
    // An object read from the shared file after the eviction attempt shows that the entry's files
    // are still usable, not merely that the folder exists.
    EXPECT_EQ(AssetText("Extra", "inuse"),
              TextOf(LoadObjectForInstanceID(IDOf(SharedFileName("inuse"), kExtraLocalID))));

    UnloadAssetBundle(*bundle, false);
    EXPECT_FALSE(IsFolderLocked(entry, false));
    // The demand is still larger than the cache, so the result is not checked; what counts is that
    // the unlocked entry is now gone.
    cache->FreeSpace(cache->GetMaximumBytes() + 1);
    EXPECT_FALSE(FolderExists(entry));
}

// Entries are outside input too: what their "__info" lists must be plain files of the entry.
TEST_F(WWWCachedTest, CacheLoadsOfBadEntriesFailWithoutRegisteringAnything)
{
    // Filler that is no serialized file. It is written under each listed name, so the files exist
    // and a load cannot fail just because one is missing.
    std::vector<uint8_t> junk(64, 0x5A);
    struct Case
    {
        const char* label;
        std::vector<std::string> listed;
        const char* error;
    };
    // An empty list means that no folder is created, so reading "__info" fails.
    // "../Shared-outside" is written next to the entry folder and does exist, so it must be
    // refused for its name. The last case has plain names but contents that cannot be loaded.
    const Case cases[] = {
        {"no entry", {}, "Could not read __info file."},
        {"escaping name", {"../Shared-outside"}, "Cannot load cached AssetBundle."},
        {"no serialized file",
         {"CustomAssetBundle-junk", "CustomAssetBundle-junk2"},
         "Cannot load cached AssetBundle."},
    };
    // Each case gets an entry of its own under the same URL: versions 1, 2 and 3. The folder path
    // is computed before the increment in the load call, so both refer to the same entry.
    int version = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string url = "http://example.com/bad";
        const std::string entry = EntryFolder(url, version);
        if (!c.listed.empty())
        {
            ASSERT_TRUE(CreateFolderWithParents(entry));
            for (const std::string& name : c.listed)
                WriteFileReplacing(entry + "/" + name, std::string(junk.begin(), junk.end()));
            ASSERT_NE(0u, WriteCacheEntryInfo(entry, c.listed));
        }
        // The manager is asked directly, without a WWWCached, so no download follows and the
        // load's own result can be inspected. The operation makes progress only as the preload
        // manager's frames are run.
        CachedAssetBundleLoadOperation* operation = GetCachingManager().LoadCachedAssetBundle(url, version++);
        preloadtest::RunFramesUntilIdle(GetPreloadManager());
        EXPECT_TRUE(operation->IsDone());
        EXPECT_FALSE(operation->Succeeded());
        EXPECT_EQ(0, operation->GetResultInstanceID());
        EXPECT_EQ(c.error, operation->GetErrorText());
        EXPECT_FALSE(operation->IsDuplicateFileError());
        for (const std::string& name : c.listed)
            EXPECT_FALSE(IsFileOpen(name)) << name;
        if (!c.listed.empty())
        {
            EXPECT_FALSE(IsFolderLocked(entry, false)) << "the lock goes with the failed load";
        }
        // The test's reference is given up only after the last read of the operation's results.
        operation->Release();
    }
    EXPECT_EQ(0, CountBundlesInMemory());
}
} // namespace
