// The download cache's bookkeeping as a user's disk may hold it, damaged, crafted or half written
// by a player that died: the caches' and entries' "__info" files, "__lock" files (left behind,
// held by a writer, or not files at all), entry folders and their files. Everything the player
// does with it runs: the caching manager's start (expired caches deleted, "Temp" cleaned, the
// current cache scanned), a cache opened again with the game's limits, the lookup and the load of
// a cached bundle on the loading thread (its objects loaded, then unloaded), room made for a
// download, the expiration changed, and the cache cleaned.
//
// Checked: a cache counts exactly the bytes of the entries it lists; an entry a writer holds is
// never deleted; no object outlives its bundle.
//
// Input: FuzzDownloadCacheInput.h. The cache clock stands still at kClockSeconds.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fuzz/FuzzDownloadCacheInput.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"

using namespace fuzzdownloadcache;

namespace
{
std::string s_Folder;
std::string s_Root;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

int64_t FixedClock()
{
    return kClockSeconds;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Check(ProvideEngineClassImplementations());
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    SetBaseFolder("/nonexistent-quarn-fuzz-data");
    new PathTablePersistentManager(2);
    // In memory when the system offers it: the cache syncs what it writes.
    char folder[] = "/dev/shm/quarn-fuzz-cache-XXXXXX";
    char fallback[] = "/tmp/quarn-fuzz-cache-XXXXXX";
    const char* made = mkdtemp(folder);
    if (made == nullptr)
        made = mkdtemp(fallback);
    Check(made != nullptr);
    s_Folder = made;
    s_Root = s_Folder + "/Cache";
    std::atexit([] {
        DestroyCachingManager();
        std::error_code ignored;
        std::filesystem::remove_all(s_Folder, ignored);
    });
    SetCacheRootOverride(s_Root);
    SetDownloadCacheClock(&FixedClock);
    return true;
}

// Scans end on their own; one that does not is a fault of its own.
void WaitUntilReady(CachingManager& caching)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!caching.GetReady())
    {
        Check(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void CheckCounts(const DownloadCache& cache)
{
    int64_t listed = 0;
    for (const CacheEntry& entry : cache.GetEntries())
        listed += static_cast<int64_t>(entry.size);
    Check(listed == cache.GetUsedBytes());
}

void CheckHeldEntriesStay(const Tree& tree)
{
    for (const auto& lock : tree.locks)
        Check(lock->IsHeld());
    for (size_t i = 0; i < tree.locks.size(); ++i)
        Check(FolderExists(tree.heldEntries[i]));
}

// The load a cached download starts, run on the loading thread until it is done.
void LoadCachedBundle(CachingManager& caching)
{
    CachedAssetBundleLoadOperation* operation = caching.LoadCachedAssetBundle(kBundleURL, kBundleVersion);
    PreloadManager& preload = GetPreloadManager();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (preload.IsLoading())
    {
        Check(std::chrono::steady_clock::now() < deadline);
        preload.UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    preload.UpdatePreloading();
    Check(operation->IsDone());
    if (operation->Succeeded())
    {
        AssetBundle* bundle = DynamicObjectCast<AssetBundle>(FindObjectByInstanceID(operation->GetResultInstanceID()));
        Check(bundle != nullptr);
        for (const auto& asset : bundle->GetContainer())
            LoadObjectForInstanceID(asset.second.asset.GetInstanceID());
        bundle->GetMainAsset();
        UnloadAssetBundle(*bundle, true);
    }
    operation->Release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    const uint32_t liveAtStart = GetInstanceIDMap().GetLiveCount();
    DestroyCachingManager();
    std::error_code ignored;
    std::filesystem::remove_all(s_Root, ignored);
    Tree tree;
    BuildCacheTree(s_Root, data, size, tree);

    CachingManager& caching = GetCachingManager();
    WaitUntilReady(caching);
    CheckCounts(*caching.GetCurrentCache());
    CheckHeldEntriesStay(tree);
    for (const auto& cache : caching.GetCacheIndex())
    {
        cache->StopScan();
        CheckCounts(*cache);
    }

    const bool appendPlayerURL = (tree.settings.flags & 1) != 0;
    caching.OpenCache("Shared", tree.settings.maximumBytes, appendPlayerURL);
    WaitUntilReady(caching);
    std::shared_ptr<DownloadCache> cache = caching.GetCurrentCache();
    CheckCounts(*cache);
    caching.IsVersionCached(kBundleURL, kBundleVersion);
    LoadCachedBundle(caching);
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);

    cache->FreeSpace(tree.settings.freeSpaceRequest);
    CheckCounts(*cache);
    CheckHeldEntriesStay(tree);
    caching.SetExpirationDelay(tree.settings.expirationDelay);
    caching.CleanCache();
    CheckHeldEntriesStay(tree);

    tree.locks.clear();
    cache.reset();
    DestroyCachingManager();
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    return 0;
}
