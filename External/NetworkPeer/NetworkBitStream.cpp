/*
 * Packs values into one byte vector and unpacks them again, using two bit cursors: the write
 * cursor marks the end of the stream and the read cursor moves towards it. Every write ends in
 * WriteBitsFromByte, which appends bits at the end. The typed reads compare the whole size of a
 * value with the unread bits once, then draw it through ReadBitsUnchecked. Nothing in the stream
 * marks where a value starts or what type it has, so a reader must ask for the same types in the
 * same order as they were written.
 */
#include "External/NetworkPeer/NetworkBitStream.h"

#include <cstring>

NetworkBitStream::NetworkBitStream(const uint8_t* data, size_t byteCount)
    : m_Data(data, data + byteCount), m_WriteBits(byteCount * 8)
{
}

void NetworkBitStream::Reset()
{
    // The bytes and both cursors go together: a read cursor left beyond the write cursor would
    // make the unread count wrap to a huge number.
    m_Data.clear();
    m_WriteBits = 0;
    m_ReadBits = 0;
}

// The low bitCount bits of value, most significant of them first.
void NetworkBitStream::WriteBitsFromByte(uint8_t value, int bitCount)
{
    for (int bit = bitCount - 1; bit >= 0; --bit)
    {
        // A new byte starts as zero because the step below can only set bits, so a 0 bit needs
        // nothing more than the cursor's advance. Writing 101 at bit 6 sets 0x02 in this byte,
        // skips 0x01, then adds a byte and sets its 0x80.
        if (m_WriteBits / 8 >= m_Data.size())
            m_Data.push_back(0);
        if ((value >> bit) & 1)
            m_Data[m_WriteBits / 8] |= (uint8_t)(0x80 >> (m_WriteBits % 8));
        ++m_WriteBits;
    }
}

// The caller has already checked that bitCount bits are unread, and asks for 8 at most, since the
// result is one byte.
uint8_t NetworkBitStream::ReadBitsUnchecked(int bitCount)
{
    uint8_t value = 0;
    for (int bit = 0; bit < bitCount; ++bit)
    {
        // At read position 10 this takes byte 1 and shifts it right by 5, which brings its third
        // bit from the top down to bit 0.
        uint8_t b = (m_Data[m_ReadBits / 8] >> (7 - m_ReadBits % 8)) & 1;
        value = (uint8_t)((value << 1) | b);
        ++m_ReadBits;
    }
    return value;
}

void NetworkBitStream::WriteBit(bool value)
{
    WriteBitsFromByte(value ? 1 : 0, 1);
}

void NetworkBitStream::WriteBitField(const uint8_t* value, int bitCount)
{
    int wholeBytes = bitCount / 8;
    for (int i = 0; i < wholeBytes; ++i)
        WriteBitsFromByte(value[i], 8);
    // A field of 12 bits sends value[0] whole and the low 4 bits of value[1]. With a multiple of 8
    // the next byte is not touched, as it may lie past the caller's value.
    if (bitCount % 8 != 0)
        WriteBitsFromByte(value[wholeBytes], bitCount % 8);
}

void NetworkBitStream::WriteUInt8(uint8_t value)
{
    WriteBitsFromByte(value, 8);
}

void NetworkBitStream::WriteUInt16(uint16_t value)
{
    WriteBitsFromByte((uint8_t)(value >> 8), 8);
    WriteBitsFromByte((uint8_t)value, 8);
}

void NetworkBitStream::WriteUInt32(uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        WriteBitsFromByte((uint8_t)(value >> shift), 8);
}

void NetworkBitStream::WriteUInt64(uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        WriteBitsFromByte((uint8_t)(value >> shift), 8);
}

void NetworkBitStream::WriteFloat(float value)
{
    uint32_t bits;
    // Copies the bit pattern without converting the number, so ReadFloat gets back exactly the
    // same bits.
    std::memcpy(&bits, &value, sizeof(bits));
    WriteUInt32(bits);
}

void NetworkBitStream::WriteBytes(const uint8_t* data, size_t byteCount)
{
    for (size_t i = 0; i < byteCount; ++i)
        WriteBitsFromByte(data[i], 8);
}

void NetworkBitStream::WriteAddress(const NetworkAddress& address)
{
    for (int i = 0; i < 4; ++i)
        WriteBitsFromByte((uint8_t)~address.ip[i], 8);
    WriteUInt16(address.port);
}

void NetworkBitStream::WriteCompressedString(const std::string& text)
{
    size_t length = text.size();
    if (length > kMaxCompressedStringBytes)
    {
        // From here text[length] is the first byte left out. If a three-byte character starts at
        // 4095, byte 4096 is a continuation byte, so the length drops to 4095 and the whole
        // character is left out.
        length = kMaxCompressedStringBytes;
        // Back up over continuation bytes so the cut falls between whole characters.
        while (length > 0 && ((uint8_t)text[length] & 0xC0) == 0x80)
            --length;
    }
    WriteUInt16((uint16_t)length);
    WriteBytes((const uint8_t*)text.data(), length);
}

