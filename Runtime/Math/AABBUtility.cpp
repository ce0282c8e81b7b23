/*
 * Measures points against centre-and-extent boxes, merges min/max bounds and refits boxes after a
 * change of space. The four transforms share one scheme: the centre takes the whole transform,
 * while the extent goes through AbsoluteTransformExtent, which reads only the linear part. The
 * quaternion variants first build a 3x3 matrix and then follow the same path.
 */
#include "Runtime/Math/AABBUtility.h"

#include <cmath>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// |m|·e: the extent of the box around a box of extent e after the linear part of m (its upper
// 3x3, read through Get so both matrix sizes share this).
template <class MatrixType>
Vector3f AbsoluteTransformExtent(const MatrixType& m, const Vector3f& e)
{
    // A row reaches furthest at the corner whose signs match its entries, hence the absolute
    // values. Turning extent (1, 1, 1) by 45° about z gives 0.707 + 0.707 = 1.414 on x and y, and
    // 1 on z.
    Vector3f result;
    for (int row = 0; row < 3; ++row)
        result[row] = std::fabs(m.Get(row, 0)) * e.x + std::fabs(m.Get(row, 1)) * e.y + std::fabs(m.Get(row, 2)) * e.z;
    return result;
}
} // namespace

void ClosestPointToAABB(const Vector3f& point, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    // Relative to the centre, each axis is a clamp to ±extent. With centre 0, extent 1 and point
    // (3, 0, −2), the overshoots 2 and −1 give 4 + 1 = 5 and the closest point (1, 0, −1).
    Vector3f clamped = point - box.m_Center;
    float sqrDistance = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        float extent = box.m_Extent[axis];
        if (clamped[axis] < -extent)
        {
            float delta = clamped[axis] + extent;
            sqrDistance += delta * delta;
            clamped[axis] = -extent;
        }
        else if (clamped[axis] > extent)
        {
            float delta = clamped[axis] - extent;
            sqrDistance += delta * delta;
            clamped[axis] = extent;
        }
    }
    // Inside or on the surface: the point itself, not centre + offset, so it comes back bit for bit.
    outPoint = sqrDistance != 0.0f ? box.m_Center + clamped : point;
    outSqrDistance = sqrDistance;
}

float SqrDistanceToAABB(const Vector3f& point, const AABB& box)
{
    Vector3f closest;
    float sqrDistance;
    ClosestPointToAABB(point, box, closest, sqrDistance);
    return sqrDistance;
}

MinMaxBounds CombineMinMaxBounds(const MinMaxBounds& a, const MinMaxBounds& b)
{
    MinMaxBounds result;
    if (a.IsValid())
        result = a;
    if (b.IsValid())
    {
        result.Encapsulate(b.GetMax());
        result.Encapsulate(b.GetMin());
    }
    return result;
}

void GetMinMaxBoundsCorners(const MinMaxBounds& bounds, Vector3f outCorners[8])
{
    const Vector3f& min = bounds.GetMin();
    const Vector3f& max = bounds.GetMax();
    outCorners[0] = Vector3f(min.x, min.y, min.z);
    outCorners[1] = Vector3f(max.x, min.y, min.z);
    outCorners[2] = Vector3f(max.x, max.y, min.z);
    outCorners[3] = Vector3f(min.x, max.y, min.z);
    outCorners[4] = Vector3f(min.x, min.y, max.z);
    outCorners[5] = Vector3f(max.x, min.y, max.z);
    outCorners[6] = Vector3f(max.x, max.y, max.z);
    outCorners[7] = Vector3f(min.x, max.y, max.z);
}

AABB TransformAABBByMatrix(const AABB& box, const Matrix4x4f& matrix)
{
    return AABB(matrix.MultiplyPoint3(box.m_Center), AbsoluteTransformExtent(matrix, box.m_Extent));
}

AABB TransformAABBByMatrix3x3(const AABB& box, const Matrix3x3f& matrix)
{
    return AABB(matrix.MultiplyVector3(box.m_Center), AbsoluteTransformExtent(matrix, box.m_Extent));
}

AABB TransformAABBByRotationTranslation(const AABB& box, const Quaternionf& rotation, const Vector3f& translation)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(rotation, r);
    return AABB(r.MultiplyVector3(box.m_Center) + translation, AbsoluteTransformExtent(r, box.m_Extent));
}

AABB InverseTransformAABBByRotationTranslation(const AABB& box, const Quaternionf& rotation,
                                               const Vector3f& translation)
{
    Matrix3x3f r;
    QuaternionToMatrix3x3(Conjugate(rotation), r);
    // Undoing R·p + t means subtracting t before rotating back. The round trip does not restore
    // the box: 45° about z takes extent (1, 1, 1) to (1.414, 1.414, 1), and turning back gives (2,
    // 2, 1).
    return AABB(r.MultiplyVector3(box.m_Center - translation), AbsoluteTransformExtent(r, box.m_Extent));
}
