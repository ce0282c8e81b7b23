/*
 * Packs separate vertex streams into one interleaved buffer and computes the strides, offsets and
 * byte sizes of that packing. InterleaveVertexStreams builds a mask from the non-null channel
 * pointers, looks up the copy loop for that mask in a table built at compile time, and runs it.
 * The layout functions walk the channels in the same ascending order as the loops, so the offsets
 * they report match the bytes a loop writes. The file also multiplies packed colours.
 */
#include "Runtime/GfxDevice/VertexChannels.h"

#include <cstring>
#include <utility>

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Indexed by VertexChannel. The copy loops repeat these sizes as literals, so both must change
// together or the reported strides and offsets stop matching the bytes written.
const uint32_t kChannelSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};

// One copy loop per channel combination: the channel tests are resolved at compile time, so
// each loop copies its channels with no per-vertex decision beyond the colour swap.
template <uint32_t kMask>
void InterleaveChannels(const VertexStreamData& streams, uint8_t* destination, bool swapRedBlue)
{
    // The loop advances these local pointers, which leaves the caller's record untouched. Null
    // pointers of absent channels are copied too, but the mask keeps them from being read.
    const uint8_t* source[kVertexChannelCount];
    uint32_t sourceStride[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        source[channel] = streams.channels[channel];
        sourceStride[channel] = streams.GetChannelStride(channel);
    }

    const uint32_t vertexCount = streams.vertexCount;
    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex)
    {
        uint8_t* out = destination;
        if constexpr ((kMask & kVertexChannelMaskVertex) != 0)
        {
            std::memcpy(out, source[kVertexChannelVertex], 12);
            source[kVertexChannelVertex] += sourceStride[kVertexChannelVertex];
            out += 12;
        }
        if constexpr ((kMask & kVertexChannelMaskNormal) != 0)
        {
            std::memcpy(out, source[kVertexChannelNormal], 12);
            source[kVertexChannelNormal] += sourceStride[kVertexChannelNormal];
            out += 12;
        }
        if constexpr ((kMask & kVertexChannelMaskColor) != 0)
        {
            // The colour passes through a local word so its bytes can be exchanged: 0x11223344 is
            // written as 0x11443322 when swapping, with the green and alpha bytes left in place.
            uint32_t color;
            std::memcpy(&color, source[kVertexChannelColor], 4);
            color = swapRedBlue ? SwapColorRedBlue(color) : color;
            std::memcpy(out, &color, 4);
            source[kVertexChannelColor] += sourceStride[kVertexChannelColor];
            out += 4;
        }
        if constexpr ((kMask & kVertexChannelMaskTexCoord0) != 0)
        {
            std::memcpy(out, source[kVertexChannelTexCoord0], 8);
            source[kVertexChannelTexCoord0] += sourceStride[kVertexChannelTexCoord0];
            out += 8;
        }
        if constexpr ((kMask & kVertexChannelMaskTexCoord1) != 0)
        {
            std::memcpy(out, source[kVertexChannelTexCoord1], 8);
            source[kVertexChannelTexCoord1] += sourceStride[kVertexChannelTexCoord1];
            out += 8;
        }
        if constexpr ((kMask & kVertexChannelMaskTangent) != 0)
        {
            std::memcpy(out, source[kVertexChannelTangent], 16);
            source[kVertexChannelTangent] += sourceStride[kVertexChannelTangent];
            out += 16;
        }
        // By now `out` has moved by the sizes of the present channels, which is one packed stride,
        // so the next vertex starts there without padding.
        destination = out;
    }
}

typedef void (*InterleaveFunction)(const VertexStreamData& streams, uint8_t* destination, bool swapRedBlue);

// A combination can be interleaved when its first channel is 12 bytes: the position, or the
// normal when there is no position. Every such combination has its loop, including the two that
// carry two texture coordinates and a tangent without a normal.
constexpr bool IsInterleavableMask(uint32_t mask)
{
    return (mask & (kVertexChannelMaskVertex | kVertexChannelMaskNormal)) != 0;
}

