/*
 * Checks the two box forms, min/max corners and centre/extent, along with rectangle clipping and
 * colour interpolation. Bounds are grown from the empty state by points and boxes, converted to
 * centre and extent, and converted back. The inputs are chosen to be exact in float, so results
 * are compared with plain equality.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
}

TEST(MinMaxBounds, StartsEmptyWithInfiniteCornersAndIsInvalid)
{
    MinMaxBounds bounds;
    // Min lies above max on each axis, so the first point replaces both corners, with no special
    // case for an empty box.
    EXPECT_EQ(bounds.GetMin(), Vector3f(kInf, kInf, kInf));
    EXPECT_EQ(bounds.GetMax(), Vector3f(-kInf, -kInf, -kInf));
    EXPECT_EQ(bounds.GetMin(), kInfinityVector3f);
    EXPECT_FALSE(bounds.IsValid());

    bounds.Encapsulate(Vector3f(1, 2, 3));
    EXPECT_TRUE(bounds.IsValid());
    EXPECT_EQ(bounds.GetMin(), Vector3f(1, 2, 3));
    EXPECT_EQ(bounds.GetMax(), Vector3f(1, 2, 3));

    bounds.ResetToEmpty();
    EXPECT_EQ(bounds.GetMin(), kInfinityVector3f);
    EXPECT_EQ(bounds.GetMax(), -kInfinityVector3f);
}

TEST(MinMaxBounds, GrowsByPointsAndBoxesAndConvertsToCentreExtent)
{
    MinMaxBounds bounds;
    bounds.Encapsulate(Vector3f(1, -2, 3));
    bounds.Encapsulate(Vector3f(-1, 4, 3));
    // This box spans -0.5 to 0.5 in x and y and 4 to 6 in z, so it only pushes max z from 3 to 6.
    bounds.Encapsulate(AABB(Vector3f(0, 0, 5), Vector3f(0.5f, 0.5f, 1)));
    EXPECT_EQ(bounds.GetMin(), Vector3f(-1, -2, 3));
    EXPECT_EQ(bounds.GetMax(), Vector3f(1, 4, 6));

    AABB box = AABBFromMinMax(bounds);
    // Half the sum and half the difference of the corners: for y, (-2 + 4) / 2 = 1 and (4 + 2) / 2
    // = 3.
    EXPECT_EQ(box.m_Center, Vector3f(0, 1, 4.5f));
    EXPECT_EQ(box.m_Extent, Vector3f(1, 3, 1.5f));
    EXPECT_EQ(box.GetMin(), bounds.GetMin());
    EXPECT_EQ(box.GetMax(), bounds.GetMax());

    MinMaxBounds back;
    back.FromAABB(box);
    EXPECT_EQ(back.GetMin(), bounds.GetMin());
    EXPECT_EQ(back.GetMax(), bounds.GetMax());
}

TEST(AABB, ContainsIsInclusiveAndEncapsulateGrowsThroughCorners)
{
    AABB box(Vector3f(1, 1, 1), Vector3f(1, 2, 3));
    struct Case
    {
        Vector3f point;
        bool inside;
    };
    // The box covers x 0 to 2, y -1 to 3 and z -2 to 4; the second and third points are its
    // corners.
    const Case cases[] = {{Vector3f(1, 1, 1), true},  {Vector3f(2, 3, 4), true},   {Vector3f(0, -1, -2), true},
                          {Vector3f(2.001f, 1, 1), false}, {Vector3f(1, -1.001f, 1), false}, {Vector3f(1, 1, 4.01f), false}};
    for (const Case& c : cases)
        EXPECT_EQ(box.Contains(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;

    // Only max x moves, from 2 to 5, while the opposite face stays, so both centre and extent
    // change.
    box.Encapsulate(Vector3f(5, 1, 1));
    EXPECT_EQ(box.GetMin(), Vector3f(0, -1, -2));
    EXPECT_EQ(box.GetMax(), Vector3f(5, 3, 4));
    box.Encapsulate(Vector3f(1, 1, 1));  // already inside: unchanged
    EXPECT_EQ(box.GetMax(), Vector3f(5, 3, 4));
}

TEST(Rect, ClipToRectIntersectsAndClampsAtZero)
{
    struct Case
    {
        Rectf rect, clip, expected;
    };
    // In the last row the rectangles share only the edge x = 2: the width is 0, but the height
    // keeps the overlap of 2.
    const Case cases[] = {
        {Rectf(0, 0, 10, 10), Rectf(2, 3, 4, 5), Rectf(2, 3, 4, 5)},
        {Rectf(2, 3, 4, 5), Rectf(0, 0, 10, 10), Rectf(2, 3, 4, 5)},
        {Rectf(0, 0, 10, 10), Rectf(5, -5, 10, 10), Rectf(5, 0, 5, 5)},
        // Disjoint: the corner moves to the other rectangle and the size drops to 0.
        {Rectf(0, 0, 2, 2), Rectf(5, 6, 1, 1), Rectf(5, 6, 0, 0)},
        {Rectf(0, 0, 2, 2), Rectf(2, 0, 3, 3), Rectf(2, 0, 0, 2)},
    };
    for (const Case& c : cases)
    {
        Rectf clipped = c.rect;
        clipped.ClipToRect(c.clip);
        EXPECT_EQ(clipped, c.expected) << clipped.x << " " << clipped.y << " " << clipped.width << " " << clipped.height;
    }
    Rectf r(1, 2, 3, 4);
    r.SetZero();
    EXPECT_EQ(r, Rectf(0, 0, 0, 0));
}

TEST(Color, LerpColorIsUnclamped)
{
    ColorRGBAf a(0, 0.5f, 1, 1), b(1, 0.5f, 0, 0);
    EXPECT_EQ(LerpColor(a, b, 0.0f), a);
    EXPECT_EQ(LerpColor(a, b, 1.0f), b);
    EXPECT_EQ(LerpColor(a, b, 0.25f), ColorRGBAf(0.25f, 0.5f, 0.75f, 0.75f));
    // Past 1 the line simply continues: 0 + 2 x 1 = 2 for red, and 1 - 2 x 1 = -1 for blue and
    // alpha.
    EXPECT_EQ(LerpColor(a, b, 2.0f), ColorRGBAf(2, 0.5f, -1, -1));
}
