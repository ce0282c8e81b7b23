// Meshes drawn through the OpenGL device's vertex buffers on Mesa's software rasteriser, compared
// with the rectangles they cover: buffer objects, system-memory buffers (drawing from the
// caller's arrays or from their own copy), rewritten through a mapping, and the streaming buffer
// in each of its modes.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using rendertest::kBlack;
using rendertest::kFrameHeight;
using rendertest::kFrameWidth;
using rendertest::kGreen;
using rendertest::kRed;

namespace
{
// Two rectangles in one mesh: red over x 8..24, y 8..40; green over x 32..56, y 16..48.
struct TwoRectangles
{
    // Three floats a vertex with z at 0, so 24 floats for the eight vertices. Vertices 0 to 3 are
    // the red rectangle and 4 to 7 the green one, and both index lists rely on that order.
    std::vector<float> positions;
    std::vector<uint8_t> colors;
    std::vector<uint16_t> triangles; // two per rectangle
    std::vector<uint16_t> strip;     // both rectangles, joined by degenerate triangles

    TwoRectangles()
    {
        // The red rectangle must be added first: the base values 0 and 4 below, and the draws of
        // just the first rectangle, count on its vertices coming first.
        AddRectangle(8, 8, 24, 40, 255, 0);
        AddRectangle(32, 16, 56, 48, 0, 255);
        for (uint16_t base : {0, 4})
        {
            // With base 4 this gives 4, 5, 6 and 4, 6, 7: both triangles share the diagonal from
            // the first corner to the third and keep the same winding.
            const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                      static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
            triangles.insert(triangles.end(), quad, quad + 6);
        }
        // Ten indices make eight triangles. The first two and last two cover the rectangles; the
        // four between them, such as 3, 2, 2 and 2, 4, 4, repeat an index and have no area.
        // Repeating both 2 and 4 puts the green rectangle's first triangle at an even position, so
        // its winding matches the red one's.
        strip = {0, 1, 3, 2, 2, 4, 4, 5, 7, 6};
    }

    void AddRectangle(float x0, float y0, float x1, float y1, uint8_t red, uint8_t green)
    {
        // Counter-clockwise from the corner with the lowest x and y, which is the order a quad
        // needs without indices.
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const float* corner : corners)
        {
            positions.insert(positions.end(), {corner[0], corner[1], 0.0f});
            colors.insert(colors.end(), {red, green, 0, 255});
        }
    }

    // The result points into this object's vectors and owns nothing, so the mesh has to outlive
    // any buffer that draws from the caller's arrays.
    VertexStreamData Streams()
    {
        VertexStreamData streams;
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(positions.data());
        streams.channels[kVertexChannelColor] = colors.data();
        streams.vertexCount = 8;
        return streams;
    }

    // Gives 10 indices for the strip and 12 for the list. The stride is the two bytes of a
    // uint16_t, and the pointer stays owned by the mesh.
    IndexBufferData Indices(bool asStrip)
    {
        IndexBufferData data;
        data.indices = asStrip ? strip.data() : triangles.data();
        data.count = static_cast<uint32_t>(asStrip ? strip.size() : triangles.size());
        data.stride = 2;
        return data;
    }

    // Interleaved position and colour, as a streaming chunk holds them.
    void WriteInterleaved(uint8_t* destination) const
    {
        // A vertex takes 16 bytes, 12 of position and then 4 of colour: vertex 1 starts at byte 16
        // and its colour at byte 28. The destination needs room for 128 bytes.
        for (int vertex = 0; vertex < 8; ++vertex)
        {
            std::memcpy(destination + vertex * 16, &positions[vertex * 3], 12);
            std::memcpy(destination + vertex * 16 + 12, &colors[vertex * 4], 4);
        }
    }
};

ChannelBindings PositionAndColor()
{
    ChannelBindings bindings;
    bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
    bindings.Bind(kVertexChannelColor, kDrawTargetColor);
    return bindings;
}

// The shift moves both rectangles sideways: with 4, red covers x 12 to 28 and green x 36 to 60.
ExpectedPicture TwoRectanglesPicture(int shiftX = 0)
{
    ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
    expected.FillRect(8 + shiftX, 8, 24 + shiftX, 40, kRed);
    expected.FillRect(32 + shiftX, 16, 56 + shiftX, 48, kGreen);
    return expected;
}

class VBORenderingTest : public RenderTestSuite<kFrameWidth, kFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        s_Harness->ResetState();
    }


    // The suffix keeps the names apart when one test compares several frames. A mismatch does not
    // stop the test, so the remaining cases still run.
    void ExpectFrame(const ExpectedPicture& expected, const std::string& suffix)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, 1, name + "-" + suffix);
        EXPECT_TRUE(result.Matches()) << suffix << ": " << result.Describe();
    }

};