template <size_t... kMasks>
constexpr auto MakeInterleaveTable(std::index_sequence<kMasks...>)
{
    // A function cannot return a bare array, so the struct carries it. Of the 64 masks, the 16
    // with neither position nor normal get a null entry.
    struct Table
    {
        InterleaveFunction functions[sizeof...(kMasks)];
    };
    return Table{{(IsInterleavableMask(kMasks) ? &InterleaveChannels<kMasks> : nullptr)...}};
}

constexpr auto kInterleaveTable = MakeInterleaveTable(std::make_index_sequence<kVertexChannelMaskAll + 1>());
} // namespace

uint32_t GetVertexChannelSize(int channel)
{
    if (channel < 0 || channel >= kVertexChannelCount)
        return 0;
    return kChannelSizes[channel];
}

uint32_t GetVertexChannelsStride(uint32_t channelMask)
{
    uint32_t stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) != 0)
            stride += kChannelSizes[channel];
    }
    return stride;
}

uint32_t VertexStreamData::GetChannelMask() const
{
    uint32_t mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channels[channel] != nullptr)
            mask |= 1u << channel;
    }
    return mask;
}

uint32_t VertexStreamData::GetChannelStride(int channel) const
{
    if (channel < 0 || channel >= kVertexChannelCount)
        return 0;
    return channelStrides[channel] != 0 ? channelStrides[channel] : kChannelSizes[channel];
}

InterleavedChannelLayout GetInterleavedChannelLayout(uint32_t channelMask)
{
    InterleavedChannelLayout layout;
    // Dropping unknown bits first keeps the stored mask, the stride and the offsets in agreement.
    layout.channelMask = channelMask & kVertexChannelMaskAll;
    layout.stride = GetVertexChannelsStride(layout.channelMask);
    uint32_t offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((layout.channelMask & (1u << channel)) == 0)
            continue;
        // For position, colour and the first texture coordinate (mask 0x0D) the offsets are 0, 12
        // and 16, and each stride is 24.
        layout.offsets[channel] = offset;
        layout.strides[channel] = layout.stride;
        offset += kChannelSizes[channel];
    }
    return layout;
}

VertexStreamData MakeInterleavedStreamData(uint8_t* vertices, uint32_t channelMask, uint32_t vertexCount)
{
    const InterleavedChannelLayout layout = GetInterleavedChannelLayout(channelMask);
    VertexStreamData streams;
    streams.vertexCount = vertexCount;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        // With null vertices each channel stays absent while the vertex count is kept, so the
        // record's mask is 0.
        if ((layout.channelMask & (1u << channel)) == 0 || vertices == nullptr)
            continue;
        streams.channels[channel] = vertices + layout.offsets[channel];
        // All six channels together take 60 bytes, so narrowing to 16 bits loses nothing.
        streams.channelStrides[channel] = static_cast<uint16_t>(layout.stride);
    }
    return streams;
}

size_t GetInterleavedVertexSize(const VertexStreamData& streams)
{
    // Widening before the multiplication keeps the product from wrapping at 32 bits where size_t
    // is larger.
    return static_cast<size_t>(streams.vertexCount) * GetVertexChannelsStride(streams.GetChannelMask());
}

size_t GetIndexDataSize(const IndexBufferData& indexData)
{
    if (indexData.indices == nullptr)
        return 0;
    return static_cast<size_t>(indexData.count) * indexData.stride;
}

uint32_t InterleaveVertexStreams(const VertexStreamData& streams, void* destination)
{
    // GetChannelMask sets only the six channel bits, so the mask is at most 63 and stays inside
    // the table.
    const uint32_t mask = streams.GetChannelMask();
    const InterleaveFunction function = kInterleaveTable.functions[mask];
    if (function == nullptr)
        return 0;
    // A null destination passes when there are no vertices: the loop then writes nothing and the
    // caller still gets the stride.
    if (destination == nullptr && streams.vertexCount != 0)
        return 0;
    function(streams, static_cast<uint8_t*>(destination), gGraphicsCaps.usesBGRAVertexColors);
    return GetVertexChannelsStride(mask);
}

uint32_t MultiplyColorRGBA32(uint32_t a, uint32_t b)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // The product is at most 65025, and dividing by 255 brings it back into one byte, so
        // nothing spills into the neighbouring channel. 128 × 128 gives 16384 / 255 = 64, and 255
        // leaves the other factor unchanged.
        const uint32_t product = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) / 255u;
        result |= product << shift;
    }
    return result;
}
