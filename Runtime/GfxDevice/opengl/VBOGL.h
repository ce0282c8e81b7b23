#pragma once

// The OpenGL device's mesh vertex buffers (VBO.h). VBOGL keeps the interleaved vertices and the
// indices in buffer objects (GL_ARB_vertex_buffer_object); SystemMemoryVBOGL, for drivers without
// them, draws from the caller's arrays (or from its own interleaved copy when the owner asks for
// one). Both attach the channels a pass binds through the device's vertex-array state, so that
// consecutive draws from the same buffer bind and enable nothing again.
//
// The buffer objects live in the master context's shared object space: they survive window
// context changes. Main thread only; made and deleted by the device (CreateVBO, DeleteVBO), which
// must outlive them.

#include <cstdint>
#include <memory>

#include <GL/gl.h>

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"

class GfxDeviceGL;

class VBOGL : public VBO
{
public:
    // Where the vertices and the indices start inside their buffers.
    enum
    {
        kVertexDataOffset = 32,
        kIndexDataOffset = 8
    };

    explicit VBOGL(GfxDeviceGL& device) : m_Device(device) {}
    ~VBOGL() override;

    // A buffer whose new contents could not be written (the driver refused to map it, or lost
    // them at unmap) holds nothing defined: it logs the failure and draws nothing until the next
    // upload succeeds.
    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;
    // Draws nothing without indices, without vertex contents, for an index range beyond the
    // uploaded indices, or when an index names a vertex the buffer does not have (both logged:
    // OpenGL would read past the vertices).
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override;
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override;

    // Re-specifies the vertex buffer (discarding its contents) and maps it for writing; the
    // caller must write every vertex. False, with nothing mapped, when the driver refuses.
    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return false; }
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override {}
    size_t GetRuntimeMemorySize() const override { return m_VertexBufferSize + m_IndexBufferSize; }

    // The byte offset of each channel inside the buffer (0 for absent channels) and its stride.
    uint32_t GetChannelOffset(int channel) const { return m_ChannelOffsets[channel]; }
    uint32_t GetChannelStride(int channel) const { return m_ChannelStrides[channel]; }
    // Whether the buffer holds vertices it can draw.
    bool HasVertexContents() const { return m_HasVertexContents; }
    // 0 without indices, else kIndexDataOffset.
    uint32_t GetIndexDataOffset() const { return m_IndexDataOffset; }

private:
    void LoseVertexContents(const char* reason);
    void Draw(const ChannelBindings& bindings, const void* indices, uint32_t indexSize, uint32_t indexCount,
              bool strip, uint32_t triangleCount, uint32_t vertexCount);

    GfxDeviceGL& m_Device;
    GLuint m_VertexBuffer = 0;
    GLuint m_IndexBuffer = 0;
    size_t m_VertexBufferSize = 0;
    size_t m_IndexBufferSize = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_ChannelOffsets[kVertexChannelCount] = {};
    uint32_t m_ChannelStrides[kVertexChannelCount] = {};
    bool m_HasVertexContents = false;
    uint32_t m_IndexDataOffset = 0;
    // Bytes of one uploaded index: 2, or 4 for meshes 16 bits cannot address.
    uint32_t m_IndexSize = 2;
    // The largest uploaded index, checked against the vertex count before drawing.
    uint32_t m_MaxIndex = 0;

    VertexStreamData m_Streams;
    IndexBufferData m_Indices;
    // GetVertexStreamData lent the caller's own arrays: the unmap has no buffer to unmap.
    bool m_StreamDataLent = false;
};

class SystemMemoryVBOGL : public VBO
{
public:
    explicit SystemMemoryVBOGL(GfxDeviceGL& device) : m_Device(device) {}

    void UpdateVertexData(const VertexStreamData& data) override;
    // Keeps the caller's index pointer: the caller keeps the indices alive (and unchanged).
    void UpdateIndexData(const IndexBufferData& data) override;
    // Draws nothing when an index names a vertex the arrays do not have (logged).
    void DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                 uint32_t availableChannels) override;
    void DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount, bool strip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                           uint32_t statisticsVertexCount) override;

    bool MapVertexStream(VertexStreamData& outData) override;
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    bool GetVertexStreamData(VertexStreamData& outData) override;
    bool GetIndexData(IndexBufferData& outData) override;
    void ReleaseIndexData() override {}
    size_t GetRuntimeMemorySize() const override { return m_OwnedCopySize; }

private:
    void Draw(const ChannelBindings& bindings, const void* indices, uint32_t indexSize, uint32_t indexCount,
              bool strip, uint32_t triangleCount, uint32_t statisticsVertexCount);

    GfxDeviceGL& m_Device;
    VertexStreamData m_Streams;
    const uint8_t* m_ChannelPointers[kVertexChannelCount] = {};
    uint32_t m_ChannelStrides[kVertexChannelCount] = {};
    std::unique_ptr<uint8_t[]> m_OwnedCopy;
    size_t m_OwnedCopySize = 0;
    IndexBufferData m_Indices;
    uint32_t m_IndexSize = 2;
    uint32_t m_MaxIndex = 0;
};
