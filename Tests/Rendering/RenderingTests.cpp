// Frames rendered by the OpenGL device on Mesa's software rasteriser, compared with pictures the
// tests compute: clears, blending, the alpha test, fixed-function lighting and fog against their
// formulas, the texture combiners on a 2 × 2 texture, and fixed-function passes after program
// passes on the same texture units.

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Rendering/BoundGpuProgram.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/SingleTextureStage.h"
#include "Tests/TestSupport/LogCapture.h"

using rendertest::kBlack;
using rendertest::kFrameHeight;
using rendertest::kFrameWidth;

namespace
{
class RenderingTest : public RenderTestSuite<kFrameWidth, kFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_SavedCaps = gGraphicsCaps;
        s_Harness->ResetState();
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        ResetShaderPropertyServices();
    }


    void ExpectFrame(const ExpectedPicture& expected, int tolerance)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, tolerance, name);
        EXPECT_TRUE(result.Matches()) << result.Describe();
    }

    GraphicsCaps m_SavedCaps;
};


const DeviceBlendState* MakeBlend(GfxDevice& device, int src, int dst, int srcAlpha, int dstAlpha,
                                  int alphaTest = kFuncDisabled, int writeMask = kColorWriteAll)
{
    GfxBlendState state;
    state.srcBlend = src;
    state.dstBlend = dst;
    state.srcBlendAlpha = srcAlpha;
    state.dstBlendAlpha = dstAlpha;
    state.alphaTest = alphaTest;
    state.renderTargetWriteMask = static_cast<uint8_t>(writeMask);
    return device.CreateBlendState(state);
}

// ---- Clear, blending, alpha test ----

TEST_F(RenderingTest, ClearFillsTheFrameEvenAfterABlendStateThatWritesNoColour)
{
    // The clear must switch the colour mask back on behind the state cache.
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendOne, kBlendZero, kFuncDisabled, 0), 0);
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    Device().Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    ExpectFrame(ExpectedPicture(kFrameWidth, kFrameHeight, color), 1);

    // And the next draw with the same no-colour state writes nothing again.
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendOne, kBlendZero, kFuncDisabled, 0), 0);
    const float red[4] = {1, 0, 0, 1};
    Harness().DrawRect(0, 0, 32, 32, red);
    ExpectFrame(ExpectedPicture(kFrameWidth, kFrameHeight, color), 1);
}

TEST_F(RenderingTest, BlendOneZeroForColourAndZeroZeroForAlphaWritesColourButNoAlpha)
{
    ASSERT_TRUE(gGraphicsCaps.hasSeparateAlphaBlend);
    const float clear[4] = {0, 0, 0, 1};
    Device().Clear(kGfxClearColor, clear, 1, 0);
    const float color[4] = {1.0f, 0.5f, 0.25f, 0.8f};

    // Left: separate alpha factors keep blending on, so alpha becomes src·0 + dst·0.
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendZero, kBlendZero), 0);
    Harness().DrawRect(0, 0, 32, 64, color);
    // Right: one/zero for both is no blending: the colour is written as it is.
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendOne, kBlendZero), 0);
    Harness().DrawRect(32, 0, 64, 64, color);

    ExpectedPicture expected(kFrameWidth, kFrameHeight, clear);
    const float noAlpha[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    expected.FillRect(0, 0, 32, 64, noAlpha);
    expected.FillRect(32, 0, 64, 64, color);
    ExpectFrame(expected, 1);
}

TEST_F(RenderingTest, AlphaTestKeepsOnlyFragmentsPassingTheReference)
{
    const float clear[4] = {0, 0, 0, 1};
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendOne, kBlendZero, kFuncGreater), 0.5f);
    const float below[4] = {1, 0, 0, 0.4f};
    const float above[4] = {0, 1, 0, 0.6f};
    Harness().DrawRect(0, 0, 32, 64, below);
    Harness().DrawRect(32, 0, 64, 64, above);
    // The same state with another reference is not filtered away: now both fail.
    Device().SetBlendState(MakeBlend(Device(), kBlendOne, kBlendZero, kBlendOne, kBlendZero, kFuncGreater), 0.7f);
    const float blue[4] = {0, 0, 1, 0.6f};
    Harness().DrawRect(0, 48, 64, 64, blue);

    ExpectedPicture expected(kFrameWidth, kFrameHeight, clear);
    expected.FillRect(32, 0, 64, 64, above);
    ExpectFrame(expected, 1);
}

