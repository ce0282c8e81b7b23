#pragma once

// Cooking: collision geometry turned into the form the SDK makes its meshes from, written into a
// CookingMemoryStream in a format of our own (PhysicsMeshes.h reads it back). A hull keeps the
// points of the convex hull of the input; a triangle mesh keeps its points, its triangles and
// its bounding-volume tree, so making the SDK mesh later does no tree building. Cooking may run
// on any thread; each call uses only its own arguments.

#include <cstdint>

class CookingMemoryStream;

struct CookingMeshDesc
{
    const float* points = nullptr; // x, y, z per point, 12 bytes apart
    uint32_t pointCount = 0;
    const uint32_t* triangles = nullptr; // three indices per triangle
    uint32_t triangleCount = 0;
    // Mirrored geometry: each triangle's winding is reversed so its normal faces out again.
    bool flipNormals = false;
};

// False, with nothing useful in the stream, for no points or triangles, an index at or past the
// point count, a point that is not finite, or (hulls) points that all lie on one line.
bool CookConvexMesh(const CookingMeshDesc& desc, CookingMemoryStream& stream);
bool CookTriangleMesh(const CookingMeshDesc& desc, CookingMemoryStream& stream);

// Tags at the start of each cooked form.
const uint32_t kCookedConvexMeshTag = 0x58564351;   // "QCVX"
const uint32_t kCookedTriangleMeshTag = 0x49525451; // "QTRI"
const uint32_t kCookedMeshFormatVersion = 1;
