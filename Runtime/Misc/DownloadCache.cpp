/*
 * Keeps downloads on disk as subfolders of a named cache folder under a per-user root, with small
 * "__info" text files recording times and file names. Open reads the cache's own "__info" and,
 * when entries may have expired, starts a thread that runs Scan, which passes subfolders to
 * AddEntry to rebuild the in-memory list and byte total. m_Lock guards that list, the totals and
 * the expiration values; m_ScanThreadLock guards starting and joining the thread. m_Ready both
 * reports a finished scan and tells a running one to stop.
 */
#include "Runtime/Misc/DownloadCache.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char kInfoFileName[] = "__info";
// "__info" files are a few lines; anything larger is not one of ours.
const size_t kMaximumInfoFileSize = 16 * 1024 * 1024;

// Guards the user's data folder, found once, and the root override.
std::mutex s_RootLock;

std::string& KnownUserFolder()
{
    // A function-local static is constructed on the first call, so code running before main can
    // already use it. Callers hold s_RootLock while they use the reference.
    static std::string s_Folder;
    return s_Folder;
}

std::string& RootOverride()
{
    static std::string s_Override;
    return s_Override;
}

int64_t SystemTime()
{
    return static_cast<int64_t>(time(nullptr));
}

// Initialised with a constant address, so the clock works even during static initialisation.
// Atomic because the scan thread reads the time too.
std::atomic<int64_t (*)()> s_Clock{&SystemTime};

int64_t Now()
{
    return GetDownloadCacheTime();
}

// The user's folder for application data, where the per-user known folder of the cache lies.
std::string FindUserDataFolder()
{
    // XDG_DATA_HOME wins, then HOME, then the password database; an empty result means that none
    // of them named a folder.
    const char* dataHome = getenv("XDG_DATA_HOME");
    // Only an absolute value counts; a relative one is to be ignored.
    if (dataHome != nullptr && dataHome[0] == '/')
        return dataHome;

    std::string home;
    const char* homeVariable = getenv("HOME");
    if (homeVariable != nullptr && homeVariable[0] != '\0')
    {
        home = homeVariable;
    }
    else
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwuid_r also returns 0 when the user has no entry, hence the test of found. pw_dir
        // points into the local buffer, so it is copied to the string before the buffer goes out
        // of scope.
        if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    if (home.empty())
        return std::string();
    return JoinPaths(home, ".local/share");
}

// A whole line of decimal digits with an optional "-".
bool ParseDecimal(const std::string& line, int64_t& value)
{
    // strtoll would skip leading blanks and accept a "+", so the first character is checked here.
    if (line.empty() || !(line[0] == '-' || (line[0] >= '0' && line[0] <= '9')))
        return false;
    // strtoll sets errno on overflow but does not clear it on success; a stale value would reject
    // a good number. The end check refuses partial parses: "12x" stops after two of three
    // characters, and "-" alone consumes nothing. value is left alone on failure.
    errno = 0;
    char* end = nullptr;
    long long parsed = strtoll(line.c_str(), &end, 10);
    if (errno != 0 || end != line.c_str() + line.size())
        return false;
    value = parsed;
    return true;
}

// The parsed "__info" of a whole cache. oldestEntry means something only when hasOldestEntry is
// set, which takes a file of three or more lines.
struct CacheInfo
{
    int64_t expiration = 0;
    bool hasOldestEntry = false;
    int64_t oldestEntry = 0;
};

// One line (the expiration alone) is valid; two lines, or a second line below 1, are not.
bool ReadCacheInfo(const std::string& cacheFolder, CacheInfo& info)
{
    std::string text;
    if (cacheFolder.empty() || !ReadSmallFile(JoinPaths(cacheFolder, kInfoFileName), kMaximumInfoFileSize, text))
        return false;
    const std::vector<std::string> lines = SplitString(text, '\n');
    if (lines.empty() || lines.size() == 2)
        return false;
    // Parsed into a local first, so a file that turns out malformed halfway leaves the caller's
    // info unchanged.
    CacheInfo read;
    if (!ParseDecimal(lines[0], read.expiration))
        return false;
    if (lines.size() >= 3)
    {
        int64_t marker = 0;
        if (!ParseDecimal(lines[1], marker) || marker < 1 || !ParseDecimal(lines[2], read.oldestEntry))
            return false;
        read.hasOldestEntry = true;
    }
    info = read;
    return true;
}

