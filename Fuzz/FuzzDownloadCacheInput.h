#pragma once

// The layout of a FuzzDownloadCache input, and the tree it builds, shared by the target and the test
// that writes its seeds: the folder tree below the cache root, as records of a kind byte, a 16-bit little-endian
// length and that many bytes:
//   kCache      a cache folder below the root, named by the bytes ("Shared" when the name is no
//               folder name); what follows belongs to it
//   kCacheInfo  the current cache's "__info"
//   kEntry      an entry folder in the current cache, named by the bytes; no bytes name the entry
//               of kBundleURL and kBundleVersion
//   kEntryInfo  the current entry's "__info"
//   kEntryFile  a file of the current entry: its name up to the first zero byte, then its bytes
//   kEntryLock  the current entry's "__lock": the first byte's kLock* value
//   kInfoOther  the "__info" of the current entry (of the cache without one) made of something
//               other than a file: the first byte's kInfoAs* value
//   kSettings   what the game asks of the cache (CacheSettings, little-endian)
// A record whose bytes run past the end takes what is left.

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/DownloadCache.h"

namespace fuzzdownloadcache
{
enum RecordKind : uint8_t
{
    kCache = 0,
    kCacheInfo = 1,
    kEntry = 2,
    kEntryInfo = 3,
    kEntryFile = 4,
    kEntryLock = 5,
    kInfoOther = 6,
    kSettings = 7,
    kRecordKindCount = 8,
};

enum LockKind : uint8_t
{
    kLockFile = 0,   // a "__lock" file nobody holds, as a writer that ended leaves it
    kLockHeld = 1,   // held by a writer (the target holds it while the cache is used)
    kLockFolder = 2, // a folder named "__lock"
    kLockFifo = 3,   // a named pipe named "__lock"
    kLockKindCount = 4,
};

enum InfoKind : uint8_t
{
    kInfoAsFifo = 0,
    kInfoAsFolder = 1,
    kInfoKindCount = 2,
};

// The download whose cached bundle the target loads.
const char kBundleURL[] = "http://fuzz.example/bundle.quarn3d";
const int kBundleVersion = 1;
// The cache clock's fixed time, in seconds since 1970, for the target and its seeds.
const int64_t kClockSeconds = 1700000000;

struct CacheSettings
{
    int64_t maximumBytes = 50 * 1024 * 1024;
    // What FreeSpace is asked to make room for.
    int64_t freeSpaceRequest = 0;
    int32_t expirationDelay = 12960000;
    // Bit 0: the cache's entry names carry the player's URL.
    uint8_t flags = 0;
};
const size_t kSettingsSize = 21;

inline void AddRecord(std::vector<uint8_t>& input, RecordKind kind, const void* bytes, size_t size)
{
    input.push_back(kind);
    input.push_back(static_cast<uint8_t>(size));
    input.push_back(static_cast<uint8_t>(size >> 8));
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    input.insert(input.end(), begin, begin + size);
}

inline void AddRecord(std::vector<uint8_t>& input, RecordKind kind, const std::string& text)
{
    AddRecord(input, kind, text.data(), text.size());
}

inline std::vector<uint8_t> EncodeSettings(const CacheSettings& settings)
{
    std::vector<uint8_t> bytes(kSettingsSize);
    std::memcpy(&bytes[0], &settings.maximumBytes, 8);
    std::memcpy(&bytes[8], &settings.freeSpaceRequest, 8);
    std::memcpy(&bytes[16], &settings.expirationDelay, 4);
    bytes[20] = settings.flags;
    return bytes;
}

// Missing bytes keep the defaults.
inline CacheSettings DecodeSettings(const uint8_t* bytes, size_t size)
{
    CacheSettings settings;
    uint8_t full[kSettingsSize];
    const std::vector<uint8_t> defaults = EncodeSettings(settings);
    std::memcpy(full, defaults.data(), kSettingsSize);
    std::memcpy(full, bytes, size < kSettingsSize ? size : kSettingsSize);
    std::memcpy(&settings.maximumBytes, &full[0], 8);
    std::memcpy(&settings.freeSpaceRequest, &full[8], 8);
    std::memcpy(&settings.expirationDelay, &full[16], 4);
    settings.flags = full[20];
    return settings;
}
// A folder name the disk can hold: not empty, ".", ".." or longer than a name may be, and without
// "/" and zero bytes.
inline bool IsFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Replaces whatever is at the path (a pipe or folder an earlier record made) with a file.
inline void WriteFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// What the records build, and what the target holds while the cache is used.
struct Tree
{
    CacheSettings settings;
    std::vector<std::string> heldEntries;
    std::vector<std::unique_ptr<CacheFolderLock>> locks;
};

// Builds the records' tree below root (which should not exist yet), and takes the locks held.
inline void BuildCacheTree(const std::string& root, const uint8_t* data, size_t size, Tree& tree)
{
    std::string cache = root + "/Shared";
    std::string entry;
    CreateFolderWithParents(cache);
    size_t position = 0;
    while (position + 3 <= size)
    {
        const RecordKind kind = static_cast<RecordKind>(data[position] % kRecordKindCount);
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        const uint8_t* bytes = data + position;
        const std::string text(reinterpret_cast<const char*>(bytes), length);
        position += length;
        const std::string owner = entry.empty() ? cache : entry;
        switch (kind)
        {
        case kCache:
            cache = root + "/" + (IsFolderName(text) ? text : std::string("Shared"));
            entry.clear();
            CreateFolderWithParents(cache);
            break;
        case kCacheInfo:
            WriteFile(cache + "/__info", bytes, length);
            break;
        case kEntry:
        {
            // The name the cache gives the bundle's download (without the player's URL).
            const std::string download = std::string(kBundleURL) + "@" + std::to_string(kBundleVersion);
            const std::string name = text.empty() ? GenerateHash(download.data(), download.size()) : text;
            if (!IsFolderName(name))
                break;
            entry = cache + "/" + name;
            CreateFolderWithParents(entry);
            break;
        }
        case kEntryInfo:
            if (!entry.empty())
                WriteFile(entry + "/__info", bytes, length);
            break;
        case kEntryFile:
        {
            const size_t end = text.find('\0');
            const std::string name = text.substr(0, end);
            if (entry.empty() || !IsFolderName(name))
                break;
            const size_t start = end == std::string::npos ? length : end + 1;
            WriteFile(entry + "/" + name, bytes + start, length - start);
            break;
        }
        case kEntryLock:
        {
            if (entry.empty())
                break;
            const std::string lock = entry + "/__lock";
            std::error_code ignored;
            std::filesystem::remove_all(lock, ignored);
            switch (length > 0 ? bytes[0] % kLockKindCount : kLockFile)
            {
            case kLockHeld:
                tree.heldEntries.push_back(entry);
                break;
            case kLockFolder:
                CreateFolderWithParents(lock);
                break;
            case kLockFifo:
                mkfifo(lock.c_str(), 0600);
                break;
            default:
                WriteFile(lock, nullptr, 0);
                break;
            }
            break;
        }
        case kInfoOther:
        {
            const std::string info = owner + "/__info";
            std::error_code ignored;
            std::filesystem::remove_all(info, ignored);
            if (length > 0 && bytes[0] % kInfoKindCount == kInfoAsFolder)
                CreateFolderWithParents(info);
            else
                mkfifo(info.c_str(), 0600);
            break;
        }
        case kSettings:
            tree.settings = DecodeSettings(bytes, length);
            break;
        default:
            break;
        }
    }
    // Held as a writer holds its entry: from another open file, so nothing of the cache takes it.
    for (const std::string& held : tree.heldEntries)
    {
        std::unique_ptr<CacheFolderLock> lock(new CacheFolderLock());
        if (lock->Acquire(held))
            tree.locks.push_back(std::move(lock));
    }
}
} // namespace fuzzdownloadcache
