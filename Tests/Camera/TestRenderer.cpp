/*
 * Draws small index-buffer meshes for the camera tests and records what was drawn. A mesh collects
 * vertices and sub-mesh ranges in plain arrays, and nothing reaches the device until a draw asks
 * for the buffer. Adding a sub-mesh marks the mesh dirty, and the next request uploads all arrays
 * again, so vertices must be in place before the sub-mesh that uses them is added.
 */
#include "Tests/Camera/TestRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

namespace cameratest
{
QUARN_IMPLEMENT_OBJECT_CLASS(TestRenderer)

ArraysMesh::~ArraysMesh()
{
    if (m_VBO != nullptr)
        GetGfxDevice().DeleteVBO(m_VBO);
}

void ArraysMesh::MakeQuad(ArraysMesh& mesh, float x0, float y0, float x1, float y1, uint32_t rgba)
{
    // Taken before the insert, so quads can share a mesh: a second quad starts at 4 and its
    // indices are 4, 5, 6, 4, 6, 7.
    const uint16_t first = static_cast<uint16_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(),
                          {Vector3f(x0, y0, 0.0f), Vector3f(x1, y0, 0.0f), Vector3f(x1, y1, 0.0f),
                           Vector3f(x0, y1, 0.0f)});
    mesh.colors.insert(mesh.colors.end(), 4, rgba);
    mesh.AddSubMesh({first, uint16_t(first + 1), uint16_t(first + 2), first, uint16_t(first + 2), uint16_t(first + 3)});
}

void ArraysMesh::AddSubMesh(const std::vector<uint16_t>& indices)
{
    SubMeshDrawRange range;
    // The byte offset is read before the indices are appended: after one quad it is 6 * 2 = 12.
    range.firstIndexByte = static_cast<uint32_t>(m_Indices.size() * sizeof(uint16_t));
    range.indexCount = static_cast<uint32_t>(indices.size());
    range.triangleCount = range.indexCount / 3;
    range.firstVertex = 0;
    range.vertexCount = static_cast<uint32_t>(positions.size());
    m_Indices.insert(m_Indices.end(), indices.begin(), indices.end());
    m_SubMeshes.push_back(range);
    m_Dirty = true;
}

VBO* ArraysMesh::GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outAvailableChannels)
{
    // The answer depends on which arrays are filled; the requested channels are not consulted.
    outAvailableChannels = kVertexChannelMaskVertex | (colors.empty() ? 0u : uint32_t(kVertexChannelMaskColor)) |
                           (normals.empty() ? 0u : uint32_t(kVertexChannelMaskNormal));
    if (m_VBO == nullptr)
        m_VBO = GetGfxDevice().CreateVBO();
    if (m_VBO != nullptr && m_Dirty)
    {
        VertexStreamData streams;
        streams.vertexCount = static_cast<uint32_t>(positions.size());
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(positions.data());
        if (!colors.empty())
            streams.channels[kVertexChannelColor] = reinterpret_cast<uint8_t*>(colors.data());
        if (!normals.empty())
            streams.channels[kVertexChannelNormal] = reinterpret_cast<uint8_t*>(normals.data());
        m_VBO->UpdateVertexData(streams);
        IndexBufferData indices;
        indices.indices = m_Indices.data();
        indices.count = static_cast<uint32_t>(m_Indices.size());
        indices.stride = 2;
        m_VBO->UpdateIndexData(indices);
        m_Dirty = false;
    }
    return m_VBO;
}

TestRenderer::TestRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererMesh, allocator, mode)
{
}

void TestRenderer::SetLocalBox(const AABB& box)
{
    m_LocalBox = box;
    BoundsChanged();
}

void TestRenderer::Render(int subsetIndex, const ChannelBindings& channels)
{
    // Recorded before the mesh is checked, so a renderer without a mesh still counts its draws.
    renderedSubsets.push_back(subsetIndex);
    if (onRender)
        onRender(subsetIndex);
    if (m_Mesh != nullptr)
        DrawMeshSubset(channels, *m_Mesh, subsetIndex);
}
} // namespace cameratest
