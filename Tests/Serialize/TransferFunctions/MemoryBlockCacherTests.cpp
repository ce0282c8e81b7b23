#include "Runtime/Serialize/TransferFunctions/MemoryBlockCacher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapWriter.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
const size_t kBlock = MemoryBlockCacher::kBlockSize;

// A byte pattern whose period (251) is not a divisor of the block size, so a block copied to
// the wrong place shows.
std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed = 0)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i + seed) % 251);
    return bytes;
}

// Writes the bytes from the stream's start the way a transfer does and completes the writing.
bool WriteStream(MemoryBlockCacher& cacher, const std::vector<uint8_t>& bytes)
{
    CacheWrapWriter writer;
    writer.Init(cacher);
    writer.Write(bytes.data(), bytes.size());
    return writer.CompleteWriting();
}

std::vector<uint8_t> ReadStream(MemoryBlockCacher& cacher, size_t size)
{
    std::vector<uint8_t> bytes(size, 0xEE);
    CacheWrapReader reader;
    reader.Init(cacher, 0, size);
    reader.ReadBlocks(bytes.data(), size);
    EXPECT_EQ(size, reader.End());
    return bytes;
}

class MemoryBlockCacherTest : public ::testing::Test
{
protected:
    MemoryPool m_Pool{false, "test", static_cast<uint32_t>(kBlock), static_cast<uint32_t>(16 * kBlock)};
    LogCapture m_Log;
};

TEST_F(MemoryBlockCacherTest, WrittenBytesReadBackWhateverBlockEdgeTheyEndOn)
{
    const size_t sizes[] = {1, 3, 255, 256, 257, 511, 512, 513, 1000};
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        MemoryBlockCacher cacher(m_Pool);
        const std::vector<uint8_t> bytes = PatternBytes(size);
        ASSERT_TRUE(WriteStream(cacher, bytes));
        EXPECT_EQ(size, cacher.GetFileLength());
        // The bytes' blocks, and the one the writer's cursor ends in when they fill a block.
        EXPECT_EQ(size / kBlock + 1, cacher.GetBlockCount());
        EXPECT_EQ(0, cacher.GetLockedBlockCount());
        EXPECT_EQ(bytes, ReadStream(cacher, size));

        // Each block ends at the written length; the blocks after it are empty.
        for (size_t block = 0; block <= size / kBlock + 1; ++block)
        {
            const uint8_t* start = nullptr;
            const uint8_t* end = nullptr;
            cacher.LockCacheBlock(block, start, end);
            const size_t first = block * kBlock;
            const size_t expected = first < size ? std::min(kBlock, size - first) : 0;
            EXPECT_EQ(expected, static_cast<size_t>(end - start)) << "block " << block;
            if (expected != 0)
            {
                EXPECT_EQ(0, std::memcmp(start, bytes.data() + first, expected)) << "block " << block;
            }
            cacher.UnlockCacheBlock(block);
        }
        EXPECT_EQ(0, cacher.GetLockedBlockCount());
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(MemoryBlockCacherTest, ValuesStraddlingABlockEdgeAreWrittenAndReadWhole)
{
    MemoryBlockCacher cacher(m_Pool);
    CacheWrapWriter writer;
    writer.Init(cacher);
    const std::vector<uint8_t> head = PatternBytes(kBlock - 2);
    writer.Write(head.data(), head.size());
    const uint64_t straddling = 0x0102030405060708ull;
    writer.Write(straddling);
    const uint32_t after = 0xCAFEF00Du;
    writer.Write(after);
    ASSERT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(kBlock + 10, cacher.GetFileLength());

    CacheWrapReader reader;
    reader.Init(cacher, 0, cacher.GetFileLength());
    reader.SetPosition(kBlock - 2);
    uint64_t readStraddling = 0;
    uint32_t readAfter = 0;
    reader.Read(readStraddling);
    reader.Read(readAfter);
    EXPECT_EQ(straddling, readStraddling);
    EXPECT_EQ(after, readAfter);
    EXPECT_EQ(kBlock + 10, reader.End());
    EXPECT_FALSE(reader.IsOutOfRange());
}

TEST_F(MemoryBlockCacherTest, DirectReadCopiesAcrossBlocksAndZeroFillsPastTheLength)
{
    MemoryBlockCacher cacher(m_Pool);
    const std::vector<uint8_t> bytes = PatternBytes(1000);
    ASSERT_TRUE(WriteStream(cacher, bytes));

    const struct
    {
        size_t position;
        size_t size;
    } spans[] = {
        {0, 1000},  // every block
        {200, 600}, // from inside the first block to inside the fourth
        {256, 256}, // exactly one block
        {255, 2},   // the two bytes around an edge
        {999, 1},   // the last byte
    };
    for (const auto& span : spans)
    {
        std::vector<uint8_t> out(span.size, 0xEE);
        cacher.DirectRead(out.data(), span.position, span.size);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + span.position, bytes.begin() + span.position + span.size), out)
            << span.position << "+" << span.size;
    }

    // What the stream does not hold reads as zeros.
    std::vector<uint8_t> tail(20, 0xEE);
    cacher.DirectRead(tail.data(), 990, tail.size());
    std::vector<uint8_t> expectedTail(bytes.begin() + 990, bytes.end());
    expectedTail.resize(20, 0);
    EXPECT_EQ(expectedTail, tail);

    // Nothing to read touches nothing, even at position 0.
    uint8_t untouched = 0xEE;
    cacher.DirectRead(&untouched, 0, 0);
    cacher.DirectRead(&untouched, 5000, 0);
    EXPECT_EQ(0xEE, untouched);
    EXPECT_EQ(0, cacher.GetLockedBlockCount());
}

