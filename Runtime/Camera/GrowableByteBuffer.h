#pragma once

// A byte buffer that render loops keep between objects and frames: appending grows it (the
// capacity doubles, or becomes twice the needed size when that is more) and emptying keeps the
// storage, so steady-state frames do not allocate. Records appended are plain data; their
// offsets stay valid across growth, pointers do not.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class GrowableByteBuffer
{
public:
    explicit GrowableByteBuffer(size_t initialCapacity = 0) { Reserve(initialCapacity); }

    // Room for `size` more bytes at the end; returns their offset.
    size_t Grow(size_t size)
    {
        size_t offset = m_Size;
        size_t needed = m_Size + size;
        if (needed > m_Capacity)
        {
            size_t capacity = m_Capacity * 2;
            if (capacity < needed * 2)
                capacity = needed * 2;
            Reserve(capacity);
        }
        m_Size = needed;
        return offset;
    }
    size_t Append(const void* data, size_t size)
    {
        size_t offset = Grow(size);
        if (size != 0)
            std::memcpy(m_Data.get() + offset, data, size);
        return offset;
    }
    void Reserve(size_t capacity)
    {
        if (capacity <= m_Capacity)
            return;
        // Aligned for the float and pointer records the light blocks hold.
        std::unique_ptr<uint8_t[]> data(new uint8_t[capacity]);
        if (m_Size != 0)
            std::memcpy(data.get(), m_Data.get(), m_Size);
        m_Data = std::move(data);
        m_Capacity = capacity;
    }
    // Shrinks the used size back (for scratch use); never grows it.
    void Resize(size_t size)
    {
        if (size < m_Size)
            m_Size = size;
    }
    void Clear() { m_Size = 0; }

    uint8_t* GetData() { return m_Data.get(); }
    const uint8_t* GetData() const { return m_Data.get(); }
    template<class T>
    T* At(size_t offset) { return reinterpret_cast<T*>(m_Data.get() + offset); }
    template<class T>
    const T* At(size_t offset) const { return reinterpret_cast<const T*>(m_Data.get() + offset); }
    size_t GetSize() const { return m_Size; }
    size_t GetCapacity() const { return m_Capacity; }

private:
    std::unique_ptr<uint8_t[]> m_Data;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};
