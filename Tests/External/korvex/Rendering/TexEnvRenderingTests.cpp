// Texture environments drawn by the OpenGL device on Mesa's software rasteriser: a 2 × 2 texture
// of four colours, bound by the device's fixed-function stage through this layer's PrepareData and
// ApplyTexEnvData, on a quad over the whole frame. The pictures are computed from the placement
// formula and the filtering rules, pixel by pixel.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using rendertest::kBlack;
using rendertest::kFrameHeight;
using rendertest::kFrameWidth;
using rendertest::kWhite;

namespace
{
// Row 0 at the bottom: red, green; above them blue, yellow. Opaque, so blending plays no part.
const uint8_t kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};

// Reads one channel of the texture as 0 to 1, for any column and row, negative ones included.
float Texel(int column, int row, int channel)
{
    // The remainder of a negative number is negative in C++, so 2 is added before the second
    // remainder: -1 gives -1, then 1, the last column, as repeat wrap requires.
    column = ((column % 2) + 2) % 2; // repeat wrap
    row = ((row % 2) + 2) % 2;
    // Four bytes per texel, two texels per row: column 1 of row 0 starts at byte 4, which is
    // green.
    return kTexels[(row * 2 + column) * 4 + channel] / 255.0f;
}

void PointSample(float u, float v, float out[4])
{
    // Rounds down rather than towards zero. For u = -0.25 the product is -0.5, which floors to
    // column -1 and wraps to 1; a plain cast would give column 0.
    const int column = static_cast<int>(std::floor(u * 2));
    const int row = static_cast<int>(std::floor(v * 2));
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = Texel(column, row, channel);
}

void BilinearSample(float u, float v, float out[4])
{
    // Texel centres lie at half steps, so the shift makes s whole exactly on a centre: u = 0.25
    // gives s = 0 and pure column 0. Nearer the edge, u = 0.0625 gives s = -0.375, column -1 and a
    // = 0.625, a mix of 37.5% wrapped column 1 and 62.5% column 0.
    const float s = u * 2 - 0.5f;
    const float t = v * 2 - 0.5f;
    const int column = static_cast<int>(std::floor(s));
    const int row = static_cast<int>(std::floor(t));
    const float a = s - column;
    const float b = t - row;
    for (int channel = 0; channel < 4; ++channel)
    {
        const float bottom = Texel(column, row, channel) * (1 - a) + Texel(column + 1, row, channel) * a;
        const float top = Texel(column, row + 1, channel) * (1 - a) + Texel(column + 1, row + 1, channel) * a;
        out[channel] = bottom * (1 - b) + top * b;
    }
}

// Draws the texture through the layer and computes the same picture independently on the CPU, so a
// test only has to pair a placement with its sampling function.
class TexEnvRenderingTest : public RenderTestSuite<kFrameWidth, kFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CleanupPropertyNames();
        InstallShaderLayerServices();
        InitShaderGlobals();
        s_Harness->ResetState();
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);

        m_Texture = Device().CreateTextureID();
        // Binds the new texture to unit 0; glTexImage2D below fills whichever texture is bound
        // there.
        Device().SetTexture(0, m_Texture, kTexDim2D);
        GLEntryPoints& gl = GetGLEntryPoints();
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Only level 0 is uploaded. OpenGL's default minifying filter expects mipmaps, so the
        // texture can't be sampled until DrawWithPlacement has applied its filter settings.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    }

    void TearDown() override
    {
        // The ID is still 0 if SetUp stopped early, as GoogleTest runs TearDown even then.
        if (m_Texture != 0)
            Device().DeleteTexture(m_Texture);
        m_Texture = 0;
        CleanupShaderGlobals();
        RemoveShaderLayerServices();
        CleanupPropertyNames();
    }


    // The material's "_MainTex" shows the texture with the placement; the fixed-function stage
    // replaces the colour with the texture's, so the frame shows the samples alone.
    void DrawWithPlacement(int filter, float scale, float pivot, float rotation)
    {
        GLTextureSettings settings;
        settings.m_FilterMode = filter;
        settings.m_WrapMode = kTexWrapRepeat;
        settings.Apply(m_Texture, kTexDim2D, false);

        const FastPropertyName mainTex("_MainTex");
        ShaderTexture texture;
        texture.textureID = m_Texture;
        texture.dimension = kTexDim2D;
        texture.texelSizeX = texture.texelSizeY = 0.5f;
        texture.deviceWidth = texture.deviceHeight = 2;
        PropertySheet material;
        material.SetTextureWithPlacement(mainTex, &texture, scale, scale, 0, 0, pivot, pivot, rotation);

        ShaderCombinerStage stage;
        // The stage holds only the property's index; the texture and its placement are looked up
        // in the material when the combiners are set.
        stage.texturePropertyID = mainTex.index;
        stage.rgbCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcPrevious);
        stage.alphaCombiner = stage.rgbCombiner;
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, &material, false, false);
        ASSERT_TRUE(combiners.IsValid());
        Device().SetTextureCombiners(combiners, &material);
        s_Harness->DrawRect(0, 0, kFrameWidth, kFrameHeight, kWhite);
        // Deleted while the material they were created with is still alive, since it goes at the
        // end of this function.
        Device().DeleteTextureCombiners(combiners);
    }

    // Calls the sampling function at each pixel's centre, hence the added 0.5. Row 0 is the bottom
    // of the frame, in line with the bottom-up rows of kTexels.
    template<typename Sample>
    ExpectedPicture Expected(Sample sample)
    {
        ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
        for (int y = 0; y < kFrameHeight; ++y)
        {
            for (int x = 0; x < kFrameWidth; ++x)
            {
                float color[4];
                sample((x + 0.5f) / kFrameWidth, (y + 0.5f) / kFrameHeight, color);
                expected.SetPixel(x, y, color);
            }
        }
        return expected;
    }

    void ExpectFrame(const ExpectedPicture& expected, int tolerance)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, tolerance, name);
        EXPECT_TRUE(result.Matches()) << result.Describe();
    }

    TextureID m_Texture = 0;
};

// Scaling and turning about the middle reaches past the texture's edges, so wrapping is tested
// too. The point (0.3, 0.6) reads (0.7, 0.9), which is yellow, where the unplaced texture would
// show blue.
TEST_F(TexEnvRenderingTest, ScaledRotatedTextureShowsTheTexelsThePlacementPredicts)
{
    DrawWithPlacement(kTexFilterNearest, 2, 0.5f, 90);
    // u' = 2 (v - 0.5) + 0.5 and v' = -2 (u - 0.5) + 0.5, wrapped.
    ExpectFrame(Expected([](float u, float v, float out[4]) {
                    PointSample(2 * (v - 0.5f) + 0.5f, -2 * (u - 0.5f) + 0.5f, out);
                }),
                1);
}

// Scale 1 without offset or rotation leaves the coordinates alone, so the quarters are red and
// green below, blue and yellow above.
TEST_F(TexEnvRenderingTest, MagnifiedWithPointFilteringEachTexelFillsItsQuarter)
{
    DrawWithPlacement(kTexFilterNearest, 1, 0, 0);
    ExpectFrame(Expected(PointSample), 1);
}

TEST_F(TexEnvRenderingTest, MagnifiedWithBilinearFilteringTexelsBlendAcrossTheWrap)
{
    DrawWithPlacement(kTexFilterBilinear, 1, 0, 0);
    // Blended colours depend on how finely the rasteriser rounds its filter weights, so the
    // tolerance is wider than for point sampling, where texels come through unmixed.
    ExpectFrame(Expected(BilinearSample), 3);
}
} // namespace
