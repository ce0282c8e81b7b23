#pragma once

// A path resolved once, for operations that a symbolic link must not redirect: the size query
// and the recursive deletion. The folder that holds the path's last component stays open, so the
// test and the action that follows see the same folder even if the names change meanwhile, and
// the caller works on the last component relative to it (openat, fstatat, unlinkat) without
// following it when it is a link.
//
// Resolution:
// - The path is made absolute against the base folder (MakeAbsolutePath), once.
// - Below the base folder, every folder on the way is opened without following links, and ".."
//   is refused: whatever links the data folder holds, the result lies inside it.
// - A rooted path outside the base folder (or any path while no base folder is set) is the
//   caller's explicit choice: the folders leading to it are opened as named; still only the last
//   component is never followed.
// - An empty path, a path that ends in "." or "..", and the base folder itself fail.
//
// Logs nothing. Owned by one thread at a time.

#include <string>

class ResolvedPath
{
public:
    ResolvedPath() = default;
    ~ResolvedPath() { Reset(); }
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;

    bool Resolve(const std::string& path);
    // Closes the folder; the object may resolve again.
    void Reset();

    // The open folder (a descriptor for the *at calls) and the last component's name in it.
    int GetFolderDescriptor() const { return m_Folder; }
    const std::string& GetName() const { return m_Name; }

private:
    int m_Folder = -1;
    std::string m_Name;
};
