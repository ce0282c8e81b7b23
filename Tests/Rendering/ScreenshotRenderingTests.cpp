// Screenshots of frames the OpenGL device really drew: the file must hold the render window as a
// person sees it (top row first, no alpha, the window's own size and place), which only a real
// read-back shows; the unit tests beside the capture code use a device that invents its pixels.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/TemporaryFolder.h"

using rendertest::kBlack;

namespace
{
// Wider than tall, so a file with its sides swapped has the wrong size.
const int kScreenWidth = 80;
const int kScreenHeight = 48;
// Alpha below one: what the window's alpha holds must not reach the file.
const float kTranslucentRed[4] = {1, 0, 0, 0.5f};
const float kTranslucentBlue[4] = {0, 0, 1, 0.25f};

class ScreenshotRenderingTest : public RenderTestSuite<kScreenWidth, kScreenHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        ASSERT_FALSE(m_Folder.empty());
        TakePendingScreenshot();
        s_Harness->ResetState();
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    }
    void TearDown() override
    {
        TakePendingScreenshot();
        ResetPlayerLoopServices();
        SetScreenManager(nullptr);
        testfolder::RemoveFolder(m_Folder);
    }

    // The frame's top half red and its bottom half blue (the harness counts rows from the bottom).
    void DrawRedOverBlue()
    {
        Harness().DrawRect(0, kScreenHeight / 2, kScreenWidth, kScreenHeight, kTranslucentRed);
        Harness().DrawRect(0, 0, kScreenWidth, kScreenHeight / 2, kTranslucentBlue);
    }

    std::string m_Folder = testfolder::MakeTemporaryFolder("gl-screenshots");
    ScreenManager m_Screen;
    LogCapture m_Log;
};

// The render manager's window rectangle as the frame's table answers it; no area: no render
// manager.
Rectf& RenderWindowOfTest()
{
    static Rectf s_Rect;
    return s_Rect;
}

bool AnswerRenderWindow(Rectf& outRect)
{
    if (RenderWindowOfTest().width <= 0)
        return false;
    outRect = RenderWindowOfTest();
    return true;
}

// The render window comes from the render manager when there is one, else from the device's back
// buffer (batch mode). The screen's size is not read: a screen of another size is installed.
struct RenderWindowCase
{
    const char* name;
    Rectf window; // no area: no render manager
};

TEST_F(ScreenshotRenderingTest, TheFileHoldsTheRenderWindowAsRGBTopRowFirst)
{
    const RenderWindowCase cases[] = {
        {"the whole frame", Rectf(0, 0, kScreenWidth, kScreenHeight)},
        {"no render manager", Rectf(0, 0, 0, 0)},
        {"the middle of the frame", Rectf(kScreenWidth / 4, kScreenHeight / 4, kScreenWidth / 2, kScreenHeight / 2)},
    };
    m_Screen.SetSize(kScreenWidth * 2, kScreenHeight * 3);
    SetScreenManager(&m_Screen);
    GetPlayerLoopServices().getRenderWindowRect = &AnswerRenderWindow;
    int index = 0;
    for (const RenderWindowCase& windowCase : cases)
    {
        SCOPED_TRACE(windowCase.name);
        RenderWindowOfTest() = windowCase.window;
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        DrawRedOverBlue();

        const std::string path = m_Folder + "/shot" + std::to_string(index++) + ".png";
        RequestScreenshot(path);
        CaptureScreenshotIfPending();
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        EXPECT_EQ("", GetPendingScreenshot());

        const bool whole = windowCase.window.width <= 0;
        const int left = whole ? 0 : static_cast<int>(windowCase.window.x);
        const int bottom = whole ? 0 : static_cast<int>(windowCase.window.y);
        const int width = whole ? kScreenWidth : static_cast<int>(windowCase.window.width);
        const int height = whole ? kScreenHeight : static_cast<int>(windowCase.window.height);
        DecodedPNG shot;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(path, shot, error)) << error;
        ASSERT_EQ(width, shot.width);
        ASSERT_EQ(height, shot.height);
        ASSERT_EQ(3, shot.channels);
        EXPECT_EQ(8, shot.bitsPerChannel);

        int wrongPixels = 0;
        for (int y = 0; y < height; ++y)
        {
            // Row y from the top of the file is frame row bottom + height - 1 - y from the bottom.
            const bool top = bottom + height - 1 - y >= kScreenHeight / 2;
            const uint8_t expected[3] = {static_cast<uint8_t>(top ? 255 : 0), 0, static_cast<uint8_t>(top ? 0 : 255)};
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* pixel = shot.PixelFromTop(x, y);
                if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2])
                {
                    if (wrongPixels++ == 0)
                        ADD_FAILURE() << "first wrong pixel (" << left + x << ", " << y << " from the top): "
                                      << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
                }
            }
        }
        EXPECT_EQ(0, wrongPixels);
    }
}

TEST_F(ScreenshotRenderingTest, OnlyTheLastRequestBeforeTheCaptureIsWritten)
{
    RenderWindowOfTest() = Rectf(0, 0, kScreenWidth, kScreenHeight);
    GetPlayerLoopServices().getRenderWindowRect = &AnswerRenderWindow;
    DrawRedOverBlue();

    RequestScreenshot(m_Folder + "/first.png");
    RequestScreenshot(m_Folder + "/second.png");
    CaptureScreenshotIfPending();
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/first.png"));
    DecodedPNG shot;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(m_Folder + "/second.png", shot, error)) << error;
    EXPECT_EQ(kScreenWidth, shot.width);
    EXPECT_EQ(kScreenHeight, shot.height);
    EXPECT_EQ(255, shot.PixelFromTop(0, 0)[0]);
    EXPECT_EQ(255, shot.PixelFromTop(0, kScreenHeight - 1)[2]);
}
} // namespace
