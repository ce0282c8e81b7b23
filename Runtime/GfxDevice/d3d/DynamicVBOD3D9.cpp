/*
 * Streams short-lived geometry through one vertex and one index buffer that are filled from front
 * to back and restarted when full. GetChunk locks room for the largest size the caller may need,
 * ReleaseChunk unlocks it and moves the offsets past what was really written, and DrawChunk draws
 * that last chunk. The calls must come in this order, because the draw uses the first vertex,
 * start index and declaration that GetChunk recorded. Quads take their indices from a separate
 * fixed buffer made on first use.
 */
#include "Runtime/GfxDevice/d3d/DynamicVBOD3D9.h"

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

DynamicVBOD3D9::DynamicVBOD3D9(GfxDeviceD3D9& device) : m_Device(device)
{
}

// m_Declaration is not released here, since it is only borrowed from the device object.
DynamicVBOD3D9::~DynamicVBOD3D9()
{
    SafeRelease(m_VertexBuffer);
    SafeRelease(m_IndexBuffer);
    SafeRelease(m_QuadIndexBuffer);
}

// On failure no buffer stays locked and *outVertices is null. *outIndices is written only for a
// chunk with index bytes, otherwise it keeps the caller's value.
bool DynamicVBOD3D9::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                              void** outVertices, uint16_t** outIndices)
{
    *outVertices = nullptr;
    ChunkSize size;
    if (!BeginChunk(channelMask, maxVertices, maxIndices, mode, size))
        return false;
    Device* device = GetD3D9Device();
    const uint32_t stride = m_LastChunkStride;
    // The limit of 0x40000000 bytes keeps the doubled capacity below at no more than 0x80000000,
    // which still fits in 32 bits. A zero stride would divide by zero in the rounding.
    if (device == nullptr || stride == 0 || size.vertexBytes > 0x40000000u || size.indexBytes > 0x40000000u)
    {
        AbandonChunk();
        return false;
    }
    m_Declaration = m_Device.GetVertexDeclaration(channelMask);

    const uint32_t vertexBytes = static_cast<uint32_t>(size.vertexBytes);
    // Growing to twice the request, for example 2000 bytes for 1000, leaves room for later chunks
    // and makes new allocations rarer. The release leads into the creation below.
    if (m_VertexCapacity < vertexBytes)
    {
        m_VertexCapacity = vertexBytes * 2;
        SafeRelease(m_VertexBuffer);
    }
    if (m_VertexBuffer == nullptr)
    {
        const Result result =
            device->CreateVertexBuffer(m_VertexCapacity, kD3D9DynamicBufferUsage, kPoolDefault, &m_VertexBuffer);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to create dynamic vertex buffer of size %d [%s]\n", m_VertexCapacity,
                           GetD3D9ErrorString(result));
            m_VertexBuffer = nullptr;
            AbandonChunk();
            return false;
        }
        m_VertexOffset = 0;
    }

    // Rounds up to a whole vertex of the current stride, since chunks of different layouts share
    // the buffer and the draw addresses them by vertex number. With offset 100 and stride 24 this
    // gives 120, so m_FirstVertex becomes 5.
    m_VertexOffset = (m_VertexOffset + stride - 1) / stride * stride;
    void* vertices = nullptr;
    if (m_VertexOffset + vertexBytes > m_VertexCapacity)
    {
        // The chunk does not fit behind the earlier ones. Discard lets the driver hand out fresh
        // memory while the GPU still reads the old contents, so writing restarts at 0 without
        // waiting.
        const Result result = m_VertexBuffer->Lock(0, 0, &vertices, kLockDiscard);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock dynamic vertex buffer with discard [%s]\n", GetD3D9ErrorString(result));
            AbandonChunk();
            return false;
        }
        m_VertexOffset = 0;
    }
    else
    {
        // No-overwrite promises that data of earlier draws stays untouched, so the driver need not
        // wait for the GPU. This holds because the offset lies past everything released before.
        const Result result = m_VertexBuffer->Lock(m_VertexOffset, vertexBytes, &vertices, kLockNoOverwrite);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock vertex index buffer, offset %i size %i [%s]\n", m_VertexOffset,
                           vertexBytes, GetD3D9ErrorString(result));
            AbandonChunk();
            return false;
        }
    }
    m_FirstVertex = m_VertexOffset / stride;

    m_IndexLocked = false;
    if (size.indexBytes > 0)
    {
        const uint32_t indexBytes = static_cast<uint32_t>(size.indexBytes);
        if (m_IndexCapacity < indexBytes)
        {
            m_IndexCapacity = indexBytes * 2;
            SafeRelease(m_IndexBuffer);
        }
        if (m_IndexBuffer == nullptr)
        {
            const Result result = device->CreateIndexBuffer(m_IndexCapacity, kD3D9DynamicBufferUsage, kFmtIndex16,
                                                            kPoolDefault, &m_IndexBuffer);
            if (!Succeeded(result))
            {
                PrintToConsole("d3d: failed to create dynamic index buffer of size %d [%s]\n", m_IndexCapacity,
                               GetD3D9ErrorString(result));
                m_IndexBuffer = nullptr;
                // The vertex buffer is already locked at this point and must be unlocked on every
                // index failure, or the next chunk would find it still locked.
                m_VertexBuffer->Unlock();
                AbandonChunk();
                return false;
            }
            m_IndexOffset = 0;
        }
        void* indices = nullptr;
        Result result;
        if (m_IndexOffset + indexBytes > m_IndexCapacity)
        {
            result = m_IndexBuffer->Lock(0, 0, &indices, kLockDiscard);
            if (!Succeeded(result))
                PrintToConsole("d3d: failed to lock dynamic index buffer with discard [%s]\n",
                               GetD3D9ErrorString(result));
            else
                m_IndexOffset = 0;
        }
        else
        {
            result = m_IndexBuffer->Lock(m_IndexOffset, indexBytes, &indices, kLockNoOverwrite);
            if (!Succeeded(result))
                PrintToConsole("d3d: failed to lock dynamic index buffer, offset %i size %i [%s]\n", m_IndexOffset,
                               indexBytes, GetD3D9ErrorString(result));
        }
        if (!Succeeded(result))
        {
            m_VertexBuffer->Unlock();
            AbandonChunk();
            return false;
        }
        m_IndexLocked = true;
        // Indices are 16 bits wide, so the byte offset is halved to get the index number the draw
        // call expects.
        m_StartIndex = m_IndexOffset / 2;
        *outIndices = static_cast<uint16_t*>(indices);
    }
    *outVertices = vertices;
    return true;
}

