// Render textures as framebuffer objects on the real OpenGL device: drawing lands in the texture
// and not on the screen, the screen comes back at the window rectangle, and releasing the active
// texture leaves the device drawing on the screen.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"

using rendertest::kBlue;
using rendertest::kGreen;
using rendertest::kRed;

namespace
{
// The first test splits the frame into halves at x = 16.
const int kFrameSize = 32;

// Gives each test a fresh class registry, a window rectangle of the frame's size and at most one
// render texture, which TearDown deletes.
class RenderTextureRenderingTest : public RenderTestSuite<kFrameSize, kFrameSize>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        // The process-wide registry is emptied, the texture classes are provided, and only then
        // are the engine classes registered and the registry built. Creating a RenderTexture by
        // class ID depends on this.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Texture, &Texture::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideRenderTextureClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        // The screen returns to this rectangle when no texture is active. It is set for each test
        // because the first one narrows it.
        SetCurrentWindowRect(Rectf(0, 0, kFrameSize, kFrameSize));
        s_Harness->ResetState();
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        // The texture is deactivated before it is deleted, so the device is not left drawing into
        // a target that is gone.
        RenderTexture::SetActive(nullptr);
        DeleteObject(m_Texture);
        ResetClassRegistryForTests();
    }

    // The size is set before the texture is woken. Only one pointer is kept for TearDown, so a
    // test should call this once.
    RenderTexture& MakeTexture(int width, int height)
    {
        m_Texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        m_Texture->SetWidth(width);
        m_Texture->SetHeight(height);
        m_Texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return *m_Texture;
    }

    // RGBA pixels of the active target.
    std::vector<uint8_t> ReadTarget(int width, int height)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        // Reads whichever target is active, so the size passed in must be that target's own.
        EXPECT_TRUE(Device().CaptureScreenshot(0, 0, width, height, pixels.data()));
        return pixels;
    }

    static std::vector<uint8_t> Pixel(const std::vector<uint8_t>& pixels, int width, int x, int y)
    {
        // With a width of 32, pixel (2, 5) starts at byte (5 * 32 + 2) * 4 = 648.
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4);
    }

    RenderTexture* m_Texture = nullptr;
};

const std::vector<uint8_t> kBlueBytes = {0, 0, 255, 255};
const std::vector<uint8_t> kRedBytes = {255, 0, 0, 255};
const std::vector<uint8_t> kGreenBytes = {0, 255, 0, 255};

TEST_F(RenderTextureRenderingTest, DrawingIntoATextureLeavesTheScreenAlone)
{
    // Blue marks the screen. Red or green found there later would mean that drawing had missed the
    // texture.
    Harness().DrawRect(0, 0, kFrameSize, kFrameSize, kBlue);

    // The texture has the frame's size, so the harness's pixel projection maps onto its texels.
    RenderTexture& texture = MakeTexture(kFrameSize, kFrameSize);
    ASSERT_TRUE(RenderTexture::SetActive(&texture));
    ASSERT_TRUE(texture.IsCreated());
    // The viewport is x, y, width, height, so index 2 is the width.
    int viewport[4];
    Device().GetViewport(viewport);
    EXPECT_EQ(kFrameSize, viewport[2]);
    // Sets the pixel projection and default state again for the new target. The harness's
    // full-frame viewport fits because the texture has the same size.
    s_Harness->ResetState();
    Harness().DrawRect(0, 0, 16, kFrameSize, kRed);
    Harness().DrawRect(16, 0, kFrameSize, kFrameSize, kGreen);
    const std::vector<uint8_t> inside = ReadTarget(kFrameSize, kFrameSize);
    // Column 2 lies in the left half, drawn red, and column 20 in the right half, drawn green.
    EXPECT_EQ(kRedBytes, Pixel(inside, kFrameSize, 2, 5));
    EXPECT_EQ(kGreenBytes, Pixel(inside, kFrameSize, 20, 5));

    // The screen comes back at the window rectangle.
    SetCurrentWindowRect(Rectf(0, 0, 24, kFrameSize));
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    Device().GetViewport(viewport);
    EXPECT_EQ(24, viewport[2]);
    const std::vector<uint8_t> screen = Harness().ReadFrame();
    EXPECT_EQ(kBlueBytes, Pixel(screen, kFrameSize, 2, 5));
    EXPECT_EQ(kBlueBytes, Pixel(screen, kFrameSize, 20, 5));
}

// The texture is smaller than the screen on purpose: pixel (20, 20) lies outside 16 x 16, so a
// viewport left over from the texture would keep the red from reaching it.
TEST_F(RenderTextureRenderingTest, AfterReleasingTheActiveTextureDrawsReachTheScreen)
{
    Harness().DrawRect(0, 0, kFrameSize, kFrameSize, kBlue);
    RenderTexture& texture = MakeTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(&texture));
    {
        LogCapture log;
        texture.Release();
        EXPECT_TRUE(log.Contains("Releasing render texture that is set to be RenderTexture.active!"));
    }
    // Nothing calls SetActive(nullptr) or ResetState in between, so Release alone has to bring the
    // screen back.
    Harness().DrawRect(0, 0, kFrameSize, kFrameSize, kRed);
    EXPECT_EQ(kRedBytes, Pixel(Harness().ReadFrame(), kFrameSize, 20, 20));
}
} // namespace
