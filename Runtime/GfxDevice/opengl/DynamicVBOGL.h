#pragma once

// The OpenGL device's streaming buffer (DynamicVBO in VBO.h): geometry that changes every frame
// is written into system memory that the buffer keeps for the next chunk, and drawn from there
// with the buffer objects unbound. The memory grows to the largest chunk asked for and is never
// shrunk, so a steady frame allocates nothing.
//
// Main thread only; the device makes it on first use (GetDynamicVBO) and deletes it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

class GfxDeviceGL;

class DynamicVBOGL : public DynamicVBO
{
public:
    explicit DynamicVBOGL(GfxDeviceGL& device) : m_Device(device) {}

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                  void** outVertices, uint16_t** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override;

    size_t GetVertexCapacity() const { return m_VertexCapacity; }
    size_t GetIndexCapacity() const { return m_IndexCapacity; }

private:
    GfxDeviceGL& m_Device;
    std::unique_ptr<uint8_t[]> m_Vertices;
    size_t m_VertexCapacity = 0;
    std::unique_ptr<uint8_t[]> m_Indices;
    size_t m_IndexCapacity = 0;
    // Where each channel of the last released chunk starts, and the chunk's stride for each.
    const uint8_t* m_ChannelPointers[kVertexChannelCount] = {};
    uint32_t m_ChannelStrides[kVertexChannelCount] = {};
};
