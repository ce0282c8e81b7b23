#pragma once

// A mesh's vertex and index buffers on the Direct3D 11 device. Static buffers are filled through
// a staging copy, dynamic ones by mapping with discard. The interleaved vertices are also kept in
// system memory: a mapped vertex stream hands out pointers into that copy, which is uploaded
// when the stream is unmapped, so callers that write only some channels keep the others.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/VBO.h"

namespace D3D11
{
class Buffer;
}
class GfxDeviceD3D11;

class VBOD3D11 : public VBO
{
public:
    explicit VBOD3D11(GfxDeviceD3D11& device) : m_Device(device) {}
    ~VBOD3D11() override;

    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override;
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override
    {
    }

    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_VertexBuffer == nullptr; }
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override {}
    size_t GetRuntimeMemorySize() const override { return m_VertexBufferSize + m_IndexBufferSize; }

    D3D11::Buffer* GetVertexBuffer() const { return m_VertexBuffer; }
    D3D11::Buffer* GetIndexBuffer() const { return m_IndexBuffer; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    uint32_t GetStride() const { return m_Stride; }

private:
    // Sends the system-memory copy to the vertex buffer.
    void UploadVertices();

    GfxDeviceD3D11& m_Device;
    uint32_t m_VertexCount = 0;
    D3D11::Buffer* m_VertexBuffer = nullptr;
    D3D11::Buffer* m_IndexBuffer = nullptr;
    uint32_t m_ChannelMask = 0;
    uint32_t m_VertexBufferSize = 0;
    uint32_t m_IndexBufferSize = 0;
    // Bytes of one index: 2, or 4 for meshes 16 bits cannot address.
    uint32_t m_IndexSize = 2;
    uint32_t m_Stride = 0;
    std::vector<uint8_t> m_Vertices;
};
