/*
 * Checks the steps that turn a view frustum into a set of points: finding its corners from a
 * matrix, slicing it by depth, clipping polygons by a plane, and cutting the frustum to scene
 * bounds with each vertex extruded towards the light. Frustums are given as eight corners in the
 * shared box order, so a plain box can stand in for one and the expected points can be worked out
 * by hand. Coincident points are allowed in the output, so several tests ask whether a corner is
 * present at all or how far the points reach.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/FrustumClipping.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Math/MathTestHelpers.h"

namespace
{
// Fills output buffers before a call; no case expects this point, so a slot left unwritten would
// not pass for a result.
const Vector3f kSentinel(-999, -999, -999);

// The corners come in the order a frustum uses, 0 to 3 at min z and 4 to 7 at max z, so the result
// can be passed directly as a frustum.
std::vector<Vector3f> BoxCorners(const Vector3f& min, const Vector3f& max)
{
    // Sized up front, because the corners are written through the raw pointer.
    std::vector<Vector3f> corners(8);
    GetMinMaxBoundsCorners(MinMaxBounds(min, max), corners.data());
    return corners;
}

// Splits the output of ClipFrustumByBoundsAndExtrude into its vertices and the exit point that
// follows each; only for cuts whose vertices all lie exactly within the bounds, where every
// vertex has an exit point.
void SplitVertexExitPairs(const std::vector<Vector3f>& points, std::vector<Vector3f>& vertices,
                          std::vector<Vector3f>& exits)
{
    // An odd count would make the loop read past the end. A failed ASSERT returns only from this
    // helper, which is why it returns void and fills its outputs by reference.
    ASSERT_EQ(points.size() % 2, 0u);
    for (size_t i = 0; i < points.size(); i += 2)
    {
        vertices.push_back(points[i]);
        exits.push_back(points[i + 1]);
    }
}

// Compares without a tolerance, so it suits cuts whose coordinates come out exact.
size_t CountOf(const std::vector<Vector3f>& points, const Vector3f& point)
{
    size_t count = 0;
    for (const Vector3f& p : points)
        count += p == point;
    return count;
}

::testing::AssertionResult AllWithin(const std::vector<Vector3f>& points, const Vector3f& min, const Vector3f& max,
                                     float tolerance)
{
    for (const Vector3f& p : points)
        for (int axis = 0; axis < 3; ++axis)
            if (p[axis] < min[axis] - tolerance || p[axis] > max[axis] + tolerance)
                return ::testing::AssertionFailure()
                       << "(" << p.x << ", " << p.y << ", " << p.z << ") lies outside the bounds";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(GetFrustumCornersFromMatrix, MapsTheUnitCubeInCornerOrder)
{
    Vector3f corners[8];
    GetFrustumCornersFromMatrix(IdentityMatrix4x4(), corners);
    // With the identity w is 1, so the corners are those of the cube from -1 to 1 itself.
    std::vector<Vector3f> cube = BoxCorners(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], cube[i]) << "corner " << i;
}

TEST(GetFrustumCornersFromMatrix, InverseProjectionGivesTheFrustum)
{
    // 90° vertical field of view, square: half sizes equal the depths 1 and 10.
    Matrix4x4f projection, inverse;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    // The inverse would mean nothing after a failure, so the test stops here.
    ASSERT_TRUE(InvertMatrix4x4General(projection, inverse));
    Vector3f corners[8];
    GetFrustumCornersFromMatrix(inverse, corners);
    const Vector3f expected[8] = {Vector3f(-1, -1, -1),  Vector3f(1, -1, -1),     Vector3f(1, 1, -1),
                                  Vector3f(-1, 1, -1),   Vector3f(-10, -10, -10), Vector3f(10, -10, -10),
                                  Vector3f(10, 10, -10), Vector3f(-10, 10, -10)};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VectorsNear(corners[i], expected[i], 1e-4f)) << "corner " << i;
}

TEST(GetFrustumCornersFromMatrix, CornerOnTheCameraPlaneBecomesZero)
{
    // w = x + y: zero at the corners with opposite x and y signs.
    Matrix4x4f m = IdentityMatrix4x4();
    // Changes the bottom row of the matrix, which yields w; x, y and z pass through unchanged.
    m.Get(3, 0) = 1;
    m.Get(3, 1) = 1;
    m.Get(3, 3) = 0;
    Vector3f corners[8];
    GetFrustumCornersFromMatrix(m, corners);
    // A negative w divides as usual. Corner 2, (1, 1, -1), has w = 2 and gives (0.5, 0.5, -0.5).
    // Only w = 0 is special and gives the zero vector instead of infinities.
    EXPECT_EQ(corners[0], Vector3f(0.5f, 0.5f, 0.5f)); // (−1, −1, −1) / −2
    EXPECT_EQ(corners[2], Vector3f(0.5f, 0.5f, -0.5f));
    for (int i : {1, 3, 5, 7})
        EXPECT_EQ(corners[i], Vector3f(0, 0, 0)) << "corner " << i;
}

TEST(GetFrustumSliceCorners, InterpolatesAlongTheNearToFarEdges)
{
    const Vector3f frustum[8] = {Vector3f(-1, -1, -1), Vector3f(1, -1, -1), Vector3f(1, 1, -1), Vector3f(-1, 1, -1),
                                 Vector3f(-5, -5, -9), Vector3f(5, -5, -9), Vector3f(5, 5, -9), Vector3f(-5, 5, -9)};
    Vector3f whole[8];
    GetFrustumSliceCorners(frustum, 0, 1, whole);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(whole[i], frustum[i]) << "corner " << i;

    Vector3f slice[8];
    GetFrustumSliceCorners(frustum, 0.25f, 0.5f, slice);
    // Corner 0 runs to corner 4, from (-1, -1, -1) to (-5, -5, -9). A quarter of the way is (-2,
    // -2, -3), the near end of the slice, and half way is (-3, -3, -5), its far end.
    EXPECT_EQ(slice[0], Vector3f(-2, -2, -3));
    EXPECT_EQ(slice[4], Vector3f(-3, -3, -5));
    EXPECT_EQ(slice[2], Vector3f(2, 2, -3));
    EXPECT_EQ(slice[6], Vector3f(3, 3, -5));

    // In place gives the same.
    Vector3f inPlace[8];
    std::copy(frustum, frustum + 8, inPlace);
    // Both ends of an edge are needed for both results: the new corner 4 still depends on the old
    // corner 0, so neither may be overwritten before both are read.
    GetFrustumSliceCorners(inPlace, 0.25f, 0.5f, inPlace);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(inPlace[i], slice[i]) << "corner " << i;
}

TEST(ClipPolygonAgainstPlane, KeepsThePositiveSideEmittingEachEdgesFarEnd)
{
    const Plane plane(1, 0, 0, 0); // x >= 0
    struct Case
    {
        const char* what;
        std::vector<Vector3f> polygon;
        bool kept;
        std::vector<Vector3f> clipped;
        std::vector<Vector3f> newPoints;
    };
    // For each edge the crossing comes first, then the edge's end if it is inside. With (-1, 0, 0)
    // outside, the first edge gives (0, 0, 0) and (1, 0, 0), the second (1, 2, 0), and the last
    // only its crossing (0, 1, 0). Starting from an edge's end is also why an untouched polygon
    // comes out rotated by one. A polygon that merely touches the plane is kept as three equal
    // points.
    const Case cases[] = {
        {"wholly inside comes out rotated by one",
         {Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(1, 1, 0)},
         true,
         {Vector3f(2, 0, 0), Vector3f(1, 1, 0), Vector3f(1, 0, 0)},
         {}},
        {"wholly outside", {Vector3f(-1, 0, 0), Vector3f(-2, 0, 0), Vector3f(-1, 1, 0)}, false, {}, {}},
        {"one vertex outside gains a vertex",
         {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 2, 0)},
         true,
         {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 2, 0), Vector3f(0, 1, 0)},
         {Vector3f(0, 0, 0), Vector3f(0, 1, 0)}},
        {"one vertex inside",
         {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(-1, 2, 0)},
         true,
         {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)},
         {Vector3f(0, 0, 0), Vector3f(0, 1, 0)}},
        {"a vertex on the plane is inside",
         {Vector3f(0, 0, 0), Vector3f(-1, 1, 0), Vector3f(-1, -1, 0)},
         true,
         {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)},
         {Vector3f(0, 0, 0), Vector3f(0, 0, 0)}},
        {"quad cut through two edges",
         {Vector3f(-1, 0, 0), Vector3f(3, 0, 0), Vector3f(3, 2, 0), Vector3f(-1, 2, 0)},
         true,
         {Vector3f(0, 0, 0), Vector3f(3, 0, 0), Vector3f(3, 2, 0), Vector3f(0, 2, 0)},
         {Vector3f(0, 0, 0), Vector3f(0, 2, 0)}},
        {"two vertices are too few", {Vector3f(1, 0, 0), Vector3f(2, 0, 0)}, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two points already in the new-point list: crossings are appended after them.
        std::vector<Vector3f> out(2 * c.polygon.size() + 1, kSentinel);
        // Room for the two points already there and at most one crossing per edge.
        std::vector<Vector3f> newPoints(2 + c.polygon.size(), kSentinel);
        newPoints[0] = Vector3f(7, 7, 7);
        newPoints[1] = Vector3f(8, 8, 8);
        // The vertex count is purely an output, so it starts at a value no result can have and
        // must become 0 for a rejected polygon. The new-point count is read as well as written:
        // appending starts at 2.
        int outCount = -1;
        int newPointCount = 2;
        EXPECT_EQ(ClipPolygonAgainstPlane(int(c.polygon.size()), c.polygon.data(), plane, outCount, out.data(),
                                          newPointCount, newPoints.data()),
                  c.kept);
        // Stops on a wrong count, before the loop would index the expected vertices with it.
        ASSERT_EQ(outCount, int(c.clipped.size()));
        for (int i = 0; i < outCount; ++i)
            EXPECT_TRUE(VectorsNear(out[i], c.clipped[i], 1e-6f)) << "vertex " << i;
        ASSERT_EQ(newPointCount, 2 + int(c.newPoints.size()));
        EXPECT_EQ(newPoints[0], Vector3f(7, 7, 7));
        EXPECT_EQ(newPoints[1], Vector3f(8, 8, 8));
        for (size_t i = 0; i < c.newPoints.size(); ++i)
            EXPECT_TRUE(VectorsNear(newPoints[2 + i], c.newPoints[i], 1e-6f)) << "new point " << i;
    }
}

TEST(ProjectClippedPolygonsBounds, GrowsTheGivenBoundsByProjectedClippedVerticesAndClampsXY)
{
    // Polygons one after another: a triangle in front of the plane z = 0, a quad straddling it and
    // a triangle wholly behind it.
    const Vector3f vertices[] = {
        Vector3f(0.2f, 0.3f, 1),   Vector3f(0.5f, -0.5f, 2), Vector3f(-0.4f, 0.1f, 3),
        Vector3f(3, 0, -1),        Vector3f(3, 0, 1),        Vector3f(-3, 0, 1),       Vector3f(-3, 0, -1),
        Vector3f(100, 100, -1),    Vector3f(-100, -100, -2), Vector3f(0, 100, -3),
    };
    // Splits the flat vertex list: vertices 0 to 2, 3 to 6 and 7 to 9.
    const uint8_t counts[] = {3, 4, 3};
    // w = 2 for every point: the perspective division halves them.
    Matrix4x4f m = IdentityMatrix4x4();
    m.Get(3, 3) = 2;

    MinMaxBounds bounds;
    bounds.Encapsulate(Vector3f(0, 0.9f, -5)); // kept: the bounds are grown, not reset
    ProjectClippedPolygonsBounds(vertices, counts, 3, Plane(0, 0, 1, 0), m, bounds);

    // x reached ±1.5 (the quad clipped at z = 0, halved) and is clamped; z is not clamped.
    EXPECT_TRUE(VectorsNear(bounds.GetMin(), Vector3f(-1, -0.25f, -5), 1e-6f));
    // Max z is 3 / 2 from the first triangle, and min y is -0.5 / 2 from the same one. Max y of
    // 0.9 and min z of -5 come from the point already in the bounds. Had the triangle behind the
    // plane been projected, its y of 100 would have pushed max y to the clamp at 1.
    EXPECT_TRUE(VectorsNear(bounds.GetMax(), Vector3f(1, 0.9f, 1.5f), 1e-6f));
}

TEST(ProjectClippedPolygonsBounds, NothingInFrontLeavesEmptyBoundsEmpty)
{
    const Vector3f vertices[] = {Vector3f(0, 0, -1), Vector3f(1, 0, -1), Vector3f(0, 1, -1)};
    const uint8_t counts[] = {3};
    MinMaxBounds bounds;
    ProjectClippedPolygonsBounds(vertices, counts, 1, Plane(0, 0, 1, 0), IdentityMatrix4x4(), bounds);
    // The bounds stay inverted, so a caller can tell from IsValid that no polygon reached the
    // front.
    EXPECT_FALSE(bounds.IsValid());
}

TEST(ClipFrustumByBoundsAndExtrude, FrustumInsideKeepsItsFacesAndExtrudesTowardsTheLight)
{
    std::vector<Vector3f> frustum = BoxCorners(Vector3f(1, 1, 1), Vector3f(2, 2, 2));
    std::vector<Vector3f> points;
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(0, -1, 0),
                                  MinMaxBounds(Vector3f(0, 0, 0), Vector3f(10, 10, 10)), points);

    std::vector<Vector3f> vertices, exits;
    SplitVertexExitPairs(points, vertices, exits);
    // Six faces of four vertices; each corner belongs to three faces.
    ASSERT_EQ(vertices.size(), 24u);
    // A corner found three times shows that no face was dropped or cut, as the frustum lies wholly
    // within the scene.
    for (const Vector3f& corner : frustum)
        EXPECT_EQ(CountOf(vertices, corner), 3u) << corner.x << " " << corner.y << " " << corner.z;
    // The light shines downwards: towards it is up, out through the top at y = 10.
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(exits[i], Vector3f(vertices[i].x, 10, vertices[i].z));
}

TEST(ClipFrustumByBoundsAndExtrude, FrustumMissingTheBoundsAddsNothing)
{
    std::vector<Vector3f> frustum = BoxCorners(Vector3f(20, 0, 0), Vector3f(30, 10, 10));
    // Results are appended to the list, so the point already in it has to survive a call that
    // finds nothing.
    std::vector<Vector3f> points = {Vector3f(1, 2, 3)};
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(0, -1, 0),
                                  MinMaxBounds(Vector3f(0, 0, 0), Vector3f(10, 10, 10)), points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], Vector3f(1, 2, 3));

    // Empty scene bounds meet nothing either.
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(0, -1, 0), MinMaxBounds(), points);
    EXPECT_EQ(points.size(), 1u);
}

TEST(ClipFrustumByBoundsAndExtrude, OverlapIsCutToTheCommonBox)
{
    std::vector<Vector3f> frustum = BoxCorners(Vector3f(0, 0, 0), Vector3f(4, 4, 4));
    // The frustum from 0 to 4 and the scene from -1 to 2 share the box from 0 to 2.
    const MinMaxBounds scene(Vector3f(-1, -1, -1), Vector3f(2, 2, 2));
    std::vector<Vector3f> points;
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(0, 0, 1), scene, points);

    std::vector<Vector3f> vertices, exits;
    SplitVertexExitPairs(points, vertices, exits);
    EXPECT_TRUE(AllWithin(vertices, Vector3f(0, 0, 0), Vector3f(2, 2, 2), 0));
    // At least once rather than exactly three times, since clipping can repeat points.
    for (const Vector3f& corner : BoxCorners(Vector3f(0, 0, 0), Vector3f(2, 2, 2)))
        EXPECT_GE(CountOf(vertices, corner), 1u) << corner.x << " " << corner.y << " " << corner.z;
    // The light travels along +z, so a vertex leaves at the scene's min z of -1, not at 0 where
    // the common box ends: the extrusion runs through the whole scene.
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(exits[i], Vector3f(vertices[i].x, vertices[i].y, -1));
}

TEST(ClipFrustumByBoundsAndExtrude, FrustumEnclosingTheBoundsIsClosedByTheCuts)
{
    // Every frustum face lies outside the scene: only the polygons that close each cut remain.
    std::vector<Vector3f> frustum = BoxCorners(Vector3f(-10, -10, -10), Vector3f(10, 10, 10));
    const MinMaxBounds scene(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    std::vector<Vector3f> points;
    // The frustum faces lie at -10 and 10, beyond the scene, so they contribute no vertices. Each
    // cut collects its crossing points, and the polygon built from them is what the later cuts
    // work on.
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(1, 0, 0), scene, points);

    std::vector<Vector3f> vertices, exits;
    SplitVertexExitPairs(points, vertices, exits);
    ASSERT_FALSE(vertices.empty());
    // The closing polygons' points, taken in the order the cuts produced them, are not a simple
    // polygon: clipping them further also yields points along the box's edges, never outside it.
    EXPECT_TRUE(AllWithin(vertices, scene.GetMin(), scene.GetMax(), 0));
    for (const Vector3f& corner : BoxCorners(Vector3f(0, 0, 0), Vector3f(1, 1, 1)))
        EXPECT_GE(CountOf(vertices, corner), 1u) << corner.x << " " << corner.y << " " << corner.z;
    // The light travels along +x, so the exits lie on the face x = 0.
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(exits[i], Vector3f(0, vertices[i].y, vertices[i].z));
}

TEST(ClipFrustumByBoundsAndExtrude, TurnedFrustumIsCutToItsIntersectionWithTheBounds)
{
    // A cube of half size 1 turned 45° about y: in x-z a square |x| + |z| <= √2. Cut by the
    // scene box it spans x in [−1, 1], y in [−0.5, 0.5] and z in [−√2, √2].
    std::vector<Vector3f> frustum = BoxCorners(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    // An eighth turn, which moves the cube's vertical edges onto the x and z axes at a distance of
    // √2.
    Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7853982f);
    for (Vector3f& corner : frustum)
        corner = RotateVectorByQuaternion(turn, corner);
    const MinMaxBounds scene(Vector3f(-1, -0.5f, -5), Vector3f(1, 0.5f, 5));
    std::vector<Vector3f> points;
    ClipFrustumByBoundsAndExtrude(frustum.data(), Vector3f(0, 1, 0), scene, points);

    // The points are checked as one set, not split into pairs: after the turn, rounding can put a
    // vertex just outside the bounds, where it has no exit point.
    ASSERT_FALSE(points.empty());
    const float sqrt2 = 1.4142135f;
    const float tolerance = 1e-5f;
    MinMaxBounds reached;
    for (const Vector3f& p : points)
    {
        // Holds for the exit points too, because the light runs along y and extrusion leaves x and
        // z alone.
        EXPECT_LE(std::fabs(p.x) + std::fabs(p.z), sqrt2 + tolerance) << p.x << " " << p.y << " " << p.z;
        reached.Encapsulate(p);
    }
    EXPECT_TRUE(AllWithin(points, scene.GetMin(), scene.GetMax(), tolerance));
    // The scene limits x and y, but its z range of -5 to 5 lies beyond the cube, so in z the
    // cube's own edges at -√2 and √2 are reached.
    EXPECT_TRUE(VectorsNear(reached.GetMin(), Vector3f(-1, -0.5f, -sqrt2), tolerance));
    EXPECT_TRUE(VectorsNear(reached.GetMax(), Vector3f(1, 0.5f, sqrt2), tolerance));
}
