/*
 * Allocates blocks below, at and above the huge page size and keeps them all live, each with its
 * own fill byte, then rereads those bytes to detect overlap before freeing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Runtime/Utilities/HugePageBlock.h"

// Blocks of several sizes: aligned to the huge page, zero-filled, all of them writable, and apart.
TEST(HugePageBlock, BlocksAreAlignedZeroFilledAndWritable)
{
    const size_t sizes[] = {1, 512 * 1024, kHugePageBytes, kHugePageBytes + 1, 3 * kHugePageBytes};
    void* blocks[5] = {};
    for (size_t i = 0; i < 5; ++i)
    {
        blocks[i] = AllocateHugePageBlock(sizes[i]);
        ASSERT_NE(nullptr, blocks[i]) << sizes[i];
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(blocks[i]) % kHugePageBytes) << sizes[i];
        const unsigned char* bytes = static_cast<const unsigned char*>(blocks[i]);
        EXPECT_EQ(0, bytes[0]);
        EXPECT_EQ(0, bytes[sizes[i] - 1]);
        // Filling with i + 1 means no block holds zeros, so fresh contents cannot pass the second
        // loop.
        std::memset(blocks[i], static_cast<int>(i + 1), sizes[i]);
    }
    for (size_t i = 0; i < 5; ++i)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(blocks[i]);
        EXPECT_EQ(i + 1, bytes[0]) << "block " << i << " overlaps another";
        EXPECT_EQ(i + 1, bytes[sizes[i] - 1]) << "block " << i << " overlaps another";
        FreeHugePageBlock(blocks[i], sizes[i]);
    }
    // A size of zero yields null, and freeing that null must be harmless.
    EXPECT_EQ(nullptr, AllocateHugePageBlock(0));
    FreeHugePageBlock(nullptr, 0);
}
