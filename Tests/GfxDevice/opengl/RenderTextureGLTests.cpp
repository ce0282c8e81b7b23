// Render textures of the OpenGL device over Mesa's software rasteriser, headless: surfaces made,
// drawn into and read back, depth targets, mip regeneration, switching and destruction.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tests/GfxDevice/opengl/GLTextureTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;
using rendertest::kRed;
using rendertest::kBlue;

namespace
{
const float kYellow[4] = {1, 1, 0, 1};

// Fixture for the tests below. Surfaces made through Color() and Depth() are recorded in
// m_Surfaces and given back in TearDown(), so a test that stops at a failed ASSERT still leaves
// nothing behind. A test that destroys a surface itself has to call Forget() afterwards.
class RenderTextureGLTest : public GLTextureTest
{
protected:
    void TearDown() override
    {
        // Unbinds first: destroying a surface that is still the active target logs a warning and
        // makes the device switch targets by itself.
        Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
        // Refused and forgotten surfaces are in the list too, with invalid handles, so
        // DestroyRenderSurface is called with those as well. The loop runs before the base class
        // teardown because it still needs the device.
        for (Surface& surface : m_Surfaces)
            Device().DestroyRenderSurface(surface.handle, surface.bytes);
        GLTextureTest::TearDown();
    }

    struct Surface
    {
        RenderSurfaceHandle handle;
        // Size the device reported at creation. It is handed back on destruction so that the
        // memory statistic falls by the amount it rose.
        int bytes = 0;
    };

    // Destroyed after the test unless the test destroys it first.
    RenderSurfaceHandle Color(int size, RenderTextureFormat format, bool isPowerOfTwo = true, bool isCubemap = false,
                              bool hasMipMaps = false, int* outBytes = nullptr, TextureID* outTexture = nullptr)
    {
        Surface surface;
        // A colour surface of the depth format gets texture 0, meaning none; in such a pair the
        // readable texture belongs to the depth surface.
        const TextureID texture = format == kRTFormatDepth ? 0 : NewTexture();
        if (outTexture != nullptr)
            *outTexture = texture;
        surface.handle = Device().CreateRenderColorSurface(texture, size, size, format, isPowerOfTwo, isCubemap,
                                                           hasMipMaps, surface.bytes);
        if (outBytes != nullptr)
            *outBytes = surface.bytes;
        // Recorded even when creation was refused; the entry then holds an invalid handle.
        m_Surfaces.push_back(surface);
        return surface.handle;
    }
    RenderSurfaceHandle Depth(int size, DepthBufferFormat format, bool withTexture, TextureID* outTexture = nullptr)
    {
        Surface surface;
        const TextureID texture = withTexture ? NewTexture() : 0;
        if (outTexture != nullptr)
            *outTexture = texture;
        surface.handle = Device().CreateRenderDepthSurface(texture, size, size, format, true, false, surface.bytes);
        m_Surfaces.push_back(surface);
        return surface.handle;
    }
    // Forgets a surface the test destroyed itself.
    void Forget(RenderSurfaceHandle handle)
    {
        // Matches by value, so it needs a handle that is still valid. DestroyRenderSurface resets
        // the handle it is given, which is why tests destroy a copy and pass the original here.
        // The entry stays in the list with its handle reset, so TearDown() cannot destroy the
        // surface twice.
        for (Surface& surface : m_Surfaces)
        {
            if (surface.handle == handle)
                surface.handle.Reset();
        }
    }

