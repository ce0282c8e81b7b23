// LineRenderer in a camera scene on the recording device: the point list from scripts (sizes,
// bad indices, negative and impossible counts), scene membership by point count, local-space points
// through the transform, bounds widened by the line's width, and the strip it draws.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Filters/Misc/LineTrail/LineTrailTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
class LineRendererTest : public LineTrailTest
{
protected:
    LineRenderer& MakeLine()
    {
        GameObject& object = MakeGameObject("line", {"Transform", "LineRenderer"});
        return *object.QueryComponent<LineRenderer>();
    }
};
} // namespace

// The count from a script sizes the list; the line is in the scene exactly while it has two or more
// points. A negative count is an empty line; an impossible one is refused and changes nothing.
TEST_F(LineRendererTest, VertexCountSizesTheLineAndItsSceneMembership)
{
    LineRenderer& line = MakeLine();
    line.SetPosition(1, Vector3f(4.0f, 5.0f, 6.0f));
    ProcessPendingRendererUpdates();
    ASSERT_TRUE(line.IsInScene());
    struct Case
    {
        int count;
        int expectedCount;
        bool inScene;
    };
    const Case cases[] = {{1, 1, false}, {3, 3, true}, {-7, 0, false}, {2, 2, true},
                          {LineRenderer::kMaxVertexCount + 1, 2, true}, {0x7fffffff, 2, true}};
    for (const Case& c : cases)
    {
        LogCapture log;
        line.SetVertexCount(c.count);
        ProcessPendingRendererUpdates();
        EXPECT_EQ(c.expectedCount, line.GetVertexCount()) << c.count;
        EXPECT_EQ(c.inScene, line.IsInScene()) << c.count;
        EXPECT_EQ(c.count > LineRenderer::kMaxVertexCount, !log.IsEmpty()) << c.count << log.Dump();
    }
    // After shrinking to one point, growing again brings back new points at the origin.
    line.SetVertexCount(1);
    line.SetVertexCount(3);
    ASSERT_EQ(3, line.GetVertexCount());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), line.GetPositions()[0]);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), line.GetPositions()[1]);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), line.GetPositions()[2]);
}

TEST_F(LineRendererTest, SetPositionOutsideTheListLogsAndChangesNothing)
{
    LineRenderer& line = MakeLine();
    struct Case
    {
        int index;
        bool stored;
    };
    for (const Case& c : {Case{2, false}, Case{-1, false}, Case{0x7fffffff, false}, Case{1, true}, Case{0, true}})
    {
        LogCapture log;
        line.SetPosition(c.index, Vector3f(7.0f, 8.0f, 9.0f));
        EXPECT_EQ(c.stored ? 0 : 1, log.CountOf("LineRenderer.SetPosition index out of bounds!")) << c.index;
        if (!c.stored)
        {
            EXPECT_TRUE(log.ContainsError("LineRenderer.SetPosition index out of bounds!", line.GetInstanceID()));
        }
        EXPECT_EQ(2, line.GetVertexCount());
        EXPECT_TRUE(line.IsInUpdateList()) << c.index;
        ProcessPendingRendererUpdates();
    }
    EXPECT_EQ(Vector3f(7.0f, 8.0f, 9.0f), line.GetPositions()[0]);
    EXPECT_EQ(Vector3f(7.0f, 8.0f, 9.0f), line.GetPositions()[1]);
}

// Colours from scripts become bytes by rounding, clamped to [0, 1]; NaN counts as 0.
TEST_F(LineRendererTest, ScriptColoursAreClampedAndRounded)
{
    LineRenderer& line = MakeLine();
    line.SetColors(ColorRGBAf(2.0f, -1.0f, 0.5f, 1.0f), ColorRGBAf(0.0f, 1.0f, 0.2f, 0.0f));
    EXPECT_EQ(ColorRGBA32(255, 0, 128, 255), line.GetParameters().startColor);
    EXPECT_EQ(ColorRGBA32(0, 255, 51, 0), line.GetParameters().endColor);
}

