// Readers that pass the block they end in to the next reader through a CacheBlockHold: the bytes
// read are those of the stream whatever the ranges (in one block, across blocks, overlapping,
// going back, past the end), a block is locked again only when the next range starts elsewhere,
// and no lock is left once the hold is released.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/FileCacherRead.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/TestSupport/TemporaryFile.h"

using namespace transfertest;

namespace
{
const size_t kHoldTestFileSize = 1000;
const size_t kHoldTestBlockSize = 64;

std::vector<uint8_t> HoldTestBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// A file cacher that counts the locks it is asked for and those not yet released, per block.
class LockCountingCacher : public FileCacherRead
{
public:
    using FileCacherRead::FileCacherRead;
    void LockCacheBlock(size_t block, const uint8_t*& start, const uint8_t*& end) override
    {
        ++locks;
        ++outstanding[block];
        FileCacherRead::LockCacheBlock(block, start, end);
    }
    void UnlockCacheBlock(size_t block) override
    {
        --outstanding[block];
        FileCacherRead::UnlockCacheBlock(block);
    }
    int OutstandingLocks() const
    {
        int total = 0;
        for (const auto& entry : outstanding)
            total += entry.second;
        return total;
    }
    int locks = 0;
    std::map<size_t, int> outstanding;
};

class BlockHoldFile
{
public:
    BlockHoldFile() : m_File("cache-block-hold"), m_Bytes(HoldTestBytes(kHoldTestFileSize))
    {
        m_File.Write(std::string(m_Bytes.begin(), m_Bytes.end()));
    }
    const std::string& GetPath() const { return m_File.Path(); }
    // What a range reads: the file's bytes, or zeros for a range that leaves the file.
    std::vector<uint8_t> Expected(size_t start, size_t size) const
    {
        if (start + size > m_Bytes.size())
            return std::vector<uint8_t>(size, 0);
        return std::vector<uint8_t>(m_Bytes.begin() + start, m_Bytes.begin() + start + size);
    }

private:
    testfolder::TemporaryFile m_File;
    std::vector<uint8_t> m_Bytes;
};

struct HeldRange
{
    size_t start;
    size_t size;
};

// Reads the range with a reader of its own, as one object is read, passing the hold on.
std::vector<uint8_t> ReadHeldRange(CacheReaderBase& cacher, const HeldRange& range, CacheBlockHold& hold)
{
    CacheWrapReader reader;
    reader.Init(cacher, range.start, range.size, 0, &hold);
    std::vector<uint8_t> out(range.size, 0xEE);
    reader.Read(out.data(), out.size());
    reader.End();
    return out;
}
} // namespace

TEST(CacheBlockHold, SuccessiveRangesReadTheirBytesAndLockABlockOnlyWhenTheyMoveOn)
{
    struct Case
    {
        const char* name;
        std::vector<HeldRange> ranges;
        int expectedLocks;
        int expectedReports;
    };
    const Case cases[] = {
        // All in block 0, the last one ending exactly at the block's end.
        {"in one block", {{0, 20}, {20, 30}, {50, 14}}, 1, 0},
        // Blocks 0-1, then 1-2, then 2-5: each range starts in the block the previous one ended in.
        {"across block edges", {{10, 100}, {110, 20}, {130, 200}}, 6, 0},
        // Back to an earlier block (released and locked again), then within the same block.
        {"overlapping and going back", {{100, 50}, {120, 10}, {0, 10}, {5, 10}}, 5, 0},
        // A range running past the file's end, then one inside the same block, then one starting
        // past the end: each bad range is reported once and reads zeros.
        {"past the end", {{960, 100}, {990, 10}, {1010, 20}}, 1, 2},
        // A range that starts in the held block but whose first byte is past the file's end.
        {"into the empty block after the end", {{990, 10}, {1000, 0}, {1024, 4}, {1030, 2}}, 2, 2},
    };
    BlockHoldFile file;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        LockCountingCacher cacher(file.GetPath(), kHoldTestBlockSize, 2);
        CacheBlockHold hold;
        for (const HeldRange& range : c.ranges)
        {
            SCOPED_TRACE(range.start);
            EXPECT_EQ(file.Expected(range.start, range.size), ReadHeldRange(cacher, range, hold));
            // Between two objects only the hold has a lock.
            EXPECT_EQ(1, cacher.OutstandingLocks());
            EXPECT_TRUE(hold.IsHeld());
        }
        EXPECT_EQ(c.expectedLocks, cacher.locks);
        EXPECT_EQ(c.expectedReports, log.CountOf(CorruptionMessage(file.GetPath().c_str())));
        EXPECT_EQ(static_cast<size_t>(c.expectedReports), log.GetMessages().size());
        hold.Release();
        EXPECT_FALSE(hold.IsHeld());
        EXPECT_EQ(0, cacher.OutstandingLocks());
    }
}

