/*
 * Keeps the device-independent record of the streaming buffer's chunks. BeginChunk opens a loan
 * and works out its byte sizes, and EndChunk checks the written counts against that loan and
 * decides whether there is something to draw. A refused request or bad release goes through
 * AbandonChunk, which leaves no loan and an empty channel mask.
 */
#include "Runtime/GfxDevice/VBO.h"

#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Utilities/LogAssert.h"

VBO::~VBO() = default;

DynamicVBO::~DynamicVBO() = default;

bool DynamicVBO::BeginChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                            ChunkSize& outSize)
{
    outSize = ChunkSize();
    // The cast to unsigned makes a negative mode fail the same test as one that is too large.
    if (static_cast<uint32_t>(mode) >= kRenderModeCount || (channelMask & ~kVertexChannelMaskAll) != 0)
    {
        AbandonChunk();
        return false;
    }

    m_IsChunkLent = true;
    m_LastChunkChannels = channelMask;
    m_LastRenderMode = mode;
    m_LastChunkStride = GetVertexChannelsStride(channelMask);
    m_LastChunkVertices = 0;
    m_LastChunkIndices = 0;

    // Asking for 0 vertices at a stride of 24 lends 8 vertices, so vertexBytes is 192.
    m_LentVertices = maxVertices != 0 ? maxVertices : kMinimumChunkVertices;
    m_LentIndices = IsIndexedRenderMode(mode) ? maxIndices : 0;
    outSize.vertexBytes = static_cast<size_t>(m_LentVertices) * m_LastChunkStride;
    outSize.indexBytes = static_cast<size_t>(m_LentIndices) * sizeof(uint16_t);
    return true;
}

void DynamicVBO::AbandonChunk()
{
    m_IsChunkLent = false;
    m_LastChunkChannels = 0;
    m_LastChunkVertices = 0;
    m_LastChunkIndices = 0;
    m_LentVertices = 0;
    m_LentIndices = 0;
}

bool DynamicVBO::EndChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    if (!m_IsChunkLent)
    {
        // A release without a loan would draw memory nobody wrote.
        AssertString("DynamicVBO chunk released without being lent");
        AbandonChunk();
        return false;
    }
    const bool indexed = IsIndexedRenderMode(static_cast<RenderMode>(m_LastRenderMode));
    // The index count of a mode that is not indexed is only recorded.
    if (actualVertices > m_LentVertices || (indexed && actualIndices > m_LentIndices))
    {
        AssertString("DynamicVBO chunk released with more vertices or indices than it was lent");
        AbandonChunk();
        return false;
    }

    m_IsChunkLent = false;
    m_LastChunkVertices = actualVertices;
    m_LastChunkIndices = actualIndices;
    m_LentVertices = 0;
    m_LentIndices = 0;
    if (actualVertices == 0 || (indexed && actualIndices == 0))
    {
        // The empty mask is what makes HasChunkToDraw answer false; the recorded counts stay
        // readable.
        m_LastChunkChannels = 0;
        return false;
    }
    return true;
}
