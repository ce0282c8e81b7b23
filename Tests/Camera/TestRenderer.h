#pragma once

// Renderers for the scene, culling and camera tests, until meshes bring real ones: a Renderer
// with a local box set by the test that draws an arrays mesh through DrawMeshSubset, and the
// arrays mesh itself (positions, optional colours, 16-bit indices and sub-meshes) uploaded into a
// buffer of the current device on first use.

#include <cstdint>
#include <functional>
#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Math/Vector3.h"

class VBO;

namespace cameratest
{
class ArraysMesh : public DrawableMesh
{
public:
    ArraysMesh() = default;
    // Deletes its buffer through the current device.
    ~ArraysMesh() override;

    // A quad of two triangles in the z = 0 plane from (x0, y0) to (x1, y1), one sub-mesh.
    static void MakeQuad(ArraysMesh& mesh, float x0, float y0, float x1, float y1, uint32_t rgba);
    // Appends a sub-mesh over the indices given.
    void AddSubMesh(const std::vector<uint16_t>& indices);

    VBO* GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outAvailableChannels) override;
    int GetSubMeshCount() const override { return static_cast<int>(m_SubMeshes.size()); }
    const SubMeshDrawRange& GetSubMesh(int index) const override { return m_SubMeshes[index]; }

    std::vector<Vector3f> positions;
    // RGBA bytes per vertex; empty for none.
    std::vector<uint32_t> colors;
    // One per vertex; empty for none (lit passes then see the device's current normal).
    std::vector<Vector3f> normals;

private:
    std::vector<uint16_t> m_Indices;
    std::vector<SubMeshDrawRange> m_SubMeshes;
    VBO* m_VBO = nullptr;
    bool m_Dirty = true;
};

// A class ID of its own, outside the engine's class list; register it after that list.
class TestRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestRenderer, Renderer, 196)
public:
    TestRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Sets the box and tells the scene, as a renderer whose mesh changed does.
    void SetLocalBox(const AABB& box);
    // Not owned; null draws nothing.
    void SetMesh(DrawableMesh* mesh) { m_Mesh = mesh; }

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetLocalAABB(AABB& outBox) override { outBox = m_LocalBox; }

    // Every subset drawn, in order.
    std::vector<int> renderedSubsets;
    // Called before each draw, so a test can read the device state the draw sees.
    std::function<void(int subsetIndex)> onRender;

private:
    AABB m_LocalBox;
    DrawableMesh* m_Mesh = nullptr;
};
} // namespace cameratest
