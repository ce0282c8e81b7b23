/*
 * Rebuilds Bullet collision shapes from cooked streams and answers simple questions about them.
 * Both loaders read strictly in stream order: header, counts, then data, with each size checked
 * before it is used. A hull copies its points into the Bullet shape, while a triangle mesh keeps
 * the arrays and the tree itself and lets the Bullet shape point into them. Those arrays must
 * therefore stay unchanged for as long as the mesh lives.
 */
#include "External/PhysicsSDK/PhysicsMeshes.h"

#include <cstring>
#include <memory>
#include <vector>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btConvexHullComputer.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshesBullet.h"
#include "Runtime/Utilities/LogAssert.h"

class PhysicsConvexMesh
{
public:
    btConvexHullShape shape;
};

class PhysicsTriangleMesh
{
public:
    ~PhysicsTriangleMesh()
    {
        // The shape reads the tree and the arrays: it goes first.
        shape.reset();
        meshInterface.reset();
        if (treeBuffer != nullptr)
            btAlignedFree(treeBuffer);
    }

    // The mesh interface keeps raw pointers into both vectors, so they must not grow or be
    // reassigned once it exists.
    std::vector<btScalar> points;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    // The tree lives inside this block (deserialised in place).
    void* treeBuffer = nullptr;
};

namespace
{
bool ReadHeader(CookingMemoryStream& stream, uint32_t tag)
{
    // All three header words are consumed before the comparison, which leaves the stream at the
    // first count.
    const uint32_t readTag = stream.ReadDword();
    const uint32_t version = stream.ReadDword();
    stream.ReadDword(); // the flip flag: already applied to the cooked triangles
    return readTag == tag && version == kCookedMeshFormatVersion;
}

bool ReadFloats(CookingMemoryStream& stream, uint32_t count, std::vector<btScalar>& out)
{
    // Dividing the bytes left avoids the overflow that count * 4 could have, and stops a corrupt
    // count before it allocates: 10 bytes left allow 2 floats.
    if (count > (stream.GetWriteSize() - stream.GetReadPosition()) / sizeof(float))
        return false;
    // The stream holds floats whatever btScalar is, so they are read as floats and then converted
    // one by one.
    std::vector<float> values(count);
    if (count > 0 && !stream.ReadBuffer(values.data(), count * static_cast<uint32_t>(sizeof(float))))
        return false;
    out.assign(values.begin(), values.end());
    return true;
}
} // namespace

PhysicsConvexMesh* CreatePhysicsConvexMesh(CookingMemoryStream& stream)
{
    std::vector<btScalar> points;
    if (!ReadHeader(stream, kCookedConvexMeshTag))
    {
        ErrorString("Cooked convex mesh is not valid.");
        return nullptr;
    }
    const uint32_t pointCount = stream.ReadDword();
    // The upper limit keeps pointCount * 3 within 32 bits; a wrapped product would pass the size
    // check and the loop below would read past the vector.
    if (pointCount < 3 || pointCount > UINT32_MAX / 3 || !ReadFloats(stream, pointCount * 3, points))
    {
        ErrorString("Cooked convex mesh is not valid.");
        return nullptr;
    }
    PhysicsConvexMesh* mesh = new PhysicsConvexMesh();
    // Passing false puts off the bounds update for each point; the single recalcLocalAabb after
    // the loop does it once. Without that call the hull would keep stale bounds.
    for (uint32_t i = 0; i < pointCount; ++i)
        mesh->shape.addPoint(btVector3(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]), false);
    mesh->shape.recalcLocalAabb();
    return mesh;
}

