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

// A folder name the disk can hold: not empty, ".", ".." or longer than a name may be, and without
// "/" and zero bytes.
bool IsFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// What the records build, and what the target holds while the cache is used.
struct Tree
{
    CacheSettings settings;
    std::vector<std::string> heldEntries;
    std::vector<std::unique_ptr<CacheFolderLock>> locks;
};

void BuildTree(const uint8_t* data, size_t size, Tree& tree)
{
    std::string cache = s_Root + "/Shared";
    std::string entry;
    CreateFolderWithParents(cache);
    size_t position = 0;
    while (position + 3 <= size)
    {
        const RecordKind kind = static_cast<RecordKind>(data[position] % kRecordKindCount);
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        const uint8_t* bytes = data + position;
        const std::string text(reinterpret_cast<const char*>(bytes), length);
        position += length;
        const std::string owner = entry.empty() ? cache : entry;
        switch (kind)
        {
        case kCache:
            cache = s_Root + "/" + (IsFolderName(text) ? text : std::string("Shared"));
            entry.clear();
            CreateFolderWithParents(cache);
            break;
        case kCacheInfo:
            WriteFile(cache + "/__info", bytes, length);
            break;
        case kEntry:
        {
            // The name the cache gives the bundle's download (without the player's URL).
            const std::string download = std::string(kBundleURL) + "@" + std::to_string(kBundleVersion);
            const std::string name = text.empty() ? GenerateHash(download.data(), download.size()) : text;
            if (!IsFolderName(name))
                break;
            entry = cache + "/" + name;
            CreateFolderWithParents(entry);
            break;
        }
        case kEntryInfo:
            if (!entry.empty())
                WriteFile(entry + "/__info", bytes, length);
            break;
        case kEntryFile:
        {
            const size_t end = text.find('\0');
            const std::string name = text.substr(0, end);
            if (entry.empty() || !IsFolderName(name))
                break;
            const size_t start = end == std::string::npos ? length : end + 1;
            WriteFile(entry + "/" + name, bytes + start, length - start);
            break;
        }
        case kEntryLock:
        {
            if (entry.empty())
                break;
            const std::string lock = entry + "/__lock";
            switch (length > 0 ? bytes[0] % kLockKindCount : kLockFile)
            {
            case kLockHeld:
                tree.heldEntries.push_back(entry);
                break;
            case kLockFolder:
                CreateFolderWithParents(lock);
                break;
            case kLockFifo:
                mkfifo(lock.c_str(), 0600);
                break;
            default:
                WriteFile(lock, nullptr, 0);
                break;
            }
            break;
        }
        case kInfoOther:
        {
            const std::string info = owner + "/__info";
            std::error_code ignored;
            std::filesystem::remove_all(info, ignored);
            if (length > 0 && bytes[0] % kInfoKindCount == kInfoAsFolder)
                CreateFolderWithParents(info);
            else
                mkfifo(info.c_str(), 0600);
            break;
        }
        case kSettings:
            tree.settings = DecodeSettings(bytes, length);
            break;
        default:
            break;
        }
    }
    // Held as a writer holds its entry: from another open file, so nothing of the cache takes it.
    for (const std::string& held : tree.heldEntries)
    {
        std::unique_ptr<CacheFolderLock> lock(new CacheFolderLock());
        if (lock->Acquire(held))
            tree.locks.push_back(std::move(lock));
    }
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
    BuildTree(data, size, tree);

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
