/*
 * Uploads mesh vertices and indices and issues their indexed draws, either from OpenGL buffer
 * objects or straight from system memory. An upload records the channel offsets or pointers, the
 * strides, the index size and the largest index; the draw methods check a request against these
 * records, then a private Draw attaches the channels and calls glDrawElements. In the
 * buffer-object class, the vertex contents flag and a nonzero index offset tell whether an upload
 * landed, and a draw from the uploaded indices needs both. Buffer bindings go through the device's
 * shared VertexArraysGL, and each binding must precede the pointers or offsets that depend on it.
 * A mapped vertex stream has to be unmapped before the buffer-object class draws from it again.
 */
#include "Runtime/GfxDevice/opengl/VBOGL.h"

#include <cstring>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VertexArraysGL.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GLenum IndexedPrimitive(bool strip)
{
    return strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
}

// Buffer offsets travel through the client-pointer arguments of OpenGL.
const uint8_t* OffsetPointer(size_t offset)
{
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(offset));
}

// Indices are 16-bit unless the record says 32.
uint32_t IndexSizeOf(const IndexBufferData& data)
{
    return data.stride == 4 ? 4u : 2u;
}

GLenum IndexTypeOf(uint32_t indexSize)
{
    return indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
}

// Scans the whole index array once at upload, so that each draw compares one number instead of
// reading the indices again. Null or empty data gives 0, which is also a valid largest index;
// callers tell the two apart by the count.
uint32_t FindMaxIndex(const IndexBufferData& data)
{
    uint32_t maxIndex = 0;
    if (data.indices == nullptr)
        return 0;
    if (IndexSizeOf(data) == 4)
    {
        const uint32_t* indices = static_cast<const uint32_t*>(data.indices);
        for (uint32_t i = 0; i < data.count; ++i)
            maxIndex = indices[i] > maxIndex ? indices[i] : maxIndex;
        return maxIndex;
    }
    const uint16_t* indices = static_cast<const uint16_t*>(data.indices);
    for (uint32_t i = 0; i < data.count; ++i)
        maxIndex = indices[i] > maxIndex ? indices[i] : maxIndex;
    return maxIndex;
}

// Indices come with the mesh asset: one naming a vertex past the end would make OpenGL read past
// the vertex data.
bool IndicesNameOnlyExistingVertices(uint32_t indexCount, uint32_t maxIndex, uint32_t vertexCount)
{
    // With 4 vertices the valid indices are 0 to 3, so a largest index of 3 passes and 4 is
    // refused. An empty index list passes whatever the vertex count, because its largest index of
    // 0 names nothing.
    if (indexCount == 0 || maxIndex < vertexCount)
        return true;
    ErrorString("GL: mesh indices name vertices it does not have; it is not drawn");
    return false;
}

// The start is in bytes but both counts are in indices. With 12 available 16-bit indices, a start
// of 12 and a count of 6 end at byte 24, exactly the limit, and fit; a start of 14 does not.
bool IndexRangeFits(uint32_t firstIndexByte, uint32_t indexCount, uint32_t availableIndices, uint32_t indexSize)
{
    // The sum is done in 64 bits because a large count times the index size could wrap in 32 bits
    // and pass the check.
    const uint64_t end = static_cast<uint64_t>(firstIndexByte) + static_cast<uint64_t>(indexCount) * indexSize;
    return end <= static_cast<uint64_t>(availableIndices) * indexSize;
}
} // namespace

// ---- VBOGL ----

VBOGL::~VBOGL()
{
    VertexArraysGL& arrays = m_Device.GetVertexArrays();
    GLEntryPoints& gl = GetGLEntryPoints();
    if (m_VertexBuffer != 0)
    {
        // The vertex-array state must drop the name before it is deleted: OpenGL may give the same
        // name to a later buffer, and a remembered binding would then wrongly count as current.
        arrays.ForgetBuffer(m_VertexBuffer);
        gl.glDeleteBuffersARB(1, &m_VertexBuffer);
    }
    if (m_IndexBuffer != 0)
    {
        arrays.ForgetBuffer(m_IndexBuffer);
        gl.glDeleteBuffersARB(1, &m_IndexBuffer);
    }
}

