// The seed corpus of FuzzDownloadCache: cache folders as the player leaves them, made by the
// player's own code: a bundle downloaded through the cache (its entry's "__info" and files, the
// cache's "__info", left by the cache itself), in the current cache and in a second one, written at
// the fuzz clock's time and long before it, then encoded as the target's records
// (Fuzz/FuzzDownloadCacheInput.h), with the game's settings and a few of the other states an entry
// may be in (held by a writer, a "__lock" or "__info" that is no file). The test checks the files in
// Fuzz/corpus against what the code makes now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them) and that a
// cache rebuilt from a seed finds and loads its bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Fuzz/FuzzDownloadCacheInput.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WWWCached.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/Misc/PreloadManagerTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
using namespace bundletest;
using namespace fuzzdownloadcache;
using fuzzseedcorpus::SeedList;
namespace fs = std::filesystem;

int64_t s_Now = kClockSeconds;

int64_t TestClock()
{
    return s_Now;
}

std::map<std::string, std::vector<uint8_t>>& Served()
{
    static std::map<std::string, std::vector<uint8_t>> served;
    return served;
}

WWW* ServeFromMemory(const char* url, const void*, size_t, const WWWHeaders&, bool cached, int version)
{
    webstreamtest::MemoryWWW* download = new webstreamtest::MemoryWWW(url, cached, version);
    const auto served = Served().find(url);
    if (served == Served().end())
        download->Fail("404 Not Found");
    else
        download->Deliver(served->second, 65536, true);
    return download;
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> SortedChildren(const fs::path& folder)
{
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(folder))
        children.push_back(entry.path());
    std::sort(children.begin(), children.end());
    return children;
}

// The cache root's folders as the target's records, in name order.
std::vector<uint8_t> EncodeRoot(const std::string& root)
{
    std::vector<uint8_t> input;
    for (const fs::path& cache : SortedChildren(root))
    {
        if (!fs::is_directory(cache))
            continue;
        AddRecord(input, kCache, cache.filename().string());
        if (fs::is_regular_file(cache / "__info"))
        {
            const std::vector<uint8_t> info = ReadFile(cache / "__info");
            AddRecord(input, kCacheInfo, info.data(), info.size());
        }
        for (const fs::path& entry : SortedChildren(cache))
        {
            if (!fs::is_directory(entry))
                continue;
            AddRecord(input, kEntry, entry.filename().string());
            for (const fs::path& file : SortedChildren(entry))
            {
                const std::vector<uint8_t> bytes = ReadFile(file);
                const std::string name = file.filename().string();
                if (name == "__info")
                {
                    AddRecord(input, kEntryInfo, bytes.data(), bytes.size());
                }
                else if (name == "__lock")
                {
                    const uint8_t kind = kLockFile;
                    AddRecord(input, kEntryLock, &kind, 1);
                }
                else
                {
                    std::vector<uint8_t> record(name.begin(), name.end());
                    record.push_back(0);
                    record.insert(record.end(), bytes.begin(), bytes.end());
                    AddRecord(input, kEntryFile, record.data(), record.size());
                }
            }
        }
    }
    return input;
}

class DownloadCacheFuzzSeeds : public AssetBundleTest
{
protected:
    void SetUp() override
    {
        AssetBundleTest::SetUp();
        Served().clear();
        WWW::SetFactory(&ServeFromMemory);
        s_Now = kClockSeconds;
        SetDownloadCacheClock(&TestClock);
    }
    void TearDown() override
    {
        DestroyCachingManager();
        SetDownloadCacheClock(nullptr);
        AssetBundleTest::TearDown();
    }

    // A new root with the bundle downloaded into the current cache at the clock's time (and a
    // second bundle into a cache "Other" when asked); its records.
    std::vector<uint8_t> CacheRoot(const std::string& root, int64_t now, bool otherCache)
    {
        DestroyCachingManager();
        SetCacheRootOverride(root);
        s_Now = now;
        Served()[kBundleURL] = PackBundle("seed");
        EXPECT_TRUE(webstreamtest::WaitFor([] { return GetCachingManager().GetReady(); }));
        Download(kBundleVersion);
        if (otherCache)
        {
            EXPECT_TRUE(GetCachingManager().OpenCache("Other", 50 * 1024 * 1024, true));
            EXPECT_TRUE(webstreamtest::WaitFor([] { return GetCachingManager().GetReady(); }));
            Download(kBundleVersion + 1);
        }
        DestroyCachingManager();
        s_Now = kClockSeconds;
        return EncodeRoot(root);
    }