// Runs three kinds of buffer with both index layouts, six draws in all, and expects the same
// picture from each.
TEST_F(VBORenderingTest, MeshBuffersDrawTheirTrianglesAndStrips)
{
    struct Case
    {
        const char* name;
        std::function<VBO*(GfxDeviceGL&)> make;
        bool ownCopy;
    };
    const Case cases[] = {
        {"buffer-object", [](GfxDeviceGL& device) { return device.CreateVBO(); }, false},
        {"system-memory", [](GfxDeviceGL& device) { return new SystemMemoryVBOGL(device); }, false},
        {"system-memory-copy", [](GfxDeviceGL& device) { return new SystemMemoryVBOGL(device); }, true},
    };
    for (const Case& c : cases)
    {
        for (bool strip : {false, true})
        {
            const std::string name = std::string(c.name) + (strip ? "-strip" : "-triangles");
            TwoRectangles mesh;
            // Declared after the mesh, so it is destroyed before the arrays it may still be
            // reading from.
            std::unique_ptr<VBO> vbo(c.make(Device()));
            // Chosen before any data is handed over, so that the updates below already run in the
            // mode under test.
            vbo->SetHoldsOwnCopy(c.ownCopy);
            vbo->UpdateVertexData(mesh.Streams());
            vbo->UpdateIndexData(mesh.Indices(strip));
            if (c.ownCopy)
            {
                // The copy is what draws: the caller's arrays may change afterwards.
                std::fill(mesh.positions.begin(), mesh.positions.end(), 0.0f);
            }
            Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
            const uint32_t indexCount = mesh.Indices(strip).count;
            // The triangle count follows from the layout: a strip of 10 indices has 10 - 2 = 8
            // triangles, degenerate ones included, while the list of 12 has 4. Both draws span
            // vertices 0 to 7.
            vbo->DrawVBO(PositionAndColor(), 0, indexCount, strip, strip ? indexCount - 2 : 4, 0, 8, 0, 0);
            ExpectFrame(TwoRectanglesPicture(), name);
        }
    }
}

// The mesh's own arrays stay unshifted, so a picture moved by 4 can come only from what was
// written through the mapping.
TEST_F(VBORenderingTest, VerticesRewrittenThroughAMappingAreWhatDraws)
{
    TwoRectangles mesh;
    std::unique_ptr<VBO> vbo(Device().CreateVBO());
    vbo->UpdateVertexData(mesh.Streams());
    vbo->UpdateIndexData(mesh.Indices(false));

    VertexStreamData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    for (int vertex = 0; vertex < 8; ++vertex)
    {
        float position[3] = {mesh.positions[vertex * 3] + 4, mesh.positions[vertex * 3 + 1], 0};
        // The mapping reports its own strides, so the copy steps by those instead of assuming the
        // tight layout of the source arrays.
        std::memcpy(mapped.channels[kVertexChannelVertex] + vertex * mapped.channelStrides[kVertexChannelVertex],
                    position, sizeof(position));
        std::memcpy(mapped.channels[kVertexChannelColor] + vertex * mapped.channelStrides[kVertexChannelColor],
                    &mesh.colors[vertex * 4], 4);
    }
    // OpenGL does not allow drawing from a buffer that is still mapped, so this has to come before
    // the draw.
    vbo->UnmapVertexStream();

    Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    vbo->DrawVBO(PositionAndColor(), 0, 12, false, 4, 0, 8, 0, 0);
    ExpectFrame(TwoRectanglesPicture(4), "shifted");

    // Only the first rectangle: a range of the indices.
    Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    // The first six indices refer to vertices 0 to 3, hence two triangles and a range of four
    // vertices. Without the clear above, the green rectangle of the previous draw would remain.
    vbo->DrawVBO(PositionAndColor(), 0, 6, false, 2, 0, 4, 0, 0);
    ExpectedPicture first(kFrameWidth, kFrameHeight, kBlack);
    first.FillRect(12, 8, 28, 40, kRed);
    ExpectFrame(first, "first-rectangle");
}

// A chunk is requested, filled, released with the counts written and then drawn, in that order for
// every mode.
TEST_F(VBORenderingTest, StreamingChunksDrawInEveryMode)
{
    TwoRectangles mesh;
    DynamicVBO& chunks = Device().GetDynamicVBO();
    // These two channels give the 16-byte vertex that WriteInterleaved and the copy loop at the
    // end write.
    const uint32_t mask = kVertexChannelMaskVertex | kVertexChannelMaskColor;
    struct Case
    {
        const char* name;
        DynamicVBO::RenderMode mode;
        // Empty for quads, where the eight vertices in order already form two rectangles.
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        {"quads", DynamicVBO::kDrawQuads, {}},
        {"indexed-triangles", DynamicVBO::kDrawIndexedTriangles, mesh.triangles},
        {"indexed-strip", DynamicVBO::kDrawIndexedTriangleStrip, mesh.strip},
    };
    for (const Case& c : cases)
    {
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        // An index count of 0 asks for vertices alone, which is why the index copy below is
        // skipped when the case has none.
        ASSERT_TRUE(chunks.GetChunk(mask, 8, static_cast<uint32_t>(c.indices.size()), c.mode, &vertices, &indices));
        mesh.WriteInterleaved(static_cast<uint8_t*>(vertices));
        if (!c.indices.empty())
            std::memcpy(indices, c.indices.data(), c.indices.size() * sizeof(uint16_t));
        chunks.ReleaseChunk(8, static_cast<uint32_t>(c.indices.size()));
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        chunks.DrawChunk(PositionAndColor(), 4);
        ExpectFrame(TwoRectanglesPicture(), c.name);
    }

    // A strip that is not indexed: the first rectangle alone.
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    ASSERT_TRUE(chunks.GetChunk(mask, 4, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    // Turns the corner order into strip order, giving triangles 0, 1, 3 and 1, 3, 2. In the plain
    // order 0, 1, 2, 3 the two triangles would overlap and leave a wedge at the left side
    // uncovered.
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i)
    {
        std::memcpy(static_cast<uint8_t*>(vertices) + i * 16, &mesh.positions[order[i] * 3], 12);
        std::memcpy(static_cast<uint8_t*>(vertices) + i * 16 + 12, &mesh.colors[order[i] * 4], 4);
    }
    chunks.ReleaseChunk(4, 0);
    Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    chunks.DrawChunk(PositionAndColor(), 2);
    ExpectedPicture first(kFrameWidth, kFrameHeight, kBlack);
    first.FillRect(8, 8, 24, 40, kRed);
    ExpectFrame(first, "strip");
}
} // namespace
