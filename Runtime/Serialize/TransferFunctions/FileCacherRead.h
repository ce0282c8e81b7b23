#pragma once

// A serialized file on disk, read through a bounded set of cached blocks. The file is opened on
// the first block read; at most five files of all file cachers of the process are open at once
// (the least recently used one is closed to open another, and reopened on its next read).
//
// No locks: the persistent manager serializes all file access under its lock, and the open-file
// table is shared by every file cacher of the process.

#include <cstdio>
#include <map>
#include <memory>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"

class FileCacherRead : public CacheReaderBase
{
public:
    // The path as the caller resolved it (the persistent manager passes absolute paths). The file
    // size is taken now; the file is not opened yet.
    FileCacherRead(const std::string& path, size_t blockSize, size_t maximumBlockCount);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override;
    void UnlockCacheBlock(size_t block) override;
    size_t GetFileLength() const override { return m_FileSize; }
    void DirectRead(void* buffer, size_t position, size_t size) override;
    size_t GetCacheSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }

    size_t GetCachedBlockCount() const { return m_Blocks.size(); }
    bool IsBlockCached(size_t block) const { return m_Blocks.count(block) != 0; }
    bool IsFileOpen() const { return m_File != nullptr; }

private:
    struct CacheBlock
    {
        std::unique_ptr<uint8_t[]> data;
        int lockCount = 0;
        uint64_t lastUse = 0;
    };

    bool OpenFileForReading();
    // Reads at most size bytes at position; returns what was read.
    size_t ReadFromFile(void* buffer, size_t position, size_t size);
    void FreeOldestUnusedBlock();
    void CloseFile();

    std::map<size_t, CacheBlock> m_Blocks;
    size_t m_BlockSize;
    size_t m_MaximumBlockCount;
    size_t m_FileSize;
    uint64_t m_UseCounter;
    std::string m_Path;
    std::FILE* m_File;

    // The open-file table closes a cacher's file when it gives the cacher's slot to another file.
    friend void CloseCachedFileOfSlot(int slot);
};

// How many files the file cachers of the process keep open at most.
const int kMaximumOpenCachedFiles = 5;
