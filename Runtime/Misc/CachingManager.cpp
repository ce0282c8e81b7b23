/*
 * Gives the process one manager for the download cache: the current cache that loads and queries
 * use, an index of the caches found under the cache root, and the temporary folders beside them.
 * Creating the manager opens the current cache, deletes expired caches that are not in use, then
 * clears abandoned temporary folders. m_Lock guards the current-cache pointer and the index
 * pointer, while s_ManagerLock guards the manager's own lifetime. Scans are stopped with m_Lock
 * released, and a cache's scan is stopped before its folder is deleted.
 */
#include "Runtime/Misc/CachingManager.h"

#include <mutex>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Sits in the cache root among the cache folders, so the name is reserved: OpenCache refuses it
// and EnumerateCaches skips it.
const char kTempFolderName[] = "Temp";
const char kSharedCacheName[] = "Shared";

// Guards creation and deletion of the manager; constant-initialised.
std::mutex s_ManagerLock;
CachingManager* s_Manager = nullptr;

std::string GetTempFolder()
{
    const std::string root = GetCacheRoot();
    return root.empty() ? std::string() : JoinPaths(root, kTempFolderName);
}
}

// The current cache is opened first because EnumerateCaches spares it by name from deletion, and
// because the other methods use GetCurrentCache without testing for null.
CachingManager::CachingManager() : m_Enabled(false)
{
    OpenCache(kSharedCacheName, kDefaultMaximumBytes, true);
    {
        // Opening each cache is what finds and deletes the expired ones; the list itself is not kept.
        std::vector<std::unique_ptr<DownloadCache>> caches;
        EnumerateCaches(caches, false);
    }
    CleanTempFolder();
    m_Enabled.store(true);
}

CachingManager::~CachingManager()
{
    StopCacheScans();
}

bool CachingManager::OpenCache(const std::string& name, int64_t maximumBytes, bool appendPlayerURL)
{
    if (!IsValidCacheName(name) || name == kTempFolderName)
    {
        ErrorString(FormatString("Invalid cache name: %s", name.c_str()));
        return false;
    }

    // The cache being replaced stays current, and usable by writers holding it, until the new one
    // is in place; only its scan ends now, so two scans never walk the same folder for one name.
    std::shared_ptr<DownloadCache> previous = GetCurrentCache();
    // Null only during the constructor's own call.
    if (previous != nullptr)
        previous->StopScan();

    std::shared_ptr<DownloadCache> cache = std::make_shared<DownloadCache>();
    cache->SetName(name);
    if (FolderExists(cache->GetFolderPath(std::string(), false)))
        cache->WriteCacheInfo(true);
    cache->SetMaximumBytes(maximumBytes);
    cache->SetAppendPlayerURL(appendPlayerURL);
    cache->Open(name, true);

    {
        Mutex::AutoLock lock(m_Lock);
        // Read again because another thread may have replaced the cache since. Holding the old
        // cache here means that, if this is the last reference, it is destroyed on return, after
        // m_Lock is released.
        previous = m_CurrentCache;
        m_CurrentCache = cache;
    }
    return true;
}

bool CachingManager::DeleteCacheFolder(const std::string& name)
{
    StopIndexScans(name);
    return DeleteCacheFolderByName(name);
}

bool CachingManager::CleanCache()
{
    std::shared_ptr<DownloadCache> current = GetCurrentCache();
    // The index can hold a second object for the current cache's folder, with a scan of its own
    // that must not run while Clean works there.
    StopIndexScans(current->GetName());
    return current->Clean();
}

void CachingManager::StopIndexScans(const std::string& name)
{
    std::vector<DownloadCache*> caches;
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_CacheIndex == nullptr)
            return;
        for (const std::unique_ptr<DownloadCache>& cache : *m_CacheIndex)
        {
            // An empty name selects every cache in the index.
            if (name.empty() || cache->GetName() == name)
                caches.push_back(cache.get());
        }
    }
    // Outside the lock, as StopCacheScans does. The index is kept once made, so the caches live on.
    for (DownloadCache* cache : caches)
        cache->StopScan();
}

// Built on the first call and never replaced, so the returned reference stays valid without the
// lock until the manager is deleted. EnumerateCaches takes m_Lock again while it is held here, so
// the mutex must allow its owner to lock it twice.
const std::vector<std::unique_ptr<DownloadCache>>& CachingManager::GetCacheIndex()
{
    Mutex::AutoLock lock(m_Lock);
    if (m_CacheIndex == nullptr)
    {
        m_CacheIndex.reset(new std::vector<std::unique_ptr<DownloadCache>>());
        EnumerateCaches(*m_CacheIndex, true);
    }
    return *m_CacheIndex;
}

// Reads only the entry's "__info": the files it lists are not looked at, so a later load can still
// fail.
bool CachingManager::IsVersionCached(const std::string& url, int version)
{
    const std::string entryFolder = GetCurrentCache()->GetEntryFolderPath(url, version);
    std::vector<std::string> fileNames;
    int64_t lastUsed = 0;
    return !entryFolder.empty() && ReadCacheEntryInfo(entryFolder, lastUsed, &fileNames);
}