// The held block is locked, so readers walking the rest of the stream meanwhile cannot reuse it even
// when the cacher keeps a single block; a hold on one cacher is released, not taken, by a reader
// of another.
TEST(CacheBlockHold, AHeldBlockIsNotReusedAndBelongsToItsCacher)
{
    BlockHoldFile file;
    LockCountingCacher cacher(file.GetPath(), kHoldTestBlockSize, 1);
    CacheBlockHold hold;
    EXPECT_EQ(file.Expected(0, 10), ReadHeldRange(cacher, {0, 10}, hold));

    CacheWrapReader walker;
    walker.Init(cacher, 200, 600);
    std::vector<uint8_t> walked(600);
    walker.Read(walked.data(), walked.size());
    walker.End();
    EXPECT_EQ(file.Expected(200, 600), walked);
    EXPECT_TRUE(cacher.IsBlockCached(0));

    const int locksBefore = cacher.locks;
    EXPECT_EQ(file.Expected(10, 20), ReadHeldRange(cacher, {10, 20}, hold));
    EXPECT_EQ(locksBefore, cacher.locks);

    const std::vector<uint8_t> memoryBytes = HoldTestBytes(300);
    MemoryStreamCacher memory(memoryBytes);
    CacheWrapReader other;
    other.Init(memory, 0, 10, 0, &hold);
    EXPECT_EQ(0, cacher.OutstandingLocks());
    other.End();
    EXPECT_TRUE(hold.IsHeld());
    hold.Release();
    EXPECT_LE(cacher.GetCachedBlockCount(), 1u);
}

// A reader destroyed without End releases its block itself and leaves nothing in the hold.
TEST(CacheBlockHold, AReaderThatDoesNotEndLeavesNoLock)
{
    BlockHoldFile file;
    LockCountingCacher cacher(file.GetPath(), kHoldTestBlockSize, 2);
    CacheBlockHold hold;
    ReadHeldRange(cacher, {0, 10}, hold);
    {
        CacheWrapReader reader;
        reader.Init(cacher, 10, 100, 0, &hold);
        uint32_t value = 0;
        reader.Read(value);
    }
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_EQ(0, cacher.OutstandingLocks());
}

// The class name of the object being read is asked for only when a report names it, and the
// report reads as with the name given up front.
TEST(CacheBlockHold, TheClassNameIsLookedUpOnlyForAReport)
{
    static int s_Lookups;
    s_Lookups = 0;
    const CacheWrapReader::ClassNameSource source = [](const void* context) -> const char* {
        ++s_Lookups;
        return static_cast<const char*>(context);
    };
    const std::vector<uint8_t> bytes = HoldTestBytes(64);
    MemoryStreamCacher cacher(bytes);
    LogCapture log;
    CacheWrapReader reader;
    reader.Init(cacher, 0, bytes.size());
    reader.SetObjectBeingRead(42, source, "Bulky");
    EXPECT_TRUE(reader.ReserveElements(0, 10, 4, 4));
    EXPECT_EQ(0, s_Lookups);
    EXPECT_FALSE(reader.ReserveElements(4, 70000, 0, 4096));
    reader.End();
    EXPECT_EQ(1, s_Lookups);
    const std::vector<LogCapture::Entry> entries = log.GetEntries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("The file 'MemoryStream' is corrupted: its Bulky object (instance ID 42) claims 70000 elements, more than "
              "the 256 MB one object may allocate while it is read. The rest of the object reads as empty.",
              entries.front().message);
    EXPECT_EQ(42, entries.front().context);
}
