/*
 * Presents a caller's byte vector as 256-byte blocks, read-only or writable depending on the
 * constructor. Write locks enlarge the vector to whole blocks and CompletedWriting trims the
 * unused tail. Read locks are bounded by the length taken at creation, while DirectRead goes by
 * the vector's present size.
 */
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"

#include <algorithm>
#include <cstring>

namespace
{
uint8_t s_EmptyBlock[1];
}

MemoryStreamCacher::MemoryStreamCacher(std::vector<uint8_t>& bytes)
    : m_Bytes(&bytes), m_WritableBytes(&bytes), m_Length(bytes.size()), m_LockedBlockCount(0)
{
}

MemoryStreamCacher::MemoryStreamCacher(const std::vector<uint8_t>& bytes)
    : m_Bytes(&bytes), m_WritableBytes(nullptr), m_Length(bytes.size()), m_LockedBlockCount(0)
{
}

void MemoryStreamCacher::LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end)
{
    ++m_LockedBlockCount;
    const size_t first = block * kBlockSize;
    // The vector may have become shorter since creation, so the smaller of the two lengths bounds
    // the range.
    const size_t length = std::min(m_Length, m_Bytes->size());
    if (first >= length)
    {
        start = end = s_EmptyBlock;
        return;
    }
    start = m_Bytes->data() + first;
    end = start + std::min(kBlockSize, length - first);
}

bool MemoryStreamCacher::LockCacheBlockForWrite(size_t block, uint8_t*& start, uint8_t*& end)
{
    if (m_WritableBytes == nullptr)
        return false;
    ++m_LockedBlockCount;
    const size_t needed = block * kBlockSize + kBlockSize;
    // Resizing can move the storage, which makes pointers from earlier locks stale; start is
    // therefore taken afterwards.
    if (m_WritableBytes->size() < needed)
        m_WritableBytes->resize(needed);
    start = m_WritableBytes->data() + block * kBlockSize;
    end = start + kBlockSize;
    return true;
}

void MemoryStreamCacher::UnlockCacheBlock(size_t block)
{
    if (m_LockedBlockCount > 0)
        --m_LockedBlockCount;
}

bool MemoryStreamCacher::CompletedWriting(size_t size)
{
    if (m_WritableBytes == nullptr)
        return false;
    m_WritableBytes->resize(size);
    return true;
}

void MemoryStreamCacher::DirectRead(void* buffer, size_t position, size_t size)
{
    // What the vector does not hold reads as zeros.
    const size_t length = m_Bytes->size();
    // The position is compared before subtracting, as length - position would wrap for a position
    // past the end.
    const size_t available = position < length ? std::min(size, length - position) : 0;
    if (available != 0)
        std::memcpy(buffer, m_Bytes->data() + position, available);
    if (available < size)
        std::memset(static_cast<uint8_t*>(buffer) + available, 0, size - available);
}