TEST_F(MemoryBlockCacherTest, CompletingAShorterWriteGivesTheSpareBlocksBackToThePool)
{
    // The pool's first bubble holds 16 blocks: as long as blocks go back, no second bubble is needed.
    MemoryBlockCacher first(m_Pool);
    ASSERT_TRUE(WriteStream(first, PatternBytes(15 * kBlock)));
    EXPECT_EQ(16u, first.GetBlockCount());
    EXPECT_EQ(1u, m_Pool.GetBubbleCount());

    // The next object is small: the stream keeps one block and its bytes.
    const std::vector<uint8_t> small = PatternBytes(10, 7);
    ASSERT_TRUE(WriteStream(first, small));
    EXPECT_EQ(10u, first.GetFileLength());
    EXPECT_EQ(1u, first.GetBlockCount());
    EXPECT_EQ(small, ReadStream(first, small.size()));

    {
        MemoryBlockCacher second(m_Pool);
        const std::vector<uint8_t> bytes = PatternBytes(14 * kBlock + 100, 3);
        ASSERT_TRUE(WriteStream(second, bytes));
        EXPECT_EQ(15u, second.GetBlockCount());
        EXPECT_EQ(1u, m_Pool.GetBubbleCount()) << "the blocks the first stream gave back are reused";
        EXPECT_EQ(bytes, ReadStream(second, bytes.size()));
        EXPECT_EQ(small, ReadStream(first, small.size())) << "the streams share no block";
    }

    // A destroyed stream gives back all of its blocks.
    MemoryBlockCacher third(m_Pool);
    ASSERT_TRUE(WriteStream(third, PatternBytes(14 * kBlock + 100)));
    EXPECT_EQ(1u, m_Pool.GetBubbleCount());
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(MemoryBlockCacherTest, AnEmptyStreamReadsAsEmpty)
{
    MemoryBlockCacher cacher(m_Pool);
    EXPECT_EQ("MemoryStream", cacher.GetPathName());
    EXPECT_EQ(256u, cacher.GetCacheSize());

    // Before anything is written there is no block at all, and every block is empty.
    EXPECT_EQ(0u, cacher.GetFileLength());
    EXPECT_EQ(0u, cacher.GetBlockCount());
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    cacher.LockCacheBlock(3, start, end);
    EXPECT_EQ(start, end);
    cacher.UnlockCacheBlock(3);

    // A writer that writes nothing leaves a 0-length stream with the block it started in.
    ASSERT_TRUE(WriteStream(cacher, {}));
    EXPECT_EQ(0u, cacher.GetFileLength());
    EXPECT_EQ(1u, cacher.GetBlockCount());
    CacheWrapReader reader;
    reader.Init(cacher, 0, 0);
    EXPECT_EQ(0u, reader.End());
    EXPECT_TRUE(m_Log.GetEntries().empty());

    // A read from it is refused as a read past the stream: zeros, reported once.
    CacheWrapReader overReader;
    overReader.Init(cacher, 0, 0);
    uint32_t value = 0xFFFFFFFFu;
    overReader.Read(value);
    overReader.Read(value);
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(overReader.IsOutOfRange());
    overReader.End();
    ASSERT_EQ(1u, m_Log.GetEntries().size());
    EXPECT_NE(std::string::npos, m_Log.GetEntries()[0].message.find("'MemoryStream' is corrupted"));
}

TEST_F(MemoryBlockCacherTest, AStreamOfManyBlocksGrowsBeyondItsInitialBlockTable)
{
    // More blocks than the table reserves at creation, ending inside a block.
    const size_t size = (MemoryBlockCacher::kInitialBlockCapacity + 44) * kBlock + 17;
    MemoryBlockCacher cacher(m_Pool);
    CacheWrapWriter writer;
    writer.Init(cacher);
    std::vector<uint8_t> expected;
    expected.reserve(size);
    // Odd-sized pieces mixed with values, so writes keep crossing block edges at new offsets.
    for (uint32_t piece = 0; expected.size() < size; ++piece)
    {
        const std::vector<uint8_t> bytes = PatternBytes(std::min<size_t>(37 + piece % 300, size - expected.size()),
                                                        static_cast<uint8_t>(piece));
        writer.Write(bytes.data(), bytes.size());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        if (size - expected.size() >= sizeof(uint32_t))
        {
            writer.Write(piece);
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&piece);
            expected.insert(expected.end(), raw, raw + sizeof(piece));
        }
    }
    ASSERT_EQ(size, writer.GetPosition());
    ASSERT_TRUE(writer.CompleteWriting());
    EXPECT_EQ(size, cacher.GetFileLength());
    EXPECT_EQ(size / kBlock + 1, cacher.GetBlockCount());
    // ReadBlocks takes the whole blocks in the middle straight through DirectRead.
    EXPECT_EQ(expected, ReadStream(cacher, size));
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(MemoryBlockCacherTest, APoolOfSmallerBlocksIsRefusedRatherThanOverrun)
{
    MemoryPool smallBlocks(false, "small", 64, 1024);
    MemoryBlockCacher cacher(smallBlocks);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    EXPECT_FALSE(cacher.LockCacheBlockForWrite(0, start, end));
    EXPECT_EQ(0, cacher.GetLockedBlockCount());
    EXPECT_EQ(0u, cacher.GetBlockCount());
    EXPECT_EQ(1, m_Log.CountOf("requested larger amount than block size!"));

    // Completing a write of bytes no block can hold claims none of them.
    EXPECT_FALSE(cacher.CompletedWriting(10));
    EXPECT_EQ(0u, cacher.GetFileLength());
}
} // namespace
