#pragma once

// Distance queries on axis-aligned boxes and the box transforms that bounds go through when an
// object moves, rotates or is seen from another space. The 8-corner functions share one corner
// order (− = min side, + = max side on x, y, z):
//   0 (−,−,−)  1 (+,−,−)  2 (+,+,−)  3 (−,+,−)  4 (−,−,+)  5 (+,−,+)  6 (+,+,+)  7 (−,+,+)

#include "Runtime/Math/AABB.h"

class Matrix3x3f;
class Matrix4x4f;
struct Quaternionf;

// The point of the box closest to point and the squared distance to it. A point inside or on
// the surface is its own closest point at distance 0.
void ClosestPointToAABB(const Vector3f& point, const AABB& box, Vector3f& outPoint, float& outSqrDistance);
// Squared distance from point to the box; 0 inside and on the surface.
float SqrDistanceToAABB(const Vector3f& point, const AABB& box);

// The bounds holding both; either may be invalid (empty), and two invalid bounds stay invalid.
MinMaxBounds CombineMinMaxBounds(const MinMaxBounds& a, const MinMaxBounds& b);
// The 8 corners of the bounds in the corner order above.
void GetMinMaxBoundsCorners(const MinMaxBounds& bounds, Vector3f outCorners[8]);

// The axis-aligned box around the transformed box: centre through the matrix as a point (with
// translation), extent through the upper 3x3 with every entry made absolute.
AABB TransformAABBByMatrix(const AABB& box, const Matrix4x4f& matrix);
// The same without translation.
AABB TransformAABBByMatrix3x3(const AABB& box, const Matrix3x3f& matrix);
// Rotated, then translated.
AABB TransformAABBByRotationTranslation(const AABB& box, const Quaternionf& rotation, const Vector3f& translation);
// The reverse: the translation taken off, then the inverse (conjugate) rotation applied; the
// rotation must be unit length.
AABB InverseTransformAABBByRotationTranslation(const AABB& box, const Quaternionf& rotation,
                                               const Vector3f& translation);
