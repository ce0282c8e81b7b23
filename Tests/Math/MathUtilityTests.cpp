/*
 * Checks the scalar helpers: clamping, float-to-byte conversion, stepping towards a target,
 * highest set bit, angle wrapping and the constants. Most tests walk a table of inputs and
 * expected results, chosen around the points where the result changes. Comparisons are exact
 * except for angle wrapping, which allows a few units of float rounding.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Math/MathUtility.h"

TEST(MathUtility, ClampsToUnitRangeAndToBounds)
{
    struct Case
    {
        float value, min, max, expected;
    };
    const Case cases[] = {
        {-0.5f, 0.0f, 1.0f, 0.0f}, {1.5f, 0.0f, 1.0f, 1.0f}, {0.25f, 0.0f, 1.0f, 0.25f},
        {0.0f, 0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 1.0f, 1.0f}, {-3.0f, -2.0f, 5.0f, -2.0f},
        {7.0f, -2.0f, 5.0f, 5.0f}, {2.0f, -2.0f, 5.0f, 2.0f},
        // Reversed bounds: the minimum is tested first and wins.
        {0.0f, 3.0f, 1.0f, 3.0f},  {5.0f, 3.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ClampFloat(c.value, c.min, c.max), c.expected) << c.value << " in [" << c.min << ", " << c.max << "]";
        // Rows with the bounds 0 and 1 also serve as cases for Clamp01, which must agree with
        // ClampFloat there.
        if (c.min == 0.0f && c.max == 1.0f)
        {
            EXPECT_EQ(Clamp01(c.value), c.expected) << c.value;
        }
    }
}

TEST(MathUtility, NormalizedFloatToByteRoundsHalfUpAndClamps)
{
    struct Case
    {
        float value;
        int expected;
    };
    // The value is clamped, scaled by 255, increased by 0.5 and truncated: 0.5 gives 127.5 + 0.5 =
    // 128. NaN has to be caught before the cast, because converting it to an integer is undefined.
    const Case cases[] = {
        {0.5f, 128}, {-1.0f, 0}, {2.0f, 255}, {0.0f, 0}, {1.0f, 255},
        {0.998f, 254},  // 254.49 + 0.5 truncates to 254
        {1.0f / 255.0f, 1}, {0.49f / 255.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizedFloatToByte(c.value), c.expected) << c.value;
}

TEST(MathUtility, MoveTowardsFloatStopsAtTarget)
{
    struct Case
    {
        float current, target, maxDelta, expected;
    };
    // A step that would overshoot returns the target exactly: from 5 towards 3 by 10 gives 3, not
    // -5.
    const Case cases[] = {
        {5.0f, 3.0f, 10.0f, 3.0f}, {0.0f, 10.0f, 3.0f, 3.0f},  {0.0f, -10.0f, 3.0f, -3.0f},
        {0.0f, 3.0f, 3.0f, 3.0f},  {2.0f, 2.0f, 1.0f, 2.0f},   {0.0f, 1.0f, 0.0f, 0.0f},
        // A negative step moves away from the target.
        {0.0f, 10.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveTowardsFloat(c.current, c.target, c.maxDelta), c.expected)
            << c.current << " -> " << c.target << " by " << c.maxDelta;
}

TEST(MathUtility, HighestBitIsFloorOfLog2)
{
    struct Case
    {
        uint32_t value;
        int expected;
    };
    // Zero has no set bit and yields -1, so callers cannot use the result as a shift without
    // checking.
    const Case cases[] = {{0u, -1},     {1u, 0},      {2u, 1},           {3u, 1},           {15u, 3},
                          {16u, 4},     {255u, 7},    {256u, 8},         {0x1FFu, 8},       {0xFFFFu, 15},
                          {0x10000u, 16}, {0x10001u, 16}, {0x00FF0000u, 23}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(HighestBit(c.value), c.expected) << std::hex << c.value;

    // Tries the smallest and largest value for each bit and the one just below: for bit 5, 32 and
    // 63 give 5 while 31 gives 4. Bit 0 skips the last check, as 1 - 1 is the zero already in the
    // table.
    for (int bit = 0; bit < 32; ++bit)
    {
        uint32_t power = 1u << bit;
        EXPECT_EQ(HighestBit(power), bit);
        EXPECT_EQ(HighestBit(power | (power - 1u)), bit);
        if (bit > 0)
        {
            EXPECT_EQ(HighestBit(power - 1u), bit - 1);
        }
    }
}

TEST(MathUtility, WrapEulerAngleKeepsTinyNegativesAndWrapsTheRest)
{
    struct Case
    {
        float angle, expected;
    };
    // The upper limit sits slightly under two pi, so 6.2830 stays but 6.2831 wraps to about
    // -0.00009. That result is itself within the small negative band left alone, so wrapping it
    // again changes nothing.
    const Case cases[] = {
        {0.0f, 0.0f},
        {-0.00005f, -0.00005f},  // rounding noise around 0 stays
        {-0.001f, -0.001f + kTwoPI},
        {-kHalfPI, -kHalfPI + kTwoPI},
        {6.2830f, 6.2830f},
        {6.2831f, 6.2831f - kTwoPI},
        {kTwoPI, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapEulerAngle(c.angle), c.expected) << c.angle;
}

TEST(MathUtility, ConstantsAreTheEngineRoundings)
{
    EXPECT_EQ(kPI, 3.1415927f);
    EXPECT_EQ(kTwoPI, 6.2831855f);
    EXPECT_EQ(kHalfPI, 1.5707964f);
    EXPECT_EQ(kOneOverSqrt2, 0.70710677f);
    // isinf accepts either sign, which is why the next check is needed.
    EXPECT_TRUE(std::isinf(kInfinity));
    EXPECT_GT(kInfinity, 0.0f);
}
