// The Direct3D 9 vertex buffers: mesh buffers, the streaming buffer's chunks, the quad indices and
// draws from caller-supplied indices, checked in the calls and the bytes behind the locks.

#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

using namespace D3D9;

namespace
{
// "DrawIndexedPrimitive(type,base,min,count,start,primitives)" without its start index.
std::string WithoutStartIndex(const std::string& call)
{
    // Cuts out what lies between the last two commas: "DrawIndexedPrimitive(4,0,0,1000,0,21333)"
    // becomes "DrawIndexedPrimitive(4,0,0,1000,21333)". The call must have at least two commas.
    const size_t last = call.rfind(',');
    // Searching from last - 1 keeps rfind from finding the same comma again.
    const size_t before = call.rfind(',', last - 1);
    return call.substr(0, before) + call.substr(last);
}

class VBOD3D9Test : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        ASSERT_TRUE(CreateDevice());
    }
    // A mesh of `count` positions 0, 1, 2, … (x only).
    VBO* MakeMesh(uint32_t count, VBOUsage usage = kVBOUsageStatic)
    {
        // Three floats, 12 bytes, per vertex; y and z stay 0. A second call overwrites the
        // positions of the first mesh.
        m_Positions.assign(count * 3, 0.0f);
        for (uint32_t i = 0; i < count; ++i)
            m_Positions[i * 3] = static_cast<float>(i);
        VBO* vbo = m_Device->CreateVBO();
        // The hint comes before the data, because UpdateVertexData is what creates the buffer.
        vbo->SetUsageHint(usage);
        VertexStreamData streams;
        // The stream points into m_Positions and does not own the floats, so the vector must not
        // be resized before the update has read them.
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(m_Positions.data());
        streams.vertexCount = count;
        vbo->UpdateVertexData(streams);
        return vbo;
    }
    std::vector<float> m_Positions;
    ChannelBindings m_Bindings;
};

TEST_F(VBOD3D9Test, MeshBufferIsMadeAgainOnlyWhenItsSizeChanges)
{
    VBO* vbo = MakeMesh(4);
    // 4 vertices of 12 bytes make 48.
    EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(48,0x8,1)"}), Calls({"CreateVertexBuffer"}));
    m_Recorder.ClearCalls();
    VertexStreamData streams;
    streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(m_Positions.data());
    streams.vertexCount = 4;
    vbo->UpdateVertexData(streams);
    EXPECT_EQ(0, m_Recorder.CountCalls("CreateVertexBuffer"));
    // A smaller mesh counts as a change too: 3 x 12 = 36 bytes, and the old buffer is released
    // before the new one is created.
    streams.vertexCount = 3;
    vbo->UpdateVertexData(streams);
    EXPECT_EQ((std::vector<std::string>{"Release(vb#1)", "CreateVertexBuffer(36,0x8,1)"}),
              Calls({"CreateVertexBuffer", "Release(vb"}));
    m_Device->DeleteVBO(vbo);
}

// A mesh past 65,535 vertices hands over 32-bit indices: they go to an index buffer of that format
// (made again when the format changes, even at the same size) and draws start at their own size.
TEST_F(VBOD3D9Test, ThirtyTwoBitIndicesGetABufferOfTheirFormat)
{
    VBO* vbo = MakeMesh(4);
    // The stride of 4 selects the 32-bit format, not the vertex count, so a mesh of four vertices
    // is enough.
    const uint32_t wide[6] = {0, 1, 2, 0, 2, 3};
    IndexBufferData data;
    data.indices = wide;
    data.count = 6;
    data.stride = 4;
    m_Recorder.ClearCalls();
    vbo->UpdateIndexData(data);
    // The first index is given in bytes: 12 / 4 starts the draw at index 3. The same 12 bytes with
    // 16-bit indices below start it at index 6.
    vbo->DrawVBO(m_Bindings, 12, 3, false, 1, 0, 4, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"CreateIndexBuffer(24,0x8,102,1)", "DrawIndexedPrimitive(4,0,0,4,3,1)"}),
              Calls({"CreateIndexBuffer", "DrawIndexedPrimitive"}));

    // 12 indices of 2 bytes take the same 24 bytes as 6 of 4, so only the format can cause the new
    // buffer.
    const uint16_t narrow[12] = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3};
    data.indices = narrow;
    data.count = 12;
    data.stride = 2;
    m_Recorder.ClearCalls();
    vbo->UpdateIndexData(data);
    vbo->DrawVBO(m_Bindings, 12, 3, false, 1, 0, 4, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"Release(ib#1)", "CreateIndexBuffer(24,0x8,101,1)",
                                        "DrawIndexedPrimitive(4,0,0,4,6,1)"}),
              Calls({"CreateIndexBuffer", "Release(ib", "DrawIndexedPrimitive"}));
    m_Device->DeleteVBO(vbo);
}

TEST_F(VBOD3D9Test, ResetLosesDynamicMeshesOnly)
{
    VBO* staticMesh = MakeMesh(3);
    VBO* dynamicMesh = MakeMesh(3, kVBOUsageDynamic);
    // Stands for the step before a device reset, which only the dynamic mesh must be refilled
    // after.
    m_Device->ReleaseDynamicResources();
    EXPECT_FALSE(staticMesh->IsVertexBufferLost());
    EXPECT_TRUE(dynamicMesh->IsVertexBufferLost());
    m_Device->DeleteVBO(staticMesh);
    m_Device->DeleteVBO(dynamicMesh);
}

