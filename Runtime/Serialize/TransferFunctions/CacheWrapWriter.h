#pragma once

// A cursor that writes through a cacher's blocks, one locked at a time: a value that fits in the
// locked block costs one comparison and one copy.

#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheReaderBase;

class CacheWrapWriter
{
public:
    CacheWrapWriter();
    // Releases a block still locked when CompleteWriting was not called.
    ~CacheWrapWriter();
    CacheWrapWriter(const CacheWrapWriter&) = delete;
    CacheWrapWriter& operator=(const CacheWrapWriter&) = delete;

    // Starts at position 0.
    void Init(CacheReaderBase& cacher);

    template<class T>
    void Write(const T& value)
    {
        if (m_BlockEnd - m_Cursor >= static_cast<ptrdiff_t>(sizeof(T)))
        {
            std::memcpy(m_Cursor, &value, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
        {
            Write(&value, sizeof(T));
        }
    }
    // Across blocks: whatever does not fit goes to the following blocks.
    void Write(const void* data, size_t size);
    // Writes zero bytes up to the next multiple of 4.
    void Align4();
    size_t GetPosition() const { return m_BlockIndex * m_BlockSize + static_cast<size_t>(m_Cursor - m_BlockStart); }
    // Releases the block and tells the cacher how many bytes were written.
    bool CompleteWriting();

private:
    void LockBlock(size_t block);
    void UnlockCurrentBlock();

    uint8_t* m_Cursor;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    size_t m_BlockIndex;
    size_t m_BlockSize;
    bool m_BlockLocked;
    CacheReaderBase* m_Cacher;
};
