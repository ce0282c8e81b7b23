/*
 * Hands out ranges of a borrowed block table, giving an empty range for blocks that are past the
 * length or null.
 */
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"

#include <algorithm>

namespace
{
const uint8_t kEmptyBlock[1] = {0};
}

// The length is cut using m_Blocks, not the moved-from parameter, which relies on m_Blocks being
// declared before m_Length.
MemoryCacher::MemoryCacher(std::vector<const uint8_t*> blocks, size_t length)
    : m_Blocks(std::move(blocks)), m_Length(std::min(length, m_Blocks.size() * kBlockSize))
{
}

void MemoryCacher::LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end)
{
    const size_t first = block * kBlockSize;
    if (block >= m_Blocks.size() || first >= m_Length || m_Blocks[block] == nullptr)
    {
        start = end = kEmptyBlock;
        return;
    }
    start = m_Blocks[block];
    end = start + std::min(kBlockSize, m_Length - first);
}

void MemoryCacher::DirectRead(void* buffer, size_t position, size_t size)
{
    ReadFileCache(*this, buffer, position, size);
}
