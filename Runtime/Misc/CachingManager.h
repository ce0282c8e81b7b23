#pragma once

// The process's download cache: the current cache that cached downloads read and write (at first
// "Shared", limited to 50 MB), the index of every named cache below the cache root, the "Temp"
// folder where downloads write entries before moving them into place, and the values scripts read.
//
// Created on first use and kept until the process ends. The first use deletes caches that
// expired and the temporary folders no writer holds any more.
//
// Threads: scripts reach it on the main thread, cached-bundle loads on the loading thread and
// web-stream writers on their decoder threads. Its lock guards which cache is current and the
// index; a writer keeps the cache it was given alive (shared ownership) even when a script opens
// another one meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Threads/Mutex.h"

class CachedAssetBundleLoadOperation;
class DownloadCache;

class CachingManager
{
public:
    static constexpr int64_t kDefaultMaximumBytes = 52428800;

    // Opens "Shared" as the current cache, deletes expired caches and cleans "Temp".
    CachingManager();
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Replaces the current cache with the named one, refreshing its expiration and scanning its
    // folder. False (with an error) for a name that is not one folder name, or is "Temp"; the
    // current cache then stays.
    bool OpenCache(const std::string& name, int64_t maximumBytes, bool appendPlayerURL);
    // Deletes a cache's folder by name, the whole root for an empty name; refused while any
    // folder below is locked by a writer.
    bool DeleteCacheFolder(const std::string& name);
    // Deletes the current cache's folder and empties it; false (with an error) when it cannot.
    bool CleanCache();
    // Every named cache below the root, found (and scanned) on the first request and kept.
    const std::vector<std::unique_ptr<DownloadCache>>& GetCacheIndex();
    // Whether the current cache holds an entry for the URL and version whose "__info" and file
    // list read as valid.
    bool IsVersionCached(const std::string& url, int version);
    // Creates "Temp"/(a new GUID as 32 hex digits) below the root for an entry being written;
    // empty when it cannot be created.
    std::string MakeTempFolder();
    // Main thread: a new load of the bundle cached for the URL and version, queued on the
    // PreloadManager (CachedAssetBundleLoadOperation.h); the caller owns the returned reference.
    CachedAssetBundleLoadOperation* LoadCachedAssetBundle(const std::string& url, int version);

    // The current cache; never null. Holders keep it alive past a later OpenCache.
    std::shared_ptr<DownloadCache> GetCurrentCache() const;

    // When false, cached downloads neither look into nor write to the cache.
    bool GetEnabled() const { return m_Enabled.load(); }
    void SetEnabled(bool enabled) { m_Enabled.store(enabled); }

    // The values scripts read, of the current cache. The 32-bit forms keep the low 32 bits.
    int64_t GetSpaceFree64() const;
    int32_t GetSpaceFree() const;
    int64_t GetSpaceOccupied64() const;
    int32_t GetSpaceOccupied() const;
    int GetExpirationDelay() const;
    void SetExpirationDelay(int seconds);
    bool GetReady() const;

    // Stops and waits for every scan the manager's caches run (engine shut-down).
    void StopCacheScans();

private:
    // Opens every folder below the root except "Temp" as a cache; expired ones are deleted (unless
    // in use) instead of listed.
    void EnumerateCaches(std::vector<std::unique_ptr<DownloadCache>>& caches, bool forceScan);
    // Deletes every folder of "Temp" that no writer holds locked.
    void CleanTempFolder();
    // Ends the scans of the index's caches of that name (of every one for an empty name): a scan
    // that ends after the folder is deleted writes its "__info" there, making the folder again,
    // and one that ends during the deletion makes it fail.
    void StopIndexScans(const std::string& name);

    mutable Mutex m_Lock;
    std::shared_ptr<DownloadCache> m_CurrentCache;
    std::unique_ptr<std::vector<std::unique_ptr<DownloadCache>>> m_CacheIndex;
    std::atomic<bool> m_Enabled;
};

// The manager, created on first use (from any thread).
CachingManager& GetCachingManager();
// Deletes the manager, if it exists, so the next use creates it anew (tests).
void DestroyCachingManager();

// At engine shut-down: returns once no cache thread runs any more. Does not create the manager.
void WaitForCachingThread();
// Writes WaitForCachingThread into the engine's shut-down services.
void InstallCachingEngineServices();
