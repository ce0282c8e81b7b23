/*
 * Uploads a mesh's vertices and indices into Direct3D 9 buffers and issues the indexed draws that
 * read them. The two update methods recreate a buffer when its byte size changes, fill it under a
 * lock and keep the source data for later reads. DrawVBO uses the mesh's own index buffer, while
 * DrawCustomIndexed copies the caller's indices into s_Shared, which every instance writes to in
 * turn. Both need a successful vertex upload first, since stream, stride and declaration come from
 * it.
 */
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"

#include <algorithm>
#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
// One dynamic index buffer for every custom-indexed draw, written front to back within a frame.
struct SharedIndexBuffer
{
    IndexBuffer* buffer = nullptr;
    // Both numbers are in bytes; offset is where the next part goes.
    uint32_t size = 0;
    uint32_t offset = 0;
};
SharedIndexBuffer s_Shared;

const uint32_t kStaticUsage = kUsageWriteOnly;
} // namespace

VBOD3D9::VBOD3D9(GfxDeviceD3D9& device) : m_Device(device)
{
}

VBOD3D9::~VBOD3D9()
{
    if (m_VertexBuffer != nullptr)
        m_VertexBuffer->Release();
    if (m_IndexBuffer != nullptr)
        m_IndexBuffer->Release();
    if (m_Registered)
        m_Device.UnregisterDynamicVBO(this);
}

// Leaves a null pointer, which IsVertexBufferLost reports and the draw methods refuse, until the
// next UpdateVertexData creates a new buffer.
void VBOD3D9::ReleaseVertexBuffer()
{
    if (m_VertexBuffer != nullptr)
        m_VertexBuffer->Release();
    m_VertexBuffer = nullptr;
    m_VertexBufferSize = 0;
}

void VBOD3D9::ReleaseSharedIndexBuffer()
{
    if (s_Shared.buffer != nullptr)
        s_Shared.buffer->Release();
    // Size and offset go with the pointer, so the next custom-indexed part creates a buffer and
    // starts at its front.
    s_Shared = SharedIndexBuffer();
}

void VBOD3D9::UpdateVertexData(const VertexStreamData& data)
{
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    const bool dynamic = GetUsageHint() == kVBOUsageDynamic;
    const uint32_t size = static_cast<uint32_t>(GetInterleavedVertexSize(data));
    if (dynamic && !m_Registered)
    {
        m_Device.RegisterDynamicVBO(this);
        m_Registered = true;
    }
    // Direct3D 9 does not allow dynamic usage in the managed pool, so usage and pool are picked as
    // a pair.
    const uint32_t usage = dynamic ? kD3D9DynamicBufferUsage : kStaticUsage;
    const uint32_t pool = dynamic ? kPoolDefault : kPoolManaged;
    if (m_VertexBuffer == nullptr)
    {
        const Result result = device->CreateVertexBuffer(size, usage, pool, &m_VertexBuffer);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to create vertex buffer of size %d [%s]\n", size, GetD3D9ErrorString(result));
            m_VertexBuffer = nullptr;
            return;
        }
        m_VertexBufferSize = size;
    }
    else if (m_VertexBufferSize != size)
    {
        // After the release this pointer serves only as a number for the failure message and must
        // not be dereferenced.
        VertexBuffer* old = m_VertexBuffer;
        old->Release();
        m_VertexBuffer = nullptr;
        m_VertexBufferSize = 0;
        const Result result = device->CreateVertexBuffer(size, usage, pool, &m_VertexBuffer);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to resize vertex buffer %p to size %d [%s]\n", static_cast<void*>(old), size,
                           GetD3D9ErrorString(result));
            m_VertexBuffer = nullptr;
            return;
        }
        m_VertexBufferSize = size;
    }

    m_VertexCount = data.vertexCount;
    void* memory = nullptr;
    // Offset 0 and size 0 lock the whole buffer. Discard lets the driver hand out new memory while
    // the GPU may still read the old contents, which suits a full rewrite.
    const Result result = m_VertexBuffer->Lock(0, 0, &memory, dynamic ? static_cast<uint32_t>(kLockDiscard) : 0u);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to lock vertex buffer %p [%s]\n", static_cast<void*>(m_VertexBuffer),
                       GetD3D9ErrorString(result));
        return;
    }
    InterleaveVertexStreams(data, memory);
    m_VertexBuffer->Unlock();

    // Mask, stride and declaration describe the layout just written and have to change together,
    // or draws would read the vertices at wrong offsets.
    m_ChannelMask = data.GetChannelMask();
    m_Stride = GetVertexChannelsStride(m_ChannelMask);
    m_Declaration = m_Device.GetVertexDeclaration(m_ChannelMask);
    m_RetainedVertices = data;
}

