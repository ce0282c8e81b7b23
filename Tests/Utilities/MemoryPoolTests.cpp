/*
 * Checks the block pool through its public calls: how block size and blocks per bubble follow from
 * the constructor's sizes, in what order blocks come out, and when bubbles are added or dropped.
 * Each test builds its own pool, so block order and bubble counts start from a known state. Tests
 * that write do it through FillBlock, and LogCapture supplies the logged error where a request is
 * refused.
 */
#include "Runtime/Utilities/MemoryPool.h"

#include "Tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// Writes every byte of a block, so the sanitizer sees any block that overlaps its neighbour
// or runs past its bubble.
void FillBlock(void* block, uint32_t size, int pattern)
{
    std::memset(block, pattern, size);
}
}

TEST(MemoryPoolTest, BlockSizeIsRaisedToHoldTheFreeListLinkAndKeepBlocksPointerAligned)
{
    struct Case
    {
        uint32_t requested;
        // These values hold for 8-byte pointers, which is why a request of 20 becomes 24 and a
        // request of 0 still becomes 8.
        uint32_t expected;
    };
    // A free block stores a pointer, so no block is smaller than one; sizes round up to whole
    // pointers so every block of a bubble stays aligned for the pointers nodes hold.
    const Case cases[] = {{0, 8}, {2, 8}, {4, 8}, {8, 8}, {16, 16}, {20, 24}, {28, 32}, {40, 40}, {56, 56}};
    for (const Case& c : cases)
    {
        MemoryPool pool(false, "test", c.requested, 1024);
        EXPECT_EQ(pool.GetBlockSize(), c.expected) << "requested " << c.requested;
        // The division drops the remainder: 24-byte blocks give 1024 / 24 = 42 per bubble, with 16
        // bytes over.
        EXPECT_EQ(pool.GetBlocksPerBubble(), 1024 / c.expected) << "requested " << c.requested;
        void* block = pool.Allocate(c.expected);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);
        FillBlock(block, c.expected, 0xAB);
    }
}

TEST(MemoryPoolTest, OversizedRequestIsRefusedWithAnErrorAndZeroBytesGetABlock)
{
    // Declared before the pool, so it is destroyed after it and records messages for the pool's
    // whole life.
    LogCapture log;
    MemoryPool pool(false, "test", 16, 1024);

    EXPECT_EQ(pool.Allocate(17), nullptr);
    // An ASSERT, because the checks below read entry 0 and must not run on an empty vector.
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(log.GetEntries()[0].message, "requested larger amount than block size!");
    EXPECT_EQ(log.GetEntries()[0].file, "Runtime/Utilities/MemoryPool.cpp");
    EXPECT_EQ(LogTypeFromMode(log.GetEntries()[0].mode), kLogTypeError);

    EXPECT_NE(pool.Allocate(0), nullptr);
    EXPECT_NE(pool.Allocate(16), nullptr);
    EXPECT_EQ(log.GetEntries().size(), 1u);
}

TEST(MemoryPoolTest, FirstBubbleExistsFromConstructionAndHandsOutBlocksInAddressOrder)
{
    MemoryPool pool(false, "test", 16, 256);
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    char* first = static_cast<char*>(pool.AllocateBlock());
    // A bubble of 256 bytes holds 16 blocks. The first is already taken, so these 15 use it up
    // without needing a second bubble.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(pool.AllocateBlock(), first + 16 * i) << "block " << i;
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
}

TEST(MemoryPoolTest, LastFreedBlockIsReusedFirst)
{
    MemoryPool pool(false, "test", 16, 1024);
    void* a = pool.Allocate(16);
    void* b = pool.Allocate(16);
    void* c = pool.Allocate(16);
    ASSERT_TRUE(a && b && c);

    pool.Deallocate(a);
    pool.Deallocate(c);
    // Null must not join the free list, or the next Allocate would return it instead of c.
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.Allocate(16), c);
    EXPECT_EQ(pool.Allocate(16), a);
    pool.Deallocate(b);
    EXPECT_EQ(pool.AllocateBlock(), b);
}

TEST(MemoryPoolTest, ExhaustedBubblesChainIntoNewOnesAndFreedBlocksAreAllReused)
{
    // Four blocks per bubble; the remainder of 70 bytes that no block fits is left unused.
    MemoryPool pool(false, "test", 16, 70);
    ASSERT_EQ(pool.GetBlocksPerBubble(), 4u);

    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
    {
        void* block = pool.Allocate(16);
        ASSERT_NE(block, nullptr);
        FillBlock(block, 16, i);
        blocks.push_back(block);
    }
    // Ten blocks at four per bubble need three bubbles, which leaves two blocks spare.
    EXPECT_EQ(pool.GetBubbleCount(), 3u);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[15], i) << "block " << i << " was overwritten";

    for (void* block : blocks)
        pool.Deallocate(block);
    std::vector<void*> again;
    for (int i = 0; i < 10; ++i)
        again.push_back(pool.Allocate(16));
    EXPECT_EQ(pool.GetBubbleCount(), 3u);
    // Blocks were freed from 0 to 9 and come back last freed first, from 9 to 0, so the reversed
    // list must equal the original. The two spare blocks must not turn up among them.
    std::reverse(again.begin(), again.end());
    EXPECT_EQ(again, blocks);
}

TEST(MemoryPoolTest, BubbleSmallerThanABlockStillHoldsOneWholeBlock)
{
    // 8 / 64 would give no blocks at all, so the count is raised to one and each allocation below
    // needs its own bubble.
    MemoryPool pool(false, "test", 64, 8);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 1u);
    for (int i = 0; i < 3; ++i)
    {
        void* block = pool.Allocate(64);
        ASSERT_NE(block, nullptr);
        FillBlock(block, 64, i);
    }
    EXPECT_EQ(pool.GetBubbleCount(), 3u);
}

TEST(MemoryPoolTest, FreeAllBubblesEmptiesThePoolWhichThenGrowsAgain)
{
    MemoryPool pool(false, "test", 32, 256);
    for (int i = 0; i < 20; ++i)
        pool.Allocate(32);
    // 256 / 32 is 8 blocks per bubble, so 20 blocks fill two bubbles and half of a third.
    EXPECT_EQ(pool.GetBubbleCount(), 3u);

    pool.FreeAllBubbles();
    // The count falls to zero, not to the single bubble a new pool starts with; the next Allocate
    // has to add one.
    EXPECT_EQ(pool.GetBubbleCount(), 0u);

    void* block = pool.Allocate(32);
    ASSERT_NE(block, nullptr);
    FillBlock(block, 32, 1);
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
}
