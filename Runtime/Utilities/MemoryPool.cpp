#include "Runtime/Utilities/MemoryPool.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A free block's first word is the link to the next free block, so a block holds at least one
// pointer. Block sizes are also rounded up to whole pointers: the blocks hold container nodes
// full of pointers, and an odd size (20 bytes on a 64-bit build) would misalign every other
// block, the free-list link included. The historical minimum of 4 bytes only sufficed for
// 4-byte pointers.
const uint32_t kMinimumBlockSize = sizeof(void*) > 4 ? sizeof(void*) : 4;
const uint32_t kBlockAlignment = alignof(void*);

uint32_t RoundBlockSize(uint32_t requested)
{
    uint32_t size = requested < kMinimumBlockSize ? kMinimumBlockSize : requested;
    return (size + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
}

// Links are read and written with memcpy so that no object type is imposed on the raw bubble.
void* ReadLink(const void* block)
{
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

void WriteLink(void* block, void* next)
{
    std::memcpy(block, &next, sizeof(next));
}
}

MemoryPool::MemoryPool(bool threadCheck, const char* label, uint32_t blockSize, uint32_t bubbleSize)
    : m_BlockSize(RoundBlockSize(blockSize))
    , m_BubbleSize(bubbleSize)
    , m_FreeList(nullptr)
{
    // A bubble smaller than one block would chain a block that runs past the bubble's end;
    // such a pool gets bubbles of exactly one block instead.
    if (m_BubbleSize < m_BlockSize)
        m_BubbleSize = m_BlockSize;
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
    AllocNewBubble();
}

MemoryPool::~MemoryPool()
{
    FreeAllBubbles();
}

void* MemoryPool::Allocate(size_t size)
{
    if (size > m_BlockSize)
    {
        ErrorString("requested larger amount than block size!");
        return nullptr;
    }
    return AllocateBlock();
}

void* MemoryPool::AllocateBlock()
{
    if (m_FreeList == nullptr && !AllocNewBubble())
        return nullptr;
    void* block = m_FreeList;
    m_FreeList = ReadLink(block);
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    WriteLink(block, m_FreeList);
    m_FreeList = block;
}

void MemoryPool::FreeAllBubbles()
{
    for (void* bubble : m_Bubbles)
        std::free(bubble);
    m_Bubbles.clear();
    m_FreeList = nullptr;
}

bool MemoryPool::AllocNewBubble()
{
    char* bubble = static_cast<char*>(std::malloc(m_BubbleSize));
    if (bubble == nullptr)
    {
        ErrorString("out of memory!");
        return false;
    }
    m_Bubbles.push_back(bubble);

    // Front to back, so a fresh bubble hands out its blocks in address order.
    char* block = bubble;
    for (uint32_t i = 0; i + 1 < m_BlocksPerBubble; ++i, block += m_BlockSize)
        WriteLink(block, block + m_BlockSize);
    WriteLink(block, m_FreeList);
    m_FreeList = bubble;
    return true;
}