void VBOD3D9::UpdateIndexData(const IndexBufferData& data)
{
    Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    const uint32_t size = data.indices != nullptr ? static_cast<uint32_t>(GetIndexDataSize(data)) : 0;
    if (size == 0)
    {
        // Size 0 makes DrawVBO return silently. The buffer object stays, and the next non-empty
        // update replaces it because its size differs from 0.
        m_IndexBufferSize = 0;
        m_RetainedIndices = IndexBufferData();
        return;
    }
    const uint32_t indexSize = data.stride == 4 ? 4u : 2u;
    // Equal byte sizes are not enough to reuse the buffer, whose format is fixed at creation: six
    // 16-bit indices and three 32-bit ones both take 12 bytes.
    if (m_IndexBuffer == nullptr || m_IndexBufferSize != size || m_IndexSize != indexSize)
    {
        m_IndexSize = indexSize;
        IndexBuffer* old = m_IndexBuffer;
        if (old != nullptr)
            old->Release();
        m_IndexBuffer = nullptr;
        m_IndexBufferSize = 0;
        const Result result = device->CreateIndexBuffer(size, kStaticUsage, indexSize == 4 ? kFmtIndex32 : kFmtIndex16,
                                                        kPoolManaged, &m_IndexBuffer);
        if (!Succeeded(result))
        {
            if (old == nullptr)
                PrintToConsole("d3d: failed to create index buffer of size %d [%s]\n", size,
                               GetD3D9ErrorString(result));
            else
                PrintToConsole("d3d: failed to resize index buffer %p to size %d [%s]\n", static_cast<void*>(old), size,
                               GetD3D9ErrorString(result));
            m_IndexBuffer = nullptr;
            return;
        }
        m_IndexBufferSize = size;
    }
    void* memory = nullptr;
    const Result result = m_IndexBuffer->Lock(0, 0, &memory, 0);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to lock index buffer %p [%s]\n", static_cast<void*>(m_IndexBuffer),
                       GetD3D9ErrorString(result));
        return;
    }
    memcpy(memory, data.indices, size);
    m_IndexBuffer->Unlock();
    m_RetainedIndices = data;
}

void VBOD3D9::DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                      uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                      uint32_t availableChannels)
{
    if (m_IndexBufferSize == 0)
        return;
    Device* device = GetD3D9Device();
    if (device == nullptr || m_VertexBuffer == nullptr || m_IndexBuffer == nullptr)
    {
        PrintToConsole("d3d: VB or IB is null\n");
        return;
    }
    device->SetStreamSource(0, m_VertexBuffer, 0, m_Stride);
    device->SetVertexDeclaration(m_Declaration);
    m_Device.ApplyVertexChannelsToKey(bindings, m_ChannelMask);
    m_Device.BeforeDrawCall(false);
    device->SetIndices(m_IndexBuffer);
    // The guard stops the unsigned subtraction from wrapping for a strip of 0 or 1 index.
    const uint32_t primitives = strip ? (indexCount >= 2 ? indexCount - 2 : 0) : triangleCount;
    // The start is passed in indices, not bytes: firstIndexByte 12 is index 6 at two bytes each
    // and index 3 at four.
    device->DrawIndexedPrimitive(strip ? kPrimTriangleStrip : kPrimTriangleList, 0, firstVertex, vertexCount,
                                 firstIndexByte / m_IndexSize, primitives);
    m_Device.GetFrameStats().AddDrawCall(primitives, vertexCount);
}

