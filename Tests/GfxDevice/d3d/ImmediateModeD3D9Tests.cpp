// Immediate mode on Direct3D 9: batches, the quad indices, and strips that go on across a flush.

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
class ImmediateModeD3D9Test : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        ASSERT_TRUE(CreateDevice());
    }
    // Sends one whole batch, each vertex at its own x. A count of 0 still goes through begin and
    // end.
    void Draw(GfxPrimitiveType type, int vertices)
    {
        m_Device->ImmediateBegin(type);
        for (int i = 0; i < vertices; ++i)
            m_Device->ImmediateVertex(static_cast<float>(i), 0, 0);
        m_Device->ImmediateEnd();
    }
    // Keeps the draw calls of both kinds and leaves out the state changes around them.
    std::vector<std::string> Draws() const { return Calls({"DrawPrimitiveUP", "DrawIndexedPrimitiveUP"}); }
};

TEST_F(ImmediateModeD3D9Test, BatchesByPrimitive)
{
    struct Case
    {
        GfxPrimitiveType type;
        int vertices;
        std::vector<std::string> draws;
    };
    // A full batch holds 8188 vertices. For quads that is 8188 / 4 = 2047 quads or 4094 triangles,
    // and the 12 vertices left over make 3 quads or 6 triangles. The split falls between quads, so
    // none is torn.
    const Case cases[] = {
        {kPrimitiveQuads,
         8200,
         {"DrawIndexedPrimitiveUP(4,0,8188,4094,101,124)", "DrawIndexedPrimitiveUP(4,0,12,6,101,124)"}},
        {kPrimitiveTriangles, 6, {"DrawPrimitiveUP(4,2,124)"}},
        {kPrimitiveLines, 4, {"DrawPrimitiveUP(2,2,124)"}},
        {kPrimitiveTriangleStrip, 2, {"DrawPrimitiveUP(5,0,124)"}},
        {kPrimitiveTriangles, 0, {}},
    };
    for (const Case& test : cases)
    {
        m_Recorder.ClearCalls();
        Draw(test.type, test.vertices);
        EXPECT_EQ(test.draws, Draws()) << test.type << " " << test.vertices;
    }
}

TEST_F(ImmediateModeD3D9Test, StripFlushedAtTheLimitLosesNoTriangle)
{
    // The first batch takes 8188 vertices, and the second has 2 repeated plus 12 new ones, 14 in
    // all. As 8186 is even, the second strip starts on the same winding as the first.
    Draw(kPrimitiveTriangleStrip, 8200);
    // 8198 triangles in all: 8186 in the first batch, 12 in the second, which starts with the
    // first batch's last two vertices.
    EXPECT_EQ((std::vector<std::string>{"DrawPrimitiveUP(5,8186,124)", "DrawPrimitiveUP(5,12,124)"}), Draws());
}

TEST_F(ImmediateModeD3D9Test, TexCoordUnitAboveSevenIsRefused)
{
    LogCapture log;
    // Units run from 0 to 7, so 8 is the first one refused, with one logged message.
    m_Device->ImmediateTexCoord(8, 1, 2, 3);
    EXPECT_EQ(1, log.CountOf("Invalid unit for texcoord"));
}
} // namespace
