/*
 * Keeps a mesh in one vertex and one index buffer and draws from them. UpdateVertexData
 * interleaves the caller's streams into m_Vertices, makes the buffer when needed and sends the
 * bytes on through UploadVertices, which the unmapping of a stream also uses. UpdateIndexData
 * sends the indices to the GPU without keeping a system copy. DrawVBO needs both buffers made
 * first, and binds them with the layout for m_ChannelMask before it issues the call.
 */
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"

#include <cstring>

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Nulls the caller's pointer too, since a null pointer is what makes the next update create a new
// buffer.
void ReleaseBuffer(D3D11::Buffer*& buffer)
{
    if (buffer != nullptr)
        buffer->Release();
    buffer = nullptr;
}

// Fills a buffer without CPU access: a staging buffer of the same size is written and copied over.
void UploadThroughStaging(D3D11::Buffer* destination, const void* data, uint32_t size)
{
    D3D11::Device* device = GetD3D11Device();
    D3D11::DeviceContext* context = GetD3D11Context();
    if (device == nullptr || context == nullptr || size == 0)
        return;
    D3D11::BufferDesc desc;
    desc.byteWidth = size;
    desc.usage = D3D11::kUsageStaging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = D3D11::kCpuAccessWrite;
    D3D11::Buffer* staging = nullptr;
    D3D11::Result result = device->CreateBuffer(desc, nullptr, &staging);
    if (!D3D11::Succeeded(result) || staging == nullptr)
    {
        PrintToConsole("d3d11: failed to create staging buffer of size %d [0x%X]\n", static_cast<int>(size),
                       static_cast<uint32_t>(result));
        return;
    }
    D3D11::MappedSubresource mapped;
    if (D3D11::Succeeded(context->Map(staging, 0, D3D11::kMapWrite, 0, mapped)) && mapped.data != nullptr)
    {
        memcpy(mapped.data, data, size);
        // The copy comes after the unmap because the GPU may not use a resource that is still
        // mapped. CopyResource also needs buffers of equal size, so size must be the destination's
        // full width.
        context->Unmap(staging, 0);
        context->CopyResource(destination, staging);
    }
    // Direct3D keeps the staging memory until the queued copy is done, so the reference can go
    // now.
    staging->Release();
}
} // namespace

VBOD3D11::~VBOD3D11()
{
    ReleaseBuffer(m_VertexBuffer);
    ReleaseBuffer(m_IndexBuffer);
}

void VBOD3D11::UpdateVertexData(const VertexStreamData& data)
{
    const uint32_t size = static_cast<uint32_t>(GetInterleavedVertexSize(data));
    // A Direct3D buffer has a fixed size: going from 1200 to 1600 bytes releases the old one so
    // that a new one is made below, while an equal size reuses it.
    if (m_VertexBuffer != nullptr && size != m_VertexBufferSize)
        ReleaseBuffer(m_VertexBuffer);
    m_VertexBufferSize = size;
    m_VertexCount = data.vertexCount;
    m_ChannelMask = data.GetChannelMask();
    m_Stride = GetVertexChannelsStride(m_ChannelMask);
    m_Vertices.assign(size, 0);
    if (size == 0)
        return;
    InterleaveVertexStreams(data, m_Vertices.data());

    if (m_VertexBuffer == nullptr)
    {
        D3D11::Device* device = GetD3D11Device();
        if (device == nullptr)
            return;
        D3D11::BufferDesc desc;
        desc.byteWidth = size;
        // The dynamic kind is mapped by UploadVertices and so needs CPU write access; the default
        // kind is filled by a GPU copy and gets none.
        const bool dynamic = m_UsageHint == kVBOUsageDynamic;
        desc.usage = dynamic ? D3D11::kUsageDynamic : D3D11::kUsageDefault;
        desc.cpuAccessFlags = dynamic ? static_cast<uint32_t>(D3D11::kCpuAccessWrite) : 0u;
        desc.bindFlags = D3D11::kBindVertexBuffer;
        const D3D11::Result result = device->CreateBuffer(desc, nullptr, &m_VertexBuffer);
        if (!D3D11::Succeeded(result) || m_VertexBuffer == nullptr)
        {
            m_VertexBuffer = nullptr;
            PrintToConsole("d3d11: failed to create vertex buffer of size %d [0x%X]\n", static_cast<int>(size),
                           static_cast<uint32_t>(result));
            return;
        }
    }
    UploadVertices();
}

