// The GUI's clip stack: local coordinates and the mouse under pushes and scroll offsets, rects cut
// to their parents, the balance messages, refused matrices, and on repaint the device matrices and
// the clip texture's matrix (a recording device stands in for the real one).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
class GUIClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        m_Screen.SetSize(800, 600);
        SetScreenManager(&m_Screen);
        m_Clip.SetAbsoluteGUIScroll(Vector2f());
    }
    void TearDown() override { SetScreenManager(nullptr); }

    static GUIInputEvent MouseEvent(int32_t type, float x, float y, float dx = 0, float dy = 0)
    {
        GUIInputEvent event;
        event.type = type;
        event.mousePosition[0] = x;
        event.mousePosition[1] = y;
        event.delta[0] = dx;
        event.delta[1] = dy;
        return event;
    }

    // Where a local GUI point lands on the screen through the last projection: pixels from the
    // top left.
    Vector2f ScreenPixelOf(float x, float y) const
    {
        const Matrix4x4f& projection = m_Device.Last(GfxCall::SetProjectionMatrix).matrix;
        Vector3f ndc;
        projection.PerspectiveMultiplyPoint3(Vector3f(x, y, 0), ndc);
        return Vector2f((ndc.x + 1.0f) * 0.5f * 800.0f, (1.0f - ndc.y) * 0.5f * 600.0f);
    }

    const Matrix4x4f& ClipTextureMatrix() const
    {
        return m_Device.GetBuiltinParamValues().GetMatrixParam(kShaderMatGUIClipTextureMatrix);
    }

    RecordingGfxDevice m_Device;
    ScopedCurrentGfxDevice m_Current{m_Device};
    ScreenManager m_Screen;
    GUIClip m_Clip;
    LogCapture m_Log;
};

void ExpectRect(const Rectf& expected, const Rectf& actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.width, actual.width);
    EXPECT_FLOAT_EQ(expected.height, actual.height);
}
} // namespace