    static GLint GetInteger(GLenum name)
    {
        // A failing glGetIntegerv leaves the value untouched; -1 then shows up as an error, where
        // 0 would pass for the window's frame buffer.
        GLint value = -1;
        GL().glGetIntegerv(name, &value);
        return value;
    }

private:
    std::vector<Surface> m_Surfaces;
};

TEST_F(RenderTextureGLTest, EachColourFormatIsDrawnIntoAndReadBack)
{
    struct Case
    {
        const char* name;
        RenderTextureFormat format;
    };
    // The colours are exact in every format: full or empty channels, opaque.
    const Case cases[] = {
        {"32-bit colour", kRTFormatARGB32}, {"half float", kRTFormatARGBHalf}, {"RGB565", kRTFormatRGB565},
        {"ARGB4444", kRTFormatARGB4444},    {"ARGB1555", kRTFormatARGB1555}, {"device default", kRTFormatDefault},
    };
    for (const Case& c : cases)
    {
        // Checked first so that a missing format is reported as such and not as a failed surface
        // creation.
        ASSERT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[c.format]) << c.name;
        const RenderSurfaceHandle color = Color(kFrameSize, c.format);
        const RenderSurfaceHandle depth = Depth(kFrameSize, kDepthFormat24, false);
        ASSERT_TRUE(color.IsValid()) << c.name;
        ASSERT_TRUE(depth.IsValid()) << c.name;
        ASSERT_TRUE(Device().SetRenderTargets(color, depth, 0)) << c.name;
        // Binding 0 is the window's frame buffer, so a non-zero value shows that drawing really
        // goes to the surface.
        EXPECT_NE(0, GetInteger(GL_FRAMEBUFFER_BINDING_EXT)) << c.name;
        Harness().ResetState();

        Device().Clear(kGfxClearAll, kBlue, 1.0f, 0);
        // The rectangle lies off centre vertically in the 16 x 16 frame, so a picture read back
        // upside down would not match.
        Harness().DrawRect(4, 2, 12, 10, kYellow);
        ExpectedPicture expected(kFrameSize, kFrameSize, kBlue);
        expected.FillRect(4, 2, 12, 10, kYellow);
        const ImageComparison comparison = Harness().CompareFrame(expected, 0, std::string("RenderTexture") + c.name);
        EXPECT_TRUE(comparison.Matches()) << c.name << ": " << comparison.Describe();
        EXPECT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT),
                  GL().glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT))
            << c.name;
        Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
    }
}

TEST_F(RenderTextureGLTest, ADepthTargetTakesDepthOnlyWhileColourWritesAndClearsAreDropped)
{
    for (const DepthBufferFormat format : {kDepthFormat16, kDepthFormat24})
    {
        // The depth format asks for a colour surface without a texture. It still takes part in the
        // pair, and the test checks that nothing the device does reaches its contents.
        const RenderSurfaceHandle color = Color(kFrameSize, kRTFormatDepth);
        TextureID depthTexture = 0;
        const RenderSurfaceHandle depth = Depth(kFrameSize, format, true, &depthTexture);
        ASSERT_TRUE(color.IsValid());
        ASSERT_TRUE(depth.IsValid());
        ASSERT_TRUE(Device().SetRenderTargets(color, depth, 0));
        // The colour renderbuffer, filled behind the device: nothing may change it later.
        GL().glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GL().glClearColor(0, 1, 0, 1);
        GL().glClear(GL_COLOR_BUFFER_BIT);
        // The raw calls above changed the colour mask and the clear colour without going through
        // the device, so state is reset before the device draws again.
        Harness().ResetState();

        GfxDepthState depthState;
        depthState.depthFunc = kFuncLEqual;
        depthState.depthWrite = 1;
        Device().SetDepthState(Device().CreateDepthState(depthState));
        // Asks for colour and depth together. The depth part must land, as the 1.0 read back at
        // the corner shows, while the red must not.
        Device().Clear(kGfxClearAll, kRed, 1.0f, 0);
        Harness().DrawRect(4, 4, 12, 12, kYellow, -50.0f);

        // Green is what the raw clear left. A red pixel would mean the clear got through, a yellow
        // one that the rectangle did.
        const float green[4] = {0, 1, 0, 1};
        ExpectedPicture expected(kFrameSize, kFrameSize, green);
        const ImageComparison comparison = Harness().CompareFrame(expected, 0, "DepthRenderTextureColour");
        EXPECT_TRUE(comparison.Matches()) << comparison.Describe();

        // Eye depth 50 in front of the camera lies at 0.75 of the depth range.
        Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
        // Filled with -1, outside the depth range, so a read-back that writes nothing cannot pass.
        std::vector<float> depths(kFrameSize * kFrameSize, -1.0f);
        Device().BindTextureToUnit0(depthTexture, kTexDim2D);
        GL().glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        // Texel (8, 8) lies inside the rectangle and holds its depth; (1, 1) lies outside and
        // still holds the cleared 1.0.
        EXPECT_NEAR(0.75f, depths[8 * kFrameSize + 8], 0.01f) << format;
        EXPECT_NEAR(1.0f, depths[1 * kFrameSize + 1], 0.01f) << format;
    }
}

