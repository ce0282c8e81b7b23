/*
 * Each upload is recorded by the base class and then interleaved into a new block, which mapping
 * and position reads address through the channel mask and vertex count saved with it.
 */
#include "Tests/GfxDevice/InterleavedRecordingVBO.h"

#include <cstring>

void InterleavedRecordingVBO::UpdateVertexData(const VertexStreamData& data)
{
    RecordingVBO::UpdateVertexData(data);
    channels = data.GetChannelMask();
    vertexCount = data.vertexCount;
    storage.reset(new uint8_t[GetInterleavedVertexSize(data)]);
    InterleaveVertexStreams(data, storage.get());
}

bool InterleavedRecordingVBO::MapVertexStream(VertexStreamData& outData)
{
    if (storage == nullptr)
        return false;
    m_IsStreamMapped = true;
    outData = MakeInterleavedStreamData(storage.get(), channels, vertexCount);
    return true;
}

Vector3f InterleavedRecordingVBO::Position(int vertex) const
{
    Vector3f p;
    // Reads from the vertex's first byte, so position must be the first channel in the mask.
    std::memcpy(&p, storage.get() + size_t(vertex) * GetVertexChannelsStride(channels), sizeof(p));
    return p;
}
