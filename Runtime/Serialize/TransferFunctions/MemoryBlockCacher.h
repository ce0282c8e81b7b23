#pragma once

// The stream between the writer and the reader when objects are copied one after another: 256-byte
// blocks taken one at a time from a pool given at creation, so the stream grows without moving
// what was already written and a copy costs no heap call once the pool has warmed up.
//
// The same cacher serves every object of a copy in turn: write from position 0, CompletedWriting,
// read the written length back, and write the next object over it. CompletedWriting gives back
// the blocks beyond the bytes written (keeping the one the writer ended in), so a large object
// does not pin its blocks for the objects after it.
//
// Not locked: one caller at a time.

#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"

class MemoryPool;

class MemoryBlockCacher : public CacheReaderBase
{
public:
    static constexpr size_t kBlockSize = 256;
    // Room reserved for block pointers at creation; the table doubles when it is outgrown.
    static constexpr size_t kInitialBlockCapacity = 256;

    // Blocks are allocated from the pool and given back to it; its blocks must hold kBlockSize
    // bytes (a smaller pool refuses, and writing then fails). The pool outlives the cacher.
    explicit MemoryBlockCacher(MemoryPool& pool);
    // Gives every block back, last first.
    ~MemoryBlockCacher() override;
    MemoryBlockCacher(const MemoryBlockCacher&) = delete;
    MemoryBlockCacher& operator=(const MemoryBlockCacher&) = delete;

    // Block i up to the written length: empty for a block at or past it (or before anything was
    // written).
    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override;
    // First grows the stream to hold block i, then hands out all 256 bytes of it. False when the
    // pool has no block to give.
    bool LockCacheBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end) override;
    void UnlockCacheBlock(size_t block) override;
    // The length becomes size; the stream keeps size / 256 + 1 blocks. False when blocks the
    // length needs cannot be had (the length is then what the blocks hold).
    bool CompletedWriting(size_t size) override;
    size_t GetFileLength() const override { return m_Length; }
    // Block by block; bytes past the written length read as zeros.
    void DirectRead(void* buffer, size_t position, size_t size) override;
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    size_t GetBlockCount() const { return m_Blocks.size(); }
    int GetLockedBlockCount() const { return m_LockedBlockCount; }

private:
    // Allocates the missing blocks up to blockCount; false (keeping those it got) when the pool
    // refuses one.
    bool GrowTo(size_t blockCount);
    // Gives back the blocks from blockCount on, last first.
    void ShrinkTo(size_t blockCount);

    MemoryPool* m_Pool;
    size_t m_Length;
    int m_LockedBlockCount;
    std::vector<uint8_t*> m_Blocks;
};
