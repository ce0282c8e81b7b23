#pragma once

// The vertex channels of a mesh and how they are packed into one interleaved vertex: the present
// channels follow each other in channel order with no gaps, so a vertex's stride is the sum of
// their sizes. Meshes hand their vertices over as separate streams (VertexStreamData); every
// device's vertex buffer keeps them interleaved.

#include <cstddef>
#include <cstdint>

enum VertexChannel
{
    kVertexChannelVertex = 0,    // position, 3 floats
    kVertexChannelNormal = 1,    // 3 floats
    kVertexChannelColor = 2,     // 4 bytes r, g, b, a
    kVertexChannelTexCoord0 = 3, // 2 floats
    kVertexChannelTexCoord1 = 4, // 2 floats
    kVertexChannelTangent = 5,   // 4 floats
    kVertexChannelCount = 6
};

// Bit (1 << channel) is set for every present channel.
enum VertexChannelMask : uint32_t
{
    kVertexChannelMaskVertex = 1u << kVertexChannelVertex,
    kVertexChannelMaskNormal = 1u << kVertexChannelNormal,
    kVertexChannelMaskColor = 1u << kVertexChannelColor,
    kVertexChannelMaskTexCoord0 = 1u << kVertexChannelTexCoord0,
    kVertexChannelMaskTexCoord1 = 1u << kVertexChannelTexCoord1,
    kVertexChannelMaskTangent = 1u << kVertexChannelTangent,
    kVertexChannelMaskAll = (1u << kVertexChannelCount) - 1
};

// Bytes of the channel in an interleaved vertex: 12, 12, 4, 8, 8, 16; 0 for a number that is no
// channel.
uint32_t GetVertexChannelSize(int channel);
// The interleaved stride of the channels in the mask (bits beyond the six channels are ignored).
uint32_t GetVertexChannelsStride(uint32_t channelMask);

// One mesh's vertices as separate streams. A channel is present when its pointer is set; its
// stride 0 means the channel's own size. The pointers are writable because a mapped vertex
// buffer hands out the same record for writing.
struct VertexStreamData
{
    uint8_t* channels[kVertexChannelCount] = {};
    uint16_t channelStrides[kVertexChannelCount] = {};
    uint32_t vertexCount = 0;

    uint32_t GetChannelMask() const;
    // The stride to walk the channel by: its own size when the record says 0.
    uint32_t GetChannelStride(int channel) const;
};

// A mesh's indices: 16-bit, or 32-bit for a mesh whose vertices 16 bits cannot address (only on
// devices whose caps say they draw them). No pointer means no indices.
struct IndexBufferData
{
    const void* indices = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0; // bytes of one index: 2 or 4

    // The indices as 16-bit values; null when there are none or they are 32-bit.
    const uint16_t* GetIndices16() const { return stride == 2 ? static_cast<const uint16_t*>(indices) : nullptr; }
};

// Where each present channel sits inside an interleaved vertex of the mask's channels.
struct InterleavedChannelLayout
{
    uint32_t channelMask = 0;
    uint32_t stride = 0;
    // Offset and stride of each channel; both 0 for an absent channel.
    uint32_t offsets[kVertexChannelCount] = {};
    uint32_t strides[kVertexChannelCount] = {};
};
InterleavedChannelLayout GetInterleavedChannelLayout(uint32_t channelMask);

// The stream record of interleaved vertices at `vertices`: each present channel points at its
// offset inside the first vertex and walks by the vertex stride; absent channels stay null with
// stride 0.
VertexStreamData MakeInterleavedStreamData(uint8_t* vertices, uint32_t channelMask, uint32_t vertexCount);

// Vertex count × the stride of the present channels.
size_t GetInterleavedVertexSize(const VertexStreamData& streams);
// Index count × stride; 0 when there is no index pointer.
size_t GetIndexDataSize(const IndexBufferData& indexData);

// Packs the present channels into `destination` (GetInterleavedVertexSize bytes), walking every
// source stream by its stride, and returns the vertex stride. The first present channel must be
// 12 bytes (the position, or the normal when there is no position); without one nothing is
// written and the result is 0, as it is for a null destination with vertices to write. Colours
// are written with red and blue swapped while the caps' usesBGRAVertexColors is set.
uint32_t InterleaveVertexStreams(const VertexStreamData& streams, void* destination);

// Colours as packed words, memory order r, g, b, a (red in the lowest byte): each byte becomes
// floor(a × b / 255).
uint32_t MultiplyColorRGBA32(uint32_t a, uint32_t b);

// A packed colour with its red and blue bytes exchanged: the vertex colour order of devices whose
// caps set usesBGRAVertexColors.
inline uint32_t SwapColorRedBlue(uint32_t color)
{
    return (color & 0xFF00FF00u) | ((color >> 16) & 0xFFu) | ((color & 0xFFu) << 16);
}
