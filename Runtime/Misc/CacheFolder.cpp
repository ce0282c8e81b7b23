#include "Runtime/Misc/CacheFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace fs = std::filesystem;

namespace
{
const char kLockFileName[] = "__lock";
const int kLockAttempts = 200;
const useconds_t kLockRetryMicroseconds = 1000;

bool PathExists(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool IsRealFolder(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

void CloseDescriptor(int descriptor)
{
    // A close interrupted by a signal has still released the descriptor on Linux: never retry.
    close(descriptor);
}

bool SyncPath(const std::string& path, bool folder)
{
    int descriptor = open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool synced = fsync(descriptor) == 0;
    CloseDescriptor(descriptor);
    return synced;
}

std::string ParentFolder(const std::string& path)
{
    std::string parent = RemoveLastPathComponent(path);
    if (parent.empty())
        return path.compare(0, 1, "/") == 0 ? "/" : ".";
    return parent;
}

// Visits every entry below the folder, following no link, with its own type (a link is a
// symlink, an entry whose type cannot be read is none). Stops at the first visit that returns
// false. True when the whole folder was walked; false when it could not be opened or read to its
// end, or a visit stopped the walk.
template<class Visit>
bool WalkFolder(const std::string& folder, Visit visit)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    if (error)
        return false;
    for (; it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (error)
            return false;
        std::error_code typeError;
        if (!visit(*it, it->symlink_status(typeError).type()))
            return false;
    }
    return !error;
}

// The files inside the folder, and the folder entries naming them, reach the disk.
bool SyncFolderContents(const std::string& folder)
{
    const bool walked = WalkFolder(folder, [](const fs::directory_entry& entry, fs::file_type type) {
        if (type == fs::file_type::regular)
            return SyncPath(entry.path().string(), false);
        if (type == fs::file_type::directory)
            return SyncPath(entry.path().string(), true);
        return true;
    });
    return walked && SyncPath(folder, true);
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse to replace: test first, and accept the small window.
    if (PathExists(to))
        return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

// Opens folder/"__lock" for testing. -1 with errno ENOENT when there is no such file.
int OpenLockFileForTest(const std::string& folder)
{
    const std::string path = JoinPaths(folder, kLockFileName);
    // Non-blocking: a "__lock" that is a FIFO must not stall the test.
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

bool TryLockExclusive(int descriptor)
{
    for (;;)
    {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether the one "__lock" of folder is held. A "__lock" that cannot be tested counts as held:
// a folder is only ever deleted when it is known to be free.
bool IsOwnLockHeld(const std::string& folder)
{
    int descriptor = OpenLockFileForTest(folder);
    if (descriptor < 0)
        return errno != ENOENT && errno != ENOTDIR;
    const bool held = !TryLockExclusive(descriptor);
    CloseDescriptor(descriptor);
    return held;
}
}

bool FolderExists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

bool CreateFolderWithParents(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

bool DeleteFolderRecursively(const std::string& path, std::string* failure)
{
    if (path.empty())
    {
        if (failure != nullptr)
            *failure = "no path";
        return false;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
    {
        if (failure != nullptr)
            *failure = error.message();
        return false;
    }
    // Something made a new file there while the folder was being emptied.
    if (PathExists(path))
    {
        if (failure != nullptr)
            *failure = "it was written to while being deleted";
        return false;
    }
    return true;
}

std::vector<std::string> ListSubfolderNames(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        return names;
    for (; it != fs::directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        if (it->symlink_status(error).type() == fs::file_type::directory)
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t GetFolderContentSize(const std::string& path)
{
    // A folder that cannot be read to its end counts what was read before.
    uint64_t total = 0;
    WalkFolder(path, [&total](const fs::directory_entry& entry, fs::file_type type) {
        if (type != fs::file_type::regular)
            return true;
        std::error_code sizeError;
        const uintmax_t size = entry.file_size(sizeError);
        if (!sizeError)
            total += size;
        return true;
    });
    return total;
}

bool MoveFolderWithWriteThrough(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty() || !IsRealFolder(from))
        return false;
    if (!SyncFolderContents(from))
        return false;
    if (!RenameWithoutReplacing(from, to))
        return false;
    // The move is on disk once both folders that name it are.
    const bool targetSynced = SyncPath(ParentFolder(to), true);
    const bool sourceSynced = SyncPath(ParentFolder(from), true);
    return targetSynced && sourceSynced;
}

size_t WriteFileReplacing(const std::string& path, const std::string& text)
{
    if (path.empty())
        return 0;
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    fchmod(descriptor, 0644);

    const bool written = WriteFully(descriptor, text.data(), text.size());
    const bool closed = close(descriptor) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0)
    {
        unlink(temporary.c_str());
        return 0;
    }
    return text.size();
}

bool ReadSmallFile(const std::string& path, size_t maximumSize, std::string& text)
{
    text.clear();
    // Non-blocking: an "__info" that is a FIFO must not stall a scan; only regular files are read.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<uint64_t>(status.st_size) > maximumSize)
    {
        CloseDescriptor(descriptor);
        return false;
    }
    text.resize(static_cast<size_t>(status.st_size));
    size_t filled = 0;
    bool failed = false;
    while (filled < text.size())
    {
        ssize_t count = read(descriptor, &text[filled], text.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            failed = true;
            break;
        }
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    CloseDescriptor(descriptor);
    text.resize(filled);
    return !failed;
}

bool CacheFolderLock::Acquire(const std::string& folder)
{
    Release();
    if (folder.empty())
        return false;
    const std::string path = JoinPaths(folder, kLockFileName);
    // A clean-up holds the lock for a moment to test the folder, or for as long as it deletes the
    // folder it found free, after which the file this open named is gone. So a busy lock is tried
    // again for a short while, and only a lock on the file still at the path counts. A lock that
    // stays busy belongs to another writer: never wait for it.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt)
    {
        int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (descriptor < 0)
            return false;
        if (!TryLockExclusive(descriptor))
        {
            const bool busy = errno == EWOULDBLOCK;
            CloseDescriptor(descriptor);
            if (!busy)
                return false;
            usleep(kLockRetryMicroseconds);
            continue;
        }
        struct stat held, named;
        if (fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
        {
            m_Descriptor = descriptor;
            m_Path = path;
            return true;
        }
        CloseDescriptor(descriptor);
    }
    return false;
}

void CacheFolderLock::Release()
{
    if (m_Descriptor < 0)
        return;
    // Deleted while still held: no one can find the file unlocked between the two steps.
    unlink(m_Path.c_str());
    CloseDescriptor(m_Descriptor);
    m_Descriptor = -1;
    m_Path.clear();
}

bool IsFolderLocked(const std::string& folder, bool recursive)
{
    if (IsOwnLockHeld(folder))
        return true;
    if (!recursive)
        return false;
    if (!IsRealFolder(folder))
        return false;
    // A folder that cannot be walked whole may hide a writer: it counts as locked.
    return !WalkFolder(folder, [](const fs::directory_entry& entry, fs::file_type type) {
        return type != fs::file_type::directory || !IsOwnLockHeld(entry.path().string());
    });
}

FolderDeletion DeleteFolderUnlessLocked(const std::string& folder)
{
    if (folder.empty())
        return kFolderDeleteFailed;
    if (!PathExists(folder))
        return kFolderDeleted;
    int descriptor = OpenLockFileForTest(folder);
    if (descriptor < 0)
    {
        if (errno != ENOENT)
            return kFolderLocked;
        return DeleteFolderRecursively(folder) ? kFolderDeleted : kFolderDeleteFailed;
    }
    if (!TryLockExclusive(descriptor))
    {
        CloseDescriptor(descriptor);
        return kFolderLocked;
    }
    const bool deleted = DeleteFolderRecursively(folder);
    CloseDescriptor(descriptor);
    return deleted ? kFolderDeleted : kFolderDeleteFailed;
}