TEST_F(RenderingTest, ImmediateModeCountsWhatItDraws)
{
    GfxDeviceStats& stats = Device().GetFrameStats();
    stats.SetEnabled(true);
    const struct
    {
        int type;
        int vertices;
        int primitives;
        int drawCalls;
    } cases[] = {
        {kPrimitiveTriangles, 7, 2, 1},     {kPrimitiveQuads, 6, 2, 1}, {kPrimitiveTriangleStrip, 5, 3, 1},
        {kPrimitiveLines, 5, 2, 1},
        {4, 5, 0, 0}, // a line strip is drawn but not counted
    };
    const float white[4] = {1, 1, 1, 1};
    for (const auto& test : cases)
    {
        stats.ResetFrame();
        Device().ImmediateBegin(static_cast<GfxPrimitiveType>(test.type));
        Device().ImmediateColor(white[0], white[1], white[2], white[3]);
        for (int i = 0; i < test.vertices; ++i)
            Device().ImmediateVertex(static_cast<float>(i * 8), static_cast<float>(i % 2 * 8), 0);
        Device().ImmediateEnd();
        EXPECT_EQ(stats.GetFrame().drawCalls, test.drawCalls) << "type " << test.type;
        EXPECT_EQ(stats.GetFrame().triangles, test.primitives) << "type " << test.type;
    }
    stats.SetEnabled(false);

    LogCapture logs;
    Device().ImmediateTexCoord(8, 0, 0, 0);
    EXPECT_TRUE(logs.Contains("Invalid unit for texcoord"));
}

// ---- Fixed-function lighting and fog against their formulas ----

// The lit colour of one vertex with a white material whose specular is black: the global ambient
// plus the light's colour times the diffuse term, the spot factor and the attenuation.
struct LightingSetup
{
    float globalAmbient[4];
    float diffuse[4];
};

void SetMaterial(GfxDevice& device, const float ambient[4], const float diffuse[4])
{
    const float black[4] = {0, 0, 0, 1};
    device.SetMaterial(ambient, diffuse, black, black, 0.0f);
}

TEST_F(RenderingTest, DirectionalLightMatchesTheFixedFunctionFormula)
{
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    const float white[4] = {1, 1, 1, 1};
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1};
    Device().SetFFLighting(true, false, kColorMatDisabled);
    SetMaterial(Device(), white, diffuse);
    Device().SetAmbient(ambient);
    GfxVertexLight light;
    light.type = kLightDirectional;
    // Shines down and into the screen; the quad faces +z, so N·L = 0.8.
    const float direction[4] = {0, -0.6f, -0.8f, 0};
    std::copy(direction, direction + 4, light.position);
    const float lightColor[4] = {1.0f, 0.8f, 0.6f, 1};
    std::copy(lightColor, lightColor + 4, light.color);
    Device().SetLight(0, light);
    Device().DisableLights(1);
    Harness().DrawRect(8, 8, 56, 56, white);

    float lit[4];
    for (int channel = 0; channel < 3; ++channel)
        lit[channel] = ambient[channel] * white[channel] + 0.8f * diffuse[channel] * lightColor[channel];
    lit[3] = diffuse[3];
    ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
    expected.FillRect(8, 8, 56, 56, lit);
    ExpectFrame(expected, 2);
}

TEST_F(RenderingTest, SpotLightOf30DegreesLightsItsConeWithExponent15)
{
    // A spot 100 units above the frame's centre, pointing at it. The device sends cutoff 15° and
    // exponent 15; with N·L = cos θ the lit value is cos^16 θ inside the cone and 0 outside.
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 1};
    Device().SetFFLighting(true, false, kColorMatDisabled);
    SetMaterial(Device(), black, white);
    Device().SetAmbient(black);
    GfxVertexLight light;
    light.type = kLightSpot;
    const float position[4] = {32, 32, 100, 1};
    const float spotDirection[4] = {0, 0, -1, 0};
    std::copy(position, position + 4, light.position);
    std::copy(spotDirection, spotDirection + 4, light.spotDirection);
    std::copy(white, white + 4, light.color);
    light.spotAngle = 30;
    light.quadAtten = 0;
    Device().SetLight(0, light);
    Device().DisableLights(1);

    // Small quads at increasing distance from the cone's axis: the cone's edge is at 26.8 pixels.
    ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
    const int offsets[] = {0, 10, 20, 30};
    for (int offset : offsets)
    {
        const int x0 = 31 + offset;
        Harness().DrawRect(static_cast<float>(x0), 31, static_cast<float>(x0 + 2), 33, white);
        for (int y = 31; y < 33; ++y)
        {
            for (int x = x0; x < x0 + 2; ++x)
            {
                const float dx = x + 0.5f - position[0];
                const float dy = y + 0.5f - position[1];
                const float cosine = position[2] / std::sqrt(dx * dx + dy * dy + position[2] * position[2]);
                const float inside = std::acos(cosine) * 180.0f / 3.14159265f <= 15.0f ? 1.0f : 0.0f;
                const float value = inside * std::pow(cosine, 16.0f);
                const float color[4] = {value, value, value, 1};
                expected.SetPixel(x, y, color);
            }
        }
    }
    ExpectFrame(expected, 3);
}

