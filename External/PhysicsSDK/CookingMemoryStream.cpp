#include "External/PhysicsSDK/CookingMemoryStream.h"

#include <cstdlib>
#include <cstring>

CookingMemoryStream::CookingMemoryStream(uint8_t* buffer, uint32_t capacity)
    : m_OwnsBuffer(buffer == nullptr), m_Capacity(capacity), m_Buffer(buffer)
{
    if (m_Buffer == nullptr && capacity > 0)
    {
        m_Buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (m_Buffer == nullptr)
            m_Capacity = 0;
    }
    else if (m_Buffer == nullptr)
    {
        m_Capacity = 0;
    }
}

CookingMemoryStream::~CookingMemoryStream()
{
    if (m_OwnsBuffer)
        std::free(m_Buffer);
}

bool CookingMemoryStream::ReadBuffer(void* destination, uint32_t byteCount)
{
    // Reads stop at what was written, not at the capacity: the bytes between the two were never
    // written, and cooked data read from them would be garbage.
    if (byteCount > m_WriteSize || m_ReadPosition > m_WriteSize - byteCount)
        return false;
    if (byteCount > 0)
        std::memcpy(destination, m_Buffer + m_ReadPosition, byteCount);
    m_ReadPosition += byteCount;
    return true;
}

uint8_t CookingMemoryStream::ReadByte()
{
    uint8_t value = 0;
    ReadBuffer(&value, sizeof(value));
    return value;
}

uint16_t CookingMemoryStream::ReadWord()
{
    uint16_t value = 0;
    ReadBuffer(&value, sizeof(value));
    return value;
}

uint32_t CookingMemoryStream::ReadDword()
{
    uint32_t value = 0;
    ReadBuffer(&value, sizeof(value));
    return value;
}

float CookingMemoryStream::ReadFloat()
{
    float value = 0.0f;
    ReadBuffer(&value, sizeof(value));
    return value;
}

double CookingMemoryStream::ReadDouble()
{
    double value = 0.0;
    ReadBuffer(&value, sizeof(value));
    return value;
}

bool CookingMemoryStream::Reserve(uint32_t capacity)
{
    if (capacity <= m_Capacity)
        return true;
    uint8_t* grown = static_cast<uint8_t*>(std::malloc(capacity));
    if (grown == nullptr)
        return false;
    if (m_WriteSize > 0)
        std::memcpy(grown, m_Buffer, m_WriteSize);
    if (m_OwnsBuffer)
        std::free(m_Buffer);
    m_Buffer = grown;
    m_OwnsBuffer = true;
    m_Capacity = capacity;
    return true;
}

bool CookingMemoryStream::StoreBuffer(const void* source, uint32_t byteCount)
{
    const uint64_t needed = static_cast<uint64_t>(m_WriteSize) + byteCount;
    if (needed > UINT32_MAX)
        return false;
    // Grow in 4 KiB steps for small writes and by twice the write for large ones, so a stream
    // filled by many small stores reallocates rarely. A write that exactly fills the buffer grows
    // it too: the stream always keeps a spare byte.
    if (needed >= m_Capacity)
    {
        const uint64_t growth = byteCount < 4097 ? 4096u : 2ull * byteCount;
        const uint64_t newCapacity = m_Capacity + growth;
        if (newCapacity > UINT32_MAX)
            return false;
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
        if (grown == nullptr)
            return false;
        if (m_WriteSize > 0)
            std::memcpy(grown, m_Buffer, m_WriteSize);
        if (m_OwnsBuffer)
            std::free(m_Buffer);
        m_Buffer = grown;
        m_OwnsBuffer = true;
        m_Capacity = static_cast<uint32_t>(newCapacity);
    }
    if (byteCount > 0)
        std::memcpy(m_Buffer + m_WriteSize, source, byteCount);
    m_WriteSize += byteCount;
    return true;
}

void CookingMemoryStream::StoreByte(uint8_t value) { StoreBuffer(&value, sizeof(value)); }
void CookingMemoryStream::StoreWord(uint16_t value) { StoreBuffer(&value, sizeof(value)); }
void CookingMemoryStream::StoreDword(uint32_t value) { StoreBuffer(&value, sizeof(value)); }
void CookingMemoryStream::StoreFloat(float value) { StoreBuffer(&value, sizeof(value)); }
void CookingMemoryStream::StoreDouble(double value) { StoreBuffer(&value, sizeof(value)); }