// Passing fewer vertices or indices than were reserved is normal. Both locks end before the chunk
// is closed, as Direct3D must not draw from a locked buffer.
void DynamicVBOD3D9::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    const bool lent = IsChunkLent();
    if (lent && m_VertexBuffer != nullptr)
        m_VertexBuffer->Unlock();
    if (lent && m_IndexLocked && m_IndexBuffer != nullptr)
        m_IndexBuffer->Unlock();
    m_IndexLocked = false;
    if (!EndChunk(actualVertices, actualIndices))
        return;
    // Advances by the used size, not the reserved one: 10 vertices of 24 bytes move the offset by
    // 240 even if 100 were reserved, and the next chunk reuses the rest.
    m_VertexOffset += actualVertices * m_LastChunkStride;
    m_IndexOffset += actualIndices * 2;
}

// Stream, declaration and channel bindings are set before BeforeDrawCall, and the draw comes last.
// The stream offset stays 0 because m_FirstVertex selects the chunk; in indexed draws it is added
// to each index, so callers number their vertices from 0.
void DynamicVBOD3D9::DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount)
{
    if (!HasChunkToDraw())
        return;
    Device* device = GetD3D9Device();
    if (device == nullptr || m_VertexBuffer == nullptr)
        return;
    const uint32_t vertices = m_LastChunkVertices;
    const uint32_t indices = m_LastChunkIndices;
    device->SetStreamSource(0, m_VertexBuffer, 0, m_LastChunkStride);
    device->SetVertexDeclaration(m_Declaration);
    m_Device.ApplyVertexChannelsToKey(bindings, m_LastChunkChannels);
    m_Device.BeforeDrawCall(false);
    switch (GetLastRenderMode())
    {
    case kDrawTriangleStrip:
        // A strip of n vertices has n - 2 triangles. The guard stops the unsigned subtraction from
        // wrapping to a huge count when fewer than 2 exist.
        device->DrawPrimitive(kPrimTriangleStrip, m_FirstVertex, vertices >= 2 ? vertices - 2 : 0);
        break;
    case kDrawIndexedTriangleStrip:
        device->SetIndices(m_IndexBuffer);
        device->DrawIndexedPrimitive(kPrimTriangleStrip, m_FirstVertex, 0, vertices, m_StartIndex,
                                     indices >= 2 ? indices - 2 : 0);
        break;
    case kDrawQuads:
        // The failure flag stops a new attempt, and a new console line, on every later quad draw.
        if (m_QuadIndexBuffer == nullptr && !m_QuadIndexBufferFailed && !CreateQuadIndexBuffer())
            m_QuadIndexBufferFailed = true;
        if (m_QuadIndexBuffer == nullptr)
            return;
        device->SetIndices(m_QuadIndexBuffer);
        // Four vertices make two triangles, hence vertices / 2. The start index is 0 because the
        // pattern is the same for every chunk.
        device->DrawIndexedPrimitive(kPrimTriangleList, m_FirstVertex, 0, vertices, 0, vertices / 2);
        break;
    case kDrawIndexedTriangles:
    default:
        device->SetIndices(m_IndexBuffer);
        device->DrawIndexedPrimitive(kPrimTriangleList, m_FirstVertex, 0, vertices, m_StartIndex, indices / 3);
        break;
    }
    m_Device.GetFrameStats().AddDrawCall(primitiveCount, vertices);
}