TEST_F(RenderTextureGLTest, AMipmappedSurfaceReportsItsChainAndCountsInTheMemoryStatistic)
{
    // Taken as a baseline, because only the difference this surface makes is of interest.
    const int64_t before = Device().GetFrameStats().GetMemory().renderSurfaceBytes;
    int bytes = 0;
    const RenderSurfaceHandle color = Color(256, kRTFormatARGB32, true, false, true, &bytes);
    ASSERT_TRUE(color.IsValid());
    // Four bytes per texel for the top level, plus a third of that for the smaller levels: 262144
    // + 87381 = 349525.
    EXPECT_EQ(4 * 256 * 256 + (4 * 256 * 256) / 3, bytes);
    EXPECT_EQ(before + bytes, Device().GetFrameStats().GetMemory().renderSurfaceBytes);

    // A copy, because destruction resets the handle passed in and Forget() still needs the
    // original value to find the entry.
    RenderSurfaceHandle handle = color;
    Device().DestroyRenderSurface(handle, bytes);
    Forget(color);
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(before, Device().GetFrameStats().GetMemory().renderSurfaceBytes);
}

TEST_F(RenderTextureGLTest, LeavingAMipmappedPowerOfTwoTargetRegeneratesItsSmallLevels)
{
    struct Case
    {
        const char* name;
        bool isPowerOfTwo;
        bool isCubemap;
        bool expectRegenerated;
    };
    // The surface is 16 x 16 in all three cases. The second differs from the first in the flag
    // alone, so it is the flag passed at creation, not the real size, that decides about
    // regeneration.
    const Case cases[] = {
        {"power of two", true, false, true},
        {"not a power of two", false, false, false},
        {"cube map", true, true, true},
    };
    for (const Case& c : cases)
    {
        TextureID texture = 0;
        const RenderSurfaceHandle color =
            Color(kFrameSize, kRTFormatARGB32, c.isPowerOfTwo, c.isCubemap, true, nullptr, &texture);
        const RenderSurfaceHandle depth = Depth(kFrameSize, kDepthFormatNone, false);
        ASSERT_TRUE(color.IsValid()) << c.name;
        ASSERT_TRUE(Device().SetRenderTargets(color, depth, 0)) << c.name;
        Harness().ResetState();
        Device().Clear(kGfxClearColor, kRed, 1.0f, 0);
        // The clear wrote the top level only. Leaving the target is the step that fills the
        // smaller levels from it, so the read-back has to come after this call.
        Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);

        // The 4 x 4 level, as a sampler far away would see it.
        const TextureDimension dimension = c.isCubemap ? kTexDimCube : kTexDim2D;
        const GLenum level = c.isCubemap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB : GL_TEXTURE_2D;
        // Level 2 of a 16-texel side is 16 >> 2 = 4 texels wide, which gives 4 * 4 * 4 = 64 bytes.
        // For the cube map, the positive X face is read.
        const std::vector<uint8_t> texels = ReadLevel(texture, dimension, level, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4);
        ASSERT_EQ(4u * 4 * 4, texels.size()) << c.name;
        bool allRed = true;
        for (size_t i = 0; i < texels.size(); i += 4)
            allRed = allRed && texels[i] == 255 && texels[i + 1] == 0 && texels[i + 2] == 0;
        EXPECT_EQ(c.expectRegenerated, allRed) << c.name;
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError()) << c.name;
    }
}

TEST_F(RenderTextureGLTest, SwitchingToTheActiveTargetsChangesNothing)
{
    const RenderSurfaceHandle color = Color(kFrameSize, kRTFormatARGB32);
    const RenderSurfaceHandle depth = Depth(kFrameSize, kDepthFormat24, false);
    Device().GetFrameStats().SetEnabled(true);
    Device().GetFrameStats().ResetFrame();
    // SetRenderTargets returns true when the targets changed and false when they were already
    // active. Of the four calls here, the first and third are real switches, so the counter reads
    // 1 and then 2.
    EXPECT_TRUE(Device().SetRenderTargets(color, depth, 0));
    EXPECT_FALSE(Device().SetRenderTargets(color, depth, 0));
    EXPECT_EQ(1, Device().GetFrameStats().GetFrame().renderTargetChanges);
    EXPECT_TRUE(Device().GetActiveRenderColorSurface() == color);
    EXPECT_TRUE(Device().GetActiveRenderDepthSurface() == depth);
    EXPECT_TRUE(Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1));
    EXPECT_FALSE(Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1));
    EXPECT_EQ(2, Device().GetFrameStats().GetFrame().renderTargetChanges);
    Device().GetFrameStats().SetEnabled(false);
}

