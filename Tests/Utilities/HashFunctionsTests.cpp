/*
 * Checks the bucket count chosen for a hash table: a power of two, at least the minimum and, until
 * size_t runs out, more than twice the element count.
 */
#include "Runtime/Utilities/HashFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(HashFunctionsTest, BucketCountIsThePowerOfTwoThatKeepsTheTableUnderHalfFull)
{
    struct Case
    {
        size_t elements;
        size_t minimum;
        size_t expected;
    };
    // 15 elements need more than 30 buckets, so 32 will do; 16 need more than 32, so 64.
    const Case cases[] = {
        {16, 0, 64},       {15, 0, 32},           {0, 100, 128},         {0, 0, 32},
        {31, 32, 64},      {0, 32, 32},           {0, 33, 64},           {0, 131072, 131072},
        {65535, 131072, 131072}, {65536, 131072, 262144}, {1000, 10, 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeHashBucketCount(c.elements, c.minimum), c.expected)
            << c.elements << " elements, minimum " << c.minimum;
}

TEST(HashFunctionsTest, BucketCountStopsAtTheLargestPowerOfTwoInsteadOfWrapping)
{
    // Only the top bit is set; doubling it again would wrap to zero.
    const size_t largest = (SIZE_MAX >> 1) + 1;
    EXPECT_EQ(ComputeHashBucketCount(SIZE_MAX, 0), largest);
    EXPECT_EQ(ComputeHashBucketCount(0, SIZE_MAX), largest);
}
