#pragma once

// The SDK's collision meshes, made from cooked streams (PhysicsCooking.h) and released by their
// owner: a convex mesh (a hull) and a triangle mesh with its bounding-volume tree. The engine sees
// them only through these functions.

#include <cstdint>

class CookingMemoryStream;
class PhysicsConvexMesh;
class PhysicsTriangleMesh;

// Read the stream from its read position; null, with an error, for a stream that is not a whole
// cooked mesh of that kind.
PhysicsConvexMesh* CreatePhysicsConvexMesh(CookingMemoryStream& stream);
PhysicsTriangleMesh* CreatePhysicsTriangleMesh(CookingMemoryStream& stream);
// Null is ignored.
void ReleasePhysicsConvexMesh(PhysicsConvexMesh* mesh);
void ReleasePhysicsTriangleMesh(PhysicsTriangleMesh* mesh);

uint32_t GetPhysicsConvexMeshPointCount(const PhysicsConvexMesh& mesh);
uint32_t GetPhysicsTriangleMeshTriangleCount(const PhysicsTriangleMesh& mesh);
// The triangle's three indices as cooked (after any flip); false past the last triangle.
bool GetPhysicsTriangleMeshTriangle(const PhysicsTriangleMesh& mesh, uint32_t triangle, uint32_t outIndices[3]);
// The closest hit of the segment from -> to against the triangles, found through the tree:
// true with the fraction of the way and the triangle's index.
bool RaycastPhysicsTriangleMesh(const PhysicsTriangleMesh& mesh, const float from[3], const float to[3],
                                float& outFraction, int& outTriangle);
// The hull's support point in a direction (the farthest point along it).
void GetPhysicsConvexMeshSupportPoint(const PhysicsConvexMesh& mesh, const float direction[3], float outPoint[3]);

// sizeof(btScalar) as this layer was compiled, and as the Bullet library's own code writes
// points: a convex hull computed by the library is read back here. 0 when the library wrote
// something that is neither.
int GetCompiledBulletScalarSize();
int GetLibraryBulletScalarSize();