    void Download(int version)
    {
        WWWCached* download = new WWWCached(kBundleURL, version);
        download->Retain();
        AssetBundle* bundle = download->GetAssetBundle();
        EXPECT_NE(nullptr, bundle);
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);
        download->Release();
    }

    SeedList MakeSeeds()
    {
        const std::vector<uint8_t> fresh = CacheRoot(m_Root + "/fresh", kClockSeconds, false);
        const std::vector<uint8_t> old = CacheRoot(m_Root + "/old", kClockSeconds - 200LL * 24 * 3600, false);
        const std::vector<uint8_t> two = CacheRoot(m_Root + "/two", kClockSeconds - 3600, true);
        CacheSettings tight;
        tight.maximumBytes = 4096;
        tight.freeSpaceRequest = 1 << 20;
        tight.expirationDelay = 60;
        tight.flags = 1;
        const std::vector<uint8_t> tightBytes = EncodeSettings(tight);
        auto with = [](std::vector<uint8_t> input, RecordKind kind, const std::vector<uint8_t>& bytes) {
            AddRecord(input, kind, bytes.data(), bytes.size());
            return input;
        };
        const uint8_t held = kLockHeld;
        const uint8_t fifo = kLockFifo;
        const uint8_t infoFifo = kInfoAsFifo;
        return {
            {"cached-bundle", fresh},
            {"cached-bundle-expired", old},
            {"two-caches", two},
            {"cached-bundle-tight", with(fresh, kSettings, tightBytes)},
            {"cached-bundle-held-tight", with(with(fresh, kEntryLock, {held}), kSettings, tightBytes)},
            {"cached-bundle-lock-pipe", with(fresh, kEntryLock, {fifo})},
            {"cached-bundle-info-pipe", with(fresh, kInfoOther, {infoFifo})},
        };
    }
};

TEST_F(DownloadCacheFuzzSeeds, SeedsAreWhatTheCacheWrites)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzDownloadCache", MakeSeeds());
}

// A cache rebuilt from the seed holds the bundle, and the bundle loads from it.
TEST_F(DownloadCacheFuzzSeeds, ARebuiltCacheLoadsItsBundle)
{
    const SeedList seeds = MakeSeeds();
    const std::vector<uint8_t>& seed = seeds.front().second;
    const std::string root = m_Root + "/rebuilt";
    Tree tree;
    BuildCacheTree(root, seed.data(), seed.size(), tree);
    // The entry has the name the target's cache gives the download.
    const std::string download = std::string(kBundleURL) + "@" + std::to_string(kBundleVersion);
    EXPECT_TRUE(FolderExists(root + "/Shared/" + GenerateHash(download.data(), download.size())));
    DestroyCachingManager();
    SetCacheRootOverride(root);
    ASSERT_TRUE(webstreamtest::WaitFor([] { return GetCachingManager().GetReady(); }));
    EXPECT_TRUE(GetCachingManager().IsVersionCached(kBundleURL, kBundleVersion));
    CachedAssetBundleLoadOperation* operation = GetCachingManager().LoadCachedAssetBundle(kBundleURL, kBundleVersion);
    preloadtest::RunFramesUntilIdle(GetPreloadManager());
    EXPECT_TRUE(operation->Succeeded()) << operation->GetErrorText();
    if (AssetBundle* bundle = DynamicObjectCast<AssetBundle>(FindObjectByInstanceID(operation->GetResultInstanceID())))
    {
        EXPECT_EQ(
            AssetText("Hero", "seed"),
            TextOf(LoadObjectForInstanceID(bundle->FindAssetEntries("hero").first->second.asset.GetInstanceID())));
        UnloadAssetBundle(*bundle, true);
    }
    operation->Release();
}
} // namespace
