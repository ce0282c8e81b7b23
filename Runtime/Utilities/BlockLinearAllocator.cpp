#include "Runtime/Utilities/BlockLinearAllocator.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <cstdlib>

namespace
{
size_t AlignmentGap(const char* pointer, size_t alignment)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    return (alignment - (address & (alignment - 1))) & (alignment - 1);
}
}

BlockLinearAllocator::BlockLinearAllocator(size_t defaultBlockSize)
    : m_DefaultBlockSize(defaultBlockSize)
{
}

BlockLinearAllocator::~BlockLinearAllocator()
{
    for (Block& block : m_Blocks)
        std::free(block.begin);
}

void* BlockLinearAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        ErrorString("BlockLinearAllocator: alignment must be a power of two");
        return nullptr;
    }
    // The heap aligns every block for any fundamental type; a stricter alignment may need up
    // to alignment - 1 bytes of gap at the start of a block made just for this request.
    size_t worstGap = alignment > alignof(std::max_align_t) ? alignment - 1 : 0;
    if (size > SIZE_MAX - worstGap)
    {
        ErrorString("out of memory!");
        return nullptr;
    }

    if (m_Blocks.empty() && !AddBlock(size + worstGap))
        return nullptr;

    Block* block = &m_Blocks.back();
    size_t gap = AlignmentGap(block->current, alignment);
    size_t left = block->size - static_cast<size_t>(block->current - block->begin);
    if (gap > left || size > left - gap)
    {
        if (!AddBlock(size + worstGap))
            return nullptr;
        block = &m_Blocks.back();
        gap = AlignmentGap(block->current, alignment);
    }

    char* result = block->current + gap;
    block->current = result + size;
    return result;
}

void BlockLinearAllocator::Reset()
{
    if (m_Blocks.empty())
        return;
    for (size_t i = 1; i < m_Blocks.size(); ++i)
        std::free(m_Blocks[i].begin);
    m_Blocks.resize(1);
    m_Blocks[0].current = m_Blocks[0].begin;
}

bool BlockLinearAllocator::AddBlock(size_t size)
{
    size_t blockSize = size > m_DefaultBlockSize ? size : m_DefaultBlockSize;
    // A zero-byte request on an allocator without a default size still gets a real block.
    char* memory = static_cast<char*>(std::malloc(blockSize == 0 ? 1 : blockSize));
    if (memory == nullptr)
    {
        ErrorString("out of memory!");
        return false;
    }
    m_Blocks.push_back(Block{memory, memory, blockSize});
    return true;
}
