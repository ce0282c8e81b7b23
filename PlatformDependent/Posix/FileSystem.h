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

// A path that begins with "/" or "\" or holds a drive colon is returned unchanged; any other is
// joined to the base folder with one "/" (returned unchanged while no base folder is set).
std::string MakeAbsolutePath(const std::string& path);

// The path, made absolute, names an existing regular file / directory.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// FileExists where every component of the path may differ from the name on disk in the case of
// ASCII letters: the engine names files as a case-blind file system would, and the data folder
// may lie on one that is not.
bool FileExistsIgnoringCase(const std::string& path);

// The file's size in bytes; 0 when it cannot be opened.
uint64_t GetFileSizeByPath(const std::string& path);

// Reads exactly size bytes at position into buffer. False when the file cannot be opened, holds
// fewer than position + size bytes, or the read comes up short.
bool ReadFromFile(const std::string& path, void* buffer, uint64_t position, size_t size);
