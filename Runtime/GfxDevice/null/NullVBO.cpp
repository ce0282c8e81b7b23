/*
 * Implements vertex buffers and streaming chunks that do all the bookkeeping and no drawing.
 * Updates store stream descriptions, mapping hands the stored one back, and the dynamic buffer
 * lends scratch memory between GetChunk and ReleaseChunk, which wrap BeginChunk and EndChunk.
 */
#include "Runtime/GfxDevice/null/NullVBO.h"

void NullVBO::UpdateVertexData(const VertexStreamData& data)
{
    if (!HoldsOwnCopy())
    {
        m_VertexData = data;
        return;
    }
    const size_t size = GetInterleavedVertexSize(data);
    // A changed size may move the storage, which is why the kept description is rebuilt from
    // data() on every update.
    if (size != m_OwnCopy.size())
        m_OwnCopy.assign(size, 0);
    InterleaveVertexStreams(data, m_OwnCopy.data());
    // The kept description walks the copy: present channels in channel order, one stride apart.
    m_VertexData = MakeInterleavedStreamData(m_OwnCopy.data(), data.GetChannelMask(), data.vertexCount);
}

void NullVBO::UpdateIndexData(const IndexBufferData& data)
{
    m_IndexData = data;
    m_IndexBytes = GetIndexDataSize(data);
}

bool NullVBO::MapVertexStream(VertexStreamData& outData)
{
    m_IsStreamMapped = true;
    outData = m_VertexData;
    return true;
}

bool NullVBO::GetVertexStreamData(VertexStreamData& outData)
{
    outData = VertexStreamData();
    return false;
}

bool NullVBO::GetIndexData(IndexBufferData& outData)
{
    outData = IndexBufferData();
    return false;
}

bool NullDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                              void** outVertices, uint16_t** outIndices)
{
    ChunkSize size;
    if (!BeginChunk(channelMask, maxVertices, maxIndices, mode, size))
        return false;
    // Growing only when too small means a 100-byte chunk after a 400-byte one leaves the scratch
    // at 400.
    if (m_VertexScratch.size() < size.vertexBytes)
        m_VertexScratch.resize(size.vertexBytes);
    *outVertices = m_VertexScratch.data();
    // Both indexed modes get index room: a caller of the indexed strip writes indices too.
    if (size.indexBytes != 0)
    {
        // The index scratch counts 16-bit entries, so 12 bytes become 6. With zero index bytes,
        // *outIndices is left untouched.
        const size_t indices = size.indexBytes / sizeof(uint16_t);
        if (m_IndexScratch.size() < indices)
            m_IndexScratch.resize(indices);
        *outIndices = m_IndexScratch.data();
    }
    return true;
}

void NullDynamicVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    EndChunk(actualVertices, actualIndices);
}