// Only the contents are given up. The buffer name, its size and the channel layout stay, so a
// later upload or a completed MapVertexStream can make the mesh drawable again.
void VBOGL::LoseVertexContents(const char* reason)
{
    m_HasVertexContents = false;
    ErrorString(reason);
}

void VBOGL::UpdateVertexData(const VertexStreamData& data)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    VertexArraysGL& arrays = m_Device.GetVertexArrays();
    // Read before a name is generated, since afterwards the member is nonzero either way. A second
    // upload marks the buffer as dynamic even without the dynamic usage hint.
    const bool existed = m_VertexBuffer != 0;
    const GLenum usage =
        GetUsageHint() == kVBOUsageDynamic || existed ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
    if (!existed)
        gl.glGenBuffersARB(1, &m_VertexBuffer);
    arrays.BindArrayBuffer(m_VertexBuffer);
    // The interleaved vertices sit behind a gap of kVertexDataOffset bytes: 2400 bytes of vertices
    // make a buffer of 2432.
    m_VertexBufferSize = GetInterleavedVertexSize(data) + kVertexDataOffset;
    gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(m_VertexBufferSize), nullptr, usage);

    // The layout describes the buffer as now specified, whatever happens to its contents below:
    // a later MapVertexStream writes through it.
    m_Streams = data;
    m_VertexCount = data.vertexCount;
    const InterleavedChannelLayout layout = GetInterleavedChannelLayout(data.GetChannelMask());
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        const bool present = data.channels[channel] != nullptr;
        // The gap keeps the offset of a present channel nonzero, so 0 can mean absent. A channel
        // at layout offset 0 is recorded as 32, one at 12 as 44.
        m_ChannelOffsets[channel] = present ? kVertexDataOffset + layout.offsets[channel] : 0;
        m_ChannelStrides[channel] = present ? layout.stride : 0;
    }

    // Re-specified without data, the buffer holds nothing defined until the copy below lands.
    m_HasVertexContents = false;
    uint8_t* mapped = static_cast<uint8_t*>(gl.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        LoseVertexContents("GL: could not map the vertex buffer to upload a mesh; it is not drawn until its next upload");
        return;
    }
    const uint32_t stride = InterleaveVertexStreams(data, mapped + kVertexDataOffset);
    // OpenGL returns false here when the buffer's storage was corrupted while it was mapped, so
    // the copy counts as uploaded only after this check.
    if (gl.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) != GL_TRUE)
    {
        LoseVertexContents("GL: the driver lost the uploaded vertices of a mesh; it is not drawn until its next upload");
        return;
    }
    // A channel combination without a copy routine wrote nothing.
    m_HasVertexContents = stride != 0 || data.vertexCount == 0;
}