void VBOD3D9::DrawCustomIndexed(const ChannelBindings& bindings, const uint16_t* indices, uint32_t indexCount,
                                bool strip, uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                                uint32_t statisticsVertexCount)
{
    Device* device = GetD3D9Device();
    if (device == nullptr || m_VertexBuffer == nullptr)
    {
        PrintToConsole("d3d: VB is null\n");
        return;
    }
    if (indices == nullptr || indexCount == 0)
        return;
    device->SetStreamSource(0, m_VertexBuffer, 0, m_Stride);
    device->SetVertexDeclaration(m_Declaration);
    m_Device.ApplyVertexChannelsToKey(bindings, m_ChannelMask);
    m_Device.BeforeDrawCall(false);

    if (indexCount <= kMaxCustomIndices)
    {
        const uint32_t primitives = strip ? (indexCount >= 2 ? indexCount - 2 : 0) : triangleCount;
        DrawCustomIndexedPart(indices, indexCount, strip, primitives, firstVertex, endVertex);
        m_Device.GetFrameStats().AddDrawCall(triangleCount, statisticsVertexCount);
        return;
    }

    // Larger draws go in parts that each end on a whole triangle: lists cut at a multiple of three,
    // strips restart two indices back from an even position so the next part's first triangle has
    // the winding the whole strip gives it there.
    uint32_t start = 0;
    if (strip)
    {
        const uint32_t step = kMaxCustomIndices - 2; // even, so every part starts at an even index
        // A triangle needs three remaining indices. With 100000 indices the parts are 64000 from
        // index 0 and 36002 from index 63998, giving 63998 + 36000 = 99998 triangles, as in the
        // unbroken strip.
        while (start + 2 < indexCount)
        {
            const uint32_t count = std::min(kMaxCustomIndices, indexCount - start);
            DrawCustomIndexedPart(indices + start, count, true, count - 2, firstVertex, endVertex);
            start += step;
        }
    }
    else
    {
        // 64000 is not a multiple of three, so a full part holds 63999 indices. For 100000 indices
        // whole is 99999, sent as 63999 and 36000, and the last index is dropped.
        const uint32_t part = kMaxCustomIndices - kMaxCustomIndices % 3;
        const uint32_t whole = indexCount - indexCount % 3;
        while (start + 3 <= whole)
        {
            const uint32_t count = std::min(part, whole - start);
            DrawCustomIndexedPart(indices + start, count, false, count / 3, firstVertex, endVertex);
            start += count;
        }
    }
    // However many parts were sent, the statistics record one call with the caller's totals.
    m_Device.GetFrameStats().AddDrawCall(triangleCount, statisticsVertexCount);
}