TEST_F(RenderTextureGLTest, DestroyingTheActiveTargetWarnsAndFallsBackToTheWindow)
{
    const RenderSurfaceHandle color = Color(kFrameSize, kRTFormatARGB32);
    const RenderSurfaceHandle depth = Depth(kFrameSize, kDepthFormat24, false);
    ASSERT_TRUE(Device().SetRenderTargets(color, depth, 0));

    // Must exist before the surface is destroyed, or the warning would be missed.
    LogCapture log;
    RenderSurfaceHandle handle = color;
    Device().DestroyRenderSurface(handle, 0);
    Forget(color);
    EXPECT_TRUE(log.Contains("RenderTexture warning: Destroying active render texture. Switching to main context."))
        << log.Dump();
    // Binding 0 again: the device left the destroyed surface without the test calling
    // SetRenderTargets.
    EXPECT_EQ(0, GetInteger(GL_FRAMEBUFFER_BINDING_EXT));
    EXPECT_FALSE(Device().GetActiveRenderColorSurface().IsValid());

    // The window's frame buffer takes the next frame.
    Harness().ResetState();
    Device().Clear(kGfxClearAll, kRed, 1.0f, 0);
    const ImageComparison comparison =
        Harness().CompareFrame(ExpectedPicture(kFrameSize, kFrameSize, kRed), 0, "AfterDestroyingActiveTarget");
    EXPECT_TRUE(comparison.Matches()) << comparison.Describe();
}

TEST_F(RenderTextureGLTest, SurfacesTheCapsCannotMakeAreRefused)
{
    struct Case
    {
        const char* name;
        // Edits the global caps for one case. The lambdas capture nothing, so they convert to a
        // plain function pointer. The depth cube map leaves the caps alone, since it is refused
        // even with everything supported.
        void (*caps)(GraphicsCaps& caps);
        RenderTextureFormat format;
        bool isPowerOfTwo;
        bool isCubemap;
    };
    const Case cases[] = {
        {"no render textures", [](GraphicsCaps& caps) { caps.hasRenderToTexture = false; }, kRTFormatARGB32, true,
         false},
        {"not a power of two without support", [](GraphicsCaps& caps) { caps.npotSupport = 0; }, kRTFormatARGB32,
         false, false},
        {"an unsupported format", [](GraphicsCaps& caps) { caps.supportsRenderTextureFormat[kRTFormatRGB565] = false; },
         kRTFormatRGB565, true, false},
        {"a depth cube map", [](GraphicsCaps&) {}, kRTFormatDepth, true, true},
        {"a cube map without rendering into cube maps", [](GraphicsCaps& caps) { caps.hasRenderToCubemap = false; },
         kRTFormatARGB32, true, true},
    };
    for (const Case& c : cases)
    {
        const GraphicsCaps saved = gGraphicsCaps;
        c.caps(gGraphicsCaps);
        int bytes = -1;
        const RenderSurfaceHandle color = Color(kFrameSize, c.format, c.isPowerOfTwo, c.isCubemap, false, &bytes);
        // Restored before the checks, so neither the next case nor the teardown runs with the
        // edited caps.
        gGraphicsCaps = saved;
        EXPECT_FALSE(color.IsValid()) << c.name;
        // A refused surface must report no memory, or its size would be counted for something that
        // does not exist.
        EXPECT_EQ(0, bytes) << c.name;
    }
}

TEST_F(RenderTextureGLTest, GrabCopiesTheFrameIntoTheTexture)
{
    TextureID texture = 0;
    const RenderSurfaceHandle color = Color(kFrameSize, kRTFormatARGB32, true, false, false, nullptr, &texture);
    ASSERT_TRUE(color.IsValid());
    // No target was set, so this draws into the window's frame buffer, which is what the grab
    // copies from.
    Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    Harness().DrawRect(0, 0, 8, 16, kYellow);
    // The 8 x 8 area starts at column 4 and so straddles the colour edge at column 8: frame
    // columns 4 to 11 land in texture columns 0 to 7. A copy shifted by one column would fail one
    // of the two checks.
    Device().GrabIntoRenderTexture(color, RenderSurfaceHandle(), 4, 0, 8, 8);

    const std::vector<uint8_t> texels = ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 0);
    ASSERT_EQ(static_cast<size_t>(kFrameSize * kFrameSize * 4), texels.size());
    // Columns 0..3 of the copy came from the yellow half, 4..7 from the black one.
    EXPECT_EQ(255, texels[(0 * kFrameSize + 3) * 4 + 1]);
    // The + 1 picks the green byte, which is 255 in yellow and 0 in black.
    EXPECT_EQ(0, texels[(0 * kFrameSize + 4) * 4 + 1]);
}
} // namespace
