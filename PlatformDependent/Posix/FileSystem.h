#pragma once

// Files by path, as the loaders need them: existence, size, whole or partial reads, and the one
// base folder (the data folder once the player has found it) against which relative paths are
// resolved. Paths are UTF-8 with "/" separators. Nothing here logs: callers report failures.
// Thread-safe: the loading thread resolves and reads paths while the main thread runs.

#include <cstddef>
#include <cstdint>
#include <string>

// Stores the folder relative paths are resolved against; backslashes become "/".
void SetBaseFolder(const std::string& folder);
std::string GetBaseFolder();

// Rooted: begins with "/" or "\", or names a drive ("C:" as its first two characters). Paths the
// game data carries may be written for a drive-letter system, so those count as rooted too.
bool IsAbsolutePath(const std::string& path);

// A rooted path is returned unchanged; any other is joined to the base folder with one "/"
// (returned unchanged while no base folder is set).
std::string MakeAbsolutePath(const std::string& path);

// The path, made absolute, names an existing regular file / directory.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// FileExists where every component of the path may differ from the name on disk in the case of
// ASCII letters: the engine names files as a case-blind file system would, and the data folder
// may lie on one that is not.
bool FileExistsIgnoringCase(const std::string& path);

// The regular file's size in bytes; 0 when it cannot be opened. The path is resolved once, as
// ResolvedPath does: below the base folder no symbolic link is followed, and the file itself is
// never a link that is followed.
uint64_t GetFileSizeByPath(const std::string& path);

// Reads exactly size bytes at position into buffer. False when the file cannot be opened, holds
// fewer than position + size bytes, or the read comes up short.
bool ReadFromFile(const std::string& path, void* buffer, uint64_t position, size_t size);

// Deletes the entry name of the open folder: a folder with everything in it, anything else
// (a symbolic link included) as itself. No link is ever followed, so nothing outside the folder
// is touched. True when every entry went; a failure below stops nothing else from going.
bool DeleteTreeAt(int folderDescriptor, const std::string& name);
