#include "Runtime/Misc/CaptureScreenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
// A device whose back buffer holds a known picture: red counts columns, green counts rows from
// the bottom, blue is fixed and alpha varies, so a file that kept alpha, flipped or shifted the
// picture shows it. Or one whose read-back fails.
class PictureDevice : public NullGfxDevice
{
public:
    bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba) override
    {
        requests.push_back({left, bottom, width, height});
        if (failReadBack)
            return false;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x, rgba += 4)
            {
                rgba[0] = static_cast<uint8_t>(10 * x);
                rgba[1] = static_cast<uint8_t>(20 * y);
                rgba[2] = 200;
                rgba[3] = static_cast<uint8_t>(x + y);
            }
        }
        return true;
    }

    struct Request
    {
        int left, bottom, width, height;
    };
    std::vector<Request> requests;
    bool failReadBack = false;
};

// The render manager's window rectangle as the frame's table answers it; a width below 0 stands
// for no render manager.
Rectf& RenderWindowOfTest()
{
    static Rectf s_Rect;
    return s_Rect;
}

bool AnswerRenderWindow(Rectf& outRect)
{
    if (RenderWindowOfTest().width < 0)
        return false;
    outRect = RenderWindowOfTest();
    return true;
}

class CaptureScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.empty());
        TakePendingScreenshot();
        ResetPlayerLoopServices();
        m_PreviousBaseFolder = GetBaseFolder();
    }
    void TearDown() override
    {
        TakePendingScreenshot();
        ResetPlayerLoopServices();
        SetGfxDevice(nullptr);
        SetScreenManager(nullptr);
        SetBaseFolder(m_PreviousBaseFolder);
        testfolder::RemoveFolder(m_Folder);
    }

    void UseDevice(GfxDevice* device) { SetGfxDevice(device); }
    // The render manager's window rectangle; a width below 0: no render manager.
    void UseRenderWindow(float x, float y, float width, float height)
    {
        RenderWindowOfTest() = Rectf(x, y, width, height);
        GetPlayerLoopServices().getRenderWindowRect = &AnswerRenderWindow;
    }
    void UseScreen(int width, int height)
    {
        m_Screen.SetSize(width, height);
        SetScreenManager(&m_Screen);
    }

    // The step the frame runs after rendering: the one the request put into the frame's table.
    void RunCaptureStep()
    {
        void (*step)() = GetPlayerLoopServices().captureScreenshotIfPending;
        ASSERT_NE(nullptr, step);
        step();
    }

    DecodedPNG Decode(const std::string& path)
    {
        DecodedPNG decoded;
        std::string error;
        EXPECT_TRUE(ReadPNGFile(path, decoded, error)) << path << ": " << error;
        return decoded;
    }

    std::string m_Folder = testfolder::MakeTemporaryFolder("screenshots");
    std::string m_PreviousBaseFolder;
    ScreenManager m_Screen;
    LogCapture m_Log;
};

TEST_F(CaptureScreenshotTest, TheRenderWindowsPixelsAreWrittenAsRGBTopRowFirst)
{
    PictureDevice device;
    UseDevice(&device);
    // The screen's size is not what is read: the render manager's window rectangle is.
    UseScreen(640, 480);
    UseRenderWindow(0, 0, 8, 6);
    const std::string path = m_Folder + "/shot.png";
    RequestScreenshot(path);
    EXPECT_EQ(path, GetPendingScreenshot());

    RunCaptureStep();
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    EXPECT_EQ("", GetPendingScreenshot());
    ASSERT_EQ(1u, device.requests.size());
    EXPECT_EQ(0, device.requests[0].left);
    EXPECT_EQ(0, device.requests[0].bottom);
    EXPECT_EQ(8, device.requests[0].width);
    EXPECT_EQ(6, device.requests[0].height);

    const DecodedPNG shot = Decode(path);
    ASSERT_EQ(8, shot.width);
    ASSERT_EQ(6, shot.height);
    EXPECT_EQ(3, shot.channels);
    EXPECT_EQ(8, shot.bitsPerChannel);
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t* pixel = shot.PixelFromTop(x, 5 - y);
            EXPECT_EQ(10 * x, pixel[0]) << x << ", " << y;
            EXPECT_EQ(20 * y, pixel[1]) << x << ", " << y;
            EXPECT_EQ(200, pixel[2]) << x << ", " << y;
        }
    }

    // Nothing pending: the step reads nothing and writes nothing.
    RunCaptureStep();
    EXPECT_EQ(1u, device.requests.size());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // A window rectangle that does not start at the corner is read where it lies.
    UseRenderWindow(3, 2, 5, 4);
    RequestScreenshot(path);
    RunCaptureStep();
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    ASSERT_EQ(2u, device.requests.size());
    EXPECT_EQ(3, device.requests[1].left);
    EXPECT_EQ(2, device.requests[1].bottom);
    EXPECT_EQ(5, device.requests[1].width);
    EXPECT_EQ(4, device.requests[1].height);
    EXPECT_EQ(5, Decode(path).width);
}

