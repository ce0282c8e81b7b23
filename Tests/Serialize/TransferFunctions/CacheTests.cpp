/*
 * Tests the block layer beneath the transfer classes: cachers hand out blocks of a file or of
 * memory as start and end pointers, and CacheWrapReader and CacheWrapWriter move a position across
 * them. Blocks are locked while in use and unlocked afterwards, which decides what a file cacher
 * may free. Most inputs hold counting bytes, so a value read tells which offset it came from. The
 * tests pick positions next to block, range and stream ends, where a read must be split, refused
 * or answered with zeros.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapWriter.h"
#include "Runtime/Serialize/TransferFunctions/FileCacherRead.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

using namespace transfertest;

namespace
{
// Bytes 0, 1, 2 ... 255, 0, 1 ...
std::vector<uint8_t> CountingBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The file exists as long as this object. Tests declare it before the cacher that reads it, so
// that the cacher is destroyed first.
class TempFile
{
public:
    TempFile(const std::string& name, const std::vector<uint8_t>& bytes) : m_Path(::testing::TempDir() + name)
    {
        std::FILE* file = std::fopen(m_Path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        // EXPECT_NE records the failure and goes on, so the null pointer has to be kept from
        // fwrite here.
        if (file != nullptr)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ~TempFile() { std::remove(m_Path.c_str()); }
    const std::string& GetPath() const { return m_Path; }

private:
    std::string m_Path;
};

// Counts the locks a cacher is asked for.
class CountingCacher : public MemoryStreamCacher
{
public:
    using MemoryStreamCacher::MemoryStreamCacher;
    // Counts requests, not blocks: locking the same block twice adds two, and unlocking takes
    // nothing away.
    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override
    {
        ++locks;
        MemoryStreamCacher::LockCacheBlock(block, start, end);
    }
    int locks = 0;
};

TEST(BlockCache, ValuesThatStraddleBlocksReadThroughTheSlowPath)
{
    const std::vector<uint8_t> bytes = CountingBytes(40000);
    TempFile file("straddle", bytes);
    FileCacherRead cacher(file.GetPath(), 16384, 2);
    CacheWrapReader reader;
    reader.Init(cacher, 0, bytes.size());
    // Two bytes before the edge at 16384, so the four-byte value takes two bytes from block 0 and
    // two from block 1.
    reader.SetPosition(16382);
    uint32_t value = 0;
    reader.Read(value);
    uint32_t expected = 0;
    std::memcpy(&expected, &bytes[16382], 4);
    EXPECT_EQ(expected, value);
    EXPECT_EQ(16386u, reader.GetPosition());

    // The same across the 256-byte blocks of a memory stream, for every width.
    MemoryStreamCacher memory(bytes);
    CacheWrapReader memoryReader;
    memoryReader.Init(memory, 0, bytes.size());
    // Bytes 253 to 260 lie on both sides of the edge at 256.
    memoryReader.SetPosition(253);
    uint64_t wide = 0;
    memoryReader.Read(wide);
    uint64_t expectedWide = 0;
    std::memcpy(&expectedWide, &bytes[253], 8);
    EXPECT_EQ(expectedWide, wide);
    // End returns the final position; the sizes cancel out, so this holds exactly when it is
    // 16386.
    EXPECT_EQ(bytes.size(), reader.End() + bytes.size() - 16386);
    memoryReader.End();
}

TEST(BlockCache, LargeSpansGoStraightFromTheCacher)
{
    const std::vector<uint8_t> bytes = CountingBytes(100000);
    TempFile file("span", bytes);
    FileCacherRead cacher(file.GetPath(), 16384, 2);
    CacheWrapReader reader;
    reader.Init(cacher, 0, bytes.size());
    reader.SetPosition(1000);
    std::vector<uint8_t> out(90000);
    // The span from 1000 to 91000 touches six blocks of 16384 bytes, three times what the cache
    // keeps, and the count of cached blocks must still be within two at the end.
    reader.ReadBlocks(out.data(), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1000));
    EXPECT_EQ(91000u, reader.End());
    EXPECT_LE(cacher.GetCachedBlockCount(), 2u);
}

TEST(BlockCache, ReadPastTheRangeReportsOnceAndYieldsZeros)
{
    LogCapture log;
    const std::vector<uint8_t> bytes = CountingBytes(600);
    MemoryStreamCacher cacher(bytes);
    CacheWrapReader reader;
    // The range ends inside the stream's second block: the end is enforced there too.
    reader.Init(cacher, 0, 300);
    reader.SetPosition(296);
    // Preset to a nonzero pattern so that the zero below must have been written by the failed
    // read.
    uint64_t value = 0x1111111111111111ull;
    // 296 + 8 = 304 passes the range's end at 300, although the stream itself goes on to 600.
    reader.Read(value);
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(reader.IsOutOfRange());
    EXPECT_EQ(1, log.CountOf(CorruptionMessage()));
    EXPECT_EQ(kLogModeFatalError, log.GetEntries().at(0).mode);

    // Every later read yields zeros without another message, and the position stays.
    uint32_t small = 7;
    reader.Read(small);
    std::vector<uint8_t> span(1000, 9);
    reader.ReadBlocks(span.data(), span.size());
    // Going back doesn't revive the reader: the bytes at 0 are 0, 1, 2, 3 and would give a nonzero
    // value, but the read yields 0.
    reader.SetPosition(0);
    reader.Read(small);
    EXPECT_EQ(0u, small);
    EXPECT_EQ(std::vector<uint8_t>(1000, 0), span);
    // Neither the refused reads nor SetPosition(0) moved the position from where the first failure
    // left it.
    EXPECT_EQ(296u, reader.End());
    EXPECT_EQ(1u, log.GetMessages().size());
}

TEST(BlockCache, PositionsBeforeTheRangeOrPastTheStreamAreCorrupt)
{
    LogCapture log;
    const std::vector<uint8_t> bytes = CountingBytes(100);
    MemoryStreamCacher cacher(bytes);
    {
        CacheWrapReader reader;
        reader.Init(cacher, 40, 20);
        // One byte before the range's start. The byte exists in the stream, but setting the
        // position is enough to mark the reader out of range, without a read.
        reader.SetPosition(39);
        EXPECT_TRUE(reader.IsOutOfRange());
    }
    {
        CacheWrapReader reader;
        reader.Init(cacher, 90, 20); // the range claims more than the stream holds
        uint32_t value = 5;
        reader.SetPosition(98);
        // Bytes 98 to 101 fit the claimed range, which ends at 110, but the stream ends at 100, so
        // that limit applies as well.
        reader.Read(value);
        EXPECT_EQ(0u, value);
    }
    EXPECT_EQ(2, log.CountOf(CorruptionMessage()));
}

TEST(BlockCache, FileCacherKeepsAtMostItsBlockCountOfUnlockedBlocks)
{
    const std::vector<uint8_t> bytes = CountingBytes(3 * 1024);
    TempFile file("blocks", bytes);
    FileCacherRead cacher(file.GetPath(), 1024, 2);
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    for (size_t block = 0; block < 3; ++block)
    {
        cacher.LockCacheBlock(block, start, end);
        EXPECT_EQ(1024, end - start);
        EXPECT_EQ(static_cast<uint8_t>(block * 1024), start[0]);
    }
    // Every block locked: the cache grows past its maximum.
    EXPECT_EQ(3u, cacher.GetCachedBlockCount());
    // Three blocks are cached with a maximum of two, so the first one unlocked is freed at once.
    cacher.UnlockCacheBlock(0);
    EXPECT_EQ(2u, cacher.GetCachedBlockCount());
    EXPECT_FALSE(cacher.IsBlockCached(0));
    // The oldest unlocked block is the one freed to make room.
    cacher.UnlockCacheBlock(1);
    // Now two blocks are cached, within the maximum, so both stay although unlocked. Block 1 was
    // locked and unlocked before block 2, which makes it the one to go when block 0 needs room.
    cacher.UnlockCacheBlock(2);
    cacher.LockCacheBlock(0, start, end);
    EXPECT_FALSE(cacher.IsBlockCached(1));
    EXPECT_TRUE(cacher.IsBlockCached(2));
    cacher.UnlockCacheBlock(0);
    // A block past the end of the file is empty.
    cacher.LockCacheBlock(7, start, end);
    EXPECT_EQ(start, end);
    // An empty block is locked like any other and needs its unlock too.
    cacher.UnlockCacheBlock(7);
}

TEST(BlockCache, AtMostFiveFilesAreOpenAcrossFileCachers)
{
    // Held by pointer, so a growing vector moves the pointers and doesn't run a destructor that
    // would remove a file still needed.
    std::vector<std::unique_ptr<TempFile>> files;
    std::vector<std::unique_ptr<FileCacherRead>> cachers;
    for (int i = 0; i < 6; ++i)
    {
        files.emplace_back(new TempFile("open" + std::to_string(i), CountingBytes(64)));
        cachers.emplace_back(new FileCacherRead(files.back()->GetPath(), 16, 1));
    }
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    // Using the cachers in order makes number 0 the least recently used, which is why the sixth
    // file closes that one.
    for (int i = 0; i < 5; ++i)
    {
        cachers[i]->LockCacheBlock(0, start, end);
        cachers[i]->UnlockCacheBlock(0);
        EXPECT_TRUE(cachers[i]->IsFileOpen());
    }
    cachers[5]->LockCacheBlock(0, start, end);
    cachers[5]->UnlockCacheBlock(0);
    EXPECT_TRUE(cachers[5]->IsFileOpen());
    EXPECT_FALSE(cachers[0]->IsFileOpen());
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(cachers[i]->IsFileOpen());

    // The first one reopens on its next block read, closing the least recently used one.
    cachers[0]->LockCacheBlock(1, start, end);
    // Block 1 starts at byte 16, whose value is 16. It is a block this cacher hasn't read yet, so
    // the file has to be opened again for it.
    EXPECT_EQ(16, start[0]);
    cachers[0]->UnlockCacheBlock(1);
    EXPECT_TRUE(cachers[0]->IsFileOpen());
    // After number 0 was closed and the sixth opened, number 1 had gone unused the longest.
    EXPECT_FALSE(cachers[1]->IsFileOpen());
}

TEST(BlockCache, MissingFileReadsAsZerosWithOneMessage)
{
    LogCapture log;
    FileCacherRead cacher(::testing::TempDir() + "no_such_serialized_file", 1024, 2);
    EXPECT_EQ(0u, cacher.GetFileLength());
    CacheWrapReader reader;
    // The range claims four bytes of a file whose length is 0, so the first read already fails.
    reader.Init(cacher, 0, 4);
    uint32_t value = 3;
    reader.Read(value);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(1, log.CountOf(CorruptionMessage((::testing::TempDir() + "no_such_serialized_file").c_str())));
}

TEST(BlockCache, MemoryCacherBlocks)
{
    std::vector<uint8_t> first(MemoryCacher::kBlockSize, 1);
    std::vector<uint8_t> second(MemoryCacher::kBlockSize, 2);
    // One byte more than a block: the second buffer is full size, but its block ends after one
    // byte.
    MemoryCacher cacher({first.data(), second.data()}, MemoryCacher::kBlockSize + 1);
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    cacher.LockCacheBlock(1, start, end);
    EXPECT_EQ(1, end - start);
    EXPECT_EQ(2, start[0]);
    cacher.LockCacheBlock(2, start, end);
    EXPECT_EQ(start, end);
    EXPECT_EQ("none", cacher.GetPathName());

    uint16_t straddling = 0;
    // Takes the last byte of the first buffer, 1, and the first of the second, 2; with the low
    // byte first that makes 0x0201.
    cacher.DirectRead(&straddling, MemoryCacher::kBlockSize - 1, 2);
    EXPECT_EQ(0x0201, straddling);
}

TEST(BlockCache, ReadFileCacheOfNothingLocksNothing)
{
    const std::vector<uint8_t> bytes = CountingBytes(1000);
    CountingCacher cacher(bytes);
    uint8_t buffer[4] = {};
    ReadFileCache(cacher, buffer, 500, 0);
    EXPECT_EQ(0, cacher.locks);
    // Bytes 254 to 257 span two blocks, hence two locks. The values wrap after 255, so the last
    // byte, at offset 257, is 1.
    ReadFileCache(cacher, buffer, 254, 4);
    EXPECT_EQ(2, cacher.locks);
    EXPECT_EQ(254, buffer[0]);
    EXPECT_EQ(1, buffer[3]);
}

TEST(BlockCache, WriterFillsTheVectorExactlyAcrossBlocks)
{
    // Old content, to show that writing starts at the front and that the final size doesn't depend
    // on the former one.
    std::vector<uint8_t> bytes = {9, 9, 9};
    MemoryStreamCacher cacher(bytes);
    CacheWrapWriter writer;
    writer.Init(cacher);
    const std::vector<uint8_t> data = CountingBytes(300);
    writer.Write(data.data(), 250);
    const uint32_t straddling = 0xA1B2C3D4;
    // Lands on bytes 250 to 253, still inside the first block. The write after it covers 254 to
    // 299 and is the one that crosses the edge at 256.
    writer.Write(straddling);
    writer.Write(data.data() + 254, 46);
    EXPECT_EQ(300u, writer.GetPosition());
    // Must come before the vector is examined: the checks on its exact size and on the released
    // locks describe the state after completion.
    EXPECT_TRUE(writer.CompleteWriting());
    ASSERT_EQ(300u, bytes.size());
    EXPECT_EQ(0xD4, bytes[250]);
    EXPECT_EQ(0xA1, bytes[253]);
    EXPECT_EQ(data[299], bytes[299]);
    EXPECT_EQ(0, cacher.GetLockedBlockCount());

    // Alignment pads with zeros.
    std::vector<uint8_t> padded;
    MemoryStreamCacher paddedCacher(padded);
    CacheWrapWriter paddedWriter;
    paddedWriter.Init(paddedCacher);
    const uint8_t one = 0xFF;
    paddedWriter.Write(one);
    paddedWriter.Align4();
    // The position is already 4, a multiple of four, so the second call adds nothing.
    paddedWriter.Align4();
    paddedWriter.CompleteWriting();
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0, 0, 0}), padded);
}

TEST(BlockCache, ResourceImages)
{
    LogCapture log;
    TempFile file("image", CountingBytes(10));
    ResourceImage image(file.GetPath(), false);
    ASSERT_NE(nullptr, image.GetData());
    EXPECT_EQ(10u, image.GetSize());
    // A streamed image keeps its path but loads no data; that is not an error and adds no message
    // to the one counted below.
    ResourceImage streamed(file.GetPath(), true);
    EXPECT_EQ(nullptr, streamed.GetData());
    ResourceImage missing(::testing::TempDir() + "no_such_image", false);
    EXPECT_EQ(nullptr, missing.GetData());
    EXPECT_EQ(1, log.CountOf("Resource image couldn't be loaded completely"));

    ResourceImageGroup images;
    images.images[kResourceImage] = &image;
    images.images[kStreamingResourceImage] = &streamed;
    std::vector<uint8_t> bytes(8);
    MemoryStreamCacher cacher(bytes);
    CacheWrapReader reader;
    reader.Init(cacher, 0, 8);
    reader.SetResourceImages(&images);
    reader.SetActiveResourceImage(kResourceImage);
    // 6 + 4 = 10 ends exactly at the image's end and is accepted; 7 + 4 = 11 below is refused and
    // accounts for the one report.
    const uint8_t* data = reader.GetResourceImageData(6, 4);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(6, data[0]);
    EXPECT_EQ(nullptr, reader.GetResourceImageData(7, 4));
    reader.SetActiveResourceImage(kStreamingResourceImage);
    // Offset and size come back as given, although the file has just ten bytes: here the reader
    // describes where to stream from and doesn't compare the span with the file.
    const StreamingInfo info = reader.GetStreamingInfo(100, 20);
    EXPECT_EQ(file.GetPath(), info.path);
    EXPECT_EQ(100u, info.offset);
    EXPECT_EQ(20u, info.size);
    EXPECT_EQ(1, log.CountOf("Resource image for 'MemoryStream' couldn't be loaded!"));
    EXPECT_STREQ("gpuResourceImage", GetResourceImageSlotName(kGPUResourceImage));
    EXPECT_STREQ("streamingResourceImage", GetResourceImageSlotName(kStreamingResourceImage));
    reader.End();
}
} // namespace