// The number after the last "@" of the folder's name; 0 without one.
int VersionFromEntryFolder(const std::string& path)
{
    const std::string name = GetLastPathComponent(path);
    const size_t at = name.rfind('@');
    if (at == std::string::npos)
        return 0;
    // "x@7" gives 7, "x@1@2" gives 2, and text without digits after the "@" gives 0. long may be
    // wider than int, so values out of range are clamped instead of truncated by the cast.
    long version = strtol(name.c_str() + at + 1, nullptr, 10);
    if (version > INT_MAX)
        return INT_MAX;
    if (version < INT_MIN)
        return INT_MIN;
    return static_cast<int>(version);
}

// The format must hold exactly one %lx, for the unsigned long that ERR_get_error takes off
// OpenSSL's error queue.
void LogHashFailure(const char* format)
{
    ErrorString(FormatString(format, ERR_get_error()));
}
}

int64_t GetDownloadCacheTime()
{
    return s_Clock.load()();
}

void SetDownloadCacheClock(int64_t (*clock)())
{
    s_Clock.store(clock != nullptr ? clock : &SystemTime);
}

// SHA-1 of the data as 40 lowercase hex digits, or an empty string on failure. The context is
// freed on each path that acquired it.
std::string GenerateHash(const void* data, size_t length)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
    {
        LogHashFailure("GenerateHash: failed to acquire context, err=%lx");
        return std::string();
    }
    if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1)
    {
        LogHashFailure("GenerateHash: failed to create hasher, err=%lx");
        EVP_MD_CTX_free(context);
        return std::string();
    }
    if (EVP_DigestUpdate(context, data, length) != 1)
    {
        LogHashFailure("GenerateHash: failed to hash data, err=%lx");
        EVP_MD_CTX_free(context);
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(context, digest, &digestSize) != 1 || digestSize != 20)
    {
        LogHashFailure("GenerateHash: failed to get hash value, err=%lx");
        EVP_MD_CTX_free(context);
        return std::string();
    }
    EVP_MD_CTX_free(context);

    static const char kDigits[] = "0123456789abcdef";
    std::string hash;
    hash.reserve(digestSize * 2);
    for (unsigned int i = 0; i < digestSize; ++i)
    {
        // High half of the byte first: 0xa7 adds 'a' (10), then '7'.
        hash += kDigits[digest[i] >> 4];
        hash += kDigits[digest[i] & 15];
    }
    return hash;
}

// The older folder is used only while the current one does not exist; with both or neither present
// the current one wins. Nothing is created here.
std::string GetCacheRootInUserFolder(const std::string& userDataFolder)
{
    if (userDataFolder.empty())
        return std::string();
    const std::string quarn = JoinPaths(userDataFolder, "Quarn");
    const std::string current = JoinPaths(quarn, "WebPlayer/Cache");
    const std::string older = JoinPaths(quarn, "Web Player/Cache");
    if (!FolderExists(current) && FolderExists(older))
        return older;
    return current;
}

// An override is returned as it stands, without the subfolders added to a user folder. A failed
// search leaves the known folder empty, so the next call searches again. The choice between
// current and older folder is made anew on each call, outside the lock.
std::string GetCacheRoot()
{
    std::string userFolder;
    {
        std::lock_guard<std::mutex> lock(s_RootLock);
        if (!RootOverride().empty())
            return RootOverride();
        if (KnownUserFolder().empty())
            KnownUserFolder() = FindUserDataFolder();
        userFolder = KnownUserFolder();
    }
    return GetCacheRootInUserFolder(userFolder);
}

// An empty folder removes the override.
void SetCacheRootOverride(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(s_RootLock);
    RootOverride() = folder;
}

bool IsValidCacheName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The length 3 is given explicitly because the set contains a NUL, at which the plain C-string
    // constructor would stop. A valid name is therefore a single path component and cannot lead
    // out of the root.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Mutex& GetCacheFolderChangeLock()
{
    static Mutex s_FolderChangeLock;
    return s_FolderChangeLock;
}

// An empty name is accepted on purpose: it joins to the root itself and so deletes all caches
// below it.
bool DeleteCacheFolderByName(const std::string& name)
{
    if (!name.empty() && !IsValidCacheName(name))
    {
        ErrorString(FormatString("Invalid cache name: %s", name.c_str()));
        return false;
    }
    const std::string root = GetCacheRoot();
    if (root.empty())
    {
        ErrorString("Cannot delete cache folder, because the user's data folder is unknown.");
        return false;
    }
    const std::string folder = JoinPaths(root, name);
    // Clean already holds this lock when it calls here, so the same thread takes it twice; the
    // mutex has to permit that.
    Mutex::AutoLock changes(GetCacheFolderChangeLock());
    if (IsFolderLocked(folder, true))
    {
        ErrorString("Cannot delete cache folder, because it is in use.");
        return false;
    }
    std::string failure;
    if (!DeleteFolderRecursively(folder, &failure))
    {
        ErrorString(FormatString("Cannot delete cache folder %s: %s", folder.c_str(), failure.c_str()));
        return false;
    }
    return true;
}

