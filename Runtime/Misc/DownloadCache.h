#pragma once

// One named cache of downloaded asset bundles on disk, and the files that describe it.
//
// Below the cache root, each cache is a folder named after it, holding its "__info" file and one
// entry folder per cached download, named by the SHA-1 of the download's URL and version and
// holding the entry's "__info" file and the download's files. Entries unused for the expiration
// delay are deleted when a scan meets them; when space runs out the entries used longest ago go
// first, except those a writer holds locked.
//
// Threads: the owner (the caching manager, on the main thread) opens, cleans and destroys a cache;
// its scan runs on a thread of its own; web-stream decoder threads free space and add entries.
// The cache's lock guards the used bytes, the entries, the limits and the writing of its "__info"
// file; the ready flag is atomic. Never call StopScan (or destroy the cache) while holding the
// lock: the scan thread takes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

// Seconds since 1970, as the caches record and compare their times: the system clock unless a
// clock is set (tests and fuzzing make the times of what they write fixed). Null restores it.
int64_t GetDownloadCacheTime();
void SetDownloadCacheClock(int64_t (*clock)());

// SHA-1 of the bytes as 40 lowercase hexadecimal digits; empty (after an error) when the hash
// cannot be computed.
std::string GenerateHash(const void* data, size_t length);

// The folder below which every cache lies: the override when one is set; otherwise the user's
// data folder ($XDG_DATA_HOME, else ~/.local/share), found once, with "Quarn" and "WebPlayer/Cache"
// below it, or the older "Web Player/Cache" when only that one exists. Empty when the user's
// folder is unknown: then there is no cache on disk at all.
std::string GetCacheRoot();
// Every cache below this folder from now on (tests, and players told where to cache); an empty
// folder returns to the user's data folder.
void SetCacheRootOverride(const std::string& folder);
// The root rule applied to a given user data folder; empty for an empty folder.
std::string GetCacheRootInUserFolder(const std::string& userDataFolder);

// A cache name is one folder name directly below the root: not empty, not "." or "..", without
// "/", "\" or NUL. Names come from scripts and must never reach outside the root.
bool IsValidCacheName(const std::string& name);

// Deletes the named cache's folder below the root, the root itself for an empty name. Refused,
// with the error "Cannot delete cache folder, because it is in use.", while a writer holds any
// folder below it locked. True when the folder is gone; any other failure logs why.
bool DeleteCacheFolderByName(const std::string& name);
// Held while a cache folder is deleted and while a finished download moves its entry into a cache
// folder: an entry arriving in the middle of a deletion would make the deletion fail, or outlive
// the cache it was recorded in. Recursive; taken before any cache's own lock.
Mutex& GetCacheFolderChangeLock();

// The entry's "__info" file: "-1", the last-used time (now), the number of files and their names,
// one a line. Answers the bytes written, 0 on failure; a name that is empty or holds a line break
// cannot be listed and fails the write.
size_t WriteCacheEntryInfo(const std::string& entryFolder, const std::vector<std::string>& fileNames);
// Reads the entry's "__info". Without fileNames, valid when the first of at least three lines is
// negative; with fileNames, the list must also hold as many names as the count says (and at least
// one line). lastUsed is set only when the file is valid.
bool ReadCacheEntryInfo(const std::string& entryFolder, int64_t& lastUsed, std::vector<std::string>* fileNames);

struct CacheEntry
{
    std::string path; // the entry folder
    uint64_t size;    // bytes of every file in it
    int version;
    int64_t lastUsed; // seconds since 1970
};

class DownloadCache
{
public:
    enum
    {
        kMaximumExpirationDelay = 12960000, // 150 days, also the default
    };
    static constexpr int64_t kInitialExpiration = 2147483647;

    DownloadCache();
    // Stops a running scan and waits for it.
    ~DownloadCache();
    DownloadCache(const DownloadCache&) = delete;
    DownloadCache& operator=(const DownloadCache&) = delete;

    // The cache's folder name; stops a running scan first. False (with an error) for an invalid
    // name, which is not taken.
    bool SetName(const std::string& name);
    const std::string& GetName() const { return m_Name; }

    // Reads the cache's "__info" and starts a scan of its folder when forced, or when the oldest
    // entry may have expired; without a scan the cache is ready at once. False for an invalid name.
    bool Open(const std::string& name, bool forceScan);
    // Sets ready, which ends a running scan between two entries, and waits for the scan thread.
    void StopScan();
    bool IsReady() const { return m_Ready.load(); }

    // The name of the entry for the URL and version: the SHA-1 of the URL up to its first "?",
    // then the player's absolute URL when appendPlayerURL is set, then "@" and the version when it
    // is not 0. The whole URL takes part, so two hosts serving the same file name never share an
    // entry. Empty when the hash fails.
    std::string GenerateEntryName(const std::string& url, int version) const;
    // The root joined with the cache name and subpath; with create, the folder is made with its
    // parents. Empty when there is no root, or creation failed.
    std::string GetFolderPath(const std::string& subpath, bool create) const;
    // The entry folder for the URL and version; empty when no entry name can be made, so that a
    // failed hash never names the cache folder itself.
    std::string GetEntryFolderPath(const std::string& url, int version) const;

    // Makes room for bytes: while the free space is short, deletes entries from the one used
    // longest ago, skipping locked ones. Answers whether the free space is at least bytes.
    bool FreeSpace(int64_t bytes);
    // Records the entry folder with its size. An entry whose "__info" says it expired is deleted
    // instead. An entry already recorded under the same path is replaced, not counted twice.
    void AddEntry(const std::string& path, uint64_t size);
    // Stores the delay (at most kMaximumExpirationDelay, with an error above) and rewrites
    // "__info" with a refreshed expiration.
    void SetExpirationDelay(int seconds);
    // Deletes the cache's folder; on success the cache is empty.
    bool Clean();
    // The cache-level "__info": the expiration (refreshed to now + delay when asked), 1 and the
    // last-used time of the oldest entry. Creates the cache folder when needed.
    bool WriteCacheInfo(bool refreshExpiration);

    bool GetAppendPlayerURL() const { return m_AppendPlayerURL.load(); }
    void SetAppendPlayerURL(bool append) { m_AppendPlayerURL.store(append); }
    int64_t GetExpiration() const;
    int64_t GetUsedBytes() const;
    int64_t GetMaximumBytes() const;
    void SetMaximumBytes(int64_t bytes);
    // maximumBytes - usedBytes; negative when a smaller limit was set over a fuller cache.
    int64_t GetFreeBytes() const;
    int GetExpirationDelay() const;
    // The known entries, oldest first.
    std::vector<CacheEntry> GetEntries() const;

private:
    struct UsedEarlier
    {
        bool operator()(const CacheEntry& a, const CacheEntry& b) const { return a.lastUsed < b.lastUsed; }
    };

    static void* ScanThreadEntry(void* cache);
    void Scan();

    std::atomic<bool> m_AppendPlayerURL;
    std::string m_Name;
    int64_t m_Expiration;
    int64_t m_UsedBytes;
    int64_t m_MaximumBytes;
    int m_ExpirationDelay;
    mutable Mutex m_Lock;
    Thread m_ScanThread;
    Mutex m_ScanThreadLock; // start and reaping of the scan thread
    bool m_ScanStarted;
    std::atomic<bool> m_Ready;
    // Equal times keep the order they were added in.
    std::multiset<CacheEntry, UsedEarlier> m_Entries;
};
