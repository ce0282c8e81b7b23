#pragma once

// Frustum corners and convex-polygon clipping. Shadow-map focusing uses these to cut a camera
// frustum down to the scene's bounds and to find where the cut volume's points, pushed towards
// the light, leave the scene. Corner order of the 8-corner functions (− = min side, + = max
// side on x, y, z):
//   0 (−,−,−)  1 (+,−,−)  2 (+,+,−)  3 (−,+,−)  4 (−,−,+)  5 (+,−,+)  6 (+,+,+)  7 (−,+,+)
// so corners 0-3 are the near face and 4-7 the far face of a frustum.

#include <cstdint>
#include <vector>

class Matrix4x4f;
class MinMaxBounds;
class Plane;
struct Vector3f;

// The unit cube's corners (±1, ±1, ±1) through the matrix with its perspective division; given
// an inverse view-projection matrix they are the frustum's corners. A corner whose w is near 0
// comes out as (0, 0, 0).
void GetFrustumCornersFromMatrix(const Matrix4x4f& matrix, Vector3f outCorners[8]);
// The part of the frustum between the depth fractions a and b (0 the near face, 1 the far
// face): corner i is lerp(corner i, corner i + 4, a) and corner i + 4 the same at b, for i in
// 0..3. outCorners may be corners.
void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f outCorners[8]);

// Sutherland–Hodgman step: clips the polygon to the plane's positive side (n·v + d >= 0),
// emitting the far end of each edge, so a polygon that lies wholly inside comes out rotated by
// one vertex. Each crossing point is also appended to newPoints at newPointCount, which
// advances. outVertices needs room for 2 × vertexCount points, newPoints for vertexCount more.
// Fewer than 3 vertices give outCount 0 and false; false also when nothing is left.
bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, int& outCount,
                             Vector3f* outVertices, int& newPointCount, Vector3f* newPoints);

// Clips each polygon by the plane and grows bounds (not reset first) by every remaining vertex
// projected through the matrix with its perspective division. Then x and y of the bounds are
// clamped into [−1, 1]; z is left as it is. polygonVertices holds the polygons one after the
// other, polygon i having vertexCounts[i] vertices.
void ProjectClippedPolygonsBounds(const Vector3f* polygonVertices, const uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& matrix, MinMaxBounds& bounds);

// Cuts the frustum (8 corners) down to the scene bounds and appends the points of what is left
// to outPoints: every vertex of the cut volume's faces, each followed by the point where the ray
// from it towards the light (against lightDirection) leaves the bounds, when it does. Nothing is
// appended when the frustum and the bounds do not meet.
void ClipFrustumByBoundsAndExtrude(const Vector3f frustumCorners[8], const Vector3f& lightDirection,
                                   const MinMaxBounds& sceneBounds, std::vector<Vector3f>& outPoints);