void VBOD3D11::UploadVertices()
{
    D3D11::DeviceContext* context = GetD3D11Context();
    if (m_VertexBuffer == nullptr || context == nullptr || m_Vertices.empty())
        return;
    if (m_UsageHint != kVBOUsageDynamic)
    {
        UploadThroughStaging(m_VertexBuffer, m_Vertices.data(), m_VertexBufferSize);
        return;
    }
    D3D11::MappedSubresource mapped;
    // Discard hands out memory with undefined contents, so the whole vertex copy is written each
    // time, even after a change to one channel.
    if (D3D11::Succeeded(context->Map(m_VertexBuffer, 0, D3D11::kMapWriteDiscard, 0, mapped)) && mapped.data != nullptr)
    {
        memcpy(mapped.data, m_Vertices.data(), m_VertexBufferSize);
        context->Unmap(m_VertexBuffer, 0);
    }
}

void VBOD3D11::UpdateIndexData(const IndexBufferData& data)
{
    // Any stride other than 4 counts as 2 bytes: 300 indices give 600 bytes, or 1200 at stride 4.
    // Null indices give size 0, which releases an existing buffer.
    m_IndexSize = data.stride == 4 ? 4u : 2u;
    const uint32_t size = data.indices != nullptr ? static_cast<uint32_t>(data.count * m_IndexSize) : 0;
    if (m_IndexBuffer != nullptr && size != m_IndexBufferSize)
        ReleaseBuffer(m_IndexBuffer);
    m_IndexBufferSize = size;
    if (size == 0)
        return;
    if (m_IndexBuffer == nullptr)
    {
        D3D11::Device* device = GetD3D11Device();
        if (device == nullptr)
            return;
        D3D11::BufferDesc desc;
        desc.byteWidth = size;
        desc.usage = D3D11::kUsageDefault;
        desc.bindFlags = D3D11::kBindIndexBuffer;
        const D3D11::Result result = device->CreateBuffer(desc, nullptr, &m_IndexBuffer);
        if (!D3D11::Succeeded(result) || m_IndexBuffer == nullptr)
        {
            m_IndexBuffer = nullptr;
            PrintToConsole("d3d11: failed to create index buffer of size %d [0x%X]\n", static_cast<int>(size),
                           static_cast<uint32_t>(result));
            return;
        }
    }
    UploadThroughStaging(m_IndexBuffer, data.indices, size);
}

void VBOD3D11::DrawVBO(const ChannelBindings& bindings, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                       uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                       uint32_t availableChannels)
{
    // No indices means nothing to draw and is no error. A buffer whose creation failed keeps its
    // nonzero size, so it gets past this test and is logged below.
    if (m_IndexBufferSize == 0)
        return;
    D3D11::DeviceContext* context = GetD3D11Context();
    if (m_VertexBuffer == nullptr || m_IndexBuffer == nullptr || context == nullptr)
    {
        PrintToConsole("d3d: VB or IB is null\n");
        return;
    }
    const uint32_t offset = 0;
    context->IASetVertexBuffers(0, 1, &m_VertexBuffer, &m_Stride, &offset);
    context->IASetInputLayout(m_Device.GetInputLayout(m_ChannelMask));
    m_Device.BeforeDrawCall(false);
    context->IASetIndexBuffer(m_IndexBuffer, m_IndexSize == 4 ? D3D11::kFormatR32Uint : D3D11::kFormatR16Uint, 0);
    context->IASetPrimitiveTopology(strip ? D3D11::kTopologyTriangleStrip : D3D11::kTopologyTriangleList);
    // The API counts in indices, not bytes: byte offset 12 is index 6 with 2-byte indices and
    // index 3 with 4-byte ones.
    context->DrawIndexed(indexCount, firstIndexByte / m_IndexSize, 0);
    m_Device.GetFrameStats().AddDrawCall(static_cast<int>(triangleCount), static_cast<int>(vertexCount));
}

bool VBOD3D11::MapVertexStream(VertexStreamData& outData)
{
    if (m_VertexBuffer == nullptr)
    {
        PrintToConsole("d3d: attempt to map null vertex buffer\n");
        return false;
    }
    // The pointers lead into m_Vertices, so the next UpdateVertexData, which refills that vector,
    // may leave them dangling.
    outData = MakeInterleavedStreamData(m_Vertices.data(), m_ChannelMask, m_VertexCount);
    m_IsStreamMapped = true;
    return true;
}

void VBOD3D11::UnmapVertexStream()
{
    // Without a mapping there is nothing new to send, so a second unmap uploads nothing.
    if (!m_IsStreamMapped)
        return;
    m_IsStreamMapped = false;
    UploadVertices();
}

// No read-back: the output is emptied so that no old pointers stay in it.
bool VBOD3D11::GetVertexStreamData(VertexStreamData& outData)
{
    outData = VertexStreamData();
    return false;
}

bool VBOD3D11::GetIndexData(IndexBufferData& outData)
{
    outData = IndexBufferData();
    return false;
}
