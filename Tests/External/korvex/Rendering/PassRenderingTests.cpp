// Passes applied on the OpenGL device under Mesa's software rasteriser: a fixed-function pass
// whose one texture stage puts out its constant colour, read from a property, is applied and a
// quad drawn over the whole frame. The frame must show what the pass's blend state makes of
// that colour over the background.

#include <gtest/gtest.h>

#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Rendering/RenderTestSuite.h"

namespace
{
const int kFrameSize = 16;

class PassRenderingTest : public RenderTestSuite<kFrameSize, kFrameSize>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CleanupPropertyNames();
        InstallShaderLayerServices();
        InitShaderGlobals();
        s_Harness->ResetState();

        // A fixed-function unit combines only while it has a texture: the stage samples a white
        // texel and puts out its constant colour.
        m_Texture = Device().CreateTextureID();
        Device().SetTexture(0, m_Texture, kTexDim2D);
        const uint8_t white[4] = {255, 255, 255, 255};
        GLEntryPoints& gl = GetGLEntryPoints();
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        m_WhiteTexture.textureID = m_Texture;
        m_WhiteTexture.dimension = kTexDim2D;
        m_WhiteTexture.texelSizeX = m_WhiteTexture.texelSizeY = 1.0f;
        m_WhiteTexture.deviceWidth = m_WhiteTexture.deviceHeight = 1;
    }

    void TearDown() override
    {
        if (m_Texture != 0)
            Device().DeleteTexture(m_Texture);
        m_Texture = 0;
        CleanupShaderGlobals();
        RemoveShaderLayerServices();
        CleanupPropertyNames();
    }

    TextureID m_Texture = 0;
    ShaderTexture m_WhiteTexture;
};

TEST_F(PassRenderingTest, TheStageColourReachesTheFrameThroughThePassBlendState)
{
    struct Case
    {
        const char* description;
        float tint[4];
        int source;
        int destination;
        bool tintInGlobalSheet;
        uint8_t expected[4]; // the alpha blends like the colour
    };
    const Case cases[] = {
        {"opaque green replaces the background", {0, 1, 0, 1}, kBlendOne, kBlendZero, false, {0, 255, 0, 255}},
        {"a quarter of red over blue",
         {1, 0, 0, 0.25f},
         kBlendSrcAlpha,
         kBlendOneMinusSrcAlpha,
         false,
         {64, 0, 191, 207}},
        {"adding, with the tint from the global sheet",
         {0, 0.5f, 0, 1},
         kBlendOne,
         kBlendOne,
         true,
         {0, 128, 255, 255}},
    };
    const float blue[4] = {0, 0, 1, 1};
    const float white[4] = {1, 1, 1, 1};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        const FastPropertyName tint("_Tint");
        PropertySheet material;
        const FastPropertyName mainTex("_MainTex");
        material.SetTexture(mainTex, &m_WhiteTexture);
        PropertySheet& holder = test.tintInGlobalSheet ? *GetGlobalProperties() : material;
        holder.SetVector(tint, Vector4f(test.tint[0], test.tint[1], test.tint[2], test.tint[3]));

        Pass* pass = new Pass();
        GfxBlendState blend;
        blend.srcBlend = blend.srcBlendAlpha = test.source;
        blend.dstBlend = blend.dstBlendAlpha = test.destination;
        pass->GetState().blendState = Device().CreateBlendState(blend);
        // The engine's front faces wind clockwise; the harness's quad winds the other way.
        GfxRasterState raster;
        raster.cullMode = kCullOff;
        pass->GetState().rasterState = Device().CreateRasterState(raster);
        TextureStage stage;
        stage.texture = mainTex;
        stage.colorCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcConstant, kCombinerSrcPrevious);
        stage.alphaCombiner = stage.colorCombiner;
        stage.constantColor.property = tint;
        stage.hasConstantColor = true;
        pass->AddTextureStage(stage);
        ASSERT_TRUE(pass->IsSupported(&material));

        Device().Clear(kGfxClearAll, blue, 1.0f, 0);
        ASSERT_NE(nullptr, pass->ApplyPass(&material));
        Harness().DrawRect(0, 0, kFrameSize, kFrameSize, white);
        pass->Release();

        const float expected[4] = {test.expected[0] / 255.0f, test.expected[1] / 255.0f, test.expected[2] / 255.0f,
                                   test.expected[3] / 255.0f};
        ExpectedPicture picture(kFrameSize, kFrameSize, expected);
        const ImageComparison result = Harness().CompareFrame(
            picture, 1, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_TRUE(result.Matches()) << result.Describe();
        s_Harness->ResetState();
    }
}
} // namespace
