/*
 * Checks a point and triangle list, then writes it to a stream as a convex hull or as a triangle
 * mesh with a ready bounding-volume tree. Both forms open with the same three-word header of tag,
 * version and flip flag. Failures are found before the first store, so a false result leaves the
 * stream as it was.
 */
#include "External/PhysicsSDK/PhysicsCooking.h"

#include <cmath>
#include <vector>

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btConvexHullComputer.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"

namespace
{
// The later code indexes points without checks of its own, so it relies on this test. At 12 bytes
// for a point or a triangle, each count may be at most 357913941. The counts are bounded before
// the loops read the arrays.
bool IsCookable(const CookingMeshDesc& desc)
{
    if (desc.points == nullptr || desc.pointCount == 0 || desc.triangles == nullptr || desc.triangleCount == 0)
        return false;
    // The cooked form counts its bytes in 32 bits.
    if (desc.pointCount > UINT32_MAX / 12 || desc.triangleCount > UINT32_MAX / 12)
        return false;
    const uint64_t indexCount = static_cast<uint64_t>(desc.triangleCount) * 3;
    for (uint64_t i = 0; i < indexCount; ++i)
    {
        if (desc.triangles[i] >= desc.pointCount)
            return false;
    }
    const uint64_t floatCount = static_cast<uint64_t>(desc.pointCount) * 3;
    for (uint64_t i = 0; i < floatCount; ++i)
    {
        // One NaN or infinity would spoil the bounding box and the hull computed from these
        // points.
        if (!std::isfinite(desc.points[i]))
            return false;
    }
    return true;
}

void StoreHeader(CookingMemoryStream& stream, uint32_t tag, bool flipNormals)
{
    stream.StoreDword(tag);
    stream.StoreDword(kCookedMeshFormatVersion);
    stream.StoreDword(flipNormals ? 1u : 0u);
}
} // namespace

bool CookConvexMesh(const CookingMeshDesc& desc, CookingMemoryStream& stream)
{
    if (!IsCookable(desc))
        return false;
    // Only the points the triangles use belong to the hull.
    std::vector<uint8_t> used(desc.pointCount, 0);
    // Filled in order of first use, each point once: triangles (4, 5, 6) and (6, 5, 7) give points
    // 4, 5, 6, 7.
    std::vector<float> points;
    const uint64_t indexCount = static_cast<uint64_t>(desc.triangleCount) * 3;
    for (uint64_t i = 0; i < indexCount; ++i)
    {
        const uint32_t index = desc.triangles[i];
        if (used[index])
            continue;
        used[index] = 1;
        points.insert(points.end(), desc.points + index * 3, desc.points + index * 3 + 3);
    }
    btConvexHullComputer hull;
    // The stride is 12 bytes, and the two zeros ask for no shrinking, so the hull passes through
    // the outermost points.
    hull.compute(points.data(), static_cast<int>(3 * sizeof(float)), static_cast<int>(points.size() / 3), 0.0f, 0.0f);
    // Points on one line (or one point) bound nothing a shape could collide with.
    if (hull.vertices.size() < 3)
        return false;
    // The hull stores no faces, so the flip flag is recorded in the header without changing the
    // points.
    StoreHeader(stream, kCookedConvexMeshTag, desc.flipNormals);
    stream.StoreDword(static_cast<uint32_t>(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i)
    {
        const btVector3& p = hull.vertices[i];
        stream.StoreFloat(static_cast<float>(p.x()));
        stream.StoreFloat(static_cast<float>(p.y()));
        stream.StoreFloat(static_cast<float>(p.z()));
    }
    return true;
}

bool CookTriangleMesh(const CookingMeshDesc& desc, CookingMemoryStream& stream)
{
    if (!IsCookable(desc))
        return false;
    std::vector<int> indices(static_cast<size_t>(desc.triangleCount) * 3);
    for (size_t t = 0; t < desc.triangleCount; ++t)
    {
        indices[t * 3] = static_cast<int>(desc.triangles[t * 3]);
        // Swapping the last two corners reverses the winding: with the flag set, (4, 5, 6) becomes
        // (4, 6, 5). The stored indices are therefore already turned, although the header carries
        // the flag as well.
        indices[t * 3 + 1] = static_cast<int>(desc.triangles[t * 3 + (desc.flipNormals ? 2 : 1)]);
        indices[t * 3 + 2] = static_cast<int>(desc.triangles[t * 3 + (desc.flipNormals ? 1 : 2)]);
    }
    // Bullet reads its own scalar type, which may be float or double depending on the build. The
    // stream gets the original floats further down, so the format does not depend on that choice.
    std::vector<btScalar> points(static_cast<size_t>(desc.pointCount) * 3);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = desc.points[i];

    // Refers to both arrays without copying them, so they must stay alive and unchanged until the
    // tree is built.
    btTriangleIndexVertexArray meshInterface(static_cast<int>(desc.triangleCount), indices.data(),
                                             static_cast<int>(3 * sizeof(int)), static_cast<int>(desc.pointCount),
                                             points.data(), static_cast<int>(3 * sizeof(btScalar)));
    btVector3 aabbMin, aabbMax;
    meshInterface.calculateAabbBruteForce(aabbMin, aabbMax);
    // The tree quantises into this box; a little room keeps points on its faces inside.
    const btVector3 room(0.001f, 0.001f, 0.001f);
    aabbMin -= room;
    aabbMax += room;

    btOptimizedBvh tree;
    tree.build(&meshInterface, true, aabbMin, aabbMax);
    const unsigned treeBytes = tree.calculateSerializeBufferSize();
    // Bullet writes the tree in place and needs the buffer aligned to 16 bytes.
    void* treeBuffer = btAlignedAlloc(treeBytes, 16);
    if (treeBuffer == nullptr)
        return false;
    const bool serialized = tree.serializeInPlace(treeBuffer, treeBytes, false);
    // Everything that follows, plus the spare byte the stream keeps.
    const uint64_t cookedBytes = 3 * 4 + 2 * 4 + 6 * 4 + static_cast<uint64_t>(desc.pointCount) * 12 +
                                 indices.size() * 4 + 4 + treeBytes + 1;
    // Four points and two triangles come to 12 + 8 + 24 + 48 + 24 + 4 + 1 = 121 bytes plus the
    // tree. Any field added below must be added to that sum too.
    if (serialized && cookedBytes + stream.GetWriteSize() <= UINT32_MAX)
        stream.Reserve(static_cast<uint32_t>(cookedBytes + stream.GetWriteSize()));
    // Not an early return, because the tree buffer has to be freed below in either case.
    if (serialized)
    {
        StoreHeader(stream, kCookedTriangleMeshTag, desc.flipNormals);
        stream.StoreDword(desc.pointCount);
        stream.StoreDword(desc.triangleCount);
        for (int axis = 0; axis < 3; ++axis)
            stream.StoreFloat(static_cast<float>(aabbMin[axis]));
        for (int axis = 0; axis < 3; ++axis)
            stream.StoreFloat(static_cast<float>(aabbMax[axis]));
        stream.StoreBuffer(desc.points, desc.pointCount * 3 * static_cast<uint32_t>(sizeof(float)));
        // One write: the stream grows by 4 KiB for small writes, so storing index by index
        // would copy the stream over and over.
        stream.StoreBuffer(indices.data(), static_cast<uint32_t>(indices.size() * sizeof(int)));
        stream.StoreDword(treeBytes);
        stream.StoreBuffer(treeBuffer, treeBytes);
    }
    btAlignedFree(treeBuffer);
    return serialized;
}