TEST_F(VBOD3D9Test, ChunksAppendWithNoOverwriteAndWrapWithDiscard)
{
    DynamicVBO& stream = m_Device->GetDynamicVBO();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    // Position only: 12 bytes; 0 vertices asked reserves 8.
    ASSERT_TRUE(stream.GetChunk(kVertexChannelMaskVertex, 0, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    // All 8 reserved vertices are used, so the next chunk starts at byte 8 x 12 = 96.
    stream.ReleaseChunk(8, 0);
    ASSERT_TRUE(stream.GetChunk(kVertexChannelMaskVertex, 10, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    // Releasing with 0 vertices gives up the 120 bytes just locked, and the DrawChunk after it
    // must issue no call.
    stream.ReleaseChunk(0, 0);
    stream.DrawChunk(m_Bindings, 0);
    // 87381 x 12 = 1,048,572 bytes no longer fit behind the 96 in use. The lock goes back to
    // offset 0 with the discard flag, and its size of 0 means the whole buffer.
    ASSERT_TRUE(
        stream.GetChunk(kVertexChannelMaskVertex, 87381, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    stream.ReleaseChunk(3, 0);
    // A strip of 3 vertices is one triangle, drawn from vertex 0 of the discarded buffer.
    stream.DrawChunk(m_Bindings, 1);
    EXPECT_EQ((std::vector<std::string>{"Lock(vb#1,0,96,0x1000)", "Lock(vb#1,96,120,0x1000)", "Lock(vb#1,0,0,0x2000)",
                                        "DrawPrimitive(5,0,1)"}),
              Calls({"Lock(vb", "DrawPrimitive"}))
        << "8 vertices reserved for 0; a released empty chunk draws nothing; no room left: discard at 0";
}

TEST_F(VBOD3D9Test, QuadChunksDrawThroughTheQuadIndexBuffer)
{
    DynamicVBO& stream = m_Device->GetDynamicVBO();
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    // 8 vertices are two quads, drawn as a list of 4 triangles.
    ASSERT_TRUE(stream.GetChunk(kVertexChannelMaskVertex, 8, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    stream.ReleaseChunk(8, 0);
    stream.DrawChunk(m_Bindings, 4);
    // 196560 bytes are 98280 16-bit indices, at 6 per quad enough for 16380 quads. Their 65520
    // vertices still fit 16-bit indices.
    EXPECT_EQ((std::vector<std::string>{"CreateIndexBuffer(196560,0x8,101,1)", "DrawIndexedPrimitive(4,0,0,8,0,4)"}),
              Calls({"CreateIndexBuffer", "DrawIndexedPrimitive"}));
}

TEST_F(VBOD3D9Test, CustomIndexedDrawsMoreThan64000IndicesInWholeTriangleParts)
{
    VBO* vbo = MakeMesh(1000);
    struct Case
    {
        const char* name;
        bool strip;
        uint32_t indexCount;
        std::vector<std::string> draws;
    };
    // A list part must hold whole triangles: 63999 indices make 21333, and the other 6003 make
    // 2001. A strip part of 64000 indices makes 63998 triangles; the next repeats two indices, so
    // 6002 make the remaining 6000.
    const Case cases[] = {
        {"list of 70002",
         false,
         70002,
         {"DrawIndexedPrimitive(4,0,0,1000,0,21333)", "DrawIndexedPrimitive(4,0,0,1000,0,2001)"}},
        {"strip of 70000",
         true,
         70000,
         {"DrawIndexedPrimitive(5,0,0,1000,0,63998)", "DrawIndexedPrimitive(5,0,0,1000,0,6000)"}},
        {"list of 300", false, 300, {"DrawIndexedPrimitive(4,0,0,1000,0,100)"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<uint16_t> indices(test.indexCount);
        // Wrapping at 1000 keeps every index inside the mesh.
        for (uint32_t i = 0; i < test.indexCount; ++i)
            indices[i] = static_cast<uint16_t>(i % 1000);
        m_Recorder.ClearCalls();
        // Each strip index after the first two adds a triangle; a list needs three for each.
        const uint32_t triangles = test.strip ? test.indexCount - 2 : test.indexCount / 3;
        vbo->DrawCustomIndexed(m_Bindings, indices.data(), test.indexCount, test.strip, triangles, 0, 1000, 1000);
        // Start indices depend on the shared buffer's offset: the rest is compared.
        std::vector<std::string> draws = Calls({"DrawIndexedPrimitive"});
        for (std::string& draw : draws)
            draw = WithoutStartIndex(draw);
        std::vector<std::string> expected;
        // The expected calls lose their start index the same way, so the 0 written in the cases is
        // never compared.
        for (const std::string& draw : test.draws)
            expected.push_back(WithoutStartIndex(draw));
        EXPECT_EQ(expected, draws);
    }
    m_Device->DeleteVBO(vbo);
}

TEST_F(VBOD3D9Test, StripPartsOverlapByTwoFromAnEvenIndex)
{
    VBO* vbo = MakeMesh(1000);
    std::vector<uint16_t> indices(70000);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint16_t>((i * 7) % 1000);
    // 70000 strip indices make 69998 triangles. The second part begins at 64000 - 2 = 63998; an
    // even start keeps the winding, which alternates along a strip.
    vbo->DrawCustomIndexed(m_Bindings, indices.data(), 70000, true, 69998, 0, 1000, 1000);
    // The second part's locked bytes start with the indices at 63998 and 63999.
    const std::vector<std::string> locks = Calls({"Lock(ib"});
    // One lock for each part. The assertion is fatal because locks[1] is read next.
    ASSERT_EQ(2u, locks.size());
    // 6002 indices of 2 bytes are 12004 bytes.
    EXPECT_NE(std::string::npos, locks[1].find(",12004,")) << locks[1] << ": 6002 indices from index 63998";
    m_Device->DeleteVBO(vbo);
}
} // namespace
