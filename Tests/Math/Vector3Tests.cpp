#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Math/MathTestHelpers.h"

TEST(Vector3, CrossFollowsTheRightHandRule)
{
    EXPECT_EQ(Vector3Cross(Vector3f(1, 0, 0), Vector3f(0, 1, 0)), Vector3f(0, 0, 1));
    EXPECT_EQ(Vector3Cross(Vector3f(0, 1, 0), Vector3f(0, 0, 1)), Vector3f(1, 0, 0));
    EXPECT_EQ(Vector3Cross(Vector3f(0, 0, 1), Vector3f(1, 0, 0)), Vector3f(0, 1, 0));
    EXPECT_EQ(Vector3Cross(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), Vector3f(-3, 6, -3));
}

TEST(Vector3, NormalizeFormsDifferOnlyNearZero)
{
    EXPECT_TRUE(VectorsNear(NormalizeVector3(Vector3f(3, 4, 0)), Vector3f(0.6f, 0.8f, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(NormalizeVector3Safe(Vector3f(3, 4, 0)), Vector3f(0.6f, 0.8f, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(NormalizeOrDefault(Vector3f(3, 4, 0)), Vector3f(0.6f, 0.8f, 0), 1e-6f));

    EXPECT_EQ(NormalizeVector3Safe(Vector3f()), Vector3f());
    EXPECT_EQ(NormalizeOrDefault(Vector3f()), Vector3f());
    EXPECT_TRUE(std::isnan(NormalizeVector3(Vector3f()).x));

    // Below the 0.00001 length threshold only the safe form still normalises.
    Vector3f tiny(0.000001f, 0, 0);
    EXPECT_TRUE(VectorsNear(NormalizeVector3Safe(tiny), Vector3f(1, 0, 0), 1e-6f));
    EXPECT_EQ(NormalizeOrDefault(tiny), Vector3f());
}

TEST(Vector3, LerpIsUnclamped)
{
    Vector3f a(1, 2, 3), b(3, 6, -1);
    EXPECT_EQ(LerpVector3(a, b, 0.0f), a);
    EXPECT_EQ(LerpVector3(a, b, 1.0f), b);
    EXPECT_TRUE(VectorsNear(LerpVector3(a, b, 0.5f), Vector3f(2, 4, 1), 1e-6f));
    EXPECT_TRUE(VectorsNear(LerpVector3(a, b, 2.0f), Vector3f(5, 10, -5), 1e-5f));
}

TEST(Vector3, MoveTowardsReturnsTargetExactlyWithinReach)
{
    struct Case
    {
        Vector3f current, target;
        float maxDelta;
        Vector3f expected;
    };
    const Case cases[] = {
        {Vector3f(0, 0, 0), Vector3f(3, 4, 0), 10.0f, Vector3f(3, 4, 0)},
        {Vector3f(0, 0, 0), Vector3f(3, 4, 0), 5.0f, Vector3f(3, 4, 0)},
        {Vector3f(0, 0, 0), Vector3f(3, 4, 0), 2.0f, Vector3f(1.2f, 1.6f, 0)},
        {Vector3f(1, 1, 1), Vector3f(1, 1, 1), 0.0f, Vector3f(1, 1, 1)},
        // Out of reach, but closer than 0.00001: no direction to step in, so it stays.
        {Vector3f(0, 0, 0), Vector3f(0.000001f, 0, 0), 0.0000001f, Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Vector3f result = MoveTowardsVector3(c.current, c.target, c.maxDelta);
        EXPECT_TRUE(VectorsNear(result, c.expected, 1e-6f)) << "maxDelta " << c.maxDelta;
    }
    // Within reach the target comes back bit for bit, not recomputed.
    Vector3f target(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(MoveTowardsVector3(Vector3f(0.3f, 0.1f, -0.2f), target, 100.0f), target);
}

TEST(Vector3, RotateTowardsOppositeVectorsTurnsByExactlyTheMaximumAngle)
{
    Vector3f current(2, 0, 0), target(-3, 0, 0);
    Vector3f result = RotateTowards(current, target, 0.5f, 0.25f);

    EXPECT_NEAR(Magnitude(result), 2.25f, 1e-5f);  // length moved towards 3 by 0.25
    Vector3f direction = NormalizeVector3(result);
    EXPECT_NEAR(std::acos(Dot(direction, Vector3f(1, 0, 0))), 0.5f, 1e-5f);
    // The turn is about an axis perpendicular to the start vector.
    Vector3f axis = OrthoNormalVectorFast(Vector3f(1, 0, 0));
    EXPECT_NEAR(Dot(axis, Vector3f(1, 0, 0)), 0.0f, 1e-7f);
    EXPECT_NEAR(Dot(result, axis), 0.0f, 1e-6f);
}

TEST(Vector3, RotateTowardsLimitsAngleAndLength)
{
    struct Case
    {
        Vector3f current, target;
        float maxRadians, maxMagnitude;
        Vector3f expected;
    };
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 0.1f, 10.0f, Vector3f(2 * std::cos(0.1f), 2 * std::sin(0.1f), 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 0.1f, 0.5f, Vector3f(1.5f * std::cos(0.1f), 1.5f * std::sin(0.1f), 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 10.0f, 10.0f, Vector3f(0, 2, 0)},
        // Same direction: only the length moves.
        {Vector3f(1, 0, 0), Vector3f(3, 0, 0), 1.0f, 1.0f, Vector3f(2, 0, 0)},
        // A zero vector has no direction: plain move-towards.
        {Vector3f(0, 0, 0), Vector3f(1, 0, 0), 1.0f, 0.5f, Vector3f(0.5f, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorsNear(RotateTowards(c.current, c.target, c.maxRadians, c.maxMagnitude), c.expected, 1e-5f));
}

TEST(Vector3, SlerpInterpolatesDirectionAndLength)
{
    const float kHalfSqrt2 = 0.70710677f;
    struct Case
    {
        Vector3f from, to;
        float t;
        Vector3f expected;
    };
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 0.5f, Vector3f(1.5f * kHalfSqrt2, 1.5f * kHalfSqrt2, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 0.0f, Vector3f(1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 2, 0), 1.0f, Vector3f(0, 2, 0)},
        // Opposite: half a turn about the perpendicular (0, 1, 0) from OrthoNormalVectorFast.
        {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f, Vector3f(0, 0, -1)},
        // Parallel and zero vectors fall back to the straight line.
        {Vector3f(1, 0, 0), Vector3f(3, 0, 0), 0.5f, Vector3f(2, 0, 0)},
        {Vector3f(0, 0, 0), Vector3f(0, 4, 0), 0.25f, Vector3f(0, 1, 0)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(VectorsNear(SlerpVector3(c.from, c.to, c.t), c.expected, 1e-5f)) << "t " << c.t;
}

TEST(Vector3, OrthoNormalVectorFastIsUnitAndPerpendicular)
{
    const Vector3f inputs[] = {Vector3f(1, 0, 0),         Vector3f(0, 1, 0),           Vector3f(0, 0, 1),
                               Vector3f(0, 0, -1),        Vector3f(0.6f, 0, 0.8f),     Vector3f(0.8f, 0, 0.6f),
                               Vector3f(0.3f, -0.4f, 0.866f), Vector3f(-0.57735f, -0.57735f, -0.57735f)};
    for (const Vector3f& n : inputs)
    {
        Vector3f perpendicular = OrthoNormalVectorFast(n);
        EXPECT_NEAR(Magnitude(perpendicular), 1.0f, 1e-6f);
        EXPECT_NEAR(Dot(perpendicular, n), 0.0f, 1e-6f);
    }
    EXPECT_EQ(OrthoNormalVectorFast(Vector3f(0, 0, 1)), Vector3f(0, -1, 0));
}

TEST(Vector3, OrthoNormalizeBuildsABasisAndRepairsDegenerateInput)
{
    Vector3f normal(0, 0, 2), tangent(1, 0, 1);
    OrthoNormalize2(normal, tangent);
    EXPECT_TRUE(VectorsNear(normal, Vector3f(0, 0, 1), 1e-6f));
    EXPECT_TRUE(VectorsNear(tangent, Vector3f(1, 0, 0), 1e-6f));

    // A tangent along the normal has nothing left after projection.
    normal = Vector3f(0, 0, 3);
    tangent = Vector3f(0, 0, 5);
    OrthoNormalize2(normal, tangent);
    EXPECT_TRUE(VectorsNear(tangent, OrthoNormalVectorFast(Vector3f(0, 0, 1)), 1e-6f));

    // A zero normal becomes the x axis.
    normal = Vector3f();
    tangent = Vector3f(1, 1, 0);
    OrthoNormalize2(normal, tangent);
    EXPECT_EQ(normal, Vector3f(1, 0, 0));
    EXPECT_TRUE(VectorsNear(tangent, Vector3f(0, 1, 0), 1e-6f));

    Vector3f binormal(1, 1, 1);
    normal = Vector3f(0, 2, 0);
    tangent = Vector3f(1, 1, 0);
    OrthoNormalize3(normal, tangent, binormal);
    EXPECT_TRUE(VectorsNear(normal, Vector3f(0, 1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(tangent, Vector3f(1, 0, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(binormal, Vector3f(0, 0, 1), 1e-6f));

    // A binormal in the plane of the other two becomes normal × tangent.
    normal = Vector3f(0, 1, 0);
    tangent = Vector3f(1, 0, 0);
    binormal = Vector3f(2, 3, 0);
    OrthoNormalize3(normal, tangent, binormal);
    EXPECT_TRUE(VectorsNear(binormal, Vector3f(0, 0, -1), 1e-6f));
}
