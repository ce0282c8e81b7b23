#pragma once

// A mesh's vertex and index buffers on Direct3D 9. Static meshes live in the managed pool and
// survive device resets; dynamic-usage meshes live in the default pool, lose their vertex buffer
// at a reset (IsVertexBufferLost) and are filled again by their owner. Draws from caller-supplied
// indices go through one shared dynamic index buffer.

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

namespace D3D9
{
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
} // namespace D3D9
class GfxDeviceD3D9;

class VBOD3D9 : public VBO
{
public:
    explicit VBOD3D9(GfxDeviceD3D9& device);
    ~VBOD3D9() override;

    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override;
    // More indices than one part holds are drawn in further parts cut at whole triangles (strips
    // restart at an even index, two indices back, so the winding and every triangle are kept).
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override;
    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_VertexBuffer == nullptr; }
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override { m_IndexDataMapped = false; }
    size_t GetRuntimeMemorySize() const override { return m_IndexBufferSize + m_VertexBufferSize; }

    // A device reset: the Direct3D vertex buffer goes (dynamic usage only).
    void ReleaseVertexBuffer();

    // The most indices one custom-indexed draw sends at once.
    static constexpr uint32_t kMaxCustomIndices = 64000;
    // The shared index buffer of custom-indexed draws; released before every reset.
    static void ReleaseSharedIndexBuffer();

private:
    void DrawCustomIndexedPart(const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t primitiveCount,
                               uint32_t firstVertex, uint32_t endVertex);

    GfxDeviceD3D9& m_Device;
    D3D9::VertexBuffer* m_VertexBuffer = nullptr;
    D3D9::IndexBuffer* m_IndexBuffer = nullptr;
    D3D9::VertexDeclaration* m_Declaration = nullptr;
    uint32_t m_VertexCount = 0;
    uint32_t m_ChannelMask = 0;
    uint32_t m_Stride = 0;
    uint32_t m_VertexBufferSize = 0;
    uint32_t m_IndexBufferSize = 0;
    // Bytes of one index: 2, or 4 for meshes 16 bits cannot address.
    uint32_t m_IndexSize = 2;
    VertexStreamData m_RetainedVertices;
    IndexBufferData m_RetainedIndices;
    bool m_IndexDataMapped = false;
    bool m_MappedRetained = false;
    bool m_Registered = false;
};
