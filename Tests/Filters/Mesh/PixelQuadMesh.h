#pragma once

// A mesh of one quad per pixel of a width x height frame, each quad with four vertices of its own
// and a colour of its own, so that 25,000 quads make a mesh of 100,000 vertices: more than 16-bit
// indices address. It is written as a loaded mesh is (32-bit indices, one list sub-mesh), since
// the script setters keep meshes below 65,536 vertices. Shared by the rendering test and the
// drawing benchmark.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"

namespace pixelquadmesh
{
// The colour quad q carries: its number in red and green, so quads drawn from the wrong vertices
// show; blue marks drawn pixels.
inline ColorRGBA32 QuadColor(uint32_t quad)
{
    return ColorRGBA32(static_cast<uint8_t>(quad & 0xFF), static_cast<uint8_t>((quad >> 8) & 0xFF), 200, 255);
}

// Quads firstQuad .. firstQuad + quadCount - 1 of a frame width pixels wide, quad q covering pixel
// (q % width, q / width) at depth z, with 16-bit indices (at most 16,383 quads) or 32-bit ones.
inline void BuildQuads(Mesh& mesh, int width, uint32_t firstQuad, uint32_t quadCount, bool use16BitIndices,
                       float z = -50.0f)
{
    std::vector<Vector3f>& vertices = mesh.GetVerticesForWriting();
    std::vector<ColorRGBA32>& colors = mesh.GetColorsForWriting();
    vertices.clear();
    colors.clear();
    std::vector<uint32_t> indices;
    indices.reserve(static_cast<size_t>(quadCount) * 6);
    for (uint32_t q = firstQuad; q < firstQuad + quadCount; ++q)
    {
        const float x = static_cast<float>(q % static_cast<uint32_t>(width));
        const float y = static_cast<float>(q / static_cast<uint32_t>(width));
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        vertices.insert(vertices.end(), {Vector3f(x, y, z), Vector3f(x + 1, y, z), Vector3f(x + 1, y + 1, z),
                                         Vector3f(x, y + 1, z)});
        colors.insert(colors.end(), 4, QuadColor(q));
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    mesh.SetUse16BitIndices(use16BitIndices);
    std::vector<uint8_t>& buffer = mesh.GetIndexBufferForWriting();
    if (use16BitIndices)
    {
        const std::vector<uint16_t> narrow(indices.begin(), indices.end());
        buffer.resize(narrow.size() * 2);
        std::memcpy(buffer.data(), narrow.data(), buffer.size());
    }
    else
    {
        buffer.resize(indices.size() * 4);
        std::memcpy(buffer.data(), indices.data(), buffer.size());
    }
    std::vector<SubMesh>& subMeshes = mesh.GetSubMeshesForWriting();
    subMeshes.assign(1, SubMesh());
    subMeshes[0].indexCount = static_cast<uint32_t>(indices.size());
    subMeshes[0].triangleCount = quadCount * 2;
    mesh.UpdateSubMeshVertexRange(0);
    mesh.ComputeBounds();
    mesh.SetChannelsDirty(true, true);
}

// Every quad of a width x height frame in one mesh with 32-bit indices.
inline void Build(Mesh& mesh, int width, int height, float z = -50.0f)
{
    BuildQuads(mesh, width, 0, static_cast<uint32_t>(width * height), false, z);
}
} // namespace pixelquadmesh