// Writes -1, the current time, the number of names, then one name per line: "a" and "b" at time
// 1700 give the lines -1, 1700, 2, a, b. Returns 0 when nothing was written.
size_t WriteCacheEntryInfo(const std::string& entryFolder, const std::vector<std::string>& fileNames)
{
    if (entryFolder.empty())
        return 0;
    std::string text = "-1\n" + std::to_string(Now()) + "\n" + std::to_string(fileNames.size()) + "\n";
    for (const std::string& name : fileNames)
    {
        // Lines are split at line breaks and empty lines dropped: such a name would shift the list.
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            return 0;
        text += name;
        text += '\n';
    }
    return WriteFileReplacing(JoinPaths(entryFolder, kInfoFileName), text);
}

bool ReadCacheEntryInfo(const std::string& entryFolder, int64_t& lastUsed, std::vector<std::string>* fileNames)
{
    std::string text;
    if (entryFolder.empty() || !ReadSmallFile(JoinPaths(entryFolder, kInfoFileName), kMaximumInfoFileSize, text))
        return false;
    const std::vector<std::string> lines = SplitString(text, '\n');
    int64_t marker = 0;
    int64_t time = 0;
    int64_t count = 0;
    // The negative first line marks an entry's "__info"; a cache's own file starts with its
    // expiration time instead.
    if (lines.size() < 3 || !ParseDecimal(lines[0], marker) || marker >= 0 || !ParseDecimal(lines[1], time) ||
        !ParseDecimal(lines[2], count))
        return false;
    if (fileNames != nullptr)
    {
        // Five lines leave 5 - 3 = 2 names, which must cover the stated count; surplus lines are
        // ignored. At least one listed name is required, but only when the caller asks for names.
        // Both outputs are written only after the checks have passed.
        const int64_t listed = static_cast<int64_t>(lines.size()) - 3;
        if (count < 0 || listed < count || listed < 1)
            return false;
        fileNames->assign(lines.begin() + 3, lines.begin() + 3 + count);
    }
    lastUsed = time;
    return true;
}

// The limit starts at 0, so there is no room for new data until SetMaximumBytes is called.
DownloadCache::DownloadCache()
    : m_AppendPlayerURL(true),
      m_Expiration(kInitialExpiration),
      m_UsedBytes(0),
      m_MaximumBytes(0),
      m_ExpirationDelay(kMaximumExpirationDelay),
      m_ScanStarted(false),
      m_Ready(false)
{
}

DownloadCache::~DownloadCache()
{
    // The scan thread works on this object, so it must have ended before the members go away.
    StopScan();
}

bool DownloadCache::SetName(const std::string& name)
{
    if (!IsValidCacheName(name))
    {
        ErrorString(FormatString("Invalid cache name: %s", name.c_str()));
        return false;
    }
    // The scan thread reads m_Name without a lock, so it has to be joined before the name changes.
    StopScan();
    m_Name = name;
    return true;
}

bool DownloadCache::Open(const std::string& name, bool forceScan)
{
    if (!SetName(name))
        return false;

    const int64_t now = Now();
    int64_t expiration;
    // Without a recorded oldest entry, now stands in, which cannot look expired under a delay of 0
    // or more.
    int64_t oldestEntry = now;
    int delay;
    {
        Mutex::AutoLock lock(m_Lock);
        delay = m_ExpirationDelay;
        m_Expiration = now + delay;
        CacheInfo info;
        if (ReadCacheInfo(GetFolderPath(std::string(), false), info))
        {
            m_Expiration = info.expiration;
            if (info.hasOldestEntry)
                oldestEntry = info.oldestEntry;
        }
        expiration = m_Expiration;
    }

    // With now 1000 and delay 100, a recorded expiration of 1050 and oldest entry of 850 start a
    // scan, since 1050 > 1000 and 850 < 900; an oldest entry of 950 does not. An oldest time of 0,
    // written for an empty list, counts as very old.
    const bool scan = forceScan || (expiration > now && oldestEntry < now - delay);
    if (!scan)
    {
        m_Ready.store(true);
        return true;
    }

    Mutex::AutoLock threadLock(m_ScanThreadLock);
    // Must be cleared before the thread runs: a scan that finds m_Ready set takes it as the order
    // to stop.
    m_Ready.store(false);
    {
        Mutex::AutoLock lock(m_Lock);
        m_UsedBytes = 0;
        m_Entries.clear();
    }
    m_ScanStarted = m_ScanThread.Run(&DownloadCache::ScanThreadEntry, this);
    // No thread will report completion, so the cache becomes ready with an empty list.
    if (!m_ScanStarted)
        m_Ready.store(true);
    return true;
}

