/*
 * Keeps a byte stream in 256-byte pool blocks that can be written, measured and read back
 * repeatedly. Write locks grow the block table on demand, CompletedWriting fixes the length and
 * returns surplus blocks, and read locks and DirectRead then stop at that length. GrowTo and
 * ShrinkTo are the places where blocks enter and leave the table.
 */
#include "Runtime/Serialize/TransferFunctions/MemoryBlockCacher.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Utilities/MemoryPool.h"

MemoryBlockCacher::MemoryBlockCacher(MemoryPool& pool) : m_Pool(&pool), m_Length(0), m_LockedBlockCount(0)
{
    m_Blocks.reserve(kInitialBlockCapacity);
}

MemoryBlockCacher::~MemoryBlockCacher()
{
    ShrinkTo(0);
}

bool MemoryBlockCacher::GrowTo(size_t blockCount)
{
    // Reserving at least twice the old capacity keeps the pointer table from being reallocated for
    // each added block.
    if (blockCount > m_Blocks.capacity())
        m_Blocks.reserve(std::max(blockCount, m_Blocks.capacity() * 2));
    while (m_Blocks.size() < blockCount)
    {
        uint8_t* block = static_cast<uint8_t*>(m_Pool->Allocate(kBlockSize));
        if (block == nullptr)
            return false;
        m_Blocks.push_back(block);
    }
    return true;
}

void MemoryBlockCacher::ShrinkTo(size_t blockCount)
{
    while (m_Blocks.size() > blockCount)
    {
        m_Pool->Deallocate(m_Blocks.back());
        m_Blocks.pop_back();
    }
}

void MemoryBlockCacher::LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end)
{
    // Counted even when the range handed out is empty, so each read lock pairs with one unlock.
    ++m_LockedBlockCount;
    const size_t first = block * kBlockSize;
    if (block >= m_Blocks.size() || first >= m_Length)
    {
        start = end = block < m_Blocks.size() ? m_Blocks[block] : gEmptyCacheBlock;
        return;
    }
    start = m_Blocks[block];
    end = start + std::min(kBlockSize, m_Length - first);
}

bool MemoryBlockCacher::LockCacheBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end)
{
    // A refused lock returns before the count goes up, so no unlock belongs to it.
    if (!GrowTo(block + 1))
        return false;
    ++m_LockedBlockCount;
    start = m_Blocks[block];
    end = start + kBlockSize;
    return true;
}

void MemoryBlockCacher::UnlockCacheBlock(size_t block)
{
    if (m_LockedBlockCount > 0)
        --m_LockedBlockCount;
}

bool MemoryBlockCacher::CompletedWriting(size_t size)
{
    // One block more than the bytes need when they end on a block edge: the writer's cursor
    // stands at the start of that block.
    const size_t blockCount = size / kBlockSize + 1;
    // At most one of the two calls changes anything. A size of 500 keeps 2 blocks, a size of 512
    // keeps 3.
    ShrinkTo(blockCount);
    if (!GrowTo(blockCount))
    {
        // Never claim bytes no block holds: readers would be handed memory that is not there.
        m_Length = std::min(size, m_Blocks.size() * kBlockSize);
        return false;
    }
    m_Length = size;
    return true;
}

void MemoryBlockCacher::DirectRead(void* buffer, size_t position, size_t size)
{
    if (size == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t end = position + size;
    const size_t available = std::min(end, m_Length);
    size_t at = position;
    while (at < available)
    {
        const size_t block = at / kBlockSize;
        const size_t offset = at - block * kBlockSize;
        // Reading 20 bytes at 250 from a length of 260 copies 6 bytes from block 0 and 4 from
        // block 1; the remaining 10 are zeroed below.
        const size_t count = std::min(kBlockSize - offset, available - at);
        std::memcpy(out + (at - position), m_Blocks[block] + offset, count);
        at += count;
    }
    if (at < end)
        std::memset(out + (at - position), 0, end - at);
}
