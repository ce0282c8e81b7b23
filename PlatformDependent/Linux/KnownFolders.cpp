/*
 * Finds per-user folders from environment variables with fallbacks, and the program's own path
 * from /proc. GetLocalAppDataLowFolder and GetUserCacheFolder each hand a static string of their
 * own to GetUserBaseFolder, which fills it under the lock that GetTemporaryFolder also takes. The
 * executable's path is not cached: each call reads the link again.
 */
#include "PlatformDependent/Linux/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
std::mutex& FolderCacheLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string path)
{
    // The size test keeps the root folder: "/data//" becomes "/data", but "//" stops at "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string GetHomeFolder()
{
    const char* home = getenv("HOME");
    if (IsAbsolute(home))
        return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest, hence the fixed size.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested. The entry's
    // strings point into buffer; returning a std::string copies the folder before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        !IsAbsolute(found->pw_dir))
        return std::string();
    return found->pw_dir;
}
} // namespace

// An XDG base folder: the variable when it names an absolute path, else the home folder joined
// with the fallback. Kept in `cached` once found.
std::string GetUserBaseFolder(std::string& cached, const char* variable, const char* homeFallback)
{
    std::lock_guard<std::mutex> lock(FolderCacheLock());
    if (!cached.empty())
        return cached;
    const char* fromEnvironment = getenv(variable);
    if (IsAbsolute(fromEnvironment))
    {
        cached = WithoutTrailingSlashes(fromEnvironment);
        return cached;
    }
    const std::string home = GetHomeFolder();
    if (!home.empty())
        cached = JoinPaths(WithoutTrailingSlashes(home), homeFallback);
    return cached;
}

std::string GetLocalAppDataLowFolder()
{
    static std::string s_Folder;
    return GetUserBaseFolder(s_Folder, "XDG_DATA_HOME", ".local/share");
}

std::string GetUserCacheFolder()
{
    static std::string s_Folder;
    return GetUserBaseFolder(s_Folder, "XDG_CACHE_HOME", ".cache");
}

std::string GetTemporaryFolder()
{
    static std::string s_Folder;
    std::lock_guard<std::mutex> lock(FolderCacheLock());
    if (s_Folder.empty())
    {
        const char* temporary = getenv("TMPDIR");
        s_Folder = IsAbsolute(temporary) ? WithoutTrailingSlashes(temporary) : std::string("/tmp");
    }
    return s_Folder;
}

std::string GetExecutablePath()
{
    // The link's target has no size limit we could know in advance: grow until it fits.
    std::vector<char> buffer(1024);
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        // readlink neither terminates its result nor reports a cut, so a completely filled buffer
        // counts as possibly cut and is retried at twice the size, up to 1 MiB.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetExecutableFolder()
{
    return RemoveLastPathComponent(GetExecutablePath());
}
