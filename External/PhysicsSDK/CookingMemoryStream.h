#pragma once

// The growable in-memory stream that cooking writes collision meshes into and that mesh creation
// reads back from its start. Values go in the machine's byte order with no tags or lengths. A
// stream belongs to one user at a time: it may be filled on the loading thread and handed to the
// main thread, which reads it once.

#include <cstdint>

class CookingMemoryStream
{
public:
    // With a buffer the stream reads and writes it without owning it (a write that does not fit
    // then moves the data into a buffer of the stream's own); without one it allocates `capacity`
    // bytes and owns them.
    CookingMemoryStream(uint8_t* buffer, uint32_t capacity);
    ~CookingMemoryStream();
    CookingMemoryStream(const CookingMemoryStream&) = delete;
    CookingMemoryStream& operator=(const CookingMemoryStream&) = delete;

    // A read past what was written leaves the destination as it was; the typed reads give 0.
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDword();
    float ReadFloat();
    double ReadDouble();
    bool ReadBuffer(void* destination, uint32_t byteCount);

    void StoreByte(uint8_t value);
    void StoreWord(uint16_t value);
    void StoreDword(uint32_t value);
    void StoreFloat(float value);
    void StoreDouble(double value);
    // False only when the stream cannot grow any more (4 GiB); nothing is written then.
    bool StoreBuffer(const void* source, uint32_t byteCount);

    // Grows the buffer once to hold at least `capacity` bytes, so a writer that knows its size
    // does not pay for the step-wise growth. False when it cannot be had.
    bool Reserve(uint32_t capacity);

    uint32_t GetReadPosition() const { return m_ReadPosition; }
    uint32_t GetWriteSize() const { return m_WriteSize; }
    uint32_t GetCapacity() const { return m_Capacity; }
    const uint8_t* GetBuffer() const { return m_Buffer; }

private:
    bool m_OwnsBuffer;
    uint32_t m_ReadPosition = 0;
    uint32_t m_WriteSize = 0;
    uint32_t m_Capacity;
    uint8_t* m_Buffer;
};
