#include "Runtime/Math/FrustumClipping.h"

#include <algorithm>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"

namespace
{
// The unit cube's corners in the shared corner order.
const float kCubeCorners[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// The frustum's six faces as quadrilaterals of corner indices.
const int kFrustumFaces[6][4] = {
    {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2},
};

// Polygon vertex counts are bytes.
const int kMaxPolygonVertices = 255;
} // namespace

void GetFrustumCornersFromMatrix(const Matrix4x4f& matrix, Vector3f outCorners[8])
{
    for (int i = 0; i < 8; ++i)
    {
        Vector3f corner(kCubeCorners[i][0], kCubeCorners[i][1], kCubeCorners[i][2]);
        matrix.PerspectiveMultiplyPoint3(corner, outCorners[i]);
    }
}

void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f outCorners[8])
{
    for (int i = 0; i < 4; ++i)
    {
        // Both ends are read before either is written, so the output may be the input.
        Vector3f nearCorner = corners[i];
        Vector3f farCorner = corners[i + 4];
        outCorners[i] = LerpVector3(nearCorner, farCorner, a);
        outCorners[i + 4] = LerpVector3(nearCorner, farCorner, b);
    }
}

bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, int& outCount,
                             Vector3f* outVertices, int& newPointCount, Vector3f* newPoints)
{
    outCount = 0;
    if (vertexCount < 3)
        return false;

    int count = 0;
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vector3f& from = vertices[i];
        const Vector3f& to = vertices[i + 1 < vertexCount ? i + 1 : 0];
        bool fromInside = plane.GetDistanceToPoint(from) >= 0.0f;
        bool toInside = plane.GetDistanceToPoint(to) >= 0.0f;
        if (fromInside && toInside)
        {
            outVertices[count++] = to;
        }
        else if (fromInside != toInside)
        {
            Vector3f crossing;
            if (IntersectSegmentPlane(from, to, plane, crossing))
            {
                outVertices[count++] = crossing;
                newPoints[newPointCount++] = crossing;
            }
            if (toInside)
                outVertices[count++] = to;
        }
    }
    outCount = count;
    return count > 0;
}

void ProjectClippedPolygonsBounds(const Vector3f* polygonVertices, const uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& matrix, MinMaxBounds& bounds)
{
    // Sized for the largest polygon a byte count allows.
    Vector3f clipped[2 * kMaxPolygonVertices];
    Vector3f newPoints[kMaxPolygonVertices];
    const Vector3f* polygon = polygonVertices;
    for (int i = 0; i < polygonCount; ++i)
    {
        int clippedCount = 0;
        int newPointCount = 0;
        ClipPolygonAgainstPlane(vertexCounts[i], polygon, plane, clippedCount, clipped, newPointCount, newPoints);
        for (int v = 0; v < clippedCount; ++v)
        {
            Vector3f projected;
            matrix.PerspectiveMultiplyPoint3(clipped[v], projected);
            bounds.Encapsulate(projected);
        }
        polygon += vertexCounts[i];
    }
    Vector3f min = bounds.GetMin();
    Vector3f max = bounds.GetMax();
    min.x = std::max(min.x, -1.0f);
    min.y = std::max(min.y, -1.0f);
    max.x = std::min(max.x, 1.0f);
    max.y = std::min(max.y, 1.0f);
    bounds = MinMaxBounds(min, max);
}

void ClipFrustumByBoundsAndExtrude(const Vector3f frustumCorners[8], const Vector3f& lightDirection,
                                   const MinMaxBounds& sceneBounds, std::vector<Vector3f>& outPoints)
{
    const Vector3f& min = sceneBounds.GetMin();
    const Vector3f& max = sceneBounds.GetMax();
    // The box's faces, normals pointing inwards.
    const Plane planes[6] = {
        Plane(0, 1, 0, -min.y), Plane(0, -1, 0, max.y), Plane(1, 0, 0, -min.x),
        Plane(-1, 0, 0, max.x), Plane(0, 0, 1, -min.z), Plane(0, 0, -1, max.z),
    };

    std::vector<std::vector<Vector3f>> polygons(6);
    for (int face = 0; face < 6; ++face)
        for (int corner : kFrustumFaces[face])
            polygons[face].push_back(frustumCorners[corner]);

    std::vector<Vector3f> clipped;
    std::vector<Vector3f> newPoints;
    for (int p = 0; p < 6; ++p)
    {
        // Each crossing adds one new point and a polygon of n vertices crosses at most n times.
        size_t totalVertices = 0;
        for (const std::vector<Vector3f>& polygon : polygons)
            totalVertices += polygon.size();
        newPoints.resize(totalVertices);
        int newPointCount = 0;

        size_t kept = 0;
        for (size_t i = 0; i < polygons.size(); ++i)
        {
            std::vector<Vector3f>& vertices = polygons[i];
            clipped.resize(2 * vertices.size());
            int clippedCount = 0;
            if (!ClipPolygonAgainstPlane(int(vertices.size()), vertices.data(), planes[p], clippedCount,
                                         clipped.data(), newPointCount, newPoints.data()))
                continue;
            vertices.assign(clipped.begin(), clipped.begin() + clippedCount);
            if (kept != i)
                std::swap(polygons[kept], polygons[i]);
            ++kept;
        }
        polygons.resize(kept);

        // The points where this plane cut the polygons close the cut: in the order produced they
        // are not a simple polygon, but they lie in the plane within the cut, and each face's
        // pair of crossings is one true edge of it, so clipping them further still yields the
        // cut's corners.
        if (newPointCount > 0 && p < 5)
        {
            polygons.emplace_back(newPoints.begin(), newPoints.begin() + newPointCount);
        }
    }

    Vector3f towardsLight = -lightDirection;
    for (const std::vector<Vector3f>& polygon : polygons)
    {
        for (const Vector3f& vertex : polygon)
        {
            outPoints.push_back(vertex);
            Vector3f exitPoint;
            if (RayExitPointFromBounds(towardsLight, vertex, exitPoint, sceneBounds))
                outPoints.push_back(exitPoint);
        }
    }
}