// Appends one part to s_Shared and draws it. The caller must have checked the device and must keep
// indexCount within kMaxCustomIndices, because the buffer never grows past that many two-byte
// indices.
void VBOD3D9::DrawCustomIndexedPart(const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t primitiveCount,
                                    uint32_t firstVertex, uint32_t endVertex)
{
    Device* device = GetD3D9Device();
    // Asks for twice the part's bytes, or the mesh's own index size if larger, capped at 128000.
    // With no mesh indices, a part of 300 asks for 1200 bytes and fills 600; a full part of 64000
    // fits the cap exactly.
    const uint32_t needed =
        std::min<uint32_t>(std::max<uint32_t>(m_IndexBufferSize, indexCount * 4), kMaxCustomIndices * 2);
    if (s_Shared.buffer == nullptr || s_Shared.size < needed)
    {
        ReleaseSharedIndexBuffer();
        const Result result =
            device->CreateIndexBuffer(needed, kD3D9DynamicBufferUsage, kFmtIndex16, kPoolDefault, &s_Shared.buffer);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to create custom index buffer of size %d [%s]\n", needed,
                           GetD3D9ErrorString(result));
            s_Shared = SharedIndexBuffer();
            return;
        }
        s_Shared.size = needed;
        s_Shared.offset = 0;
    }

    const uint32_t bytes = indexCount * 2;
    void* memory = nullptr;
    // A part that does not fit behind the last one discards and starts again at 0. In a 1200-byte
    // buffer, two 600-byte parts land at 0 and 600, and a third takes this branch.
    if (s_Shared.offset + bytes > s_Shared.size)
    {
        const Result result = s_Shared.buffer->Lock(0, bytes, &memory, kLockDiscard);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock shared index buffer with discard [%s]\n", GetD3D9ErrorString(result));
            return;
        }
        s_Shared.offset = 0;
    }
    else
    {
        // No-overwrite promises Direct3D that the bytes of earlier draws stay untouched, so the
        // lock need not wait for them. This holds because offset only moves forward between
        // discards.
        const Result result = s_Shared.buffer->Lock(s_Shared.offset, bytes, &memory, kLockNoOverwrite);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock shared index buffer, offset %i size %i [%s]\n", s_Shared.offset, bytes,
                           GetD3D9ErrorString(result));
            return;
        }
    }
    memcpy(memory, indices, bytes);
    s_Shared.buffer->Unlock();
    device->SetIndices(s_Shared.buffer);
    // The vertex count falls to 0 when endVertex is not above firstVertex, as the unsigned
    // difference would wrap. Byte offset 600 becomes start index 300.
    device->DrawIndexedPrimitive(strip ? kPrimTriangleStrip : kPrimTriangleList, 0, firstVertex,
                                 endVertex > firstVertex ? endVertex - firstVertex : 0, s_Shared.offset / 2,
                                 primitiveCount);
    s_Shared.offset += bytes;
}

// Hands out the locked buffer memory itself, which stays valid only until UnmapVertexStream. For
// dynamic meshes the lock discards, so the old contents cannot be relied on and the caller has to
// write every vertex.
bool VBOD3D9::MapVertexStream(VertexStreamData& outData)
{
    if (m_VertexBuffer == nullptr)
    {
        PrintToConsole("d3d: attempt to map null vertex buffer\n");
        return false;
    }
    m_IsStreamMapped = true;
    void* memory = nullptr;
    const Result result = m_VertexBuffer->Lock(
        0, 0, &memory, GetUsageHint() == kVBOUsageDynamic ? static_cast<uint32_t>(kLockDiscard) : 0u);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to map vertex buffer %p of size %i [%s]\n", static_cast<void*>(m_VertexBuffer),
                       m_VertexBufferSize, GetD3D9ErrorString(result));
        m_IsStreamMapped = false;
        return false;
    }
    outData = MakeInterleavedStreamData(static_cast<uint8_t*>(memory), m_ChannelMask, m_VertexCount);
    m_MappedRetained = false;
    return true;
}

void VBOD3D9::UnmapVertexStream()
{
    m_IsStreamMapped = false;
    // Data from GetVertexStreamData came without a lock, so there is nothing to unlock.
    if (m_MappedRetained)
    {
        m_MappedRetained = false;
        return;
    }
    if (m_VertexBuffer != nullptr)
        m_VertexBuffer->Unlock();
}

// Answers from the data kept by the last upload, so it works even while the vertex buffer is lost.
// The caller still ends the access with UnmapVertexStream.
bool VBOD3D9::GetVertexStreamData(VertexStreamData& outData)
{
    outData = m_RetainedVertices;
    m_IsStreamMapped = true;
    m_MappedRetained = true;
    return true;
}

bool VBOD3D9::GetIndexData(IndexBufferData& outData)
{
    m_IndexDataMapped = true;
    outData = m_RetainedIndices;
    return true;
}