PhysicsTriangleMesh* CreatePhysicsTriangleMesh(CookingMemoryStream& stream)
{
    if (!ReadHeader(stream, kCookedTriangleMeshTag))
    {
        ErrorString("Cooked triangle mesh is not valid.");
        return nullptr;
    }
    // Held by a unique_ptr so that each failure return also frees the arrays and the tree block
    // read so far.
    std::unique_ptr<PhysicsTriangleMesh> mesh(new PhysicsTriangleMesh());
    const uint32_t pointCount = stream.ReadDword();
    const uint32_t triangleCount = stream.ReadDword();
    std::vector<btScalar> bounds;
    // The order of the && terms is the order of the stream: six bounds floats, then the points. A
    // triangle takes 12 bytes of indices, hence the limit of UINT32_MAX / 12 on the byte count
    // computed below.
    bool valid = pointCount > 0 && triangleCount > 0 && pointCount <= UINT32_MAX / 3 &&
                 triangleCount <= UINT32_MAX / 12 && ReadFloats(stream, 6, bounds) &&
                 ReadFloats(stream, pointCount * 3, mesh->points);
    if (valid)
    {
        mesh->indices.resize(static_cast<size_t>(triangleCount) * 3);
        valid = stream.ReadBuffer(mesh->indices.data(), triangleCount * 3 * static_cast<uint32_t>(sizeof(int)));
        // Bullet follows the indices without checking them, so each must name an existing point.
        // The sign is tested before the cast, and the loop ends at the first bad index.
        for (size_t i = 0; valid && i < mesh->indices.size(); ++i)
            valid = mesh->indices[i] >= 0 && static_cast<uint32_t>(mesh->indices[i]) < pointCount;
    }
    const uint32_t treeBytes = valid ? stream.ReadDword() : 0;
    if (valid)
    {
        valid = treeBytes > 0 && treeBytes <= stream.GetWriteSize() - stream.GetReadPosition();
        // The tree is used where it lies in this block and holds SIMD-aligned data, hence 16-byte
        // alignment and Bullet's own allocator, matched by btAlignedFree in the destructor.
        mesh->treeBuffer = valid ? btAlignedAlloc(treeBytes, 16) : nullptr;
        valid = mesh->treeBuffer != nullptr && stream.ReadBuffer(mesh->treeBuffer, treeBytes);
    }
    // The returned tree points into treeBuffer and is not a separate allocation; false means that
    // no byte order is swapped.
    btOptimizedBvh* tree = valid ? btOptimizedBvh::deSerializeInPlace(mesh->treeBuffer, treeBytes, false) : nullptr;
    if (tree == nullptr)
    {
        ErrorString("Cooked triangle mesh is not valid.");
        return nullptr;
    }
    // Strides are in bytes: 12 for an index triple, and 12 or 24 for a point depending on
    // btScalar.
    mesh->meshInterface.reset(new btTriangleIndexVertexArray(
        static_cast<int>(triangleCount), mesh->indices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(pointCount), mesh->points.data(), static_cast<int>(3 * sizeof(btScalar))));
    // This must come before the shape is constructed: its constructor takes these bounds if they
    // are set and otherwise works them out from the triangles.
    mesh->meshInterface->setPremadeAabb(btVector3(bounds[0], bounds[1], bounds[2]),
                                        btVector3(bounds[3], bounds[4], bounds[5]));
    // The tree was built at cooking time: the shape takes it instead of building its own.
    mesh->shape.reset(new btBvhTriangleMeshShape(mesh->meshInterface.get(), true, false));
    // A tree handed over this way stays the mesh's property; the shape does not free it.
    mesh->shape->setOptimizedBvh(tree);
    return mesh.release();
}

void ReleasePhysicsConvexMesh(PhysicsConvexMesh* mesh)
{
    delete mesh;
}

void ReleasePhysicsTriangleMesh(PhysicsTriangleMesh* mesh)
{
    delete mesh;
}

uint32_t GetPhysicsConvexMeshPointCount(const PhysicsConvexMesh& mesh)
{
    return static_cast<uint32_t>(mesh.shape.getNumPoints());
}

uint32_t GetPhysicsTriangleMeshTriangleCount(const PhysicsTriangleMesh& mesh)
{
    return static_cast<uint32_t>(mesh.indices.size() / 3);
}

