/*
 * Resolves names against one shared base folder and answers existence, size, read and delete
 * requests with POSIX calls. SetBaseFolder and GetBaseFolder share a string behind a mutex, and
 * MakeAbsolutePath joins relative paths to a copy of it. The existence tests and ReadFromFile use
 * the joined path and follow links, while GetFileSizeByPath goes through ResolvedPath and
 * DeleteTreeAt works from an open folder, neither following a link at the last name. Until a base
 * folder is set, relative paths mean the process's working directory.
 */
#include "PlatformDependent/Posix/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "PlatformDependent/Posix/ResolvedPath.h"

namespace
{
// Function-local, so nothing is constructed before main.
std::mutex& BaseFolderLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

// Touch this only with BaseFolderLock held. GetBaseFolder hands out a copy for that reason: a
// reference would outlive the lock.
std::string& BaseFolder()
{
    static std::string s_Folder;
    return s_Folder;
}

bool StatAbsolute(const std::string& path, struct stat& status)
{
    // Empty only when both the path and the base folder are empty.
    const std::string absolute = MakeAbsolutePath(path);
    return !absolute.empty() && ::stat(absolute.c_str(), &status) == 0;
}

// Closes the descriptor on every path out of a read.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int descriptor) : m_Descriptor(descriptor) {}
    ~ScopedDescriptor()
    {
        if (m_Descriptor >= 0)
            ::close(m_Descriptor);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int Get() const { return m_Descriptor; }

private:
    int m_Descriptor;
};

// Bytes outside A to Z compare exactly, so the bytes of a multi-byte UTF-8 letter must match as
// they are. The end test needs to look at one string only: it is reached when both bytes are
// equal, so both strings end together.
bool EqualIgnoringASCIICase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const char lowerA = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char lowerB = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (lowerA != lowerB)
            return false;
        if (*a == '\0')
            return true;
    }
}

// The entry of folder whose name equals name ignoring ASCII case; empty when there is none.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* directory = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (directory == nullptr)
        return std::string();
    std::string found;
    while (const dirent* entry = ::readdir(directory))
    {
        if (EqualIgnoringASCIICase(entry->d_name, name.c_str()))
        {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(directory);
    return found;
}
} // namespace

void SetBaseFolder(const std::string& folder)
{
    // Converted on a copy before the lock is taken, which leaves just the assignment under it.
    std::string converted = folder;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    std::lock_guard<std::mutex> lock(BaseFolderLock());
    BaseFolder() = converted;
}

std::string GetBaseFolder()
{
    std::lock_guard<std::mutex> lock(BaseFolderLock());
    return BaseFolder();
}

bool IsAbsolutePath(const std::string& path)
{
    if (path.empty())
        return false;
    return path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
}

std::string MakeAbsolutePath(const std::string& path)
{
    if (IsAbsolutePath(path))
        return path;
    const std::string base = GetBaseFolder();
    if (base.empty())
        return path;
    if (path.empty())
        return base;
    // Base "/data" and path "a.txt" give "/data/a.txt"; base "/data/" gives the same, without a
    // doubled slash.
    return base.back() == '/' ? base + path : base + "/" + path;
}

bool FileExists(const std::string& path)
{
    struct stat status;
    return StatAbsolute(path, status) && S_ISREG(status.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat status;
    return StatAbsolute(path, status) && S_ISDIR(status.st_mode);
}

bool FileExistsIgnoringCase(const std::string& path)
{
    // The exact spelling costs one stat; the walk below, which may list a folder per component,
    // runs only when that fails.
    if (FileExists(path))
        return true;
    std::string absolute = MakeAbsolutePath(path);
    if (absolute.empty())
        return false;
    std::replace(absolute.begin(), absolute.end(), '\\', '/');
    std::string resolved;
    // For a rooted path resolved stays empty, so the first component "data" becomes "/data". A
    // path without a leading "/" is walked from "." instead.
    size_t start = absolute[0] == '/' ? 1 : 0;
    if (start == 0)
        resolved = ".";
    while (start <= absolute.size())
    {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string component = absolute.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        struct stat status;
        const std::string exact = resolved + "/" + component;
        // Folders are listed only for a component that is not there as spelled. ".." is passed on
        // for the system to resolve, since it is no name to search for.
        if (component != ".." && ::stat(exact.c_str(), &status) != 0)
        {
            const std::string entry = FindEntryIgnoringCase(resolved, component);
            if (entry.empty())
                return false;
            resolved += "/" + entry;
        }
        else
            resolved = exact;
    }
    struct stat status;
    return ::stat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

uint64_t GetFileSizeByPath(const std::string& path)
{
    ResolvedPath resolved;
    if (!resolved.Resolve(path))
        return 0;
    // Non-blocking, so a FIFO planted at the path cannot stall the caller.
    ScopedDescriptor file(::openat(resolved.GetFolderDescriptor(), resolved.GetName().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The type and size come from the open descriptor, so both describe the same file even if the
    // name is reused meanwhile.
    struct stat status;
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return static_cast<uint64_t>(status.st_size);
}

bool ReadFromFile(const std::string& path, void* buffer, uint64_t position, size_t size)
{
    ScopedDescriptor file(::open(MakeAbsolutePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    // Subtracting avoids the overflow that position + size could have. With 100 bytes in the file,
    // position 90 and size 20, 20 exceeds the 10 left and the read is refused.
    if (position > fileSize || size > fileSize - position)
        return false;
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::pread(file.Get(), destination + done, size - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter after its size was taken; the buffer may then be
        // partly filled.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool DeleteTreeAt(int folderDescriptor, const std::string& name)
{
    // These names would lead to the folder itself or its parent rather than to an entry in it.
    if (name.empty() || name == "." || name == "..")
        return false;
    struct stat status;
    if (::fstatat(folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(folderDescriptor, name.c_str(), 0) == 0;

    // O_NOFOLLOW: should the folder be swapped for a link since the test, the open fails.
    const int descriptor = ::openat(folderDescriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // On success the stream owns the descriptor and closedir closes it; it is closed by hand only
    // when fdopendir fails.
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr)
    {
        ::close(descriptor);
        return false;
    }
    // Names first, deletions after: removing entries while reading the folder may skip some.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because storing the name may change it.
    errno = 0;
    bool succeeded = true;
    while (const dirent* entry = ::readdir(directory))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        succeeded = false;
    // The recursive call stands left of && so that it runs even after an earlier failure. The
    // folder stays open meanwhile, which holds one descriptor per level of depth.
    for (const std::string& entry : names)
        succeeded = DeleteTreeAt(::dirfd(directory), entry) && succeeded;
    ::closedir(directory);
    return ::unlinkat(folderDescriptor, name.c_str(), AT_REMOVEDIR) == 0 && succeeded;
}
