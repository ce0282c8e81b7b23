#pragma once

// A serialized stream in a byte vector that the caller owns: the memory image of one object
// (write an object to bytes, read it back, copy one object's state into another). Blocks are
// 256 bytes; writing grows the vector block by block and CompletedWriting cuts it to the bytes
// written.

#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"

class MemoryStreamCacher : public CacheReaderBase
{
public:
    static constexpr size_t kBlockSize = 256;

    // Reads and writes the vector.
    explicit MemoryStreamCacher(std::vector<uint8_t>& bytes);
    // Reads only.
    explicit MemoryStreamCacher(const std::vector<uint8_t>& bytes);

    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override;
    bool LockCacheBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override;
    void UnlockCacheBlock(size_t block) override;
    bool CompletedWriting(size_t size) override;
    // The vector's length when the cacher was created.
    size_t GetFileLength() const override { return m_Length; }
    void DirectRead(void* buffer, size_t position, size_t size) override;
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    int GetLockedBlockCount() const { return m_LockedBlockCount; }

private:
    const std::vector<uint8_t>* m_Bytes;
    std::vector<uint8_t>* m_WritableBytes;
    size_t m_Length;
    int m_LockedBlockCount;
};
