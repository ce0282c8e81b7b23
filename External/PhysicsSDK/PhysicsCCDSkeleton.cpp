/*
 * Checks a raw strided mesh and reduces it to a list of points and one sweep radius. IsValid has
 * to pass before the constructor runs, which reads the point buffer and divides by the point count
 * without checking either.
 */
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
Vector3f ReadPoint(const PhysicsSimpleTriangleMesh& mesh, uint32_t index)
{
    float values[3];
    // Copying bytes allows a stride that leaves the floats unaligned; widening the index first
    // keeps a large offset from wrapping at 32 bits.
    std::memcpy(values, static_cast<const uint8_t*>(mesh.points) + static_cast<size_t>(index) * mesh.pointStrideBytes,
                sizeof(values));
    return Vector3f(values[0], values[1], values[2]);
}

void ReadTriangle(const PhysicsSimpleTriangleMesh& mesh, uint32_t index, uint32_t out[3])
{
    std::memcpy(out, static_cast<const uint8_t*>(mesh.triangles) + static_cast<size_t>(index) * mesh.triangleStrideBytes,
                sizeof(uint32_t) * 3);
}
} // namespace

bool PhysicsSimpleTriangleMesh::IsValid() const
{
    // These come first because the loops below read 12 bytes at every stride.
    if (points == nullptr || pointCount < 3 || pointStrideBytes < 12 || triangles == nullptr || triangleCount == 0 ||
        triangleStrideBytes < 12)
        return false;
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        if (!IsFiniteVector(ReadPoint(*this, i)))
            return false;
    }
    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        uint32_t indices[3];
        ReadTriangle(*this, i, indices);
        if (indices[0] >= pointCount || indices[1] >= pointCount || indices[2] >= pointCount)
            return false;
    }
    return true;
}

PhysicsCCDSkeleton::PhysicsCCDSkeleton(const PhysicsSimpleTriangleMesh& mesh) : m_TriangleCount(mesh.triangleCount)
{
    m_Points.reserve(mesh.pointCount);
    Vector3f centre;
    for (uint32_t i = 0; i < mesh.pointCount; ++i)
    {
        m_Points.push_back(ReadPoint(mesh, i));
        centre += m_Points.back();
    }
    // The plain average of the points, so densely placed points pull it towards them.
    centre *= 1.0f / static_cast<float>(mesh.pointCount);
    // The sweep stands for the skeleton by the sphere about its centre that reaches its nearest
    // point: small enough to stay inside the shape, as the skeleton does.
    float nearest = -1.0f;
    for (const Vector3f& point : m_Points)
    {
        const Vector3f d = point - centre;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A negative value means no distance yet: distances 2, 1 and 3 give 2, then 1, then 1.
        nearest = nearest < 0.0f ? distance : std::min(nearest, distance);
    }
    m_SweepRadius = std::max(nearest, 0.0f);
}