// The folder is returned unlocked. Its writer must hold a CacheFolderLock on it, or the clean-up
// of another starting player deletes it as abandoned.
std::string CachingManager::MakeTempFolder()
{
    const std::string temp = GetTempFolder();
    if (temp.empty())
        return std::string();
    GUID guid;
    guid.Init();
    const std::string folder = JoinPaths(temp, GUIDToString(guid));
    if (!CreateFolderWithParents(folder))
        return std::string();
    return folder;
}

// The operation looks up the current cache when it runs, not here, so an OpenCache in between
// changes where it searches.
CachedAssetBundleLoadOperation* CachingManager::LoadCachedAssetBundle(const std::string& url, int version)
{
    CachedAssetBundleLoadOperation* operation = new CachedAssetBundleLoadOperation(url, version);
    GetPreloadManager().QueueOperation(operation);
    return operation;
}

// Returns a shared reference, so the caller's cache outlives a replacement by OpenCache.
std::shared_ptr<DownloadCache> CachingManager::GetCurrentCache() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_CurrentCache;
}

int64_t CachingManager::GetSpaceFree64() const
{
    return GetCurrentCache()->GetFreeBytes();
}

int32_t CachingManager::GetSpaceFree() const
{
    // Keeps the low 32 bits: 3221225472 free bytes (3 GiB) come out as -1073741824, and exactly 4
    // GiB as 0. Larger values need GetSpaceFree64.
    return static_cast<int32_t>(static_cast<uint32_t>(GetSpaceFree64()));
}

int64_t CachingManager::GetSpaceOccupied64() const
{
    return GetCurrentCache()->GetUsedBytes();
}

int32_t CachingManager::GetSpaceOccupied() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(GetSpaceOccupied64()));
}

int CachingManager::GetExpirationDelay() const
{
    return GetCurrentCache()->GetExpirationDelay();
}

void CachingManager::SetExpirationDelay(int seconds)
{
    GetCurrentCache()->SetExpirationDelay(seconds);
}

bool CachingManager::GetReady() const
{
    return GetCurrentCache()->IsReady();
}

void CachingManager::StopCacheScans()
{
    std::vector<DownloadCache*> caches;
    std::shared_ptr<DownloadCache> current;
    {
        Mutex::AutoLock lock(m_Lock);
        current = m_CurrentCache;
        if (m_CacheIndex != nullptr)
        {
            for (const std::unique_ptr<DownloadCache>& cache : *m_CacheIndex)
                caches.push_back(cache.get());
        }
    }
    // Outside the lock, so a writer asking for the current cache does not wait for a scan to end.
    for (DownloadCache* cache : caches)
        cache->StopScan();
    if (current != nullptr)
        current->StopScan();
}

void CachingManager::EnumerateCaches(std::vector<std::unique_ptr<DownloadCache>>& caches, bool forceScan)
{
    const std::string root = GetCacheRoot();
    if (root.empty())
        return;
    std::string currentName;
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_CurrentCache != nullptr)
            currentName = m_CurrentCache->GetName();
    }

    for (const std::string& name : ListSubfolderNames(root))
    {
        if (name == kTempFolderName || !IsValidCacheName(name))
            continue;
        std::unique_ptr<DownloadCache> cache(new DownloadCache());
        cache->Open(name, forceScan);
        // A cache expires only once the time has passed its expiration: with 1000, it is kept at
        // time 1000 and expired at 1001. An expired cache that is current or locked keeps its
        // folder but is still left out of the list.
        if (cache->GetExpiration() >= GetDownloadCacheTime())
        {
            caches.push_back(std::move(cache));
            continue;
        }
        // The scan must end before its folder goes. The current cache is in use whatever its
        // "__info" says, and so is any cache a writer holds a folder of.
        const std::string folder = cache->GetFolderPath(std::string(), false);
        cache.reset();
        if (name != currentName && !folder.empty() && !IsFolderLocked(folder, true))
            DeleteFolderRecursively(folder);
    }
}

void CachingManager::CleanTempFolder()
{
    const std::string temp = GetTempFolder();
    if (temp.empty())
        return;
    // A folder whose writer is gone (ended, or crashed) is deleted; one still written stays.
    for (const std::string& name : ListSubfolderNames(temp))
        DeleteFolderUnlessLocked(JoinPaths(temp, name));
}

// The constructor runs under s_ManagerLock, which is not recursive, so nothing it calls may come
// back here.
CachingManager& GetCachingManager()
{
    std::lock_guard<std::mutex> lock(s_ManagerLock);
    if (s_Manager == nullptr)
        s_Manager = new CachingManager();
    return *s_Manager;
}

void DestroyCachingManager()
{
    std::lock_guard<std::mutex> lock(s_ManagerLock);
    delete s_Manager;
    s_Manager = nullptr;
}

void WaitForCachingThread()
{
    // Held until the scans have stopped, so DestroyCachingManager cannot delete the manager
    // meanwhile. Without a manager there is nothing to wait for, and none is created.
    std::lock_guard<std::mutex> lock(s_ManagerLock);
    if (s_Manager != nullptr)
        s_Manager->StopCacheScans();
}

void InstallCachingEngineServices()
{
    GetEngineServices().waitForCachingThread = &WaitForCachingThread;
}
