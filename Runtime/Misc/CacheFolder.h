#pragma once

// The file services the download cache stands on: folders created with their parents, listed,
// measured, deleted and moved, small text files replaced whole, and the "__lock" file by which a
// writer marks a folder as in use.
//
// A folder is locked while some open file holds the advisory lock (flock) on its "__lock" file.
// The lock belongs to the open file, not to the process, so a second open of the same "__lock"
// in this process conflicts as well as one in another process: a folder another thread is
// writing is as safe from eviction as one another player is writing.
//
// Paths are UTF-8 with "/" separators. Nothing here logs: callers report failures.
// Thread-safe: each call works on the file system only.

#include <cstdint>
#include <string>
#include <vector>

// Whether a folder, or a link to one, exists at path.
bool FolderExists(const std::string& path);

// Creates the folder and every missing parent. True when the folder exists afterwards.
bool CreateFolderWithParents(const std::string& path);

// Deletes a file, or a folder with everything in it; symbolic links are removed, never followed.
// True when nothing is left at the path (also when nothing was there); otherwise, when failure is
// given, it receives why.
bool DeleteFolderRecursively(const std::string& path, std::string* failure = nullptr);

// Names of the folders directly inside path, in ascending byte order; empty when path cannot be
// listed.
std::vector<std::string> ListSubfolderNames(const std::string& path);

// Total size in bytes of every regular file below path.
uint64_t GetFolderContentSize(const std::string& path);

// Moves the folder from to the new path, which must not exist yet, and returns only once the
// move and the files inside the folder are on disk: an entry that appears after a crash is whole.
bool MoveFolderWithWriteThrough(const std::string& from, const std::string& to);

// Replaces the file with text: written to a new file beside it and renamed over it, so readers
// and concurrent writers see either the old or the new text, never a mixture. Answers the number
// of bytes written, 0 on failure.
size_t WriteFileReplacing(const std::string& path, const std::string& text);

// The whole file into text. False when it cannot be read or is larger than maximumSize.
bool ReadSmallFile(const std::string& path, size_t maximumSize, std::string& text);

// Holds the "__lock" file of one folder while it lives (the writer of a cache entry).
class CacheFolderLock
{
public:
    CacheFolderLock() = default;
    ~CacheFolderLock() { Release(); }
    CacheFolderLock(const CacheFolderLock&) = delete;
    CacheFolderLock& operator=(const CacheFolderLock&) = delete;

    // Creates folder/"__lock" and takes its lock, retrying for a moment while a clean-up holds it
    // to test the folder. False when the folder is gone, the file cannot be created, or another
    // writer holds the lock.
    bool Acquire(const std::string& folder);
    // Deletes "__lock" and closes it; nothing when not held.
    void Release();
    bool IsHeld() const { return m_Descriptor >= 0; }

private:
    int m_Descriptor = -1;
    std::string m_Path;
};

// Whether the folder's "__lock" is held by an open file; with recursive, also that of any folder
// below it. A folder without "__lock" is not locked.
bool IsFolderLocked(const std::string& folder, bool recursive);

enum FolderDeletion
{
    kFolderDeleted,
    kFolderLocked,
    kFolderDeleteFailed,
};

// Deletes the folder recursively unless its own "__lock" is held. The lock is taken for the
// duration of the deletion, so a writer cannot start using the folder half-way through.
FolderDeletion DeleteFolderUnlessLocked(const std::string& folder);
