#pragma once

// Cloths for the tests, the fuzz target and the benchmarks: a square sheet of particles cooked
// through the real cooking, with receive buffers the size the engine gives them.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothMesh.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"

struct ClothSheetGeometry
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> triangles;
};

// `cells` × `cells` squares of `size` in the XZ plane, centred on `centre`; particle (row, column)
// is row × (cells + 1) + column.
inline ClothSheetGeometry MakeClothSheet(uint32_t cells, float size, const Vector3f& centre)
{
    ClothSheetGeometry sheet;
    const uint32_t side = cells + 1;
    const float step = size / float(cells);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            sheet.points.push_back(centre + Vector3f(c * step - size * 0.5f, 0.0f, r * step - size * 0.5f));
    for (uint32_t r = 0; r < cells; ++r)
        for (uint32_t c = 0; c < cells; ++c)
        {
            const uint32_t a = r * side + c, b = a + 1, d = a + side, e = d + 1;
            const uint32_t quad[6] = {a, d, b, b, d, e};
            sheet.triangles.insert(sheet.triangles.end(), quad, quad + 6);
        }
    return sheet;
}

inline std::unique_ptr<PhysicsClothMesh> CookClothGeometry(const ClothSheetGeometry& geometry, uint32_t flags = 0)
{
    PhysicsClothMeshDesc desc;
    desc.points = geometry.points.data();
    desc.pointCount = uint32_t(geometry.points.size());
    desc.triangles = geometry.triangles.data();
    desc.triangleCount = uint32_t(geometry.triangles.size() / 3);
    desc.flags = flags;
    CookingMemoryStream stream(nullptr, 0);
    if (!CookClothMesh(desc, stream))
        return nullptr;
    return PhysicsClothMesh::Create(stream);
}

// The engine's receive buffers: 16-bit indices, `capacityFactor` times the mesh's sizes.
struct ClothReceiveBuffers
{
    std::vector<Vector3f> positions, normals;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> parents;
    uint32_t verticesWritten = 0, indicesWritten = 0, parentsWritten = 0;

    // `spare` entries past each capacity stay the cloth's to leave alone.
    void Bind(PhysicsClothDesc& desc, uint32_t vertexCapacity, uint32_t indexCapacity, uint32_t spare = 0)
    {
        positions.assign(vertexCapacity + spare, Vector3f());
        normals.assign(vertexCapacity + spare, Vector3f());
        indices.assign(indexCapacity + spare, 0);
        parents.assign(vertexCapacity + spare, 0);
        PhysicsClothMeshData& data = desc.meshData;
        data.positions = positions.data();
        data.normals = normals.data();
        data.positionStride = data.normalStride = sizeof(Vector3f);
        data.maxVertices = vertexCapacity;
        data.numVerticesWritten = &verticesWritten;
        data.indices = indices.data();
        data.indexStride = 2;
        data.maxIndices = indexCapacity;
        data.numIndicesWritten = &indicesWritten;
        data.parentIndices = parents.data();
        data.parentIndexStride = 4;
        data.maxParentIndices = vertexCapacity;
        data.numParentIndicesWritten = &parentsWritten;
        data.flags = kPhysicsClothMeshData16BitIndices;
    }
};
