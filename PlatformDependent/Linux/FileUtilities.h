#pragma once

// Files, folders and paths by UTF-8 path with "/" separators. Together with the base folder,
// IsAbsolutePath, MakeAbsolutePath, FileExists, DirectoryExists and GetFileSizeByPath (included
// here from the POSIX layer, which the engine core uses before this layer exists) they are the
// player's whole file layer.
//
// Paths are used as given unless a function says it makes them absolute. Every path's wide form
// must fit kWidePathBufferSize (PathConversion.h) or the operation fails. Failures are answers
// (false, 0, empty); nothing here logs except File. Any thread, one call at a time per path.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "PlatformDependent/Posix/FileSystem.h"

// With the path made absolute: false when a file is there; true when a folder already is;
// otherwise creates that one folder (its parent must exist) and answers whether it worked.
bool CreateDirectoryIfMissing(const std::string& path);

// Reads count bytes at offset. False when the file holds fewer than count bytes (whatever the
// offset) or fewer than count could be read there.
bool ReadFileRange(const std::string& path, void* buffer, uint64_t offset, size_t count);
// The whole file into result; on failure result is empty.
bool ReadFileToString(std::string& result, const std::string& path);
// Creates or empties the file and writes the bytes; false unless every byte was written.
bool WriteBytesToFile(const void* data, size_t size, const std::string& path);

// Attribute bits of the original platform's files; this system's files have no such attributes.
enum FileFlags
{
    kFileFlagTemporary = 1 << 0,
    kFileFlagNotContentIndexed = 1 << 1,
};
// Nothing to change on this system: true when something exists at the path (the attributes could
// be read and written there), false otherwise.
bool SetFileFlags(const std::string& path, uint32_t clearMask, uint32_t setMask);

// Deletes a file, or a folder with everything in it. The path is resolved once, made absolute
// against the base folder, and no symbolic link is ever followed: below the base folder not on
// the way to the entry, and nowhere in what is deleted (a link is removed as itself). An empty
// path, one that climbs out of the base folder with "..", and the base folder itself fail.
bool DeletePathRecursively(const std::string& path);

// Adds the full path ("/" separators) of every entry of the folder, not recursing, to entries,
// skipping "." and "..", hidden names (beginning with "."), "cvs" in any letter case, names
// ending with "~" and names ending with ".tmp" in any letter case. False when the folder cannot
// be listed to its end.
bool ListDirectory(const std::string& path, std::set<std::string>& entries);

// Whether a file cannot be opened for writing alone (another open holds it, see File), or, for
// a folder, whether any file below it cannot. False for a path that is neither.
bool IsPathLocked(const std::string& path);
