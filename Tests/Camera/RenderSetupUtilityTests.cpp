/*
 * Checks the helpers that turn rectangles into integer viewports and into projection matrices, and
 * the saving and restoring of a device's matrices. Each device test builds a recording device for
 * one renderer type, makes it current, calls the helpers and compares the matrices or viewport the
 * device ends up with. OpenGL serves as the case without a pixel offset, Direct3D 9 as the one
 * with a half-texel offset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Camera/RenderSetupUtility.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Puts the four output integers into a vector, so a test can compare them in one expectation and a
// failure prints them together.
std::vector<int> Round(const Rectf& rect)
{
    int result[4];
    RoundRectToInt(rect, result);
    return std::vector<int>(result, result + 4);
}

std::vector<int> ViewportOf(const GfxDevice& device)
{
    int result[4];
    device.GetViewport(result);
    return std::vector<int>(result, result + 4);
}
} // namespace

TEST(RenderSetupUtilityTest, RectanglesRoundCornersDownAndSizesToTheNearest)
{
    const struct
    {
        Rectf rect;
        std::vector<int> rounded;
    } cases[] = {
        {Rectf(-0.6f, 0.5f, 10.4f, 10.5f), {-1, 1, 10, 11}},
        {Rectf(-0.4f, -0.5f, 0.49f, 0), {0, 0, 0, 0}},
        // A negative sum of exactly -1 is reduced below -1: halves round away from zero there.
        {Rectf(-1.5f, 2.49f, 3.5f, 7.6f), {-2, 2, 4, 8}},
        {Rectf(-2.6f, 99.5f, 800, 600), {-3, 100, 800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rounded, Round(c.rect)) << c.rect.x << ", " << c.rect.y;
}

TEST(RenderSetupUtilityTest, OpenGLViewportsAndPixelMatricesAreNotShifted)
{
    RecordingGfxDevice device(kGfxRendererOpenGL);
    // SetViewportFromRect and LoadFullScreenOrthoMatrix take no device and work on the current
    // one, so the recorder has to be current before they are called.
    ScopedCurrentGfxDevice current(device);
    SetViewportFromRect(Rectf(-0.6f, 0.5f, 10.4f, 10.5f));
    EXPECT_EQ((std::vector<int>{-1, 1, 10, 11}), ViewportOf(device));

    Matrix4x4f expected;
    OrthoMatrixFromRect(Rectf(0, 0, 64, 32), expected);
    LoadPixelMatrix(Rectf(0, 0, 64, 32), device, true, false);
    EXPECT_TRUE(CompareApproximately(expected, device.GetProjectionMatrix()));
    // The view must be identity, since the projection alone is meant to map pixels.
    EXPECT_TRUE(device.GetViewMatrix().IsIdentity());

    device.SetViewport(0, 0, 200, 100);
    LoadFullScreenOrthoMatrix(-1, 1, false);
    expected.SetOrtho(0, 1, 0, 1, -1, 1);
    EXPECT_TRUE(CompareApproximately(expected, device.GetProjectionMatrix()));
}

TEST(RenderSetupUtilityTest, HalfTexelDevicesShiftPixelMatricesHalfATexel)
{
    RecordingGfxDevice device(kGfxRendererD3D9);
    ScopedCurrentGfxDevice current(device);
    Matrix4x4f plain;
    OrthoMatrixFromRect(Rectf(0, 0, 64, 32), plain);
    LoadPixelMatrix(Rectf(0, 0, 64, 32), device, false, false);
    const Matrix4x4f& shifted = device.GetProjectionMatrix();
    // Half a texel right, and for the window (bias -0.5) half a texel up.
    EXPECT_FLOAT_EQ(plain.Get(0, 3) - plain.Get(0, 0) * 0.5f, shifted.Get(0, 3));
    // With 32 pixels mapped to a clip range 2 units high, the y scale has the size 2 / 32 =
    // 0.0625, so half a texel moves the translation by 0.03125. Passing true as the last argument
    // below reverses the direction of this y shift.
    EXPECT_FLOAT_EQ(plain.Get(1, 3) + plain.Get(1, 1) * 0.5f, shifted.Get(1, 3));
    LoadPixelMatrix(Rectf(0, 0, 64, 32), device, false, true);
    EXPECT_FLOAT_EQ(plain.Get(1, 3) - plain.Get(1, 1) * 0.5f, device.GetProjectionMatrix().Get(1, 3));

    // A zero-size viewport has no texel to shift by.
    device.SetViewport(0, 0, 0, 0);
    LoadFullScreenOrthoMatrix(-1, 1, false);
    Matrix4x4f unshifted;
    unshifted.SetOrtho(0, 1, 0, 1, -1, 1);
    EXPECT_TRUE(CompareApproximately(unshifted, device.GetProjectionMatrix()));
}

TEST(RenderSetupUtilityTest, ObjectMatricesCarryTheirNormalModeAndSavedStatesComeBack)
{
    RecordingGfxDevice device(kGfxRendererOpenGL);
    ScopedCurrentGfxDevice current(device);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -5));
    Matrix4x4f projection;
    projection.SetPerspective(60, 1, 0.3f, 100);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
    // The save has to come after the three matrices are set and before the helpers overwrite them.
    // Translation, translation along another axis and perspective all differ, so a restore into
    // the wrong slot would show.
    DeviceMatrixState saved;
    saved.Save();

    Matrix4x4f other;
    other.SetScale(Vector3f(2, 2, 2));
    SetupObjectMatrix(other, 2 | 8);
    EXPECT_TRUE(CompareApproximately(other, device.GetWorldMatrix()));
    LoadFullScreenOrthoMatrix(-1, 1, true);
    saved.Restore();
    EXPECT_TRUE(CompareApproximately(world, device.GetWorldMatrix()));
    EXPECT_TRUE(CompareApproximately(view, device.GetViewMatrix()));
    EXPECT_TRUE(CompareApproximately(projection, device.GetProjectionMatrix()));
}
