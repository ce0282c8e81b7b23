/*
 * Serves a disk file as fixed-size blocks held in memory, while all cachers of the process share a
 * small table of open files. Locking a block loads it on first use and pins it by a count; once
 * unlocked it may be evicted, least recently used first. Block loads and direct reads both go
 * through ReadFromFile, which asks OpenFileForReading for the file each time, because another
 * cacher may have taken the slot since the last read. Blocks already cached stay usable after the
 * file is closed.
 */
#include "Runtime/Serialize/TransferFunctions/FileCacherRead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The process-wide table of files held open by file cachers. Plain data, zero before main.
struct OpenFileSlot
{
    // Null for a free slot. The table does not own the cacher; the cacher's destructor clears its
    // entry.
    FileCacherRead* owner;
    uint64_t lastUse;
};
OpenFileSlot s_OpenFiles[kMaximumOpenCachedFiles];
// Goes up by one for each request to open a file, so a smaller stamp means a longer time since the
// last use.
uint64_t s_OpenFileCounter;

int FindSlot(const FileCacherRead* cacher)
{
    for (int i = 0; i < kMaximumOpenCachedFiles; ++i)
    {
        if (s_OpenFiles[i].owner == cacher)
            return i;
    }
    return -1;
}
} // namespace

void CloseCachedFileOfSlot(int slot)
{
    FileCacherRead* owner = s_OpenFiles[slot].owner;
    if (owner != nullptr)
        owner->CloseFile();
    s_OpenFiles[slot].owner = nullptr;
    s_OpenFiles[slot].lastUse = 0;
}

FileCacherRead::FileCacherRead(const std::string& path, size_t blockSize, size_t maximumBlockCount)
    : m_BlockSize(blockSize == 0 ? 1 : blockSize), m_MaximumBlockCount(maximumBlockCount), m_FileSize(0),
      m_UseCounter(0), m_Path(path), m_File(nullptr)
{
    // The overload with an error code does not throw. A file whose size cannot be taken gets
    // length 0, so its blocks lock as empty ranges and no read tries to open it.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    m_FileSize = error ? 0 : static_cast<size_t>(size);
}

FileCacherRead::~FileCacherRead()
{
    m_Blocks.clear();
    // The slot must be emptied before the object goes, or a later eviction would call CloseFile
    // through a dangling owner.
    const int slot = FindSlot(this);
    if (slot >= 0)
        CloseCachedFileOfSlot(slot);
    CloseFile();
}

void FileCacherRead::CloseFile()
{
    if (m_File != nullptr)
    {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

bool FileCacherRead::OpenFileForReading()
{
    ++s_OpenFileCounter;
    const int existing = FindSlot(this);
    // A slot can belong to this cacher without an open file after a failed fopen. The next read
    // then tries again in the same slot and evicts no other cacher.
    if (existing >= 0 && m_File != nullptr)
    {
        s_OpenFiles[existing].lastUse = s_OpenFileCounter;
        return true;
    }

    // The slot used least recently (the first on equal stamps; empty slots have stamp 0).
    int slot = existing;
    if (slot < 0)
    {
        slot = 0;
        for (int i = 1; i < kMaximumOpenCachedFiles; ++i)
        {
            if (s_OpenFiles[i].lastUse < s_OpenFiles[slot].lastUse)
                slot = i;
        }
        CloseCachedFileOfSlot(slot);
    }
    s_OpenFiles[slot].owner = this;
    s_OpenFiles[slot].lastUse = s_OpenFileCounter;

    m_File = std::fopen(m_Path.c_str(), "rb");
    if (m_File == nullptr)
    {
        char message[1100];
        std::snprintf(message, sizeof(message), "Could not open file %s for read", m_Path.c_str());
        ErrorString(message);
        return false;
    }
    return true;
}

size_t FileCacherRead::ReadFromFile(void* buffer, size_t position, size_t size)
{
    if (!OpenFileForReading())
        return 0;
    if (fseeko(m_File, static_cast<off_t>(position), SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, size, m_File);
}

void FileCacherRead::FreeOldestUnusedBlock()
{
    std::map<size_t, CacheBlock>::iterator oldest = m_Blocks.end();
    for (std::map<size_t, CacheBlock>::iterator it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        // Ascending block order, so the lowest block index wins on equal stamps.
        if (it->second.lockCount == 0 && (oldest == m_Blocks.end() || it->second.lastUse < oldest->second.lastUse))
            oldest = it;
    }
    if (oldest != m_Blocks.end())
        m_Blocks.erase(oldest);
}

void FileCacherRead::LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end)
{
    const size_t first = block * m_BlockSize;
    // With blocks of 100 bytes and a file of 250, block 2 starts at 200 and has 50 valid bytes;
    // block 3 starts at 300 and has none, so start equals end.
    const size_t valid = first < m_FileSize ? std::min(m_BlockSize, m_FileSize - first) : 0;

    std::map<size_t, CacheBlock>::iterator it = m_Blocks.find(block);
    if (it == m_Blocks.end())
    {
        // When every cached block is locked nothing can be freed and the map grows past the limit;
        // UnlockCacheBlock brings it down again.
        if (m_Blocks.size() >= m_MaximumBlockCount)
            FreeOldestUnusedBlock();
        CacheBlock cacheBlock;
        cacheBlock.data.reset(new uint8_t[m_BlockSize]);
        // A file that cannot be read yields a block of zero bytes.
        std::memset(cacheBlock.data.get(), 0, m_BlockSize);
        if (valid > 0)
            ReadFromFile(cacheBlock.data.get(), first, valid);
        it = m_Blocks.emplace(block, std::move(cacheBlock)).first;
    }
    ++m_UseCounter;
    ++it->second.lockCount;
    it->second.lastUse = m_UseCounter;
    // The pointers hold while the block is locked, since eviction skips blocks with a lock count
    // above 0.
    start = it->second.data.get();
    end = start + valid;
}

void FileCacherRead::UnlockCacheBlock(size_t block)
{
    std::map<size_t, CacheBlock>::iterator it = m_Blocks.find(block);
    if (it == m_Blocks.end())
        return;
    if (it->second.lockCount > 0)
        --it->second.lockCount;
    // One block at most goes per unlock: the unlocked one with the oldest stamp, which need not be
    // the block just released.
    if (it->second.lockCount == 0 && m_Blocks.size() > m_MaximumBlockCount)
        FreeOldestUnusedBlock();
}

void FileCacherRead::DirectRead(void* buffer, size_t position, size_t size)
{
    size_t readable = size;
    // The position is tested first because the unsigned subtraction would wrap for a position past
    // the end.
    if (position > m_FileSize || m_FileSize - position < size)
    {
        char message[1200];
        std::snprintf(message, sizeof(message),
                      "m_FileSize - position < size. File: \"%s\". The file is damaged or cut short (%zu bytes "
                      "at byte %zu of %zu).",
                      m_Path.c_str(), size, position, m_FileSize);
        FatalErrorString(message);
        // Reading 20 bytes at 90 of a 100-byte file leaves 10 readable, and the last 10 bytes of
        // the buffer are zeroed.
        readable = position < m_FileSize ? m_FileSize - position : 0;
        std::memset(static_cast<uint8_t*>(buffer) + readable, 0, size - readable);
    }
    if (readable == 0)
        return;
    const size_t read = ReadFromFile(buffer, position, readable);
    // A failed open or a short read also leaves zeros, not stale buffer content.
    if (read < readable)
        std::memset(static_cast<uint8_t*>(buffer) + read, 0, readable - read);
}
