// The time arithmetic of curves and animation states: wrapping times into a range, rounding to
// frames, the Hermite segment and the guarded division, with the degenerate inputs that must not
// give NaN or undefined conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Runtime/Animation/AnimationMath.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace
{
TEST(AnimationMath, RepeatAndPingPongFoldTimesIntoTheRange)
{
    struct Case
    {
        float t;
        float repeated;
        float pingPonged;
    };
    // The range [1, 3).
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f}, {2.5f, 2.5f, 2.5f}, {3.0f, 1.0f, 3.0f},  {3.5f, 1.5f, 2.5f},
        {5.0f, 1.0f, 1.0f}, {0.5f, 2.5f, 1.5f}, {-1.0f, 1.0f, 3.0f}, {-2.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(c.repeated, RepeatTime(c.t, 1.0f, 3.0f)) << c.t;
        EXPECT_DOUBLE_EQ(c.repeated, RepeatTimeDouble(c.t, 1.0, 3.0)) << c.t;
        EXPECT_FLOAT_EQ(c.pingPonged, PingPongTime(c.t, 1.0f, 3.0f)) << c.t;
    }
}

TEST(AnimationMath, AnEmptyRangeWrapsToItsStartInsteadOfNaN)
{
    EXPECT_EQ(2.0f, RepeatTime(7.5f, 2.0f, 2.0f));
    EXPECT_EQ(2.0, RepeatTimeDouble(-7.5, 2.0, 2.0));
    EXPECT_EQ(2.0f, PingPongTime(7.5f, 2.0f, 2.0f));
}

TEST(AnimationMath, FloorAndRoundToIntStayDefinedOverEveryFloat)
{
    struct Case
    {
        float x;
        int32_t floor;
        int32_t round;
    };
    const float kInfinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0, 0},
        {2.7f, 2, 3},
        {2.5f, 2, 3},
        {-0.5f, -1, 0},
        {-1.0f, -1, -1},
        {-1.5f, -2, -1},
        {-2.5f, -3, -2},
        // Whole negative numbers and negatives just below zero: a floor taken by lowering x by
        // 0.99999994 and truncating is off by one for them in single precision.
        {-2.0f, -2, -2},
        {-1e-8f, -1, 0},
        {-3.0000002f, -4, -3},
        // Beyond the int range and NaN: the nearest int and 0, where a plain cast is undefined.
        {1e10f, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {-1e10f, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
        {kInfinity, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {std::nanf(""), 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.floor, FloorToInt(c.x)) << c.x;
        EXPECT_EQ(c.round, RoundToInt(c.x)) << c.x;
    }
    // A frame time times a frame rate: the product is rounded to float before the half is added.
    EXPECT_EQ(30, RoundToInt(1.0f, 30.0f));
    EXPECT_EQ(5, RoundToInt(0.1666667f, 30.0f));
}

TEST(AnimationMath, HermiteSegmentsMeetTheirEndsAndSlopes)
{
    // From 1 to 3 with tangents 4 and -2.
    EXPECT_FLOAT_EQ(1.0f, HermiteInterpolate(0.0f, 1.0f, 4.0f, -2.0f, 3.0f));
    EXPECT_FLOAT_EQ(3.0f, HermiteInterpolate(1.0f, 1.0f, 4.0f, -2.0f, 3.0f));
    EXPECT_FLOAT_EQ(2.0f + 0.125f * 4.0f - 0.125f * -2.0f, HermiteInterpolate(0.5f, 1.0f, 4.0f, -2.0f, 3.0f));
    EXPECT_FLOAT_EQ(4.0f, HermiteDerivative(0.0f, 1.0f, 4.0f, -2.0f, 3.0f));
    EXPECT_FLOAT_EQ(-2.0f, HermiteDerivative(1.0f, 1.0f, 4.0f, -2.0f, 3.0f));

    const Vector3f value = HermiteInterpolate(0.5f, Vector3f(0, 2, 4), Vector3f(), Vector3f(), Vector3f(2, 2, 0));
    EXPECT_EQ(Vector3f(1, 2, 2), value);
    const Quaternionf rotation = HermiteInterpolate(1.0f, Quaternionf(), Quaternionf(1, 1, 1, 1), Quaternionf(),
                                                    Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), rotation);
}

TEST(AnimationMath, SafeDivideGivesZeroForDivisorsNearZero)
{
    EXPECT_FLOAT_EQ(0.5f, SafeDivide(1.0f, 2.0f));
    EXPECT_EQ(0.0f, SafeDivide(1.0f, 0.00001f));
    EXPECT_EQ(0.0f, SafeDivide(1.0f, -0.000005f));
    EXPECT_EQ(0.0f, SafeDivide(1.0f, 0.0f));
    EXPECT_EQ(Vector3f(1, 2, 3), SafeDivide(Vector3f(2, 4, 6), 2.0f));
    EXPECT_EQ(Vector3f(), SafeDivide(Vector3f(2, 4, 6), 0.0f));
    EXPECT_EQ(Quaternionf(), SafeDivide(Quaternionf(1, 1, 1, 1), 0.0f));
}
} // namespace