// Replaces the index buffer's storage and copies the indices in behind a gap of kIndexDataOffset
// bytes. The records that let DrawVBO run are filled in last, after the unmap succeeded.
void VBOGL::UpdateIndexData(const IndexBufferData& data)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const bool existed = m_IndexBuffer != 0;
    if (!existed)
        gl.glGenBuffersARB(1, &m_IndexBuffer);
    m_Device.GetVertexArrays().BindElementBuffer(m_IndexBuffer);
    const size_t indexBytes = data.indices != nullptr ? static_cast<size_t>(data.count) * IndexSizeOf(data) : 0;
    m_IndexBufferSize = indexBytes + kIndexDataOffset;
    gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(m_IndexBufferSize), nullptr,
                       existed ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB);

    // Cleared before anything can fail: after an empty upload or a refused map, DrawVBO sees
    // offset 0 and draws nothing rather than using the previous mesh's records.
    m_IndexDataOffset = 0;
    m_Indices = IndexBufferData();
    if (indexBytes == 0)
        return;
    uint8_t* mapped = static_cast<uint8_t*>(gl.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        ErrorString("GL: could not map the index buffer to upload a mesh; it is not drawn until its next upload");
        return;
    }
    std::memcpy(mapped + kIndexDataOffset, data.indices, indexBytes);
    if (gl.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB) != GL_TRUE)
    {
        ErrorString("GL: the driver lost the uploaded indices of a mesh; it is not drawn until its next upload");
        return;
    }
    m_IndexDataOffset = kIndexDataOffset;
    // This keeps the caller's index pointer, which GetIndexData hands out later; drawing itself
    // reads the buffer object. The largest index is also taken from the caller's array, as the
    // buffer was mapped for writing only.
    m_Indices = data;
    m_IndexSize = IndexSizeOf(data);
    m_MaxIndex = FindMaxIndex(data);
}

// Shared end of both draw paths. The caller has already bound the element buffer that matches
// `indices`: a byte offset with the index buffer bound, a real address with none. The triangle and
// vertex counts feed only the frame statistics.
void VBOGL::Draw(const ChannelBindings& bindings, const void* indices, uint32_t indexSize, uint32_t indexCount,
                 bool strip, uint32_t triangleCount, uint32_t vertexCount)
{
    VertexArraysGL& arrays = m_Device.GetVertexArrays();
    // Must come before the channels are attached, because OpenGL ties a vertex pointer to the
    // array buffer bound at the moment it is set.
    arrays.BindArrayBuffer(m_VertexBuffer);
    const uint8_t* pointers[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        pointers[channel] = m_ChannelOffsets[channel] != 0 ? OffsetPointer(m_ChannelOffsets[channel]) : nullptr;
    arrays.AttachBoundChannels(bindings, pointers, m_ChannelStrides);
    arrays.ApplyVertexArrayStates();
    m_Device.BeforeDrawCall(false);
    GetGLEntryPoints().glDrawElements(IndexedPrimitive(strip), static_cast<GLsizei>(indexCount), IndexTypeOf(indexSize),
                                      indices);
    m_Device.GetFrameStats().AddDrawCall(static_cast<int>(triangleCount), static_cast<int>(vertexCount));
}

void VBOGL::DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                    uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                    uint32_t availableChannels)
{
    if (m_IndexDataOffset == 0 || !m_HasVertexContents)
        return;
    if (!IndexRangeFits(firstIndexByte, indexCount, m_Indices.count, m_IndexSize))
    {
        ErrorString("GL: mesh drawn with an index range beyond its indices");
        return;
    }
    // Tests the largest index of the whole upload, not of the requested range, so one bad index
    // stops every DrawVBO of this mesh.
    if (!IndicesNameOnlyExistingVertices(m_Indices.count, m_MaxIndex, m_VertexCount))
        return;
    m_Device.GetVertexArrays().BindElementBuffer(m_IndexBuffer);
    // The byte start counts from the first index, not from the start of the buffer: a start of 12
    // becomes offset 20.
    Draw(bindings, OffsetPointer(m_IndexDataOffset + firstIndexByte), m_IndexSize, indexCount, strip, triangleCount,
         vertexCount);
}

void VBOGL::DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount,
                              bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                              uint32_t statisticsVertexCount)
{
    if (indices == nullptr || !m_HasVertexContents)
        return;
    // These indices are in the caller's memory. With an element buffer still bound, OpenGL would
    // take their address for an offset into it.
    m_Device.GetVertexArrays().BindElementBuffer(0);
    Draw(bindings, indices, 2, indexCount, strip, triangleCount, statisticsVertexCount);
}

