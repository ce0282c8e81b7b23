#pragma once

// The per-frame streaming buffer on Direct3D 9: chunks are appended behind a write offset with
// no-overwrite locks and wrap to the start with a discard lock; the buffers grow to twice a
// request that does not fit. Quads draw through a fixed quad index buffer made on first use.
// Everything here lives in the default pool and goes before a device reset.

#include <cstdint>

#include "Runtime/GfxDevice/VBO.h"

namespace D3D9
{
class IndexBuffer;
class VertexBuffer;
class VertexDeclaration;
} // namespace D3D9
class GfxDeviceD3D9;

class DynamicVBOD3D9 : public DynamicVBO
{
public:
    explicit DynamicVBOD3D9(GfxDeviceD3D9& device);
    ~DynamicVBOD3D9() override;

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode, void** outVertices,
                  uint16_t** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override;

    static constexpr uint32_t kInitialVertexCapacity = 1048576;
    static constexpr uint32_t kInitialIndexCapacity = 65536;
    static constexpr uint32_t kQuadCount = 16380;

private:
    bool CreateQuadIndexBuffer();

    GfxDeviceD3D9& m_Device;
    D3D9::VertexBuffer* m_VertexBuffer = nullptr;
    D3D9::IndexBuffer* m_IndexBuffer = nullptr;
    D3D9::IndexBuffer* m_QuadIndexBuffer = nullptr;
    D3D9::VertexDeclaration* m_Declaration = nullptr;
    bool m_QuadIndexBufferFailed = false;
    bool m_IndexLocked = false;
    uint32_t m_VertexCapacity = kInitialVertexCapacity;
    uint32_t m_VertexOffset = 0;
    uint32_t m_IndexCapacity = kInitialIndexCapacity;
    uint32_t m_IndexOffset = 0;
    uint32_t m_FirstVertex = 0;
    uint32_t m_StartIndex = 0;
};
