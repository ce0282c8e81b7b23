#pragma once

// The web-stream decompressor of a download that is to be cached: instead of keeping the decoded
// data, it writes each file of the stream's directory into a new download-cache entry as the
// data arrives. The entry is written in its own folder below the cache's "Temp" folder, marked in
// use by a held "__lock" file, and moved into the cache under its entry name only once it is
// whole; a writer that fails or is destroyed early deletes its folder, so the cache never holds a
// partial entry.
//
// The writer keeps the cache that was current at its creation, so a cache a script opens
// meanwhile neither receives the entry nor pulls the cache from under the writer.
//
// Decoder thread, except construction and destruction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/WebStreamDecoder.h"

class CacheFolderLock;
class DownloadCache;

class WebStreamCacheWriter : public WebStreamDecoder
{
public:
    // Makes the entry's temporary folder and takes its "__lock". A failure here shows as
    // "Couldn't write to cache file!" once data arrives.
    WebStreamCacheWriter(const std::string& url, int version);
    // Deletes the temporary folder when the entry was not completed.
    ~WebStreamCacheWriter() override;

    // The first call makes room in the cache for the unpacked size and reads the directory; every
    // call writes the new bytes into the files they belong to.
    void OnDecoded(size_t count) override;
    void AddDirectoryEntry(const std::string& name, uint32_t start, uint32_t end) override;
    // Writes the entry's "__info", moves the folder into the cache and records the entry.
    void Finish() override;
    bool WritesToCache() const override { return true; }
    // A stream larger than the whole cache can never be written into it: refused with "Not
    // enough space in cache to write file." before anything is allocated or evicted.
    bool AcceptUnpackedSize(uint32_t unpackedSize) override;

    const std::string& GetTempFolder() const { return m_TempFolder; }
    // Set by a successful Finish.
    const std::string& GetEntryFolder() const { return m_EntryFolder; }
    uint64_t GetBytesWritten() const { return m_BytesWritten; }

private:
    // Writes the part of [rangeStart, rangeEnd) of the decoded data that belongs to files.
    bool WriteRange(uint64_t rangeStart, uint64_t rangeEnd, const uint8_t* bytes);
    bool OpenFile(const std::string& name);
    void CloseFile();

    std::shared_ptr<DownloadCache> m_Cache;
    std::string m_TempFolder;
    std::string m_URL;
    int m_Version;
    std::unique_ptr<CacheFolderLock> m_FolderLock;
    // The file being written: a descriptor, or -1.
    int m_OpenFile;
    std::string m_OpenFileName;
    uint64_t m_BytesWritten;
    std::string m_EntryFolder;
    bool m_FirstDecode;
    // The directory's files in the order of their data; files before m_NextFile are written.
    std::vector<std::string> m_FilesByOffset;
    size_t m_NextFile;
};
