#pragma once

// The directory at the start of a web stream's decompressed data: a big-endian u32 file count,
// then per file its name (NUL-terminated), offset and size (big-endian u32 each), the byte range
// of the file in the decompressed data counted from offset 0. The files' bytes follow.
//
// Everything in it is outside input: the names become file names in the download cache and path
// names in the persistent manager, and the ranges are read from decompressed memory. The parser
// takes only what can be used safely and refuses the whole directory otherwise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum
{
    // The directory must lie within this many bytes from the start of the decompressed data.
    kWebStreamDirectoryLimit = 102400,
};

struct WebStreamFileRange
{
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;
};

// A file of a stream is named by one plain path component: not empty, not "." or "..", without
// "/", "\", ":" or control characters, and not one of the download cache's own "__info" and
// "__lock" (ASCII case ignored). Such a name cannot reach outside the folder it is written to,
// and reads the same on every file system.
bool IsValidWebStreamFileName(const std::string& name);

// Parses the directory from the decoded bytes [data, data + decodedBytes), as far as the first
// kWebStreamDirectoryLimit bytes reach, into files (in stored order). A file count of 0 is a valid,
// empty directory. False, with files emptied, when the data ends inside the directory, or when it
// lists a name that IsValidWebStreamFileName refuses, a name twice (ASCII case ignored: the
// persistent manager's path names ignore it), a range that ends past unpackedSize, or a range
// that overlaps the directory itself or another file's range.
bool ParseWebStreamDirectory(const uint8_t* data, size_t decodedBytes, uint64_t unpackedSize,
                             std::vector<WebStreamFileRange>& files);