// Uses the managed pool, so these indices survive a device reset, unlike the default-pool
// streaming buffers. The size is six 2-byte indices for each quad.
bool DynamicVBOD3D9::CreateQuadIndexBuffer()
{
    Device* device = GetD3D9Device();
    const uint32_t bytes = kQuadCount * 6 * 2;
    Result result = device->CreateIndexBuffer(bytes, kUsageWriteOnly, kFmtIndex16, kPoolManaged, &m_QuadIndexBuffer);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to create quads index buffer [%s]\n", GetD3D9ErrorString(result));
        m_QuadIndexBuffer = nullptr;
        return false;
    }
    void* memory = nullptr;
    result = m_QuadIndexBuffer->Lock(0, 0, &memory, 0);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to lock quads index buffer [%s]\n", GetD3D9ErrorString(result));
        // Releasing it keeps DrawChunk from drawing with a buffer that was never filled.
        SafeRelease(m_QuadIndexBuffer);
        return false;
    }
    uint16_t* indices = static_cast<uint16_t*>(memory);
    for (uint32_t quad = 0; quad < kQuadCount; ++quad)
    {
        // The highest vertex number has to fit in 16 bits, so kQuadCount must not exceed 16384.
        // Quad 1 starts at vertex 4 and gets 5, 6, 4 and 6, 7, 4: two triangles with the same
        // winding that share the diagonal from 4 to 6.
        const uint16_t a = static_cast<uint16_t>(quad * 4);
        indices[0] = a + 1;
        indices[1] = a + 2;
        indices[2] = a;
        indices[3] = a + 2;
        indices[4] = a + 3;
        indices[5] = a;
        indices += 6;
    }
    m_QuadIndexBuffer->Unlock();
    return true;
}
