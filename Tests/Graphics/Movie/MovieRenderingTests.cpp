// A movie texture through the real OpenGL device on Mesa's software rasteriser: played by the
// per-frame update the player loop calls, drawn on a quad over the whole frame with bilinear
// filtering and read back after every step. Only the movie's colours show, in order, and the
// frame's right and top edges blend with the border copies, never with stale texels.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/SingleTextureStage.h"
#include "Tests/TestSupport/TestMovieWriter.h"

namespace
{
// The 17 x 9 picture twice over: every frame pixel samples between two texels, the edge ones
// between the frame's last texels and the border.
const int kWidth = 34;
const int kHeight = 18;

class MovieRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideMovieClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        rendertest::InstallSingleTextureStage();
        movietest::ClockSeconds() = 10.0;
        SetMovieRealtimeClock(&movietest::ReadClock);
        s_Harness->ResetState();
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        if (m_Texture != nullptr)
            DeleteObject(m_Texture);
        SetMovieRealtimeClock(nullptr);
        ResetShaderPropertyServices();
        ResetClassRegistryForTests();
    }

    // The movie's frame area over the whole target, through one stage that takes the texture's
    // colour.
    void DrawMovie(const MovieTexture& texture)
    {
        rendertest::SingleStageTexture() = texture.GetTextureID();
        ShaderCombinerStage stage;
        stage.texturePropertyID = rendertest::kSingleTexturePropertyID;
        stage.textureDimension = kTexDim2D;
        stage.rgbCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
        stage.alphaCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        ASSERT_TRUE(combiners.IsValid());
        Device().SetTextureCombiners(combiners, nullptr);
        const float u = texture.GetUVScaleX();
        const float v = texture.GetUVScaleY();
        const float corners[4][4] = {{0, 0, 0, 0}, {kWidth, 0, u, 0}, {kWidth, kHeight, u, v}, {0, kHeight, 0, v}};
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(1, 1, 1, 1);
        for (const auto& corner : corners)
        {
            Device().ImmediateTexCoordAll(corner[2], corner[3], 0);
            Device().ImmediateVertex(corner[0], corner[1], 0);
        }
        Device().ImmediateEnd();
        Device().DeleteTextureCombiners(combiners);
    }

    MovieTexture* m_Texture = nullptr;
};

// The ARGB32 word as the RGBA bytes the frame reads back.
uint32_t AsRGBA(uint32_t argb)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&argb);
    return static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8 |
           static_cast<uint32_t>(bytes[3]) << 16 | static_cast<uint32_t>(bytes[0]) << 24;
}

// The colour every pixel has (within a step of filtering rounding), or 0 when they differ.
uint32_t UniformColour(const std::vector<uint8_t>& frame)
{
    for (size_t i = 4; i < frame.size(); ++i)
        if (std::abs(static_cast<int>(frame[i]) - static_cast<int>(frame[i % 4])) > 1)
            return 0;
    return static_cast<uint32_t>(frame[0]) | static_cast<uint32_t>(frame[1]) << 8 |
           static_cast<uint32_t>(frame[2]) << 16 | static_cast<uint32_t>(frame[3]) << 24;
}
} // namespace

TEST_F(MovieRenderingTest, PlayedFramesShowInOrderWithCleanEdges)
{
    const TestMovieOptions options = FlatColourMovie(17, 9, 5);
    const std::vector<uint8_t> bytes = WriteTestMovie(options);
    m_Texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    m_Texture->SetMovieData(bytes.data(), bytes.size());
    m_Texture->AwakeAfterLoad(0);
    ASSERT_NE(m_Texture->GetFrameBuffer(), nullptr);
    m_Texture->Play();

    std::vector<uint32_t> shown;
    for (int step = 0; step < 40 && m_Texture->IsPlaying(); ++step)
    {
        movietest::ClockSeconds() += 1.0 / 16.0;
        BaseVideoTexture::UpdateVideoTextures();
        s_Harness->ResetState();
        const float clear[4] = {1, 0, 1, 1};
        Device().Clear(kGfxClearColor, clear, 1.0f, 0);
        DrawMovie(*m_Texture);
        const uint32_t colour = UniformColour(s_Harness->ReadFrame());
        EXPECT_NE(colour, 0u) << "the frame at step " << step << " mixes colours (stale texels at an edge?)";
        if (shown.empty() || shown.back() != colour)
            shown.push_back(colour);
    }
    // Opaque black before the first frame, then each frame; a slow machine cannot drop any here
    // because the clock only moves with the steps.
    std::vector<uint32_t> expected;
    for (const TestMovieFrame& frame : options.frames)
        expected.push_back(AsRGBA(movietest::ExpectedTexel(frame)));
    if (!shown.empty() && shown.front() == 0xFF000000u)
        shown.erase(shown.begin());
    EXPECT_EQ(shown, expected);
}