bool GetPhysicsTriangleMeshTriangle(const PhysicsTriangleMesh& mesh, uint32_t triangle, uint32_t outIndices[3])
{
    // Comparing in triangles, before multiplying by 3, keeps a huge argument from wrapping into
    // range. outIndices is untouched on failure.
    if (triangle >= mesh.indices.size() / 3)
        return false;
    for (int i = 0; i < 3; ++i)
        outIndices[i] = static_cast<uint32_t>(mesh.indices[triangle * 3 + i]);
    return true;
}

namespace
{
// Remembers the nearest triangle met by a segment. The value returned from reportHit becomes
// Bullet's new limit, so farther triangles are dropped before they are reported. The starting
// fraction of 2 lies beyond a segment's 0 … 1, so the first hit is accepted.
class ClosestTriangleHit : public btTriangleRaycastCallback
{
public:
    ClosestTriangleHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}

    btScalar reportHit(const btVector3& hitNormalLocal, btScalar hitFraction, int partId, int triangleIndex) override
    {
        if (hitFraction < fraction)
        {
            fraction = hitFraction;
            triangle = triangleIndex;
        }
        // Later hits beyond this one are of no interest.
        return hitFraction;
    }

    btScalar fraction = 2;
    int triangle = -1;
};
} // namespace

bool RaycastPhysicsTriangleMesh(const PhysicsTriangleMesh& mesh, const float from[3], const float to[3],
                                float& outFraction, int& outTriangle)
{
    const btVector3 start(from[0], from[1], from[2]);
    const btVector3 end(to[0], to[1], to[2]);
    ClosestTriangleHit hit(start, end);
    mesh.shape->performRaycast(&hit, start, end);
    // The index stays -1 when nothing was hit, and the outputs are then left as they were.
    if (hit.triangle < 0)
        return false;
    outFraction = static_cast<float>(hit.fraction);
    outTriangle = hit.triangle;
    return true;
}

void GetPhysicsConvexMeshSupportPoint(const PhysicsConvexMesh& mesh, const float direction[3], float outPoint[3])
{
    // The variant without margin returns a vertex of the hull itself, not one pushed outward by
    // the collision margin.
    const btVector3 point =
        mesh.shape.localGetSupportingVertexWithoutMargin(btVector3(direction[0], direction[1], direction[2]));
    for (int i = 0; i < 3; ++i)
        outPoint[i] = static_cast<float>(point[i]);
}

const btConvexHullShape& GetBulletConvexHull(const PhysicsConvexMesh& mesh)
{
    return mesh.shape;
}

btBvhTriangleMeshShape& GetBulletTriangleMeshShape(PhysicsTriangleMesh& mesh)
{
    return *mesh.shape;
}

int GetCompiledBulletScalarSize()
{
    return static_cast<int>(sizeof(btScalar));
}

int GetLibraryBulletScalarSize()
{
    // The hull computer is compiled into the library: it writes its output points with the
    // library's own btScalar. The corners of a unit cube come back; whichever reading of the
    // raw output gives every corner coordinate as 0 or 1 is the library's scalar.
    const float cube[8 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    btConvexHullComputer hull;
    hull.compute(cube, static_cast<int>(3 * sizeof(float)), 8, 0.0f, 0.0f);
    if (hull.vertices.size() != 8)
        return 0;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&hull.vertices[0]);
    // The argument serves only to choose the scalar type. A btVector3 holds four scalars, so
    // corner v starts at v * 4 and the fourth is skipped. A double 1.0 read as two floats on a
    // little-endian machine gives 0 and 1.875, and 1.875 fails the test.
    auto cornersReadAs = [raw](auto zero) {
        typedef decltype(zero) Scalar;
        for (int v = 0; v < 8; ++v)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                Scalar value;
                std::memcpy(&value, raw + (v * 4 + axis) * sizeof(Scalar), sizeof(Scalar));
                if (value != Scalar(0) && value != Scalar(1))
                    return false;
            }
        }
        return true;
    };
    // The float reading looks at the first half of what a double library writes, so it is safe
    // whichever the library is; the double reading is tried only when our own points are doubles.
    if (cornersReadAs(0.0f))
        return 4;
    if (sizeof(btScalar) == sizeof(double))
        return cornersReadAs(0.0) ? 8 : 0;
    return 8;
}
