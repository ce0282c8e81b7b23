#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Hands out blocks of one fixed size, carved from large heap allocations ("bubbles") and
// recycled through a free list threaded through the free blocks themselves. Allocation and
// release are a pointer swap; the heap is called once per bubble. Blocks go back to the heap
// only all at once (FreeAllBubbles or the destructor).
// Not locked: each pool is used by one thread at a time (its owner's lock covers it).
class MemoryPool
{
public:
    // The flag and the label are accepted for the callers' bookkeeping and not kept.
    // The first bubble is allocated at once.
    MemoryPool(bool threadCheck, const char* label, uint32_t blockSize, uint32_t bubbleSize);
    ~MemoryPool();

    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Null, after logging, when size exceeds the block size or no bubble could be had.
    void* Allocate(size_t size);
    // Allocate without the size check, for callers that know their records fit.
    void* AllocateBlock();
    // Null is ignored. The block becomes the next one handed out.
    void Deallocate(void* block);

    // Returns every bubble to the heap; every block handed out becomes invalid.
    void FreeAllBubbles();

    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetBubbleSize() const { return m_BubbleSize; }
    uint32_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

private:
    bool AllocNewBubble();

    uint32_t m_BlockSize;
    uint32_t m_BubbleSize;
    uint32_t m_BlocksPerBubble;
    std::vector<void*> m_Bubbles;
    void* m_FreeList;
};
