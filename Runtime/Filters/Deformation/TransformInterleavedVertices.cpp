/*
 * Gathers the channel pointers into one VertexStreamData and a mask with a bit per present
 * channel, then lets TransformVerticesStrided do the arithmetic and the writing, with an output
 * stride worked out from that mask.
 */
#include "Runtime/Filters/Deformation/TransformInterleavedVertices.h"

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"

uint32_t TransformInterleavedVertices(const void* positions, const void* normals, const void* colors,
                                      const void* uv0, const void* uv1, const void* tangents, void* output,
                                      const Matrix4x4f& matrix, int vertexCount, int inputStride)
{
    const void* channels[kVertexChannelCount] = {positions, normals, colors, uv0, uv1, tangents};
    VertexStreamData source;
    uint32_t mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channels[channel] == nullptr)
            continue;
        source.channels[channel] = static_cast<uint8_t*>(const_cast<void*>(channels[channel]));
        source.channelStrides[channel] = static_cast<uint16_t>(inputStride);
        // Positions and uv0 alone, at places 0 and 3 of the array, give 1 | 8 = 9.
        mask |= 1u << channel;
    }
    // Tested before the casts, because a negative count would turn into a huge unsigned one;
    // output stays untouched.
    if (vertexCount <= 0)
        return GetVertexChannelsStride(mask);
    source.vertexCount = static_cast<uint32_t>(vertexCount);
    const uint32_t outputStride = GetVertexChannelsStride(mask);
    TransformVerticesStrided(source, 0, static_cast<uint32_t>(vertexCount), mask, matrix,
                             static_cast<uint8_t*>(output), outputStride);
    return outputStride;
}
