#pragma once

// The layout of a FuzzDownloadCache input, shared by the target and the test that writes its
// seeds: the folder tree below the cache root, as records of a kind byte, a 16-bit little-endian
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

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
} // namespace fuzzdownloadcache
