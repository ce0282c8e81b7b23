/*
 * Checks how a resizable bit array lays out its 32-bit words, and that resizing and copying leave
 * no stray or shared bits.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/DynamicBitset.h"

namespace
{
TEST(DynamicBitset, BitsLiveInWordIndexDividedByThirtyTwo)
{
    DynamicBitset bits;
    bits.Resize(70);
    EXPECT_EQ(70u, bits.GetBitCount());
    EXPECT_EQ(3u, bits.GetWordCount());
    bits.Set(0);
    bits.Set(33);
    bits.Set(69);
    // Bit 33 is bit 1 of word 1, giving 0x2; bit 69 is bit 5 of word 2, giving 0x20.
    EXPECT_EQ(0x1u, bits.GetWords()[0]);
    EXPECT_EQ(0x2u, bits.GetWords()[1]);
    EXPECT_EQ(0x20u, bits.GetWords()[2]);
    EXPECT_TRUE(bits.Test(33));
    bits.Reset(33);
    EXPECT_FALSE(bits.Test(33));
}

TEST(DynamicBitset, ResizeKeepsOldBitsAndFillsNewOnesWithTheValue)
{
    DynamicBitset bits;
    bits.Resize(10, false);
    bits.Set(3);
    // The new bits 10 to 39 span both words: 10 to 31 finish word 0, and 32 to 39 make the 0xFF
    // checked in word 1.
    bits.Resize(40, true);
    EXPECT_TRUE(bits.Test(3));
    EXPECT_FALSE(bits.Test(4));
    EXPECT_FALSE(bits.Test(9));
    for (size_t i = 10; i < 40; ++i)
        EXPECT_TRUE(bits.Test(i)) << i;
    // Unused high bits of the last word stay clear.
    EXPECT_EQ(0xFFu, bits.GetWords()[1]);
}

TEST(DynamicBitset, ShrinkingClearsTheHighBitsOfTheLastWord)
{
    DynamicBitset bits;
    bits.Resize(64, true);
    // 36 bits leave four in word 1, hence 0xF.
    bits.Resize(36);
    EXPECT_EQ(2u, bits.GetWordCount());
    EXPECT_EQ(0xFFFFFFFFu, bits.GetWords()[0]);
    EXPECT_EQ(0xFu, bits.GetWords()[1]);
    // Growing again inside the same word brings the new bits in with the given value.
    bits.Resize(40, false);
    // Had shrinking left bits 36 to 39 set, they would reappear here as 0xFF.
    EXPECT_EQ(0xFu, bits.GetWords()[1]);
}

TEST(DynamicBitset, ResizeToZeroFreesTheWords)
{
    DynamicBitset bits;
    bits.Resize(100, true);
    bits.Resize(0);
    EXPECT_EQ(0u, bits.GetWordCount());
    EXPECT_EQ(nullptr, bits.GetWords());
}

TEST(DynamicBitset, CopiesAreIndependent)
{
    DynamicBitset bits;
    bits.Resize(50);
    bits.Set(49);
    DynamicBitset copy(bits);
    // Shared words would make this reset show up in the original.
    copy.Reset(49);
    EXPECT_TRUE(bits.Test(49));
    EXPECT_FALSE(copy.Test(49));
    copy = bits;
    EXPECT_TRUE(copy.Test(49));
}
} // namespace