// Begin, pushes and pops: the root is absolute coordinates; a pushed group's local coordinates
// start at its corner, for points, the event's mouse and the visible rect; a group starting left
// of its parent is cut there and keeps its contents in place through the scroll offset; a group
// outside its parent has no size; popping comes back to the parent.
TEST_F(GUIClipTest, PushedGroupsGiveLocalCoordinatesAndAreCutToTheirParents)
{
    GUIInputEvent event = MouseEvent(GUIInputEvent::kMouseDown, 15, 20);
    m_Clip.Begin(event, event.type);
    EXPECT_FLOAT_EQ(100, m_Clip.Clip(Vector2f(100, 50)).x);
    EXPECT_FLOAT_EQ(50, m_Clip.Clip(Vector2f(100, 50)).y);
    ExpectRect(Rectf(-10000, -10000, 40000, 40000), m_Clip.GetVisibleRect());

    m_Clip.Push(event, event.type, Rectf(10, 10, 100, 100), Vector2f(), Vector2f(), false);
    ExpectRect(Rectf(10, 10, 100, 100), m_Clip.GetTopmostRect());
    EXPECT_FLOAT_EQ(5, m_Clip.Clip(Vector2f(15, 20)).x);
    EXPECT_FLOAT_EQ(10, m_Clip.Clip(Vector2f(15, 20)).y);
    EXPECT_FLOAT_EQ(5, event.mousePosition[0]);
    EXPECT_FLOAT_EQ(10, event.mousePosition[1]);
    EXPECT_TRUE(m_Clip.GetEnabled());
    ExpectRect(Rectf(0, 0, 100, 100), m_Clip.GetVisibleRect());

    // Starting 20 left of the group: cut at its edge, contents where they were.
    m_Clip.Push(event, event.type, Rectf(-20, 5, 50, 50), Vector2f(), Vector2f(), false);
    ExpectRect(Rectf(10, 15, 30, 50), m_Clip.GetTopmostRect());
    EXPECT_FLOAT_EQ(-20, m_Clip.GetTopEntry()->scrollOffset.x);
    EXPECT_FLOAT_EQ(-10, m_Clip.Unclip(Vector2f(0, 0)).x) << "local 0 is still 20 left of the group";
    ExpectRect(Rectf(20, 0, 30, 50), m_Clip.GetVisibleRect());
    EXPECT_TRUE(m_Clip.GetEnabled()) << "the mouse at (15, 20) is inside the cut clip (10, 15, 30, 50)";
    // The rect forms: Clip subtracts the global scroll offset, Unclip adds the entry's own.
    ExpectRect(Rectf(20, -15, 4, 4), m_Clip.Clip(Rectf(10, 0, 4, 4)));
    ExpectRect(Rectf(0, 15, 4, 4), m_Clip.Unclip(Rectf(10, 0, 4, 4)));
    m_Clip.Pop(event, event.type);

    // Wholly outside the group: no width, no height.
    m_Clip.Push(event, event.type, Rectf(500, 500, 50, 50), Vector2f(), Vector2f(), false);
    EXPECT_EQ(0, m_Clip.GetTopmostRect().width);
    EXPECT_EQ(0, m_Clip.GetTopmostRect().height);
    EXPECT_FALSE(m_Clip.GetEnabled());
    m_Clip.Pop(event, event.type);
    m_Clip.Pop(event, event.type);
    EXPECT_EQ(1u, m_Clip.GetStackSize());
    EXPECT_FLOAT_EQ(15, event.mousePosition[0]);
    m_Clip.End(event.type);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// The mouse's movement is made local like its position, except a scroll wheel's delta, which is
// its scroll amount and stays through every push.
TEST_F(GUIClipTest, DeltasAreLocalExceptAScrollWheels)
{
    const Matrix4x4f scaleTwo = [] {
        Matrix4x4f m;
        m.SetIdentity();
        m.Get(0, 0) = 2;
        m.Get(1, 1) = 2;
        return m;
    }();
    for (int32_t type : {GUIInputEvent::kMouseDrag, GUIInputEvent::kScrollWheel})
    {
        SCOPED_TRACE(type);
        GUIInputEvent event = MouseEvent(type, 60, 40, 6, -4);
        m_Clip.Begin(event, type);
        m_Clip.SetMatrix(event, type, scaleTwo);
        m_Clip.Push(event, type, Rectf(10, 10, 100, 100), Vector2f(), Vector2f(), false);
        // Under the matrix (scale 2): absolute (60, 40) is (30, 20), minus the group's corner.
        EXPECT_FLOAT_EQ(20, event.mousePosition[0]);
        EXPECT_FLOAT_EQ(10, event.mousePosition[1]);
        EXPECT_FLOAT_EQ(type == GUIInputEvent::kScrollWheel ? 6 : 3, event.delta[0]);
        EXPECT_FLOAT_EQ(type == GUIInputEvent::kScrollWheel ? -4 : -2, event.delta[1]);
        m_Clip.Pop(event, type);
        m_Clip.End(type);
    }
}

// Balance and refused input: the messages, and the stack never popped below its root.
TEST_F(GUIClipTest, UnbalancedStacksAndUninvertibleMatricesAreReported)
{
    struct Case
    {
        const char* what;
        int pushes;
        int pops;
        int endType;
        const char* message;
        size_t left;
    };
    const Case cases[] = {
        {"two pushes left at End", 2, 0, GUIInputEvent::kRepaint,
         "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced (type:7)", 2},
        {"ended twice", 0, 0, 4,
         "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:4)", 0},
        {"a used event is not reported", 1, 0, 12, nullptr, 1},
        {"popping the root", 0, 1, 4, "Invalid GUIClip stack popping", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Log.Clear();
        GUIInputEvent event = MouseEvent(4, 0, 0);
        m_Clip.Begin(event, 4);
        for (int i = 0; i < c.pushes; ++i)
            m_Clip.Push(event, 4, Rectf(1, 1, 50, 50), Vector2f(), Vector2f(), false);
        for (int i = 0; i < c.pops; ++i)
            m_Clip.Pop(event, 4);
        m_Clip.End(c.endType);
        if (std::string(c.what) == "ended twice")
            m_Clip.End(c.endType);
        if (c.message != nullptr)
            EXPECT_EQ(1, m_Log.CountOf(c.message)) << m_Log.Dump();
        else
            EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        EXPECT_EQ(c.left, m_Clip.GetStackSize());
    }

    m_Log.Clear();
    GUIInputEvent event = MouseEvent(4, 0, 0);
    m_Clip.EndThroughException();
    m_Clip.Push(event, 4, Rectf(1, 1, 5, 5), Vector2f(), Vector2f(), false);
    EXPECT_EQ(1, m_Log.CountOf("GUIClip pushing empty stack not allowed."));
    EXPECT_EQ(0u, m_Clip.GetStackSize());

    m_Clip.Begin(event, 4);
    Matrix4x4f flat;
    flat.SetIdentity();
    flat.Get(0, 0) = 3;
    m_Clip.SetMatrix(event, 4, flat);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4x4f noZ = flat;
    noZ.Get(2, 2) = 0;
    Matrix4x4f notFinite = flat;
    notFinite.Get(0, 3) = nan;
    for (const Matrix4x4f& refused : {noZ, notFinite})
        m_Clip.SetMatrix(event, 4, refused);
    EXPECT_EQ(2, m_Log.CountOf("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. "
                               "Did you scale by 0 on Z-axis?"));
    EXPECT_FLOAT_EQ(3, m_Clip.GetMatrix().Get(0, 0)) << "the previous matrix stays";
    EXPECT_FLOAT_EQ(10, m_Clip.Clip(Vector2f(30, 0)).x);
    m_Clip.End(4);
}

// On repaint the device draws local GUI coordinates where the group is on the 800 × 600 screen
// (through the user matrix), and the clip texture's matrix maps the visible rect onto the
// texture's opaque centre; a group without area hides everything with a finite matrix.
TEST_F(GUIClipTest, ARepaintPlacesTheGroupOnTheScreenAndPointsTheClipTextureAtIt)
{
    GUIInputEvent event = MouseEvent(GUIInputEvent::kRepaint, 0, 0);
    m_Clip.Begin(event, event.type);
    Vector2f pixel = ScreenPixelOf(400, 300);
    EXPECT_NEAR(400, pixel.x, 1e-2f);
    EXPECT_NEAR(300, pixel.y, 1e-2f);

    m_Clip.Push(event, event.type, Rectf(10, 20, 100, 50), Vector2f(), Vector2f(), false);
    pixel = ScreenPixelOf(0, 0);
    EXPECT_NEAR(10, pixel.x, 1e-3f);
    EXPECT_NEAR(20, pixel.y, 1e-3f);
    pixel = ScreenPixelOf(100, 50);
    EXPECT_NEAR(110, pixel.x, 1e-3f);
    EXPECT_NEAR(70, pixel.y, 1e-3f);
    const RecordedGfxCall& viewport = m_Device.Last(GfxCall::SetViewport);
    EXPECT_EQ(800, viewport.ints[2]);
    EXPECT_EQ(600, viewport.ints[3]);
    ExpectRect(Rectf(0, 0, 100, 50), GetGUIClipRect());
    EXPECT_FLOAT_EQ(0.875f / 100, ClipTextureMatrix().Get(0, 0));
    EXPECT_FLOAT_EQ(0.875f / 50, ClipTextureMatrix().Get(1, 1));
    EXPECT_FLOAT_EQ(0.0625f, ClipTextureMatrix().Get(0, 3));
    EXPECT_FLOAT_EQ(1, ClipTextureMatrix().Get(2, 3));

    // Scaled by 2, the group's local (0, 0) is at twice its corner.
    Matrix4x4f scaleTwo;
    scaleTwo.SetIdentity();
    scaleTwo.Get(0, 0) = 2;
    scaleTwo.Get(1, 1) = 2;
    m_Clip.SetMatrix(event, event.type, scaleTwo);
    pixel = ScreenPixelOf(0, 0);
    EXPECT_NEAR(20, pixel.x, 1e-3f);
    EXPECT_NEAR(40, pixel.y, 1e-3f);
    pixel = ScreenPixelOf(100, 50);
    EXPECT_NEAR(220, pixel.x, 1e-3f);
    EXPECT_NEAR(140, pixel.y, 1e-3f);

    // Outside its parent: no area; everything maps onto the texture's transparent corner.
    m_Clip.Push(event, event.type, Rectf(300, 0, 10, 10), Vector2f(), Vector2f(), false);
    for (float value : ClipTextureMatrix().m_Data)
        EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(0, ClipTextureMatrix().Get(0, 0));
    EXPECT_EQ(0, ClipTextureMatrix().Get(0, 3));
    EXPECT_EQ(0, ClipTextureMatrix().Get(1, 3));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SetGUIClipRect(Rectf(nan, 0, 10, 10));
    for (float value : ClipTextureMatrix().m_Data)
        EXPECT_TRUE(std::isfinite(value));
    m_Clip.EndThroughException();
}