// Joins the scan while holding m_ScanThreadLock, which the scan never takes. Callers must not hold
// m_Lock: the scan may need it to reach its next stop check, and the join would never return.
void DownloadCache::StopScan()
{
    Mutex::AutoLock threadLock(m_ScanThreadLock);
    m_Ready.store(true);
    if (m_ScanStarted)
    {
        m_ScanThread.WaitForExit(false);
        m_ScanStarted = false;
    }
}

void* DownloadCache::ScanThreadEntry(void* cache)
{
    static_cast<DownloadCache*>(cache)->Scan();
    return nullptr;
}

void DownloadCache::Scan()
{
    const std::string folder = GetFolderPath(std::string(), false);
    if (!folder.empty())
    {
        for (const std::string& name : ListSubfolderNames(folder))
        {
            if (m_Ready.load())
                return;
            const std::string path = JoinPaths(folder, name);
            AddEntry(path, GetFolderContentSize(path));
        }
    }
    // An interrupted scan knows only some entries: its oldest time would be wrong in "__info".
    if (m_Ready.load())
        return;
    // Written before m_Ready is set, so a scan that ran to its end has its results on disk by the
    // time it reports ready.
    WriteCacheInfo(false);
    m_Ready.store(true);
}

// The query is cut off, so "a/b?x=1" with version 3 hashes "a/b", the player URL if enabled, and
// "@3". Version 0 adds nothing. Switching the player URL on or off changes the names, so entries
// stored under the other setting are no longer found. Empty when hashing fails.
std::string DownloadCache::GenerateEntryName(const std::string& url, int version) const
{
    std::string text = url.substr(0, url.find('?'));
    if (m_AppendPlayerURL.load())
    {
        const PlayerSettings* settings = GetPlayerSettings();
        if (settings != nullptr)
            text += settings->GetAbsoluteURL();
    }
    if (version != 0)
        text += "@" + std::to_string(version);
    return GenerateHash(text.data(), text.size());
}

std::string DownloadCache::GetFolderPath(const std::string& subpath, bool create) const
{
    const std::string root = GetCacheRoot();
    if (root.empty())
        return std::string();
    const std::string path = JoinPaths(JoinPaths(root, m_Name), subpath);
    if (create && !CreateFolderWithParents(path))
        return std::string();
    return path;
}

std::string DownloadCache::GetEntryFolderPath(const std::string& url, int version) const
{
    const std::string name = GenerateEntryName(url, version);
    if (name.empty())
        return std::string();
    return GetFolderPath(name, false);
}

// Deletes from the front of the list until the request fits. With a limit of 1000, 900 used and
// 300 wanted, only 100 are free; removing a 250-byte entry leaves 350 and ends the loop. A request
// above the limit returns false even after deleting what it could.
bool DownloadCache::FreeSpace(int64_t bytes)
{
    Mutex::AutoLock lock(m_Lock);
    auto entry = m_Entries.begin();
    while (m_MaximumBytes - m_UsedBytes < bytes && entry != m_Entries.end())
    {
        // A folder already gone is forgotten; a locked one is being written or read and stays.
        if (DeleteFolderUnlessLocked(entry->path) == kFolderDeleted)
        {
            m_UsedBytes -= static_cast<int64_t>(entry->size);
            entry = m_Entries.erase(entry);
        }
        else
        {
            ++entry;
        }
    }
    return m_MaximumBytes - m_UsedBytes >= bytes;
}

