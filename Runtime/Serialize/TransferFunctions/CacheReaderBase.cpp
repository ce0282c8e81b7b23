/*
 * Copies a byte span out of a block-cut stream, holding one block locked at a time, and defines
 * the byte that empty blocks point at.
 */
#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"

#include <algorithm>
#include <cstring>

uint8_t gEmptyCacheBlock[1];

void ReadFileCache(CacheReaderBase& cacher, void* buffer, size_t position, size_t size)
{
    if (size == 0)
        return;
    const size_t blockSize = cacher.GetCacheSize();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Bytes a short block does not hold read as zeros rather than as what the buffer held.
    std::memset(out, 0, size);
    const size_t end = position + size;
    // With 16-byte blocks, position 10 and size 10 end at 20, so blocks 0 and 1 are visited. Using
    // end - 1 keeps a span that stops on a boundary from locking the block after it.
    for (size_t block = position / blockSize; block <= (end - 1) / blockSize; ++block)
    {
        const uint8_t* start = nullptr;
        const uint8_t* blockEnd = nullptr;
        cacher.LockCacheBlock(block, start, blockEnd);
        const size_t blockFirst = block * blockSize;
        const size_t from = std::max(position, blockFirst);
        const size_t to = std::min(end, blockFirst + static_cast<size_t>(blockEnd - start));
        if (to > from)
            std::memcpy(out + (from - position), start + (from - blockFirst), to - from);
        cacher.UnlockCacheBlock(block);
    }
}