TEST_F(RenderingTest, LinearFogBlendsTowardsTheFogColourBetweenStartAndEnd)
{
    GfxFogParams fog;
    fog.mode = kFogLinear;
    const float fogColor[4] = {0, 0, 1, 1};
    std::copy(fogColor, fogColor + 4, fog.color);
    fog.start = 20;
    fog.end = 60;
    Device().EnableFog(fog);

    const float red[4] = {1, 0, 0, 1};
    const float distances[4] = {10, 30, 50, 70};
    ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
    for (int i = 0; i < 4; ++i)
    {
        Harness().DrawRect(i * 16.0f, 0, i * 16.0f + 16, 64, red, -distances[i]);
        const float f = std::min(std::max((fog.end - distances[i]) / (fog.end - fog.start), 0.0f), 1.0f);
        const float color[4] = {f * red[0] + (1 - f) * fogColor[0], f * red[1] + (1 - f) * fogColor[1],
                                f * red[2] + (1 - f) * fogColor[2], 1};
        expected.FillRect(i * 16, 0, i * 16 + 16, 64, color);
    }
    ExpectFrame(expected, 2);

    // Switched off, the same quads keep their own colour.
    Device().DisableFog();
    Harness().DrawRect(0, 0, 64, 64, red, -50);
    ExpectFrame(ExpectedPicture(kFrameWidth, kFrameHeight, red), 1);
}

// ---- Texture combiners on a 2 × 2 texture ----

struct Color4
{
    float value[4];
};

// Bottom-left red, bottom-right half-transparent green, top-left blue, top-right faint white.
const uint8_t kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 64};
const float kPrimary[4] = {0.5f, 0.25f, 1.0f, 0.5f};
const float kConstant[4] = {0.25f, 0.5f, 0.75f, 0.25f};
class CombinerRenderingTest : public RenderingTest
{
protected:
    void SetUp() override
    {
        RenderingTest::SetUp();
        if (HasFatalFailure())
            return;
        rendertest::InstallSingleTextureStage();

        rendertest::SingleStageTexture() = Device().CreateTextureID();
        Device().SetTexture(0, rendertest::SingleStageTexture(), kTexDim2D);
        GLEntryPoints& gl = GetGLEntryPoints();
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
        Device().SetTextureParams(rendertest::SingleStageTexture(), kTexDim2D, 0, 1, 1, false);
    }
    void TearDown() override
    {
        if (rendertest::SingleStageTexture() != 0)
            Device().DeleteTexture(rendertest::SingleStageTexture());
        rendertest::SingleStageTexture() = 0;
        RenderingTest::TearDown();
    }

    // Draws the whole frame through one combiner stage; false when the device refuses the stage.
    bool DrawThroughStage(uint32_t rgbCombiner, uint32_t alphaCombiner)
    {
        ShaderCombinerStage stage;
        stage.texturePropertyID = rendertest::kSingleTexturePropertyID;
        stage.rgbCombiner = rgbCombiner;
        stage.alphaCombiner = alphaCombiner;
        std::copy(kConstant, kConstant + 4, stage.constantColor);
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        if (!combiners.IsValid())
            return false;
        Device().SetTextureCombiners(combiners, nullptr);
        Harness().DrawRect(0, 0, 64, 64, kPrimary);
        Device().DeleteTextureCombiners(combiners);
        return true;
    }

