/*
 * Writes bytes sequentially into a cacher, one write-locked block at a time, starting at block 0.
 * Init must come first, and CompleteWriting ends the stream by telling the cacher its final
 * length.
 */
#include "Runtime/Serialize/TransferFunctions/CacheWrapWriter.h"

#include <algorithm>

#include "Runtime/Serialize/TransferFunctions/CacheReaderBase.h"
#include "Runtime/Utilities/LogAssert.h"

CacheWrapWriter::CacheWrapWriter()
    : m_Cursor(gEmptyCacheBlock), m_BlockStart(gEmptyCacheBlock), m_BlockEnd(gEmptyCacheBlock), m_BlockIndex(0),
      m_BlockSize(1), m_BlockLocked(false), m_Cacher(nullptr)
{
}

CacheWrapWriter::~CacheWrapWriter()
{
    UnlockCurrentBlock();
}

void CacheWrapWriter::UnlockCurrentBlock()
{
    if (m_BlockLocked)
    {
        m_Cacher->UnlockCacheBlock(m_BlockIndex);
        m_BlockLocked = false;
    }
}

void CacheWrapWriter::LockBlock(size_t block)
{
    UnlockCurrentBlock();
    m_BlockIndex = block;
    if (m_Cacher->LockCacheBlockForWrite(block, m_BlockStart, m_BlockEnd))
    {
        m_BlockLocked = true;
    }
    else
    {
        ErrorString("The stream cannot be written: its cacher only reads");
        // Equal pointers leave no room, so writes after a failed lock copy nothing.
        m_BlockStart = m_BlockEnd = gEmptyCacheBlock;
    }
    m_Cursor = m_BlockStart;
}

void CacheWrapWriter::Init(CacheReaderBase& cacher)
{
    UnlockCurrentBlock();
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    LockBlock(0);
}

void CacheWrapWriter::Write(const void* data, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        if (m_Cursor >= m_BlockEnd)
        {
            // An unlocked block here means an earlier lock failed; the remaining bytes are dropped
            // without a second report.
            if (!m_BlockLocked)
                return;
            LockBlock(m_BlockIndex + 1);
            if (!m_BlockLocked)
                return;
        }
        const size_t count = std::min(size, static_cast<size_t>(m_BlockEnd - m_Cursor));
        std::memcpy(m_Cursor, in, count);
        m_Cursor += count;
        in += count;
        size -= count;
    }
}

void CacheWrapWriter::Align4()
{
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    // Position 6 needs 2 zero bytes; at position 8 the outer modulo turns 4 into 0.
    const size_t padding = (4 - GetPosition() % 4) % 4;
    Write(kZeros, padding);
}

bool CacheWrapWriter::CompleteWriting()
{
    // The cursor's position is the stream length, passed on once the last block is unlocked.
    // Without Init the result is false.
    const size_t position = GetPosition();
    UnlockCurrentBlock();
    return m_Cacher != nullptr && m_Cacher->CompletedWriting(position);
}
