/*
 * Checks the growth, read and ownership rules of a memory stream that writes at one position and
 * reads at another within the same buffer. Each test stores values first and reads them back
 * through the same stream, so reads and writes must agree on size and order. Capacity, written
 * size and read position are checked apart, since the buffer may be larger than its contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "External/PhysicsSDK/CookingMemoryStream.h"

TEST(CookingMemoryStreamTest, GrowsBy4096ForSmallWritesAndByTwiceTheWriteForLargeOnes)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> writes;
        uint32_t expectedCapacity;
    };
    // A write of up to 4096 bytes adds 4096 to the capacity, a larger one twice its own size: 4097
    // gives 8194. Growth is decided once before the write, so a first write of 4096 may fill the
    // new buffer.
    const Case cases[] = {
        {"one byte", {1}, 4096},
        {"4096 bytes", {4096}, 4096},
        {"4097 bytes", {4097}, 8194},
        {"5000 bytes", {5000}, 10000},
        // A write of exactly the room left grows first: the stream keeps a spare byte.
        {"filling the buffer exactly", {100, 3996}, 8192},
        {"up to one byte short", {100, 3995}, 4096},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CookingMemoryStream stream(nullptr, 0);
        uint32_t total = 0;
        for (uint32_t size : c.writes)
        {
            const std::vector<uint8_t> bytes(size, 0xAB);
            EXPECT_TRUE(stream.StoreBuffer(bytes.data(), size));
            total += size;
        }
        EXPECT_EQ(c.expectedCapacity, stream.GetCapacity());
        EXPECT_EQ(total, stream.GetWriteSize());
    }
}

TEST(CookingMemoryStreamTest, ReadsBackWhatWasStoredInOrder)
{
    CookingMemoryStream stream(nullptr, 0);
    stream.StoreByte(0x12);
    stream.StoreWord(0x3456);
    stream.StoreDword(0x789ABCDEu);
    stream.StoreFloat(1.5f);
    stream.StoreDouble(-2.25);
    // 1 + 2 + 4 + 4 + 8 bytes: values are packed with no padding.
    EXPECT_EQ(19u, stream.GetWriteSize());
    EXPECT_EQ(0x12, stream.ReadByte());
    EXPECT_EQ(0x3456, stream.ReadWord());
    EXPECT_EQ(0x789ABCDEu, stream.ReadDword());
    EXPECT_EQ(1.5f, stream.ReadFloat());
    EXPECT_EQ(-2.25, stream.ReadDouble());
    EXPECT_EQ(19u, stream.GetReadPosition());
}

// The capacity runs past what was written: those bytes were never written, and reading them
// would hand cooked-mesh readers garbage.
TEST(CookingMemoryStreamTest, AReadPastTheWrittenBytesGivesNothing)
{
    CookingMemoryStream stream(nullptr, 0);
    stream.StoreWord(0x0102);
    // The four-byte read below would fit in the buffer, so only the written size can refuse it.
    ASSERT_GT(stream.GetCapacity(), 8u);
    EXPECT_EQ(0u, stream.ReadDword());
    // A refused read leaves the position alone, which lets the smaller ReadWord below still
    // succeed.
    EXPECT_EQ(0u, stream.GetReadPosition());
    uint8_t destination[4] = {9, 9, 9, 9};
    EXPECT_FALSE(stream.ReadBuffer(destination, 3));
    EXPECT_EQ(9, destination[0]);
    EXPECT_EQ(0x0102, stream.ReadWord());
    EXPECT_EQ(0, stream.ReadByte());
}

TEST(CookingMemoryStreamTest, AStreamOverACallersBufferMovesToItsOwnWhenItGrows)
{
    uint8_t buffer[8] = {};
    CookingMemoryStream stream(buffer, sizeof(buffer));
    stream.StoreDword(7);
    // While there is room, the stream writes straight into the caller's memory.
    EXPECT_EQ(buffer, stream.GetBuffer());
    stream.StoreDword(8); // exactly the room left: grows first
    EXPECT_NE(buffer, stream.GetBuffer());
    EXPECT_EQ(7u, stream.ReadDword());
    EXPECT_EQ(8u, stream.ReadDword());
}

TEST(CookingMemoryStreamTest, ReservingGrowsOnceAndKeepsWhatWasWritten)
{
    CookingMemoryStream stream(nullptr, 0);
    stream.StoreDword(0xCAFEu);
    ASSERT_TRUE(stream.Reserve(100000));
    EXPECT_EQ(100000u, stream.GetCapacity());
    // 4 + 90000 stays under 100000, so this large write must not grow the buffer again.
    const std::vector<uint8_t> bytes(90000, 1);
    stream.StoreBuffer(bytes.data(), 90000);
    EXPECT_EQ(100000u, stream.GetCapacity());
    // A smaller reserve succeeds without shrinking.
    EXPECT_TRUE(stream.Reserve(10));
    EXPECT_EQ(100000u, stream.GetCapacity());
    EXPECT_EQ(0xCAFEu, stream.ReadDword());
}