bool VBOGL::MapVertexStream(VertexStreamData& outData)
{
    if (m_VertexBuffer == 0)
        return false;
    GLEntryPoints& gl = GetGLEntryPoints();
    m_Device.GetVertexArrays().BindArrayBuffer(m_VertexBuffer);
    // Fresh storage of the same size lets the driver hand out memory at once instead of waiting
    // for draws that still use the old vertices.
    gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(m_VertexBufferSize), nullptr,
                       GL_DYNAMIC_DRAW_ARB);
    // Stays false while the stream is mapped, so draws are skipped until UnmapVertexStream reports
    // success.
    m_HasVertexContents = false;
    uint8_t* mapped = static_cast<uint8_t*>(gl.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        LoseVertexContents("GL: could not map a mesh's vertex buffer for writing; it is not drawn until its next upload");
        return false;
    }
    m_IsStreamMapped = true;
    m_StreamDataLent = false;
    outData = VertexStreamData();
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (m_ChannelOffsets[channel] == 0)
            continue;
        // Applies the recorded buffer offsets to the mapped address, so the caller writes each
        // channel exactly where Draw will read it.
        outData.channels[channel] = mapped + m_ChannelOffsets[channel];
        const uint32_t stride = m_ChannelStrides[channel] != 0 ? m_ChannelStrides[channel] : GetVertexChannelSize(channel);
        outData.channelStrides[channel] = static_cast<uint16_t>(stride);
    }
    outData.vertexCount = m_VertexCount;
    return true;
}

// Ends both MapVertexStream and GetVertexStreamData. A call with neither open does nothing.
void VBOGL::UnmapVertexStream()
{
    if (!m_IsStreamMapped)
        return;
    m_IsStreamMapped = false;
    if (m_StreamDataLent)
    {
        m_StreamDataLent = false;
        return;
    }
    // Another buffer may have been bound since the map, and the unmap acts on whichever one is
    // bound.
    m_Device.GetVertexArrays().BindArrayBuffer(m_VertexBuffer);
    if (GetGLEntryPoints().glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) != GL_TRUE)
    {
        LoseVertexContents("GL: the driver lost the written vertices of a mesh; it is not drawn until its next upload");
        return;
    }
    m_HasVertexContents = true;
}

// Maps nothing: it returns the stream description from the last upload and marks it as lent, so
// that the matching UnmapVertexStream leaves the buffer object alone.
bool VBOGL::GetVertexStreamData(VertexStreamData& outData)
{
    outData = m_Streams;
    m_IsStreamMapped = true;
    m_StreamDataLent = true;
    return true;
}

// Succeeds even when no indices are held; the result then carries the values of an empty record.
bool VBOGL::GetIndexData(IndexBufferData& outData)
{
    outData = IndexBufferData();
    outData.indices = m_Indices.indices;
    outData.count = m_Indices.count;
    outData.stride = m_Indices.stride;
    return true;
}

// ---- SystemMemoryVBOGL ----

void SystemMemoryVBOGL::UpdateVertexData(const VertexStreamData& data)
{
    // Without an own copy, these pointers are what later draws read, so the caller's arrays must
    // stay alive as long as the mesh is drawn.
    m_Streams = data;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_ChannelPointers[channel] = data.channels[channel];
        m_ChannelStrides[channel] = data.channels[channel] != nullptr ? data.GetChannelStride(channel) : 0;
    }
    if (!HoldsOwnCopy())
        return;

    const size_t size = GetInterleavedVertexSize(data);
    // An allocation of the right size is reused, so repeated uploads of a mesh of constant size do
    // not allocate again.
    if (size != m_OwnedCopySize || !m_OwnedCopy)
    {
        m_OwnedCopy.reset(new uint8_t[size != 0 ? size : 1]);
        m_OwnedCopySize = size;
    }
    const uint32_t mask = data.GetChannelMask();
    if (InterleaveVertexStreams(data, m_OwnedCopy.get()) == 0)
    {
        // Nothing was copied: nothing can be drawn from the copy.
        std::memset(m_ChannelPointers, 0, sizeof(m_ChannelPointers));
        return;
    }
    // From here on the streams describe the copy. Draws and MapVertexStream use it, and the
    // caller's arrays are no longer needed.
    m_Streams = MakeInterleavedStreamData(m_OwnedCopy.get(), mask, data.vertexCount);
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_ChannelPointers[channel] = m_Streams.channels[channel];
        m_ChannelStrides[channel] = m_Streams.channels[channel] != nullptr ? m_Streams.channelStrides[channel] : 0;
    }
}