    // The picture the stage should give: each texel's quarter of the frame, combined.
    template <typename Combine>
    ExpectedPicture ExpectedFor(Combine combine)
    {
        ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
        for (int texel = 0; texel < 4; ++texel)
        {
            float tex[4];
            for (int channel = 0; channel < 4; ++channel)
                tex[channel] = kTexels[texel * 4 + channel] / 255.0f;
            float out[4];
            combine(tex, out);
            for (float& channel : out)
                channel = std::min(std::max(channel, 0.0f), 1.0f);
            const int x0 = texel % 2 * 32;
            const int y0 = texel / 2 * 32;
            expected.FillRect(x0, y0, x0 + 32, y0 + 32, out);
        }
        return expected;
    }
};

TEST_F(CombinerRenderingTest, ModulateMultipliesTheTextureByThePrimaryColour)
{
    const uint32_t word = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrimary);
    ASSERT_TRUE(DrawThroughStage(word, word));
    ExpectFrame(ExpectedFor([](const float* tex, float* out) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = tex[c] * kPrimary[c];
                }),
                2);
}

TEST_F(CombinerRenderingTest, AddSumsTheTextureAndTheConstantColourClamped)
{
    const uint32_t word = MakeCombinerWord(kCombinerAdd, kCombinerSrcTexture, kCombinerSrcConstant);
    ASSERT_TRUE(DrawThroughStage(word, word));
    ExpectFrame(ExpectedFor([](const float* tex, float* out) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = tex[c] + kConstant[c];
                }),
                2);
}

TEST_F(CombinerRenderingTest, LerpBlendsFromThePrimaryColourToTheTextureByTheConstantAlpha)
{
    const uint32_t rgb =
        MakeCombinerWord3(kCombinerModeLerp, kCombinerSrcTexture, kCombinerSrcPrimary, kCombinerSrcConstant, false);
    const uint32_t alpha = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
    ASSERT_TRUE(DrawThroughStage(rgb, alpha));
    ExpectFrame(ExpectedFor([](const float* tex, float* out) {
                    for (int c = 0; c < 3; ++c)
                        out[c] = tex[c] * kConstant[3] + kPrimary[c] * (1 - kConstant[3]);
                    out[3] = tex[3];
                }),
                2);
}

TEST_F(CombinerRenderingTest, MultiplyAddGivesTheSamePictureThroughTheNVAndTheATIForm)
{
    ASSERT_TRUE(gGraphicsCaps.gl.hasTextureEnvCombine3ATI);
    ASSERT_TRUE(gGraphicsCaps.gl.hasTextureEnvCombine4NV);
    // texture · primary alpha + constant, for colour and alpha.
    const uint32_t word = MakeCombinerWord3(kCombinerModeMultiplyAdd, kCombinerSrcTexture, kCombinerSrcConstant,
                                            kCombinerSrcPrimary, false);
    const ExpectedPicture expected = ExpectedFor([](const float* tex, float* out) {
        for (int c = 0; c < 4; ++c)
            out[c] = tex[c] * kPrimary[3] + kConstant[c];
    });

    ASSERT_TRUE(DrawThroughStage(word, word));
    ExpectFrame(expected, 2);

    gGraphicsCaps.gl.hasTextureEnvCombine3ATI = false;
    Harness().ResetState();
    Device().Clear(kGfxClearAll, kBlack, 1, 0);
    ASSERT_TRUE(DrawThroughStage(word, word));
    ExpectFrame(expected, 2);
}

TEST_F(CombinerRenderingTest, MultiplySubtractNeedsTheATIForm)
{
    // texture · primary alpha − constant, in colour or in alpha.
    const uint32_t subtract = MakeCombinerWord3(kCombinerModeMultiplySubtract, kCombinerSrcTexture,
                                                kCombinerSrcConstant, kCombinerSrcPrimary, false);
    const uint32_t modulate = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrimary);

    gGraphicsCaps.gl.hasTextureEnvCombine3ATI = false;
    gGraphicsCaps.gl.hasTextureEnvCombine4NV = true;
    EXPECT_FALSE(DrawThroughStage(subtract, modulate));
    // The NV form only adds: a subtraction in the alpha word is as impossible as in colour.
    EXPECT_FALSE(DrawThroughStage(modulate, subtract));

    gGraphicsCaps.gl.hasTextureEnvCombine3ATI = true;
    Harness().ResetState();
    Device().Clear(kGfxClearAll, kBlack, 1, 0);
    ASSERT_TRUE(DrawThroughStage(subtract, subtract));
    ExpectFrame(ExpectedFor([](const float* tex, float* out) {
                    for (int c = 0; c < 4; ++c)
                        out[c] = tex[c] * kPrimary[3] - kConstant[c];
                }),
                2);
}