// Bounds: those of the points in world space (through the transform for a local-space line),
// grown by half the larger width so a wide line stays visible; negative widths add nothing.
TEST_F(LineRendererTest, BoundsHoldThePointsAndHalfTheLargerWidth)
{
    LineRenderer& line = MakeLine();
    Transform& transform = *line.QueryComponent<Transform>();
    transform.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    transform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    line.SetVertexCount(2);
    line.SetPosition(0, Vector3f(0.0f, 0.0f, 0.0f));
    line.SetPosition(1, Vector3f(0.0f, 0.0f, 1.0f));
    struct Case
    {
        bool worldSpace;
        float startWidth, endWidth;
        Vector3f centre, extent;
    };
    const Case cases[] = {
        {true, 1.0f, 3.0f, Vector3f(0.0f, 0.0f, 0.5f), Vector3f(1.5f, 1.5f, 2.0f)},
        {true, -4.0f, -1.0f, Vector3f(0.0f, 0.0f, 0.5f), Vector3f(0.0f, 0.0f, 0.5f)},
        // (0, 0, 1) of a line scaled by 2 is 2 units from the object's origin.
        {false, 0.2f, 0.4f, Vector3f(1.0f, 0.0f, 1.0f), Vector3f(0.2f, 0.2f, 1.2f)},
    };
    for (const Case& c : cases)
    {
        line.SetUseWorldSpace(c.worldSpace);
        line.SetWidth(c.startWidth, c.endWidth);
        AABB box;
        line.GetWorldAABB(box);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(c.centre[axis], box.m_Center[axis], 1e-5f) << c.worldSpace << axis;
            EXPECT_NEAR(c.extent[axis], box.m_Extent[axis], 1e-5f) << c.worldSpace << axis;
        }
    }
    // Local bounds of a local-space line are the stored points (and the width).
    AABB local;
    line.GetLocalAABB(local);
    EXPECT_NEAR(0.5f, local.m_Center.z, 1e-5f);
    EXPECT_NEAR(0.7f, local.m_Extent.z, 1e-5f);
}

// The draw: one strip chunk of 2 × n vertices under an identity view, the camera's view restored;
// a local-space point goes through the object's scale; fewer than two points or a refused chunk
// draw nothing.
TEST_F(LineRendererTest, DrawsOneStripOfItsPointsInViewSpace)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    LineRenderer& line = MakeLine();
    Transform& transform = *line.QueryComponent<Transform>();
    transform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    line.SetUseWorldSpace(false);
    line.SetVertexCount(3);
    line.SetPosition(0, Vector3f(-1.0f, 0.0f, 5.0f));
    line.SetPosition(1, Vector3f(0.0f, 0.0f, 5.0f));
    line.SetPosition(2, Vector3f(1.0f, 0.0f, 5.0f));
    line.SetWidth(0.2f, 0.4f);
    line.SetColors(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    const Matrix4x4f view = camera.GetWorldToCameraMatrix();
    m_Device.SetViewMatrix(view);
    m_Device.ClearCalls();
    line.Render(0, ChannelBindings());
    ASSERT_EQ(1, m_Device.Count(GfxCall::DrawChunk));
    const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawChunk);
    EXPECT_EQ(DynamicVBO::kDrawTriangleStrip, draw.ints[0]);
    EXPECT_EQ(6, draw.ints[1]);
    EXPECT_EQ(13, draw.ints[3]);
    EXPECT_EQ(4, draw.ints[4]);
    EXPECT_EQ(0, std::memcmp(m_Device.GetViewMatrix().GetPtr(), view.GetPtr(), sizeof(float) * 16));
    const StripVertex* vertices = reinterpret_cast<const StripVertex*>(Chunks().GetChunkVertices());
    // The middle of the last pair is the last point scaled by 2, in view space.
    Vector3f last = (vertices[4].position + vertices[5].position) * 0.5f;
    Vector3f expected = view.MultiplyPoint3(Vector3f(2.0f, 0.0f, 10.0f));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(expected[axis], last[axis], 1e-4f);
    EXPECT_NEAR(0.2f, Magnitude(vertices[1].position - vertices[0].position), 1e-4f);
    EXPECT_NEAR(0.4f, Magnitude(vertices[5].position - vertices[4].position), 1e-4f);
    EXPECT_EQ(ColorRGBA32(128, 0, 128, 255), vertices[2].color);

    Chunks().SetCanLend(false);
    m_Device.ClearCalls();
    line.Render(0, ChannelBindings());
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
    Chunks().SetCanLend(true);
    line.SetVertexCount(1);
    m_Device.ClearCalls();
    line.Render(0, ChannelBindings());
    EXPECT_TRUE(m_Device.GetCalls().empty());
}