void NetworkBitStream::WriteUnreadBitsOf(NetworkBitStream& other)
{
    // This uses up the other stream: 19 unread bits move as two whole bytes and then 3 bits,
    // leaving its read cursor at its end.
    while (other.GetNumberOfUnreadBits() >= 8)
        WriteBitsFromByte(other.ReadBitsUnchecked(8), 8);
    size_t rest = other.GetNumberOfUnreadBits();
    if (rest > 0)
        WriteBitsFromByte(other.ReadBitsUnchecked((int)rest), (int)rest);
}

bool NetworkBitStream::ReadBit(bool& value)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    value = ReadBitsUnchecked(1) != 0;
    return true;
}

bool NetworkBitStream::ReadBitField(uint8_t* value, int bitCount)
{
    if (bitCount < 0 || GetNumberOfUnreadBits() < (size_t)bitCount)
        return false;
    int wholeBytes = bitCount / 8;
    for (int i = 0; i < wholeBytes; ++i)
        value[i] = ReadBitsUnchecked(8);
    // The leftover bits land in the low end of the byte and its upper bits become zero.
    if (bitCount % 8 != 0)
        value[wholeBytes] = ReadBitsUnchecked(bitCount % 8);
    return true;
}

bool NetworkBitStream::ReadUInt8(uint8_t& value)
{
    if (GetNumberOfUnreadBits() < 8)
        return false;
    value = ReadBitsUnchecked(8);
    return true;
}

bool NetworkBitStream::ReadUInt16(uint16_t& value)
{
    if (GetNumberOfUnreadBits() < 16)
        return false;
    // The high byte is read in a statement of its own because the operands of | have no fixed
    // order of evaluation.
    uint16_t high = ReadBitsUnchecked(8);
    value = (uint16_t)((high << 8) | ReadBitsUnchecked(8));
    return true;
}

bool NetworkBitStream::ReadUInt32(uint32_t& value)
{
    if (GetNumberOfUnreadBits() < 32)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | ReadBitsUnchecked(8);
    return true;
}

bool NetworkBitStream::ReadSInt32(int32_t& value)
{
    uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    value = (int32_t)bits;
    return true;
}

bool NetworkBitStream::ReadUInt64(uint64_t& value)
{
    if (GetNumberOfUnreadBits() < 64)
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | ReadBitsUnchecked(8);
    return true;
}

bool NetworkBitStream::ReadFloat(float& value)
{
    uint32_t bits;
    if (!ReadUInt32(bits))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool NetworkBitStream::ReadBytes(uint8_t* data, size_t byteCount)
{
    // Dividing the unread bits, rather than multiplying byteCount by 8, keeps a huge count from
    // overflowing and passing the check.
    if (GetNumberOfUnreadBits() / 8 < byteCount)
        return false;
    // Byte-aligned bytes (texts, tables, most messages) are copied whole.
    if (m_ReadBits % 8 == 0)
    {
        // With nothing to copy the cursor may stand at the very end, where m_Data has no element
        // to take the address of.
        if (byteCount > 0)
            memcpy(data, &m_Data[m_ReadBits / 8], byteCount);
        m_ReadBits += byteCount * 8;
        return true;
    }
    for (size_t i = 0; i < byteCount; ++i)
        data[i] = ReadBitsUnchecked(8);
    return true;
}

bool NetworkBitStream::ReadAddress(NetworkAddress& address)
{
    // Four address bytes and two port bytes are checked together, so the port read below cannot
    // fail with the address already consumed.
    if (GetNumberOfUnreadBits() < 48)
        return false;
    for (int i = 0; i < 4; ++i)
        address.ip[i] = (uint8_t)~ReadBitsUnchecked(8);
    return ReadUInt16(address.port);
}

bool NetworkBitStream::ReadCompressedString(std::string& text)
{
    size_t start = m_ReadBits;
    uint16_t length;
    if (!ReadUInt16(length))
        return false;
    if (length > kMaxCompressedStringBytes || GetNumberOfUnreadBits() / 8 < length)
    {
        // The count has been consumed by now, so the cursor goes back to before it.
        m_ReadBits = start;
        return false;
    }
    text.resize(length);
    if (length > 0)
        ReadBytes((uint8_t*)&text[0], length);
    return true;
}

bool NetworkBitStream::IgnoreBits(size_t bitCount)
{
    // Keeps the read cursor from passing the write cursor, on which the unread count depends.
    if (GetNumberOfUnreadBits() < bitCount)
        return false;
    m_ReadBits += bitCount;
    return true;
}
