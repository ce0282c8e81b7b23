#pragma once

// The bit stream every engine message is written into and read from. Bits go from the most
// significant bit of each byte down and values need not be byte-aligned; multi-byte integers and
// floats travel most significant byte first. Every read checks what is left first and answers
// false, leaving the stream where it was, so a short or hostile message never reads past its end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"

// The longest text the string compressor writes or accepts, in bytes of UTF-8.
const size_t kMaxCompressedStringBytes = 4096;

class NetworkBitStream
{
public:
    NetworkBitStream() = default;
    // A stream to read: a copy of the bytes, all of their bits unread.
    NetworkBitStream(const uint8_t* data, size_t byteCount);

    void Reset();
    void ResetReadPosition() { m_ReadBits = 0; }

    void WriteBit(bool value);
    // A bit field of bitCount bits from the bytes of the value in memory order, least significant
    // byte first: each whole byte as 8 bits, then the low bitCount mod 8 bits of the next byte.
    void WriteBitField(const uint8_t* value, int bitCount);
    void WriteUInt8(uint8_t value);
    void WriteUInt16(uint16_t value);
    void WriteUInt32(uint32_t value);
    void WriteSInt32(int32_t value) { WriteUInt32((uint32_t)value); }
    void WriteUInt64(uint64_t value);
    void WriteFloat(float value);
    void WriteBytes(const uint8_t* data, size_t byteCount);
    // The IPv4 address as stored (network order) with every bit inverted, then the port.
    void WriteAddress(const NetworkAddress& address);
    // A UInt16 byte count, then the UTF-8 bytes; text longer than the limit is cut at the last
    // whole character that fits.
    void WriteCompressedString(const std::string& text);
    // Appends the unread bits of another stream.
    void WriteUnreadBitsOf(NetworkBitStream& other);

    bool ReadBit(bool& value);
    bool ReadBitField(uint8_t* value, int bitCount);
    bool ReadUInt8(uint8_t& value);
    bool ReadUInt16(uint16_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadSInt32(int32_t& value);
    bool ReadUInt64(uint64_t& value);
    bool ReadFloat(float& value);
    bool ReadBytes(uint8_t* data, size_t byteCount);
    bool ReadAddress(NetworkAddress& address);
    // Fails on a count above the limit or above what is left, before anything is allocated.
    bool ReadCompressedString(std::string& text);
    bool IgnoreBits(size_t bitCount);

    size_t GetNumberOfBitsUsed() const { return m_WriteBits; }
    size_t GetNumberOfBytesUsed() const { return (m_WriteBits + 7) / 8; }
    size_t GetNumberOfUnreadBits() const { return m_WriteBits - m_ReadBits; }
    size_t GetReadOffset() const { return m_ReadBits; }
    const uint8_t* GetData() const { return m_Data.data(); }

private:
    void WriteBitsFromByte(uint8_t value, int bitCount);
    uint8_t ReadBitsUnchecked(int bitCount);

    std::vector<uint8_t> m_Data;
    size_t m_WriteBits = 0;
    size_t m_ReadBits = 0;
};
