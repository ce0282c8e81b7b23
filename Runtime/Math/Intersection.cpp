#include "Runtime/Math/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Sphere.h"

namespace
{
// n·c + d + Σ|n|·e: the signed distance of the box's most positive corner. Below zero the
// whole box is on the negative side.
bool IsAABBOutsidePlane(const AABB& box, const Plane& plane)
{
    const Vector3f& n = plane.m_Normal;
    const Vector3f& e = box.m_Extent;
    float distance = Dot(n, box.m_Center) + plane.m_Distance;
    float radius = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
    return distance + radius < 0.0f;
}

const float kParallelEpsilon = 1e-10f;
const float kSegmentParallelEpsilon = 0.000001f;
// Stands for an unbounded ray; far beyond any scene while staying finite.
const float kRayLeaveUnbounded = 1e30f;
} // namespace

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(a.m_Center[axis] - b.m_Center[axis]) < a.m_Extent[axis] + b.m_Extent[axis]))
            return false;
    return true;
}

bool IntersectSphereAABB(const Sphere& sphere, const AABB& box)
{
    return SqrDistanceToAABB(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IsAABBInsidePlanes(const AABB& box, const Plane planes[6])
{
    for (int i = 0; i < 6; ++i)
        if (IsAABBOutsidePlane(box, planes[i]))
            return false;
    return true;
}

bool IsAABBInsideMaskedPlanes(const AABB& box, const Plane* planes, uint32_t mask)
{
    // Walks the bits upwards and stops once no higher bit is set. The walk is bounded by the
    // word's 32 bits: doubling a bit value past bit 31 would wrap to 0 and never end.
    for (int k = 0; k < 32 && (mask >> k) != 0; ++k)
        if ((mask >> k) & 1u)
            if (IsAABBOutsidePlane(box, planes[k]))
                return false;
    return true;
}

bool TestPlanesAABB(const Plane* planes, int count, const AABB& box)
{
    if (count <= 0)
        return true;
    if (count > 31)
    {
        for (int i = 0; i < count; ++i)
            if (IsAABBOutsidePlane(box, planes[i]))
                return false;
        return true;
    }
    uint32_t mask = count == 6 ? 63u : (1u << count) - 1u;
    return IsAABBInsideMaskedPlanes(box, planes, mask);
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint)
{
    Vector3f ab = b - a;
    float denominator = Dot(plane.m_Normal, ab);
    if (std::fabs(denominator) < kSegmentParallelEpsilon)
        return false;
    float t = (-Dot(plane.m_Normal, a) - plane.m_Distance) / denominator;
    if (t < 0.0f || t > 1.0f)
        return false;
    outPoint = a + ab * t;
    return true;
}

bool IntersectRayAABBRange(const Ray& ray, const AABB& box, float& outNear, float& outFar)
{
    float tNear = -std::numeric_limits<float>::infinity();
    float tFar = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis)
    {
        // A zero component gives ±infinity: the slab then bounds nothing when the origin is
        // inside it and rejects the ray when it is outside.
        float inverse = 1.0f / ray.m_Direction[axis];
        float toCenter = box.m_Center[axis] - ray.m_Origin[axis];
        float t1 = (toCenter + box.m_Extent[axis]) * inverse;
        float t2 = (toCenter - box.m_Extent[axis]) * inverse;
        tNear = std::max(tNear, std::min(t1, t2));
        tFar = std::min(tFar, std::max(t1, t2));
        if (tNear > tFar || tFar < 0.0f)
            return false;
    }
    outNear = tNear;
    outFar = tFar;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& outT)
{
    float tFar;
    return IntersectRayAABBRange(ray, box, outT, tFar);
}

bool ClipTest(float p, float q, float& tEnter, float& tLeave)
{
    if (p < -kParallelEpsilon)
    {
        float t = q / p;
        if (t > tLeave)
            return false;
        if (t > tEnter)
            tEnter = t;
        return true;
    }
    if (p > kParallelEpsilon)
    {
        float t = q / p;
        if (t < tEnter)
            return false;
        if (t < tLeave)
            tLeave = t;
        return true;
    }
    return q >= 0.0f;
}

bool RayExitPointFromBounds(const Vector3f& direction, const Vector3f& origin, Vector3f& outPoint,
                            const MinMaxBounds& bounds)
{
    const Vector3f& min = bounds.GetMin();
    const Vector3f& max = bounds.GetMax();
    float tEnter = 0.0f;
    float tLeave = kRayLeaveUnbounded;
    // Each face as the constraint p·t <= q on the ray's parameter.
    if (!ClipTest(-direction.z, origin.z - min.z, tEnter, tLeave) ||
        !ClipTest(direction.z, max.z - origin.z, tEnter, tLeave) ||
        !ClipTest(-direction.y, origin.y - min.y, tEnter, tLeave) ||
        !ClipTest(direction.y, max.y - origin.y, tEnter, tLeave) ||
        !ClipTest(-direction.x, origin.x - min.x, tEnter, tLeave) ||
        !ClipTest(direction.x, max.x - origin.x, tEnter, tLeave))
        return false;
    outPoint = origin + direction * tLeave;
    return true;
}
