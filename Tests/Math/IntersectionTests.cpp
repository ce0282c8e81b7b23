/*
 * Pins down the boundary behaviour of the box, sphere, plane, segment and ray intersection
 * functions, mostly through tables of named cases walked in a loop. An AABB is built from its
 * centre and half-extents, while MinMaxBounds takes two corners. The edge rule differs by
 * function: box against box and sphere against box count mere touching as a miss, whereas the
 * plane tests keep a box that only touches a face. The segment and exit-point tests preload their
 * output with a sentinel and compare it after a miss too, so writing to it on failure breaks them.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"
#include "Tests/Math/MathTestHelpers.h"

namespace
{
// The inward planes of the cube [−1, 1]³, as a frustum's would be: a box is inside unless it lies
// wholly beyond one face.
const Plane kUnitCubePlanes[6] = {
    Plane(1, 0, 0, 1), Plane(-1, 0, 0, 1), Plane(0, 1, 0, 1), Plane(0, -1, 0, 1), Plane(0, 0, 1, 1), Plane(0, 0, -1, 1),
};

// Centre and half-extents, so this spans [−1, 1] on each axis, the same cube that kUnitCubePlanes
// encloses.
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
// Lies far from every point these tests expect from a hit, so a miss that wrote to its output
// would show up in the comparison.
const Vector3f kUntouched(-999, -999, -999);
} // namespace

TEST(IntersectAABBAABB, OverlapIsStrictOnEveryAxis)
{
    // Spans x ±1, y ±2 and z ±3; the unequal extents expose a mix-up of axes.
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    struct Case
    {
        const char* what;
        AABB other;
        bool intersects;
    };
    // Boxes overlap when, on every axis, the centre distance is strictly less than the sum of the
    // half-extents. The corner case has distances 2, 4, 6 against sums 2, 4, 6, so it misses; at y
    // = 2.99 the sum is 3, so it hits. A flat box still counts when it cuts through the interior:
    // distance 0 is less than 1 + 0 on x, but on the face 1 is not less than 1.
    const Case cases[] = {
        {"same box", box, true},
        {"contained", AABB(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.1f, 0.1f)), true},
        {"overlapping", AABB(Vector3f(1.5f, 1, -2), Vector3f(1, 1, 2)), true},
        {"touching along the x face", AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)), false},
        {"touching along the z face from below", AABB(Vector3f(0, 0, -4), Vector3f(1, 1, 1)), false},
        {"touching at a corner", AABB(Vector3f(2, 4, 6), Vector3f(1, 2, 3)), false},
        {"apart on y only", AABB(Vector3f(0, 5, 0), Vector3f(1, 1, 1)), false},
        {"just overlapping the y face", AABB(Vector3f(0, 2.99f, 0), Vector3f(1, 1, 1)), true},
        {"flat box on the face", AABB(Vector3f(1, 0, 0), Vector3f(0, 1, 1)), false},
        {"flat box through the middle", AABB(Vector3f(0, 0, 0), Vector3f(0, 1, 1)), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IntersectAABBAABB(box, c.other), c.intersects);
        // The swapped call checks that the answer does not depend on argument order.
        EXPECT_EQ(IntersectAABBAABB(c.other, box), c.intersects);
    }
    // Two points at the same place have no volume to share.
    EXPECT_FALSE(IntersectAABBAABB(AABB(Vector3f(1, 1, 1), Vector3f()), AABB(Vector3f(1, 1, 1), Vector3f())));
}

TEST(IntersectSphereAABB, TouchingIsNotIntersecting)
{
    struct Case
    {
        const char* what;
        Sphere sphere;
        bool intersects;
    };
    // The sphere hits when the squared distance from its centre to the nearest point of the box is
    // strictly below the squared radius. A zero radius therefore misses even from inside, since 0
    // is not less than 0. Beside the edge the nearest point to (2, 2, 0) is (1, 1, 0), giving 2
    // against 1.5² = 2.25, a hit.
    const Case cases[] = {
        {"centre inside", Sphere(Vector3f(0.5f, 0, 0), 0.1f), true},
        {"centre inside, zero radius", Sphere(Vector3f(0.5f, 0, 0), 0), false},
        {"reaching over the face", Sphere(Vector3f(3, 0, 0), 2.5f), true},
        {"touching the face exactly", Sphere(Vector3f(3, 0, 0), 2), false},
        {"short of the face", Sphere(Vector3f(3, 0, 0), 1.5f), false},
        // Squared distance to the corner (1, 1, 1) is 2² + 2² + 1² = 9.
        {"touching the corner exactly", Sphere(Vector3f(3, 3, 2), 3), false},
        {"reaching the corner", Sphere(Vector3f(3, 3, 2), 3.01f), true},
        {"beside an edge", Sphere(Vector3f(2, 2, 0), 1.5f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IntersectSphereAABB(c.sphere, kUnitBox), c.intersects);
    }
}

TEST(IsAABBInsidePlanes, RejectsOnlyBoxesWhollyBehindAPlane)
{
    struct Case
    {
        const char* what;
        AABB box;
        bool inside;
    };
    // A box is rejected when its centre's signed distance to a plane plus its reach along the
    // normal is negative. Against the +x face, whose plane is (-1, 0, 0, 1), a centre at 1.5 gives
    // -0.5 + 0.5 = 0 and is kept, while 1.6 gives -0.6 + 0.5 = -0.1 and is rejected.
    const Case cases[] = {
        {"inside", AABB(Vector3f(0.2f, 0.1f, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        {"enclosing the cube", AABB(Vector3f(0, 0, 0), Vector3f(10, 10, 10)), true},
        {"straddling the +x face", AABB(Vector3f(1.2f, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        {"touching the +x face from outside", AABB(Vector3f(1.5f, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        {"beyond the +x face", AABB(Vector3f(1.6f, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), false},
        {"beyond the -y face", AABB(Vector3f(0, -3, 0), Vector3f(1, 1, 1)), false},
        {"beyond the +z face", AABB(Vector3f(0, 0, 2.01f), Vector3f(1, 1, 1)), false},
        // Outside the cube's corner region but not behind any single plane: still "inside".
        {"near a corner", AABB(Vector3f(1.9f, 1.9f, 0), Vector3f(1, 1, 1)), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsAABBInsidePlanes(c.box, kUnitCubePlanes), c.inside);
    }

    // A tilted plane y >= x: the box's reach along the normal is Σ|n|·e, the negative normal
    // component counting as positive. A zero plane rejects nothing.
    const float s = 0.70710677f;
    // The reach is s + s, about 1.414. A centre at x = 1.5 has distance -1.061, leaving 0.354, so
    // the box is kept; at x = 2.5 the distance is -1.768, leaving -0.354, so it is rejected.
    // Summing the signed normal components instead would give a reach of 0 and lose the first box.
    Plane tilted[6] = {Plane(-s, s, 0, 0), Plane(), Plane(), Plane(), Plane(), Plane()};
    EXPECT_TRUE(IsAABBInsidePlanes(AABB(Vector3f(1.5f, 0, 0), Vector3f(1, 1, 0)), tilted)); // corner (0.5, 1)
    EXPECT_FALSE(IsAABBInsidePlanes(AABB(Vector3f(2.5f, 0, 0), Vector3f(1, 1, 0)), tilted)); // corner (1.5, 1)
}

TEST(IsAABBInsideMaskedPlanes, TestsOnlyThePlanesWhoseBitIsSet)
{
    const AABB beyondPlusX(Vector3f(5, 0, 0), Vector3f(1, 1, 1)); // rejected by plane 1 only
    const AABB beyondMinusZ(Vector3f(0, 0, -5), Vector3f(1, 1, 1)); // rejected by plane 4 only
    struct Case
    {
        uint32_t mask;
        bool plusXInside, minusZInside;
    };
    // Bit i selects plane i. 0x02 tests only plane 1 and 0x10 only plane 4; 0x3D and 0x2F are the
    // full six-plane mask 0x3F with one of those two bits cleared, and 0x12 has just the two. An
    // empty mask tests nothing, so both boxes are accepted.
    const Case cases[] = {
        {0x3F, false, false}, {0x00, true, true}, {0x02, false, true}, {0x10, true, false},
        {0x3D, true, false},  {0x2F, false, true}, {0x12, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(IsAABBInsideMaskedPlanes(beyondPlusX, kUnitCubePlanes, c.mask), c.plusXInside);
        EXPECT_EQ(IsAABBInsideMaskedPlanes(beyondMinusZ, kUnitCubePlanes, c.mask), c.minusZInside);
    }
}

TEST(IsAABBInsideMaskedPlanes, TopBitOfTheMaskSelectsPlane31AndTheWalkEnds)
{
    // Only plane 31 rejects the box. Doubling the bit value past bit 31 wraps to 0, so a walk
    // that compared bit values to the mask would never end here.
    std::vector<Plane> planes(32, Plane(0, 1, 0, 100));
    // The box at the origin is at distance -50 with a reach of 1, so this plane rejects it by a
    // wide margin; the other planes, at distance 100, accept it just as clearly.
    planes[31] = Plane(0, -1, 0, -50);
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(IsAABBInsideMaskedPlanes(box, planes.data(), 0x80000000u));
    EXPECT_FALSE(IsAABBInsideMaskedPlanes(box, planes.data(), 0xFFFFFFFFu));
    // Clears only bit 31, so planes 0 to 30 are tested and the rejecting one is skipped.
    EXPECT_TRUE(IsAABBInsideMaskedPlanes(box, planes.data(), 0x7FFFFFFFu));
}

TEST(TestPlanesAABB, TestsExactlyTheFirstCountPlanes)
{
    // Planes 0-7 all accept the box; a rejecting plane is placed at one position per case.
    const Plane accepting(0, 1, 0, 100);
    const Plane rejecting(0, -1, 0, -50);
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    struct Case
    {
        int count;
        int rejectingAt;
        bool inside;
    };
    // With count 6 a rejecting plane at index 5 matters and one at index 6 must be ignored, which
    // catches an off-by-one at either side. Counts of 0 and -1 test no planes and accept the box,
    // even with plane 0 rejecting.
    const Case cases[] = {
        {6, 5, false}, {6, 6, true}, {6, 0, false}, {3, 2, false}, {3, 3, true},
        {1, 0, false}, {1, 1, true}, {0, 0, true},  {8, 7, false}, {-1, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", rejecting plane " << c.rejectingAt);
        // Rebuilt for each case so that exactly one plane rejects.
        std::vector<Plane> planes(8, accepting);
        planes[c.rejectingAt] = rejecting;
        EXPECT_EQ(TestPlanesAABB(planes.data(), c.count, box), c.inside);
    }
}

TEST(TestPlanesAABB, CountsBeyondTheMaskWidthTestEveryPlane)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // These sit just below, at and beyond the 32 planes a uint32_t mask can name. Building a mask
    // as (1u << count) - 1 would be undefined from 32 up, so those counts need their own handling.
    const int counts[] = {31, 32, 40};
    for (int count : counts)
    {
        SCOPED_TRACE(count);
        std::vector<Plane> planes(count, Plane(0, 1, 0, 100));
        EXPECT_TRUE(TestPlanesAABB(planes.data(), count, box));
        // Only the last plane rejects, so the second call is false only if the test reaches index
        // count - 1. With count 40, stopping after 32 planes would wrongly accept the box.
        planes[count - 1] = Plane(0, -1, 0, -50);
        EXPECT_FALSE(TestPlanesAABB(planes.data(), count, box));
    }
}

TEST(IntersectSegmentPlane, HitsOnlyWithinTheSegmentAndNeverWhenParallel)
{
    const Plane plane(0, 1, 0, -2); // y = 2
    struct Case
    {
        const char* what;
        Vector3f a, b;
        bool hits;
        Vector3f point;
    };
    // The hit comes from the signed distances of the ends. In the first case they are -2 and 2, so
    // the parameter is 2 / 4 = 0.5 and the point is (1, 2, 3). Both ends are inclusive. The last
    // case starts on the plane yet misses, because a rise of about 0.0000005 counts as parallel.
    const Case cases[] = {
        {"crossing in the middle", Vector3f(1, 0, 3), Vector3f(1, 4, 3), true, Vector3f(1, 2, 3)},
        {"crossing downwards", Vector3f(0, 3, 0), Vector3f(2, 1, 0), true, Vector3f(1, 2, 0)},
        {"ending exactly on the plane", Vector3f(5, 0, 0), Vector3f(5, 2, 0), true, Vector3f(5, 2, 0)},
        {"starting exactly on the plane", Vector3f(5, 2, 0), Vector3f(5, 7, 0), true, Vector3f(5, 2, 0)},
        {"stopping short", Vector3f(0, 0, 0), Vector3f(0, 1.5f, 0), false, kUntouched},
        {"starting beyond", Vector3f(0, 3, 0), Vector3f(0, 5, 0), false, kUntouched},
        {"lying in the plane", Vector3f(0, 2, 0), Vector3f(4, 2, 4), false, kUntouched},
        {"parallel above", Vector3f(0, 3, 0), Vector3f(4, 3, 4), false, kUntouched},
        {"rising less than the tolerance", Vector3f(0, 2, 0), Vector3f(4, 2.0000005f, 0), false, kUntouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset on every pass, otherwise a point from an earlier hit would reach a case that
        // expects a miss.
        Vector3f point = kUntouched;
        EXPECT_EQ(IntersectSegmentPlane(c.a, c.b, plane, point), c.hits);
        EXPECT_TRUE(VectorsNear(point, c.point, 1e-6f));
    }
}

TEST(IntersectRayAABBRange, SlabTestGivesEntryAndExitParameters)
{
    const AABB box(Vector3f(2, 0, 0), Vector3f(1, 1, 1)); // x in [1, 3]
    struct Case
    {
        const char* what;
        Ray ray;
        bool hits;
        float tNear, tFar;
    };
    // Parameters are multiples of the direction, not distances: doubling the direction halves 3
    // and 5 to 1.5 and 2.5. The entry is the latest slab entry and the exit the earliest slab
    // exit. For the diagonal ray, x gives 1 to 3 and y gives 0.5 to 2.5, hence 1 and 2.5. Beside
    // the corner y is entered at 5, after x is left at 3, so the ray misses. From inside, the
    // entry is negative and still a hit.
    const Case cases[] = {
        {"head on along +x", Ray(Vector3f(-2, 0, 0), Vector3f(1, 0, 0)), true, 3, 5},
        {"direction not unit length", Ray(Vector3f(-2, 0, 0), Vector3f(2, 0, 0)), true, 1.5f, 2.5f},
        {"from inside", Ray(Vector3f(2, 0.5f, 0), Vector3f(1, 0, 0)), true, -1, 1},
        {"from inside, backwards", Ray(Vector3f(2, 0, 0), Vector3f(-1, 0, 0)), true, -1, 1},
        {"from the far side back", Ray(Vector3f(7, 0, 0), Vector3f(-1, 0, 0)), true, 4, 6},
        {"diagonal", Ray(Vector3f(0, -1.5f, 0), Vector3f(1, 1, 0)), true, 1, 2.5f},
        {"pointing away", Ray(Vector3f(-2, 0, 0), Vector3f(-1, 0, 0)), false, 0, 0},
        {"box behind a ray along y", Ray(Vector3f(2, 3, 0), Vector3f(0, 1, 0)), false, 0, 0},
        {"parallel to x outside the y slab", Ray(Vector3f(-2, 1.5f, 0), Vector3f(1, 0, 0)), false, 0, 0},
        {"parallel to x outside the z slab", Ray(Vector3f(-2, 0, -1.01f), Vector3f(1, 0, 0)), false, 0, 0},
        {"parallel to x inside both slabs", Ray(Vector3f(-2, 0.99f, -0.99f), Vector3f(1, 0, 0)), true, 3, 5},
        {"passing beside a corner", Ray(Vector3f(0, -1.5f, 0), Vector3f(1, 0.1f, 0)), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float tNear = -999, tFar = -999;
        ASSERT_EQ(IntersectRayAABBRange(c.ray, box, tNear, tFar), c.hits);
        float t = -999;
        EXPECT_EQ(IntersectRayAABB(c.ray, box, t), c.hits);
        // The range is compared only for hits; the zeros in the miss rows are fillers.
        if (!c.hits)
            continue;
        EXPECT_NEAR(tNear, c.tNear, 1e-6f);
        EXPECT_NEAR(tFar, c.tFar, 1e-6f);
        // The single-parameter variant must return the same entry value, including the negative
        // one for a ray starting inside.
        EXPECT_EQ(t, tNear);
    }
}

TEST(ClipTest, NarrowsTheParameterRangeOrRejects)
{
    struct Case
    {
        const char* what;
        float p, q, enter, leave;
        bool kept;
        float enterAfter, leaveAfter;
    };
    // One step of parametric clipping with t = q / p. A negative p is an entry that can only raise
    // the lower limit: -4 / -2 = 2. A positive p is an exit that can only lower the upper one: 8 /
    // 2 = 4. When p is within tolerance of zero, the sign of q alone decides. A range shrunk to
    // one point is kept, and a rejection leaves both limits as they were.
    const Case cases[] = {
        {"entering raises tEnter", -2, -4, 0, 10, true, 2, 10},
        {"entering before tEnter keeps it", -2, -2, 3, 10, true, 3, 10},
        {"entering after tLeave rejects", -1, -11, 0, 10, false, 0, 10},
        {"entering exactly at tLeave", -1, -10, 0, 10, true, 10, 10},
        {"leaving lowers tLeave", 2, 8, 0, 10, true, 0, 4},
        {"leaving after tLeave keeps it", 1, 20, 0, 10, true, 0, 10},
        {"leaving before tEnter rejects", 1, 1, 2, 10, false, 2, 10},
        {"leaving exactly at tEnter", 1, 2, 2, 10, true, 2, 2},
        {"parallel inside", 0, 1, 0, 10, true, 0, 10},
        {"parallel on the boundary", 0, 0, 0, 10, true, 0, 10},
        {"parallel outside", 0, -0.001f, 0, 10, false, 0, 10},
        {"below the parallel tolerance", 1e-11f, -1, 0, 10, false, 0, 10},
        {"negative below the parallel tolerance", -1e-11f, 5, 0, 10, true, 0, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // ClipTest narrows its last two arguments in place, so each case works on local copies.
        float enter = c.enter, leave = c.leave;
        EXPECT_EQ(ClipTest(c.p, c.q, enter, leave), c.kept);
        EXPECT_EQ(enter, c.enterAfter);
        EXPECT_EQ(leave, c.leaveAfter);
    }
}

TEST(RayExitPointFromBounds, FindsWhereTheRayLeavesTheBox)
{
    // Minimum and maximum corners, so the box runs from 0 to 4, 2 and 6.
    const MinMaxBounds bounds(Vector3f(0, 0, 0), Vector3f(4, 2, 6));
    struct Case
    {
        const char* what;
        Vector3f origin, direction;
        bool exits;
        Vector3f point;
    };
    // The exit is the smallest parameter at which any slab is left. On the diagonal from (1, 1, 1)
    // those are 3, 1 and 5 for x, y and z, so the ray leaves through the y face at (2, 2, 2).
    // Starting on the exit face and pointing out yields the origin itself, as does a zero
    // direction inside the box.
    const Case cases[] = {
        {"from inside along +x", Vector3f(1, 1, 1), Vector3f(1, 0, 0), true, Vector3f(4, 1, 1)},
        {"from inside along -z", Vector3f(1, 1, 5), Vector3f(0, 0, -2), true, Vector3f(1, 1, 0)},
        {"from inside, diagonal: y face first", Vector3f(1, 1, 1), Vector3f(1, 1, 1), true, Vector3f(2, 2, 2)},
        {"from outside through the box", Vector3f(-3, 1, 3), Vector3f(1, 0, 0), true, Vector3f(4, 1, 3)},
        {"from outside, pointing away", Vector3f(-3, 1, 3), Vector3f(-1, 0, 0), false, kUntouched},
        {"from outside, missing", Vector3f(-3, 5, 3), Vector3f(1, 0, 0), false, kUntouched},
        {"parallel outside the y slab", Vector3f(1, 3, 1), Vector3f(0, 0, 1), false, kUntouched},
        {"on the exit face, pointing out", Vector3f(4, 1, 1), Vector3f(1, 0, 0), true, Vector3f(4, 1, 1)},
        {"on a face, pointing in", Vector3f(0, 1, 1), Vector3f(1, 0, 0), true, Vector3f(4, 1, 1)},
        {"zero direction inside", Vector3f(1, 1, 1), Vector3f(0, 0, 0), true, Vector3f(1, 1, 1)},
        {"zero direction outside", Vector3f(-1, 1, 1), Vector3f(0, 0, 0), false, kUntouched},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vector3f point = kUntouched;
        // The direction comes before the origin here, the reverse of the Case fields; both are
        // Vector3f, so swapping them would still compile.
        EXPECT_EQ(RayExitPointFromBounds(c.direction, c.origin, point, bounds), c.exits);
        EXPECT_TRUE(VectorsNear(point, c.point, 1e-5f));
    }
}