// The index size and largest index are worked out only here, so indices changed in place
// afterwards would be checked against an outdated maximum.
void SystemMemoryVBOGL::UpdateIndexData(const IndexBufferData& data)
{
    m_Indices = data;
    m_IndexSize = IndexSizeOf(data);
    m_MaxIndex = FindMaxIndex(data);
}

void SystemMemoryVBOGL::DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount,
                                bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                                uint32_t missingChannels, uint32_t availableChannels)
{
    if (m_Indices.indices == nullptr)
        return;
    if (!IndexRangeFits(firstIndexByte, indexCount, m_Indices.count, m_IndexSize))
    {
        ErrorString("GL: mesh drawn with an index range beyond its indices");
        return;
    }
    if (!IndicesNameOnlyExistingVertices(m_Indices.count, m_MaxIndex, m_Streams.vertexCount))
        return;
    // Here the start is added to a real address, not to a buffer offset, and no gap precedes the
    // first index.
    Draw(bindings, static_cast<const uint8_t*>(m_Indices.indices) + firstIndexByte, m_IndexSize, indexCount, strip,
         triangleCount, vertexCount);
}

void SystemMemoryVBOGL::DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices,
                                          uint32_t indexCount, bool strip, uint32_t triangleCount,
                                          uint32_t firstVertex, uint32_t endVertex, uint32_t statisticsVertexCount)
{
    Draw(bindings, indices, 2, indexCount, strip, triangleCount, statisticsVertexCount);
}

void SystemMemoryVBOGL::Draw(const ChannelBindings& bindings, const void* indices, uint32_t indexSize,
                             uint32_t indexCount, bool strip, uint32_t triangleCount, uint32_t statisticsVertexCount)
{
    if (indices == nullptr)
        return;
    VertexArraysGL& arrays = m_Device.GetVertexArrays();
    // Has to happen before the channels are attached: with a buffer bound, OpenGL would read the
    // system-memory addresses as offsets into it.
    arrays.UnbindVertexBuffers();
    arrays.AttachBoundChannels(bindings, m_ChannelPointers, m_ChannelStrides);
    arrays.ApplyVertexArrayStates();
    m_Device.BeforeDrawCall(false);
    GetGLEntryPoints().glDrawElements(IndexedPrimitive(strip), static_cast<GLsizei>(indexCount), IndexTypeOf(indexSize),
                                      indices);
    m_Device.GetFrameStats().AddDrawCall(static_cast<int>(triangleCount), static_cast<int>(statisticsVertexCount));
}

// Hands out the very arrays that draws read, the own copy or the caller's. Writes need no upload
// step, and unlike in VBOGL the old vertices remain, so a partial update keeps the rest.
bool SystemMemoryVBOGL::MapVertexStream(VertexStreamData& outData)
{
    m_IsStreamMapped = true;
    outData = m_Streams;
    return true;
}

bool SystemMemoryVBOGL::GetVertexStreamData(VertexStreamData& outData)
{
    m_IsStreamMapped = true;
    outData = m_Streams;
    return true;
}

bool SystemMemoryVBOGL::GetIndexData(IndexBufferData& outData)
{
    outData = IndexBufferData();
    outData.indices = m_Indices.indices;
    outData.count = m_Indices.count;
    outData.stride = m_Indices.stride;
    return true;
}
