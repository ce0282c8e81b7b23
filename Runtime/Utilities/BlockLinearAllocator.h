#pragma once

#include <cstddef>
#include <vector>

// A bump allocator over a list of large heap blocks. Allocations are never freed one by one:
// Reset rewinds everything at once, keeping the first block so that a steady workload reuses
// one heap block forever. The process-wide instance (GetFrameAllocator) is the scratch memory
// of the current frame. Not locked; the frame allocator is used on the main thread only.
class BlockLinearAllocator
{
public:
    explicit BlockLinearAllocator(size_t defaultBlockSize);
    ~BlockLinearAllocator();

    BlockLinearAllocator(const BlockLinearAllocator&) = delete;
    BlockLinearAllocator& operator=(const BlockLinearAllocator&) = delete;

    // alignment is a power of two. Null, after logging, when the heap refuses a new block.
    void* Allocate(size_t size, size_t alignment);

    // Keeps the first block, returns all others to the heap and rewinds the first block.
    void Reset();

    size_t GetDefaultBlockSize() const { return m_DefaultBlockSize; }
    size_t GetBlockCount() const { return m_Blocks.size(); }

private:
    struct Block
    {
        char* begin;
        char* current;
        size_t size;
    };

    bool AddBlock(size_t size);

    std::vector<Block> m_Blocks;
    size_t m_DefaultBlockSize;
};
