/*
 * Checks an allocator that serves requests by advancing through a block and starts another block
 * when the current one cannot hold the request. The block count and the returned addresses show
 * where each request landed, and filling the results shows that the memory can be written over its
 * whole length. Reset ends the life of everything handed out before it, so the tests compare old
 * addresses afterwards but do not write through them.
 */
#include "Runtime/Utilities/BlockLinearAllocator.h"

#include "Runtime/Utilities/GlobalAllocators.h"
#include "Tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// As an integer the address can be taken modulo an alignment.
uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}
}

TEST(BlockLinearAllocatorTest, ResultsHonourEveryPowerOfTwoAlignment)
{
    BlockLinearAllocator allocator(4096);
    const size_t alignments[] = {1, 2, 4, 8, 16, 32, 64, 256, 1024};
    for (size_t alignment : alignments)
    {
        // An odd-sized allocation first leaves the bump pointer misaligned.
        ASSERT_NE(allocator.Allocate(3, 1), nullptr);
        char* result = static_cast<char*>(allocator.Allocate(40, alignment));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(Address(result) % alignment, 0u) << "alignment " << alignment;
        std::memset(result, 0x5A, 40);
    }
}

TEST(BlockLinearAllocatorTest, AllocationsFollowOneAnotherWithOnlyTheAlignmentGap)
{
    BlockLinearAllocator allocator(1024);
    char* a = static_cast<char*>(allocator.Allocate(10, 4));
    char* b = static_cast<char*>(allocator.Allocate(4, 4));
    char* c = static_cast<char*>(allocator.Allocate(1, 1));
    char* d = static_cast<char*>(allocator.Allocate(8, 4));
    // a ends at byte 10, which rounds up to 12 for b. b ends at 16, where c takes one byte, and 17
    // rounds up to 20 for d, four past c.
    EXPECT_EQ(b, a + 12);
    EXPECT_EQ(c, b + 4);
    EXPECT_EQ(d, c + 4);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
}

TEST(BlockLinearAllocatorTest, ARequestThatDoesNotFitStartsANewBlock)
{
    BlockLinearAllocator allocator(64);
    // Uses 60 of the 64 bytes; the 4 left are too few for the next 8.
    char* a = static_cast<char*>(allocator.Allocate(60, 4));
    char* b = static_cast<char*>(allocator.Allocate(8, 4));
    EXPECT_EQ(allocator.GetBlockCount(), 2u);
    std::memset(a, 1, 60);
    std::memset(b, 2, 8);
    // Filling b must not have changed the last byte of a.
    EXPECT_EQ(a[59], 1);
}

TEST(BlockLinearAllocatorTest, OversizedRequestGetsABlockOfExactlyItsSize)
{
    const size_t oversized = kFrameAllocatorBlockSize + 1000;
    BlockLinearAllocator allocator(kFrameAllocatorBlockSize);
    // Opens the first block, so the oversized request has to add a second.
    allocator.Allocate(16, 4);

    char* big = static_cast<char*>(allocator.Allocate(oversized, 4));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(allocator.GetBlockCount(), 2u);
    // The result is the new block's beginning: fresh heap memory, aligned for any type.
    EXPECT_EQ(Address(big) % alignof(std::max_align_t), 0u);
    std::memset(big, 0x33, oversized);

    // Exactly its size: not one byte is left for the next request.
    allocator.Allocate(1, 1);
    EXPECT_EQ(allocator.GetBlockCount(), 3u);
}

TEST(BlockLinearAllocatorTest, StrictAlignmentOnAnExactSizeBlockStaysInsideIt)
{
    // The new block is made for this request alone; its gap must not push the result past it.
    BlockLinearAllocator allocator(16);
    char* result = static_cast<char*>(allocator.Allocate(512, 4096));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Address(result) % 4096, 0u);
    std::memset(result, 0x44, 512);
}

TEST(BlockLinearAllocatorTest, ResetKeepsOnlyTheFirstBlockAndRewindsIt)
{
    BlockLinearAllocator allocator(256);
    char* first = static_cast<char*>(allocator.Allocate(100, 4));
    // A 256-byte block has room for only one 200-byte request, and the first has just 156 bytes
    // left, so each pass adds a block.
    for (int i = 0; i < 10; ++i)
        allocator.Allocate(200, 4);
    EXPECT_GT(allocator.GetBlockCount(), 5u);

    allocator.Reset();
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
    EXPECT_EQ(allocator.Allocate(8, 4), first);

    allocator.Reset();
    // The whole block is available again: 256 bytes fit without a second one.
    EXPECT_EQ(allocator.Allocate(256, 4), first);
    EXPECT_EQ(allocator.GetBlockCount(), 1u);
}

TEST(BlockLinearAllocatorTest, ResetOfAnUnusedAllocatorLeavesItEmpty)
{
    BlockLinearAllocator allocator(256);
    allocator.Reset();
    // The first block is made by the first Allocate, not by the constructor or Reset.
    EXPECT_EQ(allocator.GetBlockCount(), 0u);
    EXPECT_NE(allocator.Allocate(4, 4), nullptr);
}

TEST(BlockLinearAllocatorTest, AlignmentThatIsNotAPowerOfTwoIsRefused)
{
    LogCapture log;
    BlockLinearAllocator allocator(256);
    EXPECT_EQ(allocator.Allocate(8, 0), nullptr);
    EXPECT_EQ(allocator.Allocate(8, 12), nullptr);
    // One log entry for each refused call, and the refusal leaves no block behind.
    EXPECT_EQ(log.GetEntries().size(), 2u);
    EXPECT_EQ(allocator.GetBlockCount(), 0u);
}
