// Screenshots of frames the OpenGL device really drew: the file must hold the frame as a person
// sees it (top row first, no alpha, the frame's own size), which only a real read-back shows;
// the unit tests beside the capture code use a device that invents its pixels.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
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

// The render window comes from the screen when there is one, else from the device's back buffer
// (batch mode); either way it must be the whole frame.
struct ScreenCase
{
    const char* name;
    bool installScreen;
};

TEST_F(ScreenshotRenderingTest, TheFileHoldsTheDrawnFrameAsRGBTopRowFirst)
{
    const ScreenCase cases[] = {
        {"with a screen", true},
        {"without a screen", false},
    };
    for (const ScreenCase& screenCase : cases)
    {
        SCOPED_TRACE(screenCase.name);
        if (screenCase.installScreen)
        {
            m_Screen.SetSize(kScreenWidth, kScreenHeight);
            SetScreenManager(&m_Screen);
        }
        else
        {
            SetScreenManager(nullptr);
        }
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        DrawRedOverBlue();

        const std::string path = m_Folder + "/" + (screenCase.installScreen ? "screen" : "backbuffer") + ".png";
        RequestScreenshot(path);
        CaptureScreenshotIfPending();
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        EXPECT_EQ("", GetPendingScreenshot());

        DecodedPNG shot;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(path, shot, error)) << error;
        ASSERT_EQ(kScreenWidth, shot.width);
        ASSERT_EQ(kScreenHeight, shot.height);
        ASSERT_EQ(3, shot.channels);
        EXPECT_EQ(8, shot.bitsPerChannel);

        int wrongPixels = 0;
        for (int y = 0; y < kScreenHeight; ++y)
        {
            const bool top = y < kScreenHeight / 2;
            const uint8_t expected[3] = {static_cast<uint8_t>(top ? 255 : 0), 0, static_cast<uint8_t>(top ? 0 : 255)};
            for (int x = 0; x < kScreenWidth; ++x)
            {
                const uint8_t* pixel = shot.PixelFromTop(x, y);
                if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2])
                {
                    if (wrongPixels++ == 0)
                        ADD_FAILURE() << "first wrong pixel (" << x << ", " << y << " from the top): " << int(pixel[0])
                                      << " " << int(pixel[1]) << " " << int(pixel[2]);
                }
            }
        }
        EXPECT_EQ(0, wrongPixels);
    }
}

TEST_F(ScreenshotRenderingTest, OnlyTheLastRequestBeforeTheCaptureIsWritten)
{
    m_Screen.SetSize(kScreenWidth, kScreenHeight);
    SetScreenManager(&m_Screen);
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
