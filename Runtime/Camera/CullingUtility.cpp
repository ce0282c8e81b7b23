#include "Runtime/Camera/CullingUtility.h"

#include <cmath>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"

namespace
{
// row3 + sign * row, divided by the length of its normal.
Plane CombineRows(const Matrix4x4f& m, int row, float sign)
{
    float a = m.Get(3, 0) + sign * m.Get(row, 0);
    float b = m.Get(3, 1) + sign * m.Get(row, 1);
    float c = m.Get(3, 2) + sign * m.Get(row, 2);
    float d = m.Get(3, 3) + sign * m.Get(row, 3);
    float length = std::sqrt(a * a + b * b + c * c);
    // A degenerate matrix gives a zero normal; leave it unscaled rather than divide by zero.
    float inverse = length > 0.0f ? 1.0f / length : 1.0f;
    return Plane(a * inverse, b * inverse, c * inverse, d * inverse);
}
}

void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[kFrustumPlaneCount])
{
    planes[kFrustumPlaneLeft] = CombineRows(m, 0, 1.0f);
    planes[kFrustumPlaneRight] = CombineRows(m, 0, -1.0f);
    planes[kFrustumPlaneBottom] = CombineRows(m, 1, 1.0f);
    planes[kFrustumPlaneTop] = CombineRows(m, 1, -1.0f);
    planes[kFrustumPlaneNear] = CombineRows(m, 2, 1.0f);
    planes[kFrustumPlaneFar] = CombineRows(m, 2, -1.0f);
}

void ExtractNearPlane(const Matrix4x4f& m, Plane& outPlane)
{
    outPlane = CombineRows(m, 2, 1.0f);
}
