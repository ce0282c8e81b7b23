/*
 * Checks the box helpers: closest point and distance, union of bounds, corner order, and moving a
 * box by a matrix or by a rotation and translation. The transforms are tested against a slower
 * route to the same answer, which transforms the eight corners and boxes them, and then against
 * each other, so an error in one form shows as a disagreement. Comparisons are exact where the
 * inputs keep the arithmetic exact, and use a tolerance where rotations bring in rounding.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

namespace
{
// The box around the 8 transformed corners: what the extent formulas must reproduce.
template <class Transform>
MinMaxBounds BoundsOfTransformedCorners(const AABB& box, Transform transform)
{
    MinMaxBounds local(box.GetMin(), box.GetMax());
    Vector3f corners[8];
    GetMinMaxBoundsCorners(local, corners);
    // Starts empty, so the first corner sets both min and max, and the result does not depend on
    // the origin.
    MinMaxBounds result;
    for (const Vector3f& corner : corners)
        result.Encapsulate(transform(corner));
    return result;
}

::testing::AssertionResult BoxMatchesBounds(const AABB& box, const MinMaxBounds& bounds, float tolerance)
{
    ::testing::AssertionResult min = VectorsNear(box.GetMin(), bounds.GetMin(), tolerance);
    // The min corner is reported first; the max corner is looked at only when min matches.
    if (!min)
        return min << " (min corner)";
    ::testing::AssertionResult max = VectorsNear(box.GetMax(), bounds.GetMax(), tolerance);
    if (!max)
        return max << " (max corner)";
    return ::testing::AssertionSuccess();
}

// Keeps rotation and translation apart, so that a test can build a matrix from them and also pass
// them directly to the form without a matrix.
struct RotationTranslation
{
    Quaternionf rotation;
    Vector3f translation;
};

// No motion, a quarter turn about z, an eighth turn about y, and a turn about a skew axis. The
// last quaternion has a squared length of 1.02 and is therefore normalised first.
const RotationTranslation kRotationTranslations[] = {
    {Quaternionf::identity(), Vector3f(0, 0, 0)},
    {AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f), Vector3f(1, 2, 3)},
    {AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7853982f), Vector3f(-4, 0, 0.5f)},
    {NormalizeQuaternion(Quaternionf(0.3f, -0.5f, 0.2f, 0.8f)), Vector3f(10, -20, 30)},
};
} // namespace

TEST(ClosestPointToAABB, ClampsPerAxisAndSumsSquaredOvershoot)
{
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 2, 3)); // x in [0, 2], y in [0, 4], z in [0, 6]
    struct Case
    {
        const char* what;
        Vector3f point;
        Vector3f closest;
        float sqrDistance;
    };
    // Each axis is clamped on its own and the overshoots are squared and summed: (-1, -2, 9)
    // overshoots by 1, 2 and 3, which gives 14. The values are exact in float, so the results are
    // compared without a tolerance.
    const Case cases[] = {
        {"inside", Vector3f(0.5f, 1, 5), Vector3f(0.5f, 1, 5), 0},
        {"on the max x face", Vector3f(2, 1, 1), Vector3f(2, 1, 1), 0},
        {"on the min y face", Vector3f(1, 0, 1), Vector3f(1, 0, 1), 0},
        {"on a corner", Vector3f(0, 4, 6), Vector3f(0, 4, 6), 0},
        {"beyond max x", Vector3f(5, 1, 1), Vector3f(2, 1, 1), 9},
        {"below min z", Vector3f(1, 1, -2), Vector3f(1, 1, 0), 4},
        {"beyond two faces", Vector3f(-1, 6, 3), Vector3f(0, 4, 3), 1 + 4},
        {"beyond a corner", Vector3f(-1, -2, 9), Vector3f(0, 0, 6), 1 + 4 + 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Start values that no case expects, so an output the function failed to write would show.
        Vector3f closest(-100, -100, -100);
        float sqrDistance = -1;
        ClosestPointToAABB(c.point, box, closest, sqrDistance);
        EXPECT_EQ(closest, c.closest);
        EXPECT_EQ(sqrDistance, c.sqrDistance);
        EXPECT_EQ(SqrDistanceToAABB(c.point, box), c.sqrDistance);
        // Contains and the distance must agree on the faces and corners too: a point on the
        // surface is inside and at distance 0.
        EXPECT_EQ(box.Contains(c.point), c.sqrDistance == 0);
    }
}

TEST(ClosestPointToAABB, PointInsideComesBackBitForBit)
{
    // centre + (point − centre) would round; the point itself must be returned.
    const AABB box(Vector3f(1000.1f, -3.3f, 0.7f), Vector3f(5, 5, 5));
    // Off centre by about 0.2, 1.4 and -0.6, well within the extent of 5, so no axis is clamped.
    const Vector3f point(1000.3f, -1.9f, 0.1f);
    Vector3f closest;
    float sqrDistance = -1;
    ClosestPointToAABB(point, box, closest, sqrDistance);
    EXPECT_EQ(closest, point);
    EXPECT_EQ(sqrDistance, 0);
}

TEST(CombineMinMaxBounds, UnitesValidBoundsAndIgnoresEmptyOnes)
{
    const MinMaxBounds a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const MinMaxBounds b(Vector3f(-2, 0.5f, 3), Vector3f(-1, 0.6f, 4));
    const MinMaxBounds empty;
    // Invalid on one axis only is invalid too.
    const MinMaxBounds inverted(Vector3f(0, 5, 0), Vector3f(1, 4, 1));

    // The boxes do not touch in x or z; the union also covers the gap between them.
    MinMaxBounds both = CombineMinMaxBounds(a, b);
    EXPECT_EQ(both.GetMin(), Vector3f(-2, 0, 0));
    EXPECT_EQ(both.GetMax(), Vector3f(1, 1, 4));

    struct Case
    {
        const char* what;
        MinMaxBounds first, second;
        // Points to the operand that has to come back unchanged.
        const MinMaxBounds* expected;
    };
    // An invalid operand is dropped whole, not merged axis by axis: merging a with inverted would
    // stretch the max y from 1 to 4.
    const Case cases[] = {
        {"second empty", a, empty, &a},
        {"first empty", empty, b, &b},
        {"first inverted", inverted, b, &b},
        {"second inverted", a, inverted, &a},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MinMaxBounds result = CombineMinMaxBounds(c.first, c.second);
        EXPECT_EQ(result.GetMin(), c.expected->GetMin());
        EXPECT_EQ(result.GetMax(), c.expected->GetMax());
    }
    // With nothing valid on either side, only invalidity is required, not particular corners.
    EXPECT_FALSE(CombineMinMaxBounds(empty, empty).IsValid());
    EXPECT_FALSE(CombineMinMaxBounds(inverted, empty).IsValid());
}

TEST(GetMinMaxBoundsCorners, FollowsTheSharedCornerOrder)
{
    Vector3f corners[8];
    GetMinMaxBoundsCorners(MinMaxBounds(Vector3f(-1, -2, -3), Vector3f(4, 5, 6)), corners);
    // Corners 0 to 3 go round the min z face and 4 to 7 repeat that round at max z, so i and i + 4
    // share an edge along z. The frustum functions use the same order.
    const Vector3f expected[8] = {Vector3f(-1, -2, -3), Vector3f(4, -2, -3), Vector3f(4, 5, -3), Vector3f(-1, 5, -3),
                                  Vector3f(-1, -2, 6),  Vector3f(4, -2, 6),  Vector3f(4, 5, 6),  Vector3f(-1, 5, 6)};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
}

TEST(TransformAABBByMatrix, QuarterTurnSwapsExtentsAndMovesCentre)
{
    Matrix4x4f m;
    m.SetTR(Vector3f(10, 0, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f));
    // The centre (1, 0, 0) turns to (0, 1, 0) and moves to (10, 1, 0); the extent swaps x and y,
    // from (1, 2, 3) to (2, 1, 3).
    AABB result = TransformAABBByMatrix(AABB(Vector3f(1, 0, 0), Vector3f(1, 2, 3)), m);
    EXPECT_TRUE(VectorsNear(result.m_Center, Vector3f(10, 1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(result.m_Extent, Vector3f(2, 1, 3), 1e-6f));
}

TEST(TransformAABBByMatrix, MatchesTheBoxAroundTransformedCorners)
{
    const AABB box(Vector3f(1, -2, 0.5f), Vector3f(0.5f, 2, 3));
    // The last scale mirrors x and z. The extent must still come out positive, which needs the
    // absolute values of the matrix entries.
    const Vector3f scales[] = {Vector3f(1, 1, 1), Vector3f(2, 0.5f, 3), Vector3f(-1, 2, -0.25f)};
    for (const RotationTranslation& rt : kRotationTranslations)
    {
        for (const Vector3f& scale : scales)
        {
            Matrix4x4f m;
            m.SetTRS(rt.translation, rt.rotation, scale);
            AABB result = TransformAABBByMatrix(box, m);
            auto throughMatrix = [&](const Vector3f& p) { return m.MultiplyPoint3(p); };
            EXPECT_TRUE(BoxMatchesBounds(result, BoundsOfTransformedCorners(box, throughMatrix), 1e-4f));

            // The 3x3 form: the same without the translation.
            Matrix3x3f linear(m);
            AABB linearResult = TransformAABBByMatrix3x3(box, linear);
            EXPECT_TRUE(VectorsNear(linearResult.m_Center, result.m_Center - rt.translation, 1e-4f));
            // Exactly equal, since the extent depends on the linear part alone and the translation
            // never enters it.
            EXPECT_EQ(linearResult.m_Extent, result.m_Extent);
        }
    }
}

TEST(TransformAABBByRotationTranslation, MatchesTheMatrixFormAndInvertsBack)
{
    const AABB box(Vector3f(3, 1, -2), Vector3f(1, 0.5f, 2));
    for (const RotationTranslation& rt : kRotationTranslations)
    {
        Matrix4x4f m;
        m.SetTR(rt.translation, rt.rotation);
        AABB moved = TransformAABBByRotationTranslation(box, rt.rotation, rt.translation);
        AABB expected = TransformAABBByMatrix(box, m);
        EXPECT_TRUE(VectorsNear(moved.m_Center, expected.m_Center, 1e-5f));
        EXPECT_TRUE(VectorsNear(moved.m_Extent, expected.m_Extent, 1e-5f));

        // Into local space: the translation off, then the conjugate rotation.
        Matrix4x4f inverse;
        inverse.SetTRInverse(rt.translation, rt.rotation);
        // Undoes the motion for a box given in the outer space; the inverse matrix above is the
        // reference.
        AABB local = InverseTransformAABBByRotationTranslation(box, rt.rotation, rt.translation);
        AABB expectedLocal = TransformAABBByMatrix(box, inverse);
        EXPECT_TRUE(VectorsNear(local.m_Center, expectedLocal.m_Center, 1e-4f));
        EXPECT_TRUE(VectorsNear(local.m_Extent, expectedLocal.m_Extent, 1e-5f));

        // There and back brings the centre home; the extent can only grow.
        AABB back = InverseTransformAABBByRotationTranslation(moved, rt.rotation, rt.translation);
        EXPECT_TRUE(VectorsNear(back.m_Center, box.m_Center, 1e-4f));
        // Each transform boxes the turned box again, which adds slack. The eighth turn takes the
        // extent (1, 0.5, 2) to about (2.12, 0.5, 2.12), and turning back gives (3, 0.5, 3). The
        // tolerance only absorbs rounding for turns that add no slack.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_GE(back.m_Extent[axis], box.m_Extent[axis] - 1e-5f);
    }
}
