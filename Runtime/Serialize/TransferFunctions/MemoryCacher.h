#pragma once

// A serialized stream held in memory as a table of 102400-byte blocks (the decompressed content
// of a web stream or downloaded asset bundle). The blocks are borrowed.

#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"

class MemoryCacher : public CacheReaderBase
{
public:
    static constexpr size_t kBlockSize = 102400;

    // Block i holds bytes [i * kBlockSize, min((i + 1) * kBlockSize, length)). A length beyond
    // what the table holds is cut to the table.
    MemoryCacher(std::vector<const uint8_t*> blocks, size_t length);

    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override;
    void UnlockCacheBlock(size_t block) override {}
    size_t GetFileLength() const override { return m_Length; }
    void DirectRead(void* buffer, size_t position, size_t size) override;
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "none"; }

private:
    std::vector<const uint8_t*> m_Blocks;
    size_t m_Length;
};
