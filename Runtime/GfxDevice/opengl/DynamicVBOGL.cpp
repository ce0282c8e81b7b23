/*
 * Streams changing geometry to OpenGL out of client memory. GetChunk sizes a chunk and lends the
 * two blocks, ReleaseChunk turns the written vertices into one pointer and stride per channel, and
 * DrawChunk hands those to the vertex arrays and issues the call. The steps must run in that
 * order, because the channel pointers aim into the vertex block and GetChunk may replace it.
 */
#include "Runtime/GfxDevice/opengl/DynamicVBOGL.h"

#include <cstring>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VertexArraysGL.h"

namespace
{
// Grows the block to at least `bytes` (exactly that when it grows); never shrinks it.
uint8_t* Reserve(std::unique_ptr<uint8_t[]>& block, size_t& capacity, size_t bytes)
{
    // The null test makes even a first request for zero bytes return a real pointer. Growing
    // throws away the old contents and invalidates pointers into the old block.
    if (capacity < bytes || !block)
    {
        block.reset(new uint8_t[bytes != 0 ? bytes : 1]);
        capacity = bytes;
    }
    return block.get();
}
} // namespace

bool DynamicVBOGL::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                            void** outVertices, uint16_t** outIndices)
{
    ChunkSize size;
    if (!BeginChunk(channelMask, maxVertices, maxIndices, mode, size))
        return false;
    *outVertices = Reserve(m_Vertices, m_VertexCapacity, size.vertexBytes);
    if (size.indexBytes != 0)
    {
        uint8_t* indices = Reserve(m_Indices, m_IndexCapacity, size.indexBytes);
        if (outIndices != nullptr)
            *outIndices = reinterpret_cast<uint16_t*>(indices);
    }
    return true;
}

void DynamicVBOGL::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    // Cleared before EndChunk is asked, so a refused chunk leaves no pointers from an earlier one
    // behind.
    std::memset(m_ChannelPointers, 0, sizeof(m_ChannelPointers));
    std::memset(m_ChannelStrides, 0, sizeof(m_ChannelStrides));
    if (!EndChunk(actualVertices, actualIndices))
        return;
    const InterleavedChannelLayout layout = GetInterleavedChannelLayout(m_LastChunkChannels);
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((m_LastChunkChannels & (1u << channel)) == 0)
            continue;
        // Vertices are interleaved: with a stride of 24, a channel at offset 12 is read at bytes
        // 12, 36, 60 and so on.
        m_ChannelPointers[channel] = m_Vertices.get() + layout.offsets[channel];
        m_ChannelStrides[channel] = layout.stride;
    }
}

void DynamicVBOGL::DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount)
{
    if (!HasChunkToDraw())
        return;
    VertexArraysGL& arrays = m_Device.GetVertexArrays();
    // While a buffer object is bound, GL reads array and index pointers as offsets into it, so
    // this must precede attaching client memory.
    arrays.UnbindVertexBuffers();
    arrays.AttachBoundChannels(bindings, m_ChannelPointers, m_ChannelStrides);
    arrays.ApplyVertexArrayStates();
    m_Device.BeforeDrawCall(false);

    GLEntryPoints& gl = GetGLEntryPoints();
    const GLsizei vertices = static_cast<GLsizei>(m_LastChunkVertices);
    const GLsizei indices = static_cast<GLsizei>(m_LastChunkIndices);
    switch (GetLastRenderMode())
    {
    case kDrawTriangleStrip:
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
        break;
    case kDrawQuads:
        gl.glDrawArrays(GL_QUADS, 0, vertices);
        break;
    case kDrawIndexedTriangleStrip:
        gl.glDrawElements(GL_TRIANGLE_STRIP, indices, GL_UNSIGNED_SHORT, m_Indices.get());
        break;
    // Whatever is not a strip, quads or an indexed strip is drawn as an indexed triangle list.
    default:
        gl.glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_SHORT, m_Indices.get());
        break;
    }
    m_Device.GetFrameStats().AddDrawCall(static_cast<int>(primitiveCount), static_cast<int>(m_LastChunkVertices));
}
