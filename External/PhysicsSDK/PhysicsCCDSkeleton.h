#pragma once

// A continuous-collision skeleton: a small closed triangle mesh inside a shape. A fast actor whose
// shapes carry one is swept between steps instead of tunnelling through thin geometry; the
// sweep's radius comes from the skeletons (the largest sphere about the centre that each fits).
// Made and released by the SDK (PhysicsSDK::CreateCCDSkeleton / ReleaseCCDSkeleton).

#include <cstdint>
#include <vector>

#include "External/PhysicsSDK/PhysicsTypes.h"

// A plain triangle mesh handed to the SDK: points of 3 floats and triangles of 3 indices, each
// with its stride in bytes.
struct PhysicsSimpleTriangleMesh
{
    const void* points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointStrideBytes = 12;
    const void* triangles = nullptr;
    uint32_t triangleCount = 0;
    uint32_t triangleStrideBytes = 12;
    uint32_t flags = 0;

    // Points and triangles present, strides large enough, finite points, indices in range.
    bool IsValid() const;
};

class PhysicsCCDSkeleton
{
public:
    explicit PhysicsCCDSkeleton(const PhysicsSimpleTriangleMesh& mesh);
    PhysicsCCDSkeleton(const PhysicsCCDSkeleton&) = delete;
    PhysicsCCDSkeleton& operator=(const PhysicsCCDSkeleton&) = delete;

    uint32_t GetPointCount() const { return static_cast<uint32_t>(m_Points.size()); }
    uint32_t GetTriangleCount() const { return m_TriangleCount; }
    // The radius of the sweep sphere this skeleton stands for, in its shape's space.
    float GetSweepRadius() const { return m_SweepRadius; }

private:
    std::vector<Vector3f> m_Points;
    uint32_t m_TriangleCount;
    float m_SweepRadius;
};
