/*
 * Pins down the bit layout that NetworkBitStream produces and how its reads behave on good, short
 * and oversized data. The layout checks turn the written bits into a string of 0s and 1s and
 * compare it with a literal, so a change of byte or bit order fails even if writer and reader
 * still agree. The round trips build a second stream from the first one's data and byte count, and
 * must read the values in the order they were written. The failure checks require a refused read
 * to leave the read offset where it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
// Renders the used bits in stream order, the highest bit of each byte first: bit 0 is byte 0
// shifted right by 7, bit 9 is byte 1 shifted right by 6. It stops at the bit count, so the unused
// tail of the last byte does not show.
std::string BitStreamBits(const NetworkBitStream& stream)
{
    std::string bits;
    for (size_t i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        bits += ((stream.GetData()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}
} // namespace

TEST(NetworkBitStreamTests, ValuesWriteTheseBitsAndReadBack)
{
    NetworkBitStream stream;
    stream.WriteBit(true);
    EXPECT_EQ("1", BitStreamBits(stream));
    // Starts at bit 1, so the value straddles three bytes. The expected bits show the high byte
    // 0x12 first and no padding after the single bit.
    stream.WriteUInt16(0x1234);
    EXPECT_EQ("1" "00010010" "00110100", BitStreamBits(stream));
    stream.Reset();
    stream.WriteUInt32(0x80000001u);
    EXPECT_EQ("10000000" "00000000" "00000000" "00000001", BitStreamBits(stream));
    stream.Reset();
    stream.WriteFloat(1.0f); // 0x3F800000
    EXPECT_EQ("00111111" "10000000" "00000000" "00000000", BitStreamBits(stream));
    stream.Reset();
    // A 13-bit field of 0x1ABC: the low byte whole, then the low 5 bits of the high byte.
    uint8_t field[2] = {0xBC, 0x1A};
    stream.WriteBitField(field, 13);
    EXPECT_EQ("10111100" "11010", BitStreamBits(stream));
    stream.Reset();
    NetworkAddress address;
    // The four IP bytes go out inverted: 127 (01111111) becomes 10000000, 0 becomes 11111111 and 1
    // becomes 11111110. The port is not inverted: 258 is 0x0102, high byte first.
    address.ip[0] = 127;
    address.ip[3] = 1;
    address.port = 258;
    stream.WriteAddress(address);
    EXPECT_EQ("10000000" "11111111" "11111111" "11111110" "00000001" "00000010", BitStreamBits(stream));
    stream.Reset();
    // A 16-bit byte count, here 2, then the bytes of the text as they are.
    stream.WriteCompressedString("hi");
    EXPECT_EQ("00000000" "00000010" "01101000" "01101001", BitStreamBits(stream));

    // Everything back, starting off a byte boundary.
    stream.Reset();
    stream.WriteBit(false);
    stream.WriteUInt8(0xA5);
    stream.WriteUInt16(0xBEEF);
    stream.WriteUInt32(0xDEADBEEFu);
    stream.WriteSInt32(-7);
    stream.WriteUInt64(0x0123456789ABCDEFull);
    stream.WriteFloat(-2.5f);
    stream.WriteBitField(field, 13);
    stream.WriteAddress(address);
    stream.WriteCompressedString("grüße");
    const uint8_t bytes[3] = {1, 2, 3};
    stream.WriteBytes(bytes, 3);

    // The reader is given whole bytes, so up to 7 padding bits may follow the last value; the
    // final check on the unread bits allows for them.
    NetworkBitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
    // Starts as the opposite of the written bit, so the check below fails if the read leaves it
    // alone.
    bool bit = true;
    uint8_t u8 = 0, readField[2] = {0, 0}, readBytes[3] = {};
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int32_t s32 = 0;
    uint64_t u64 = 0;
    float f = 0;
    NetworkAddress readAddress;
    std::string text;
    // The && chain reads in the order of the writes and stops at the first failure, since a
    // skipped or swapped read would shift all the later values.
    ASSERT_TRUE(reader.ReadBit(bit) && reader.ReadUInt8(u8) && reader.ReadUInt16(u16) && reader.ReadUInt32(u32) &&
                reader.ReadSInt32(s32) && reader.ReadUInt64(u64) && reader.ReadFloat(f) &&
                reader.ReadBitField(readField, 13) && reader.ReadAddress(readAddress) &&
                reader.ReadCompressedString(text) && reader.ReadBytes(readBytes, 3));
    EXPECT_FALSE(bit);
    EXPECT_EQ(0xA5, u8);
    EXPECT_EQ(0xBEEF, u16);
    EXPECT_EQ(0xDEADBEEFu, u32);
    EXPECT_EQ(-7, s32);
    EXPECT_EQ(0x0123456789ABCDEFull, u64);
    EXPECT_EQ(-2.5f, f);
    EXPECT_EQ(0xBC, readField[0]);
    EXPECT_EQ(0x1A, readField[1]);
    EXPECT_EQ(address, readAddress);
    EXPECT_EQ("grüße", text);
    EXPECT_EQ(3, readBytes[2]);
    EXPECT_LT(reader.GetNumberOfUnreadBits(), 8u);
}

// The stream holds 24 bits, and each read asks for more: 32, 64, 32, 48 for an address, and 25 to
// skip.
TEST(NetworkBitStreamTests, ReadsPastTheEndFailAndLeaveThePosition)
{
    const uint8_t data[3] = {0xFF, 0x00, 0x10};
    NetworkBitStream stream(data, sizeof(data));
    uint32_t u32;
    uint64_t u64;
    uint8_t bytes[4];
    NetworkAddress address;
    EXPECT_FALSE(stream.ReadUInt32(u32));
    EXPECT_FALSE(stream.ReadUInt64(u64));
    EXPECT_FALSE(stream.ReadBytes(bytes, 4));
    EXPECT_FALSE(stream.ReadAddress(address));
    EXPECT_FALSE(stream.IgnoreBits(25));
    // The text read below relies on this too: it must start at byte 0 to take 0xFF00 (65280) as
    // its count.
    EXPECT_EQ(0u, stream.GetReadOffset());
    // A text whose count (0xFF00) is over the limit, and one whose count exceeds what is left.
    std::string text = "unchanged";
    EXPECT_FALSE(stream.ReadCompressedString(text));
    EXPECT_EQ("unchanged", text);
    const uint8_t shortText[4] = {0x00, 0x05, 'a', 'b'};
    NetworkBitStream truncated(shortText, sizeof(shortText));
    EXPECT_FALSE(truncated.ReadCompressedString(text));
    // The two count bytes were there to read, yet the offset is back at 0: a failed text read
    // gives back its count as well.
    EXPECT_EQ(0u, truncated.GetReadOffset());
}

TEST(NetworkBitStreamTests, TextIsCutAtTheLimitOnAWholeCharacter)
{
    struct Case
    {
        std::string text;
        // The number of bytes expected to survive, which is also the length of the prefix compared
        // below.
        size_t written;
    };
    // 4095 ASCII bytes then a two-byte character: the character does not fit whole.
    const Case cases[] = {
        {std::string(4096, 'a'), 4096},
        {std::string(5000, 'a'), 4096},
        {std::string(4095, 'a') + "\xC3\xBC", 4095},
    };
    // The last text is 4097 bytes long. A plain cut at 4096 would keep the lead byte 0xC3 without
    // its second byte, so the writer has to drop back to 4095.
    for (const Case& c : cases)
    {
        NetworkBitStream stream;
        stream.WriteCompressedString(c.text);
        NetworkBitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
        std::string text;
        ASSERT_TRUE(reader.ReadCompressedString(text));
        EXPECT_EQ(c.written, text.size());
        EXPECT_EQ(c.text.substr(0, c.written), text);
    }
}