// ---- Fixed-function passes after program passes ----

// Two plain textures for two stages: property kSingleTexturePropertyID samples the first, the
// next property the second.
TextureID s_SecondStageTexture = 0;

void PrepareTwoTextureStages(const PropertySheet* sheet, int propertyID, int dimension, TextureStageData& out)
{
    rendertest::PrepareSingleTextureStage(sheet, propertyID, dimension, out);
    if (propertyID == rendertest::kSingleTexturePropertyID + 1)
        out.textureID = s_SecondStageTexture;
}

class ProgramThenFixedFunctionTest : public CombinerRenderingTest
{
protected:
    void TearDown() override
    {
        Device().SetShaders(nullptr, nullptr, nullptr);
        for (TextureID texture : m_Textures)
            Device().DeleteTexture(texture);
        s_SecondStageTexture = 0;
        CombinerRenderingTest::TearDown();
    }

    // A new 2 × 2 texture of one colour, or the given one filled with it.
    TextureID MakePlainTexture(const float color[4], TextureID texture = 0)
    {
        if (texture == 0)
        {
            texture = Device().CreateTextureID();
            m_Textures.push_back(texture);
        }
        uint8_t texels[16];
        for (int i = 0; i < 16; ++i)
            texels[i] = ColorToByte(color[i % 4]);
        Device().SetTexture(0, texture, kTexDim2D);
        GetGLEntryPoints().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        Device().SetTextureParams(texture, kTexDim2D, 0, 1, 1, false);
        return texture;
    }

    // A fixed-function pass of the given stages (each modulates its texture with what came
    // before, the first with the vertex colour) over the rectangle, in white.
    void DrawFixedFunction(int stageCount, float x0, float x1)
    {
        ShaderCombinerStage stages[2];
        for (int i = 0; i < stageCount; ++i)
        {
            stages[i].texturePropertyID = rendertest::kSingleTexturePropertyID + i;
            const int other = i == 0 ? kCombinerSrcPrimary : kCombinerSrcPrevious;
            stages[i].rgbCombiner = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, other);
            stages[i].alphaCombiner = stages[i].rgbCombiner;
        }
        Device().SetShaders(nullptr, nullptr, nullptr);
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(stageCount, stages, nullptr, false, false);
        ASSERT_TRUE(combiners.IsValid());
        Device().SetTextureCombiners(combiners, nullptr);
        Harness().DrawRect(x0, 0, x1, kFrameHeight, rendertest::kWhite);
        Device().DeleteTextureCombiners(combiners);
    }

    std::vector<TextureID> m_Textures;
};

// Under a fragment program the device switches no texture target on, whatever it binds; the
// fixed-function pass after it must, even when it binds the same texture on the same unit (the
// device's cache must not take it for a repeat), and must switch off a unit that a program pass
// was told to disable while a fixed-function pass before had it on.
TEST_F(ProgramThenFixedFunctionTest, TheFixedFunctionPassSamplesExactlyItsOwnStages)
{
    rendertest::BoundProgram program("!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
    ASSERT_TRUE(program.IsUsable());
    GetShaderPropertyServices().prepareTextureStage = &PrepareTwoTextureStages;
    MakePlainTexture(rendertest::kRed, rendertest::SingleStageTexture());
    s_SecondStageTexture = MakePlainTexture(rendertest::kBlue);

    struct Case
    {
        const char* name;
        bool twoStagesFirst; // a fixed-function pass with a blue second unit before the program
    };
    const Case cases[] = {{"the same texture, bound by the program and then by the fixed-function pass", false},
                          {"a second unit on before the program pass, which disables it", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Harness().ResetState();
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        if (c.twoStagesFirst)
            DrawFixedFunction(2, 0, kFrameWidth);

        // The program pass: the left half, red from the texture the program samples.
        Device().SetShaders(nullptr, &program.holder, nullptr);
        Device().SetTexture(0, rendertest::SingleStageTexture(), kTexDim2D);
        Device().DisableTextureUnit(1);
        Harness().DrawRect(0, 0, kFrameWidth / 2, kFrameHeight, rendertest::kWhite);

        // The fixed-function pass: the right half, white vertices times the red texture alone.
        DrawFixedFunction(1, kFrameWidth / 2, kFrameWidth);

        ExpectFrame(ExpectedPicture(kFrameWidth, kFrameHeight, rendertest::kRed), 2);
    }
}

} // namespace