void DownloadCache::AddEntry(const std::string& path, uint64_t size)
{
    int64_t lastUsed = 0;
    // Time 0 marks an unreadable "__info". The expiry test below skips it, so such a folder is
    // recorded, not deleted as expired.
    if (!ReadCacheEntryInfo(path, lastUsed, nullptr))
        lastUsed = 0;

    int delay;
    {
        // Only the delay is copied under the lock, so the folder deletion below does not block
        // other users of the list.
        Mutex::AutoLock lock(m_Lock);
        delay = m_ExpirationDelay;
    }
    // An expired entry that cannot be deleted (in use, or the deletion failed) still takes space:
    // it is recorded like any other, as the oldest.
    if (lastUsed > 0 && lastUsed < Now() - delay && DeleteFolderUnlessLocked(path) == kFolderDeleted)
        return;

    Mutex::AutoLock lock(m_Lock);
    // The scan and a finished download may both report an entry, and a download may replace an
    // entry of the same name: one folder is one entry.
    for (auto entry = m_Entries.begin(); entry != m_Entries.end(); ++entry)
    {
        if (entry->path == path)
        {
            // The old size leaves the total before the new one is added: replacing 40 bytes by 60
            // raises it by 20.
            m_UsedBytes -= static_cast<int64_t>(entry->size);
            m_Entries.erase(entry);
            break;
        }
    }
    m_UsedBytes += static_cast<int64_t>(size);
    m_Entries.insert(CacheEntry{path, size, VersionFromEntryFolder(path), lastUsed});
}

void DownloadCache::SetExpirationDelay(int seconds)
{
    if (seconds > kMaximumExpirationDelay)
    {
        ErrorString(FormatString("Cache expiration may not be higher then %d", static_cast<int>(kMaximumExpirationDelay)));
        seconds = kMaximumExpirationDelay;
    }
    {
        Mutex::AutoLock lock(m_Lock);
        m_ExpirationDelay = seconds;
    }
    // Called after the lock is released, since WriteCacheInfo takes it itself. It also restarts
    // the expiration from now with the new delay; while the cache has no name it does neither, and
    // the delay takes effect in Open.
    WriteCacheInfo(true);
}

bool DownloadCache::Clean()
{
    if (m_Name.empty())
    {
        ErrorString("Cannot clean a cache that has no name.");
        return false;
    }
    // A scan still running would record entries of the folder being deleted, and write its
    // "__info" into it at the end.
    StopScan();
    // No finished download records an entry between the deletion and the emptied list.
    Mutex::AutoLock changes(GetCacheFolderChangeLock());
    // On failure the list and total stay as they were, holding just what the stopped scan had
    // recorded.
    if (!DeleteCacheFolderByName(m_Name))
        return false;
    Mutex::AutoLock lock(m_Lock);
    m_UsedBytes = 0;
    m_Entries.clear();
    return true;
}

bool DownloadCache::WriteCacheInfo(bool refreshExpiration)
{
    Mutex::AutoLock lock(m_Lock);
    // Without a name the folder would be the root itself.
    if (m_Name.empty())
        return false;
    // Scan passes false, so merely scanning a cache does not prolong its life.
    if (refreshExpiration)
        m_Expiration = Now() + m_ExpirationDelay;
    const std::string folder = GetFolderPath(std::string(), true);
    if (folder.empty())
        return false;
    const int64_t oldestEntry = m_Entries.empty() ? 0 : m_Entries.begin()->lastUsed;
    // Three lines, such as 5000, 1, 4200: expiration, a marker that ReadCacheInfo requires to be
    // at least 1, and the oldest entry's time.
    const std::string text = std::to_string(m_Expiration) + "\n1\n" + std::to_string(oldestEntry) + "\n";
    return WriteFileReplacing(JoinPaths(folder, kInfoFileName), text) != 0;
}

int64_t DownloadCache::GetExpiration() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Expiration;
}

int64_t DownloadCache::GetUsedBytes() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_UsedBytes;
}

int64_t DownloadCache::GetMaximumBytes() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_MaximumBytes;
}

void DownloadCache::SetMaximumBytes(int64_t bytes)
{
    Mutex::AutoLock lock(m_Lock);
    // A negative limit means no room; it would also overflow the free-space arithmetic.
    m_MaximumBytes = bytes < 0 ? 0 : bytes;
}

int64_t DownloadCache::GetFreeBytes() const
{
    Mutex::AutoLock lock(m_Lock);
    // Negative when the limit was lowered below the bytes in use, because SetMaximumBytes deletes
    // nothing.
    return m_MaximumBytes - m_UsedBytes;
}

int DownloadCache::GetExpirationDelay() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_ExpirationDelay;
}

std::vector<CacheEntry> DownloadCache::GetEntries() const
{
    Mutex::AutoLock lock(m_Lock);
    // A copy, so the caller can walk it while a scan or download changes the list.
    return std::vector<CacheEntry>(m_Entries.begin(), m_Entries.end());
}
