// A GUI repaint pass on the real OpenGL device under Mesa, driven from C++ as a script's OnGUI
// drives it: GUIClip::Begin, the GUI matrix scaled by 2, a group pushed, a style drawn, the group
// popped and End. The frame read back is compared with a picture the test computes: the style's
// background only inside the group's clip, everything outside it as cleared.

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;
using rendertest::kBlack;
using rendertest::kRed;

namespace
{
const int kGUIPassWidth = 64;
const int kGUIPassHeight = 48;

class GUIFrameTest : public RenderTestSuite<kGUIPassWidth, kGUIPassHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        m_Frame.Start(*s_Harness, kGUIPassWidth, kGUIPassHeight, options);
        m_Screen.SetSize(kGUIPassWidth, kGUIPassHeight);
        SetScreenManager(&m_Screen);
        SetGUIEnabled(true);
        SetGUIColors(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
    }
    void TearDown() override
    {
        SetScreenManager(nullptr);
        // The GUI's clip texture and materials go with the frame's objects.
        std::vector<Object*> objects;
        for (int32_t classID : {ClassID::Texture2D, ClassID::Material})
            Object::CollectObjectsOfClass(classID, &objects);
        for (Object* object : objects)
            if (object->GetHideFlags() == kHideAndDontSaveFlags)
                DeleteObject(object);
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    CameraFrameScene m_Frame;
    ScreenManager m_Screen;
};
} // namespace

// Under the matrix scaled by 2, a group at (4, 4, 20, 12) covers pixels 8..48 by 8..32 from the
// top left; a red background drawn from (-5, -5) far past the group's corner shows only there.
TEST_F(GUIFrameTest, AStyledBackgroundShowsOnlyInsideItsGroupUnderTheGUIMatrix)
{
    GUIStyle style;
    style.normal.background = m_Frame.MakeSolidTexture(kRed)->GetInstanceID();
    GUIInputEvent event;
    event.type = GUIInputEvent::kRepaint;
    GUIClip& clip = GetGUIClip();
    clip.Begin(event, event.type);
    Matrix4x4f scaleTwo;
    scaleTwo.SetIdentity();
    scaleTwo.Get(0, 0) = 2;
    scaleTwo.Get(1, 1) = 2;
    clip.SetMatrix(event, event.type, scaleTwo);
    clip.Push(event, event.type, Rectf(4, 4, 20, 12), Vector2f(), Vector2f(), false);
    style.Draw(Rectf(-5, -5, 100, 100), UTF16Text(), nullptr, false, false, false, false);
    clip.Pop(event, event.type);
    clip.End(event.type);

    // The expected picture counts rows from the bottom.
    ExpectedPicture expected(kGUIPassWidth, kGUIPassHeight, kBlack);
    expected.FillRect(8, kGUIPassHeight - 32, 48, kGUIPassHeight - 8, kRed);
    m_Frame.ExpectFrame(expected, "GUIClippedBackground", 2);
}
