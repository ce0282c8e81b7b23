/*
 * Checks vertex channel packing, channel bindings and the chunk bookkeeping of streaming vertex
 * buffers, without a graphics device. The packing tests build separate source streams from a byte
 * formula, run the interleaver, and compare its output with bytes computed from the same formula,
 * along with strides, offsets and guard bytes. The binding tests follow which source channels
 * remain in use as targets are bound, rebound and unbound. The streaming buffer tests drive a
 * memory-backed subclass through lend, release and draw, in that order, and look at what it
 * recorded as drawn. The packing tests that set the global vertex colour order use a fixture that
 * puts it back afterwards.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Tests/TestSupport/LogCapture.h"

namespace vbotest
{
// Short masks let a channel set read as a sum of sizes: V | C | T0 is 12 + 4 + 8 = 24 bytes per
// vertex.
const uint32_t V = kVertexChannelMaskVertex;
const uint32_t N = kVertexChannelMaskNormal;
const uint32_t C = kVertexChannelMaskColor;
const uint32_t T0 = kVertexChannelMaskTexCoord0;
const uint32_t T1 = kVertexChannelMaskTexCoord1;
const uint32_t Tan = kVertexChannelMaskTangent;

// More than one vertex is needed for a wrong stride to show, since vertex 0 starts at offset 0
// whatever the stride is.
const uint32_t kVertices = 3;

// The byte at `index` of one channel's value for one vertex: distinct for every channel, vertex
// and byte, so a channel written to the wrong place or from the wrong vertex shows.
uint8_t SourceByte(int channel, uint32_t vertex, uint32_t index)
{
    // The sum must stay below 256 or the cast wraps. The largest value in use is the tangent's
    // last byte at vertex 2: 1 + 200 + 26 + 15 = 242. A fifth vertex would reach 268 and wrap.
    return static_cast<uint8_t>(1 + channel * 40 + vertex * 13 + index);
}

// Separate streams of the mask's channels, each stored with `padding` extra bytes per element so
// the interleaver must walk them by their strides.
struct SourceStreams
{
    // Owns the bytes that the pointers in streams refer to, so this object must outlive each use
    // of streams. A copy would still point into the storage of the object it was copied from.
    std::vector<uint8_t> storage[kVertexChannelCount];
    VertexStreamData streams;

    SourceStreams(uint32_t mask, uint32_t padding)
    {
        streams.vertexCount = kVertices;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            // A channel outside the mask keeps its default entry in streams, which the interleaver
            // has to take as absent.
            if ((mask & (1u << channel)) == 0)
                continue;
            const uint32_t size = GetVertexChannelSize(channel);
            const uint32_t stride = size + padding;
            // The filler stays only in the padding after each element. An interleaver that ignores
            // the stride copies it into the packed vertices, where the comparison catches it.
            storage[channel].assign(stride * kVertices, 0xEE);
            for (uint32_t vertex = 0; vertex < kVertices; ++vertex)
                for (uint32_t index = 0; index < size; ++index)
                    storage[channel][vertex * stride + index] = SourceByte(channel, vertex, index);
            streams.channels[channel] = storage[channel].data();
            // Unpadded streams store stride 0, which stands for the channel's own size, so both
            // ways of giving a stride are exercised. A padding of 6 gives positions an explicit
            // stride of 18.
            streams.channelStrides[channel] = static_cast<uint16_t>(padding != 0 ? stride : 0);
        }
    }
};

// What the packed vertices of the mask must hold: the present channels in channel order.
std::vector<uint8_t> ExpectedInterleaved(uint32_t mask, bool swapRedBlue)
{
    // Built vertex by vertex rather than channel by channel, because that is the order of
    // interleaved memory. For V | C it is 12 position bytes and 4 colour bytes of vertex 0, then
    // the same for vertex 1.
    std::vector<uint8_t> bytes;
    for (uint32_t vertex = 0; vertex < kVertices; ++vertex)
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if ((mask & (1u << channel)) == 0)
                continue;
            const uint32_t size = GetVertexChannelSize(channel);
            for (uint32_t index = 0; index < size; ++index)
            {
                uint32_t sourceIndex = index;
                // Swapping exchanges bytes 0 and 2 through 2 - index and leaves green (1) and
                // alpha (3) in place, so the source bytes are taken in the order 2, 1, 0, 3.
                if (channel == kVertexChannelColor && swapRedBlue && index != 1 && index != 3)
                    sourceIndex = 2 - index;
                bytes.push_back(SourceByte(channel, vertex, sourceIndex));
            }
        }
    return bytes;
}

// Restores the caps flag the interleaver reads.
class VertexChannelsTest : public testing::Test
{
protected:
    // The flag is global to the process. Saving it here and restoring it in TearDown, which runs
    // even after a failed ASSERT, keeps one test's colour order from reaching the next.
    void SetUp() override { m_SavedBGRA = gGraphicsCaps.usesBGRAVertexColors; }
    void TearDown() override { gGraphicsCaps.usesBGRAVertexColors = m_SavedBGRA; }

private:
    bool m_SavedBGRA = false;
};

TEST(VertexChannels, ChannelSizesAndStrides)
{
    // Indexed by channel number: position, normal, colour, two texture coordinates, tangent. They
    // add up to the 60 bytes expected for the full mask below.
    const uint32_t sizes[] = {12, 12, 4, 8, 8, 16};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        EXPECT_EQ(sizes[channel], GetVertexChannelSize(channel)) << channel;
    // Channel numbers just outside the range on both sides have size 0 instead of reading past a
    // table.
    EXPECT_EQ(0u, GetVertexChannelSize(-1));
    EXPECT_EQ(0u, GetVertexChannelSize(kVertexChannelCount));

    EXPECT_EQ(0u, GetVertexChannelsStride(0));
    EXPECT_EQ(60u, GetVertexChannelsStride(kVertexChannelMaskAll));
    EXPECT_EQ(24u, GetVertexChannelsStride(V | C | T0));
    EXPECT_EQ(60u, GetVertexChannelsStride(0xFFFFFFFFu)) << "bits beyond the six channels count nothing";
}

// Every pattern of channel sizes the interleaver packs, with one channel set that makes it: the
// stride and where each channel lands.
struct LayoutCase
{
    const char* name;
    uint32_t mask;
    uint32_t stride;
    // Each offset is the sum of the sizes of the present channels before it. For position, normal,
    // uv and tangent that gives 0, 12, 24 and 32, and 32 + 16 makes the stride of 48.
    int offsets[kVertexChannelCount]; // -1: absent
};

const LayoutCase kLayoutCases[] = {
    {"position", V, 12, {0, -1, -1, -1, -1, -1}},
    {"position normal", V | N, 24, {0, 12, -1, -1, -1, -1}},
    {"position colour", V | C, 16, {0, -1, 12, -1, -1, -1}},
    {"position uv", V | T0, 20, {0, -1, -1, 12, -1, -1}},
    {"position uv2 only", V | T1, 20, {0, -1, -1, -1, 12, -1}},
    {"position tangent", V | Tan, 28, {0, -1, -1, -1, -1, 12}},
    {"position normal colour", V | N | C, 28, {0, 12, 24, -1, -1, -1}},
    {"position normal uv", V | N | T0, 32, {0, 12, -1, 24, -1, -1}},
    {"position normal tangent", V | N | Tan, 40, {0, 12, -1, -1, -1, 24}},
    {"position uv tangent", V | T0 | Tan, 36, {0, -1, -1, 12, -1, 20}},
    {"position uv uv2", V | T0 | T1, 28, {0, -1, -1, 12, 20, -1}},
    {"position colour tangent", V | C | Tan, 32, {0, -1, 12, -1, -1, 16}},
    {"position colour uv", V | C | T0, 24, {0, -1, 12, 16, -1, -1}},
    {"position normal uv tangent", V | N | T0 | Tan, 48, {0, 12, -1, 24, -1, 32}},
    {"position normal uv uv2", V | N | T0 | T1, 40, {0, 12, -1, 24, 32, -1}},
    {"position normal colour uv", V | N | C | T0, 36, {0, 12, 24, 28, -1, -1}},
    {"position normal colour tangent", V | N | C | Tan, 44, {0, 12, 24, -1, -1, 28}},
    {"position colour uv tangent", V | C | T0 | Tan, 40, {0, -1, 12, 16, -1, 24}},
    {"position colour uv uv2", V | C | T0 | T1, 32, {0, -1, 12, 16, 24, -1}},
    {"position normal uv uv2 tangent", V | N | T0 | T1 | Tan, 56, {0, 12, -1, 24, 32, 40}},
    {"position normal colour uv tangent", V | N | C | T0 | Tan, 52, {0, 12, 24, 28, -1, 36}},
    {"position normal colour uv uv2", V | N | C | T0 | T1, 44, {0, 12, 24, 28, 36, -1}},
    {"all six", kVertexChannelMaskAll, 60, {0, 12, 24, 28, 36, 44}},
    // Without a position the normal leads.
    {"normal colour", N | C, 16, {-1, 0, 12, -1, -1, -1}},
    {"normal uv tangent", N | T0 | Tan, 36, {-1, 0, -1, 12, -1, 20}},
    // Two texture coordinates and a tangent without a normal: packed like every other layout.
    {"position uv uv2 tangent", V | T0 | T1 | Tan, 44, {0, -1, -1, 12, 20, 28}},
    {"position colour uv uv2 tangent", V | C | T0 | T1 | Tan, 48, {0, -1, 12, 16, 24, 32}},
};

TEST_F(VertexChannelsTest, InterleavesEveryLayoutInChannelOrder)
{
    gGraphicsCaps.usesBGRAVertexColors = false;
    for (const LayoutCase& layoutCase : kLayoutCases)
    {
        SCOPED_TRACE(layoutCase.name);
        const InterleavedChannelLayout layout = GetInterleavedChannelLayout(layoutCase.mask);
        EXPECT_EQ(layoutCase.stride, layout.stride);
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            // An absent channel is reported with offset 0, the same as a leading one, so only its
            // stride of 0 tells the two apart. That is why both are checked.
            const bool present = layoutCase.offsets[channel] >= 0;
            EXPECT_EQ(present ? uint32_t(layoutCase.offsets[channel]) : 0u, layout.offsets[channel]) << channel;
            EXPECT_EQ(present ? layoutCase.stride : 0u, layout.strides[channel]) << channel;
        }

        for (uint32_t padding : {0u, 6u})
        {
            SourceStreams source(layoutCase.mask, padding);
            // The size counts packed bytes only, so source padding must not change it: V | N gives
            // 3 * 24 = 72 bytes with or without padding.
            EXPECT_EQ(size_t(kVertices) * layoutCase.stride, GetInterleavedVertexSize(source.streams));
            // Four extra guard bytes follow the last vertex, and they are compared after packing
            // to catch writes beyond the data.
            std::vector<uint8_t> packed(kVertices * layoutCase.stride + 4, 0xCD);
            EXPECT_EQ(layoutCase.stride, InterleaveVertexStreams(source.streams, packed.data()));
            const std::vector<uint8_t> expected = ExpectedInterleaved(layoutCase.mask, false);
            EXPECT_EQ(expected, std::vector<uint8_t>(packed.begin(), packed.begin() + expected.size()))
                << "padding " << padding;
            EXPECT_EQ(std::vector<uint8_t>(4, 0xCD), std::vector<uint8_t>(packed.end() - 4, packed.end()))
                << "written past the vertices";
        }
    }
}

// Every one of the 64 channel sets: packed exactly when a 12-byte channel leads.
TEST_F(VertexChannelsTest, EveryChannelSetWithALeadingTwelveByteChannelIsPackedAndNoOtherIs)
{
    gGraphicsCaps.usesBGRAVertexColors = false;
    // The loop includes mask 0, whose stride is 0; the extra byte in the buffer keeps it from
    // being empty then.
    for (uint32_t mask = 0; mask <= kVertexChannelMaskAll; ++mask)
    {
        SCOPED_TRACE(mask);
        SourceStreams source(mask, 0);
        const uint32_t stride = GetVertexChannelsStride(mask);
        std::vector<uint8_t> packed(kVertices * stride + 1, 0xCD);
        // Position and normal are the two 12-byte channels, and either one sorts ahead of the
        // rest. Sets made only of colour, texture coordinates and tangent are refused.
        const bool packable = (mask & (V | N)) != 0;
        // The return value is the stride on success and 0 on refusal, so callers can use it as the
        // success test.
        EXPECT_EQ(packable ? stride : 0u, InterleaveVertexStreams(source.streams, packed.data()));
        if (packable)
        {
            EXPECT_EQ(ExpectedInterleaved(mask, false), std::vector<uint8_t>(packed.begin(), packed.end() - 1));
        }
        else
        {
            EXPECT_EQ(std::vector<uint8_t>(packed.size(), 0xCD), packed) << "nothing may be written";
        }
    }
}

TEST_F(VertexChannelsTest, ColourOnlyAndEmptyStreamsInterleaveNothing)
{
    // Colour alone has no 12-byte channel to lead it, so it is refused although it holds three
    // vertices of data.
    SourceStreams colourOnly(C, 0);
    uint8_t destination[16] = {};
    EXPECT_EQ(0u, InterleaveVertexStreams(colourOnly.streams, destination));
    EXPECT_EQ(0u, InterleaveVertexStreams(VertexStreamData(), destination));

    SourceStreams positions(V, 0);
    EXPECT_EQ(0u, InterleaveVertexStreams(positions.streams, nullptr)) << "no destination for three vertices";
    // With no vertices the null destination is never needed, and the call still returns the stride
    // of 12. A return of 0 therefore means refused, not empty.
    positions.streams.vertexCount = 0;
    EXPECT_EQ(12u, InterleaveVertexStreams(positions.streams, nullptr)) << "nothing to write";
}

TEST_F(VertexChannelsTest, BGRADevicesGetColoursWithRedAndBlueSwapped)
{
    for (bool bgra : {false, true})
    {
        // The flag is set before each pack because the interleaver reads it while packing. Only
        // the colour bytes may differ between the two rounds; position and uv are expected
        // unchanged.
        gGraphicsCaps.usesBGRAVertexColors = bgra;
        SourceStreams source(V | C | T0, 0);
        std::vector<uint8_t> packed(kVertices * 24);
        ASSERT_EQ(24u, InterleaveVertexStreams(source.streams, packed.data()));
        EXPECT_EQ(ExpectedInterleaved(V | C | T0, bgra), packed) << "bgra " << bgra;
    }
}

TEST(VertexChannels, InterleavedStreamRecordPointsIntoTheVertices)
{
    // Left unfilled because the record only takes addresses into it; no vertex byte is read here.
    // The pointers stay valid only as long as this array.
    uint8_t vertices[3 * 24];
    const VertexStreamData streams = MakeInterleavedStreamData(vertices, V | C | T0, 3);
    EXPECT_EQ(3u, streams.vertexCount);
    EXPECT_EQ(V | C | T0, streams.GetChannelMask());
    EXPECT_EQ(vertices + 0, streams.channels[kVertexChannelVertex]);
    EXPECT_EQ(vertices + 12, streams.channels[kVertexChannelColor]);
    EXPECT_EQ(vertices + 16, streams.channels[kVertexChannelTexCoord0]);
    for (int channel : {kVertexChannelNormal, kVertexChannelTexCoord1, kVertexChannelTangent})
    {
        EXPECT_EQ(nullptr, streams.channels[channel]);
        EXPECT_EQ(0, streams.channelStrides[channel]);
    }
    // Each present channel has the stride of the whole vertex, 12 + 4 + 8 = 24, not its own size.
    // Stepping by it leads from one vertex's colour to the next one's.
    EXPECT_EQ(24, streams.channelStrides[kVertexChannelColor]);
    EXPECT_EQ(24u, streams.GetChannelStride(kVertexChannelTexCoord0));

    VertexStreamData separate;
    EXPECT_EQ(8u, separate.GetChannelStride(kVertexChannelTexCoord1)) << "stride 0 is the channel's own size";
}

TEST(VertexChannels, IndexDataSizeNeedsAnIndexPointer)
{
    const uint16_t indices[6] = {};
    IndexBufferData data;
    data.count = 6;
    data.stride = 2;
    // A count and stride without an index pointer describe no data, so the size is 0. Once the
    // pointer is set it is 6 * 2 = 12 bytes.
    EXPECT_EQ(0u, GetIndexDataSize(data));
    data.indices = indices;
    EXPECT_EQ(12u, GetIndexDataSize(data));
}

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Red takes the lowest byte and alpha the highest. The arguments are not masked, so a value
    // above 255 would spill into the next component.
    return r | (g << 8) | (b << 16) | (a << 24);
}

TEST(VertexChannels, MultiplyColorRGBA32RoundsEveryByteDown)
{
    struct Case
    {
        uint32_t a, b, product;
    };
    // Each component is a * b / 255 with the fraction dropped. In the last row 254 * 254 / 255 is
    // 253.004 and gives 253, 1 * 254 / 255 gives 0, and 100 * 3 / 255 is 1.18 and gives 1. A
    // factor of 255 leaves the other value unchanged.
    const Case cases[] = {
        {Pack(255, 128, 0, 255), Pack(255, 255, 255, 128), Pack(255, 128, 0, 128)},
        {Pack(255, 255, 255, 255), Pack(1, 2, 3, 4), Pack(1, 2, 3, 4)},
        {Pack(128, 128, 128, 128), Pack(128, 128, 128, 128), Pack(64, 64, 64, 64)}, // 16384 / 255 = 64.25
        {Pack(254, 1, 200, 100), Pack(254, 254, 0, 3), Pack(253, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.product, MultiplyColorRGBA32(c.a, c.b)) << std::hex << c.a << " * " << c.b;
        // The product must not depend on the order of the factors.
        EXPECT_EQ(c.product, MultiplyColorRGBA32(c.b, c.a));
    }
}

TEST(ChannelBindings, BindsTargetsToSourceChannels)
{
    ChannelBindings bindings;
    EXPECT_EQ(0u, bindings.GetTargetMask());
    EXPECT_EQ(0u, bindings.GetSourceChannelMask());
    for (int target = 0; target < kDrawTargetCount; ++target)
        EXPECT_EQ(-1, bindings.GetSourceForTarget(target));

    EXPECT_TRUE(bindings.Bind(kVertexChannelVertex, kDrawTargetVertex));
    EXPECT_TRUE(bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0 + 0));
    // One source channel may feed several targets; here both texture coordinate targets read the
    // first uv.
    EXPECT_TRUE(bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0 + 1));
    EXPECT_TRUE(bindings.Bind(kVertexChannelTangent, kDrawTargetAttribute0 + 15));
    // Bit n of the mask stands for target n, so attribute 15 is bit 28. The source mask names T0
    // once although two targets read it.
    EXPECT_EQ((1u << 1) | (1u << 5) | (1u << 6) | (1u << 28), bindings.GetTargetMask());
    EXPECT_EQ(V | T0 | Tan, bindings.GetSourceChannelMask());
    EXPECT_EQ(kVertexChannelTangent, bindings.GetSourceForTarget(28));

    // Rebinding replaces the source; unbinding drops a channel only when nothing else reads it.
    EXPECT_TRUE(bindings.Bind(kVertexChannelNormal, kDrawTargetAttribute0 + 15));
    // Target 28 was the tangent's only reader, so giving it the normal takes the tangent out of
    // the source mask.
    EXPECT_EQ(V | N | T0, bindings.GetSourceChannelMask());
    bindings.Unbind(kDrawTargetTexCoord0);
    // The second texture coordinate target still reads T0, so the channel stays until that target
    // is unbound too.
    EXPECT_EQ(V | N | T0, bindings.GetSourceChannelMask());
    bindings.Unbind(kDrawTargetTexCoord0 + 1);
    EXPECT_EQ(V | N, bindings.GetSourceChannelMask());
    EXPECT_EQ((1u << 1) | (1u << 28), bindings.GetTargetMask());

    bindings.Clear();
    EXPECT_EQ(ChannelBindings(), bindings);
}

TEST(ChannelBindings, RefusesTargetsAndChannelsThatDoNotExist)
{
    ChannelBindings bindings;
    EXPECT_FALSE(bindings.Bind(kVertexChannelVertex, kDrawTargetNone));
    EXPECT_FALSE(bindings.Bind(kVertexChannelVertex, kDrawTargetCount));
    EXPECT_FALSE(bindings.Bind(kVertexChannelVertex, -1));
    EXPECT_FALSE(bindings.Bind(kVertexChannelCount, kDrawTargetVertex));
    EXPECT_FALSE(bindings.Bind(-1, kDrawTargetVertex));
    // Unbinding a target that does not exist changes nothing. The comparison with fresh bindings
    // covers this call and the refused binds above together.
    bindings.Unbind(kDrawTargetCount);
    EXPECT_EQ(ChannelBindings(), bindings);
    EXPECT_EQ(-1, bindings.GetSourceForTarget(kDrawTargetCount));

    ChannelBindings other;
    other.Bind(kVertexChannelColor, kDrawTargetColor);
    // Shows that equality looks at the contents; without this the comparisons with fresh bindings
    // could pass for any object.
    EXPECT_NE(ChannelBindings(), other);
}

// A device's streaming buffer reduced to memory: what the base's bookkeeping leaves a device to
// do. It records what DrawChunk would draw.
class MemoryDynamicVBO : public DynamicVBO
{
public:
    struct Draw
    {
        RenderMode mode;
        uint32_t channels, stride, vertices, indices, primitives;
    };

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode mode,
                  void** outVertices, uint16_t** outIndices) override
    {
        // BeginChunk checks the request and works out the byte sizes. Once it succeeds the chunk
        // counts as lent, so each later failure has to call AbandonChunk before returning false.
        ChunkSize size;
        if (!BeginChunk(channelMask, maxVertices, maxIndices, mode, size))
            return false;
        if (refuseMemory)
        {
            AbandonChunk();
            return false;
        }
        vertexBytes = size.vertexBytes;
        indexBytes = size.indexBytes;
        // Reassigning may move the storage, so pointers handed out for an earlier chunk must not
        // be used after this.
        m_Vertices.assign(size.vertexBytes, 0);
        *outVertices = m_Vertices.data();
        if (size.indexBytes != 0)
        {
            // The size is in bytes and the vector holds 16-bit indices, so 60 bytes become 30
            // elements. Without an index area the caller's pointer is left as it was.
            m_Indices.assign(size.indexBytes / 2, 0);
            *outIndices = m_Indices.data();
        }
        return true;
    }
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override
    {
        // The counts are passed on unchecked; the base compares them with what was lent and
        // decides whether anything can be drawn.
        EndChunk(actualVertices, actualIndices);
    }
    void DrawChunk(const ChannelBindings& bindings, uint32_t primitiveCount) override
    {
        if (!HasChunkToDraw())
            return;
        // Records the base's account of the released chunk, so a test sees the counts given at
        // release rather than the larger ones asked for. The bindings are not recorded.
        draws.push_back(Draw{GetLastRenderMode(), m_LastChunkChannels, m_LastChunkStride, m_LastChunkVertices,
                             m_LastChunkIndices, primitiveCount});
    }

    // Makes GetChunk fail after the base has accepted the request, as a device does when it cannot
    // supply memory.
    bool refuseMemory = false;
    // The sizes of the last chunk granted; a refused request leaves them unchanged.
    size_t vertexBytes = 0;
    size_t indexBytes = 0;
    std::vector<Draw> draws;

private:
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

TEST(DynamicVBO, ChunkLendsRoomForTheMaskAndModeAndDrawsWhatWasReleased)
{
    MemoryDynamicVBO buffer;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(buffer.GetChunk(V | C | T0, 10, 30, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    EXPECT_TRUE(buffer.IsChunkLent());
    EXPECT_FALSE(buffer.HasChunkToDraw()) << "a lent chunk is not drawn";
    // 10 vertices of 24 bytes, and below it 30 indices of 2 bytes each.
    EXPECT_EQ(240u, buffer.vertexBytes);
    EXPECT_EQ(60u, buffer.indexBytes);
    EXPECT_NE(nullptr, vertices);
    EXPECT_NE(nullptr, indices);
    EXPECT_EQ(24u, buffer.GetLastChunkStride());

    buffer.ReleaseChunk(4, 6);
    EXPECT_FALSE(buffer.IsChunkLent());
    buffer.DrawChunk(ChannelBindings(), 2);
    ASSERT_EQ(1u, buffer.draws.size());
    const MemoryDynamicVBO::Draw& draw = buffer.draws[0];
    EXPECT_EQ(DynamicVBO::kDrawIndexedTriangles, draw.mode);
    EXPECT_EQ(V | C | T0, draw.channels);
    EXPECT_EQ(24u, draw.stride);
    // The draw uses the 4 vertices and 6 indices released, not the 10 and 30 reserved. Six indices
    // make the two triangles passed to DrawChunk.
    EXPECT_EQ(4u, draw.vertices);
    EXPECT_EQ(6u, draw.indices);
    EXPECT_EQ(2u, draw.primitives);
}

TEST(DynamicVBO, ChunkWithoutAVertexCountStillHoldsEightVertices)
{
    MemoryDynamicVBO buffer;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(buffer.GetChunk(V | N, 0, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    // Asking for 0 vertices reserves 8 * 24 = 192 bytes. A strip of 8 vertices has 8 - 2 = 6
    // triangles, the count drawn below.
    EXPECT_EQ(8u * 24u, buffer.vertexBytes);
    buffer.ReleaseChunk(8, 0);
    buffer.DrawChunk(ChannelBindings(), 6);
    EXPECT_EQ(1u, buffer.draws.size());
}

TEST(DynamicVBO, OnlyIndexedModesGetAnIndexArea)
{
    struct Case
    {
        DynamicVBO::RenderMode mode;
        uint32_t maxIndices;
        size_t indexBytes;
    };
    // An index area needs both an indexed mode and a nonzero count: 6 indices take 12 bytes, while
    // an indexed mode with 0 indices, or a strip or quads with 6, gets none.
    const Case cases[] = {
        {DynamicVBO::kDrawIndexedTriangles, 6, 12},   {DynamicVBO::kDrawIndexedTriangleStrip, 6, 12},
        {DynamicVBO::kDrawIndexedTriangles, 0, 0},    {DynamicVBO::kDrawTriangleStrip, 6, 0},
        {DynamicVBO::kDrawQuads, 6, 0},
    };
    for (const Case& c : cases)
    {
        MemoryDynamicVBO buffer;
        void* vertices = nullptr;
        // Starting from a known address that is not null shows any write to the output, even one
        // that sets it to null.
        uint16_t sentinel = 0;
        uint16_t* indices = &sentinel;
        ASSERT_TRUE(buffer.GetChunk(V, 4, c.maxIndices, c.mode, &vertices, &indices));
        EXPECT_EQ(c.indexBytes, buffer.indexBytes) << "mode " << c.mode;
        if (c.indexBytes == 0)
        {
            EXPECT_EQ(&sentinel, indices) << "the index output stays untouched, mode " << c.mode;
        }
    }
}

TEST(DynamicVBO, EmptyOrUnindexedReleasesAreNotDrawn)
{
    struct Case
    {
        const char* name;
        DynamicVBO::RenderMode mode;
        uint32_t vertices, indices;
        bool drawn;
    };
    // The chunk below lends 16 vertices and 6 indices, so 17 and 7 are each one too many. Such a
    // release is dropped whole, not cut down to the lent size.
    const Case cases[] = {
        {"no vertices", DynamicVBO::kDrawQuads, 0, 0, false},
        {"indexed triangles without indices", DynamicVBO::kDrawIndexedTriangles, 4, 0, false},
        {"indexed strip without indices", DynamicVBO::kDrawIndexedTriangleStrip, 4, 0, false},
        {"strip needs no indices", DynamicVBO::kDrawTriangleStrip, 4, 0, true},
        {"quads", DynamicVBO::kDrawQuads, 8, 0, true},
        {"more vertices than lent", DynamicVBO::kDrawQuads, 17, 0, false},
        {"more indices than lent", DynamicVBO::kDrawIndexedTriangles, 4, 7, false},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        MemoryDynamicVBO buffer;
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        ASSERT_TRUE(buffer.GetChunk(V | C, 16, 6, c.mode, &vertices, &indices));
        buffer.ReleaseChunk(c.vertices, c.indices);
        EXPECT_EQ(c.drawn, buffer.HasChunkToDraw()) << c.name;
        // A release that cannot be drawn also clears the recorded channels, so nothing of the
        // chunk remains to be taken for a valid one.
        EXPECT_EQ(c.drawn ? V | C : 0u, buffer.GetLastChunkChannels()) << c.name;
        buffer.DrawChunk(ChannelBindings(), 1);
        EXPECT_EQ(c.drawn ? 1u : 0u, buffer.draws.size()) << c.name;
    }
}

TEST(DynamicVBO, ReleaseWithoutALoanDrawsNothing)
{
    LogCapture log;
    MemoryDynamicVBO buffer;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(buffer.GetChunk(V, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    buffer.ReleaseChunk(4, 0);
    // The first release alone would be drawable. The second has no loan to end, so it is logged
    // and also cancels the chunk released before it.
    buffer.ReleaseChunk(4, 0);
    EXPECT_TRUE(log.Contains("DynamicVBO chunk released without being lent")) << log.Dump();
    buffer.DrawChunk(ChannelBindings(), 1);
    EXPECT_TRUE(buffer.draws.empty());
}

TEST(DynamicVBO, RefusedChunksLeaveNothingLent)
{
    MemoryDynamicVBO buffer;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    EXPECT_FALSE(buffer.GetChunk(V, 4, 0, static_cast<DynamicVBO::RenderMode>(4), &vertices, &indices));
    // Bit 0x40 is the first one beyond the six channels. The stride calculation ignores such bits,
    // but a chunk request that carries one is refused.
    EXPECT_FALSE(buffer.GetChunk(V | 0x40, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_FALSE(buffer.IsChunkLent());

    // This request is valid, so the refusal comes after the base has begun the chunk; the checks
    // below hold only because the loan is abandoned.
    buffer.refuseMemory = true;
    EXPECT_FALSE(buffer.GetChunk(V, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_FALSE(buffer.IsChunkLent());
    EXPECT_FALSE(buffer.HasChunkToDraw());
}

TEST(DynamicVBO, ANewChunkForgetsThePreviousOne)
{
    MemoryDynamicVBO buffer;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(buffer.GetChunk(V, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    buffer.ReleaseChunk(4, 0);
    ASSERT_TRUE(buffer.GetChunk(V | N, 3, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    // The first chunk was released but never drawn, and lending the next one already discards it.
    // A device must therefore draw a chunk before asking for another.
    EXPECT_FALSE(buffer.HasChunkToDraw());
    buffer.ReleaseChunk(3, 3);
    buffer.DrawChunk(ChannelBindings(), 1);
    ASSERT_EQ(1u, buffer.draws.size());
    EXPECT_EQ(V | N, buffer.draws[0].channels);
    EXPECT_EQ(DynamicVBO::kDrawIndexedTriangles, buffer.draws[0].mode);
    EXPECT_EQ(3u, buffer.draws[0].indices);
}
} // namespace vbotest