TEST_F(CaptureScreenshotTest, ASecondRequestBeforeTheFrameReplacesTheFirst)
{
    PictureDevice device;
    UseDevice(&device);
    UseRenderWindow(0, 0, 4, 4);
    SetBaseFolder(m_Folder);
    RequestScreenshot("first.png");
    RequestScreenshot("second.png");
    EXPECT_EQ(m_Folder + "/second.png", GetPendingScreenshot());

    RunCaptureStep();
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    EXPECT_EQ(1u, device.requests.size());
    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/first.png"));
    EXPECT_EQ(4, Decode(m_Folder + "/second.png").width);
}

// The null device reports its read-back as done without writing a pixel: the file is black, never
// what the memory held. In batch mode there is no window; the picture is then the size of the
// device's back buffer (64 × 64 for the null device).
TEST_F(CaptureScreenshotTest, TheNullDevicesPictureIsBlackAtTheRenderWindowsOrItsBackBuffersSize)
{
    struct Case
    {
        int windowWidth; // -1: no render manager
        int windowHeight;
        int expectedWidth;
        int expectedHeight;
    };
    const Case cases[] = {{40, 30, 40, 30}, {-1, -1, 64, 64}, {0, 0, 64, 64}};
    NullGfxDevice device;
    UseDevice(&device);
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "render window " << c.windowWidth << "x" << c.windowHeight);
        UseRenderWindow(0, 0, static_cast<float>(c.windowWidth), static_cast<float>(c.windowHeight));
        const std::string path = m_Folder + "/null" + std::to_string(index++) + ".png";
        RequestScreenshot(path);
        RunCaptureStep();
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

        const DecodedPNG shot = Decode(path);
        EXPECT_EQ(c.expectedWidth, shot.width);
        EXPECT_EQ(c.expectedHeight, shot.height);
        EXPECT_EQ(3, shot.channels);
        size_t nonBlack = 0;
        for (uint8_t value : shot.pixels)
            nonBlack += value != 0 ? 1 : 0;
        EXPECT_EQ(0u, nonBlack);
    }
}

TEST_F(CaptureScreenshotTest, FailuresAreLoggedAndTheRequestIsDropped)
{
    struct Case
    {
        const char* what;
        bool device;
        bool failReadBack;
        const char* fileName;
        const char* expectedError;
    };
    const Case cases[] = {
        {"a folder that does not exist", true, false, "missing/shot.png", "Failed to store screen shot"},
        {"a path that is a folder", true, false, "", "Failed to store screen shot"},
        {"a failed read-back", true, true, "shot.png", "Failed to capture screen shot"},
        {"no device", false, false, "shot.png", "Failed to capture screen shot"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PictureDevice device;
        device.failReadBack = c.failReadBack;
        UseDevice(c.device ? &device : nullptr);
        UseRenderWindow(0, 0, 4, 4);
        m_Log.Clear();
        const std::string path = m_Folder + "/" + c.fileName;
        RequestScreenshot(path);
        RunCaptureStep();

        const std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
        ASSERT_EQ(1u, entries.size()) << m_Log.Dump();
        EXPECT_EQ(c.expectedError, entries[0].message);
        EXPECT_EQ(kLogModeError, entries[0].mode);
        EXPECT_EQ("Runtime/Misc/CaptureScreenshot.cpp", entries[0].file);
        EXPECT_EQ("", GetPendingScreenshot());
        EXPECT_FALSE(std::filesystem::is_regular_file(path));

        // Dropped: the next frame neither reads back again nor logs again.
        const size_t reads = device.requests.size();
        m_Log.Clear();
        RunCaptureStep();
        EXPECT_EQ(reads, device.requests.size());
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    }
}
} // namespace
