// A texture's whole way through the real OpenGL device on Mesa's software rasteriser: a PNG that
// libpng writes here is decoded into a 300 x 20 texture (not a power of two, so the device draws
// its padded copy), drawn through one fixed-function texture stage into a render texture, read
// back into another texture, encoded to PNG and decoded again: with point sampling at one texel
// per pixel every pixel comes back as it was, the right way up.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Graphics/TestImageFiles.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/SingleTextureStage.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
const int kWidth = 300;
const int kHeight = 20;
// RGBA, top row first, as the PNG stores it: every pixel different from its neighbours in every
// channel, alpha included, so a shift, a flip or a swap of channels shows.
std::vector<uint8_t> MakeSourcePixels()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y * 12 + (x >> 8) * 7);
            pixel[2] = static_cast<uint8_t>(x * 5 + y * 3);
            pixel[3] = static_cast<uint8_t>(255 - (x + y * 2) % 128);
        }
    }
    return pixels;
}

class Texture2DRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideRenderTextureClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        SetCurrentWindowRect(Rectf(0, 0, kWidth, kHeight));
        rendertest::InstallSingleTextureStage();
        s_Harness->ResetState();
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        RenderTexture::SetActive(nullptr);
        for (Object* object : m_Objects)
            DeleteObject(object);
        std::vector<Object*> builtin;
        Object::CollectObjectsOfClass(ClassID::Texture, &builtin);
        for (Object* texture : builtin)
            DeleteObject(texture);
        ForgetBuiltinTextures();
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
        ResetShaderPropertyServices();
        ResetClassRegistryForTests();
    }

    template<class T>
    T& Make()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        m_Objects.push_back(object);
        return *object;
    }

    // A quad over the whole target through one stage that replaces colour and alpha with the
    // texture's; texture coordinates per corner: bottom-left, bottom-right, top-right, top-left.
    void DrawThroughOneStage(TextureID texture, int dimension, const float texCoords[4][3])
    {
        rendertest::SingleStageTexture() = texture;
        ShaderCombinerStage stage;
        stage.texturePropertyID = rendertest::kSingleTexturePropertyID;
        stage.textureDimension = dimension;
        stage.rgbCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
        stage.alphaCombiner = MakeCombinerWord(kCombinerReplace, kCombinerSrcTexture, kCombinerSrcTexture);
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        ASSERT_TRUE(combiners.IsValid());
        Device().SetTextureCombiners(combiners, nullptr);
        const float corners[4][2] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(1, 1, 1, 1);
        for (int corner = 0; corner < 4; ++corner)
        {
            Device().ImmediateTexCoordAll(texCoords[corner][0], texCoords[corner][1], texCoords[corner][2]);
            Device().ImmediateVertex(corners[corner][0], corners[corner][1], 0);
        }
        Device().ImmediateEnd();
        Device().DeleteTextureCombiners(combiners);
    }

    // The texture one texel per pixel: its device texture holds the picture in the corner of a
    // power-of-two texture, which the coordinates stop at.
    void DrawOneTexelPerPixel(const Texture2D& texture)
    {
        const float right = static_cast<float>(kWidth) / texture.GetGLWidth();
        const float top = static_cast<float>(kHeight) / texture.GetGLHeight();
        const float texCoords[4][3] = {{0, 0, 0}, {right, 0, 0}, {right, top, 0}, {0, top, 0}};
        DrawThroughOneStage(texture.GetTextureID(), kTexDim2D, texCoords);
    }

    // Image 0, level 0 as RGBA bytes, bottom row first.
    static std::vector<uint8_t> PixelsOf(const Texture2D& texture)
    {
        ImageReference view;
        EXPECT_TRUE(texture.GetImageView(view, 0, 0));
        Image rgba(view.GetWidth(), view.GetHeight(), kTexFormatRGBA32);
        rgba.BlitImage(view, kImageBlitCopy);
        const uint8_t* data = rgba.GetImageData();
        return std::vector<uint8_t>(data, data + static_cast<size_t>(view.GetWidth()) * view.GetHeight() * 4);
    }

    std::vector<Object*> m_Objects;
};

TEST_F(Texture2DRenderingTest, APictureDrawnIntoARenderTextureReadsBackEncodesAndDecodesUnchanged)
{
    LogCapture log;
    const std::vector<uint8_t> source = MakeSourcePixels();
    const std::vector<uint8_t> png = MakeTestPNG(kWidth, kHeight, source, TestPNGOptions());

    Texture2D& picture = Make<Texture2D>();
    ASSERT_TRUE(LoadImageIntoTexture(picture, png.data(), png.size(), kImageLoadNoCompression));
    ASSERT_EQ(kWidth, picture.GetDataWidth());
    ASSERT_EQ(kHeight, picture.GetDataHeight());
    picture.GetSettings().m_FilterMode = kTexFilterNearest;
    picture.GetSettings().m_WrapMode = kTexWrapClamp;
    picture.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    ASSERT_TRUE(picture.IsUnscaledUploaded());

    RenderTexture& target = Make<RenderTexture>();
    target.SetWidth(kWidth);
    target.SetHeight(kHeight);
    target.SetDepthFormat(kRenderTextureDepthNone);
    target.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    ASSERT_TRUE(RenderTexture::SetActive(&target)) << log.Dump();
    ASSERT_TRUE(target.IsCreated());
    s_Harness->ResetState();
    const float clear[4] = {0, 0, 0, 0};
    Device().Clear(kGfxClearColor, clear, 1.0f, 0);
    DrawOneTexelPerPixel(picture);

    Texture2D& readBack = Make<Texture2D>();
    ASSERT_TRUE(readBack.InitTexture(kWidth, kHeight, kTexFormatARGB32, 0, 1));
    readBack.ReadPixels(0, 0, 0, kWidth, kHeight, 0, 0, false, false);
    RenderTexture::SetActive(nullptr);

    std::vector<uint8_t> encoded;
    ASSERT_TRUE(readBack.EncodeToPNG(encoded));
    Texture2D& decoded = Make<Texture2D>();
    ASSERT_TRUE(LoadImageIntoTexture(decoded, encoded.data(), encoded.size(), kImageLoadNoCompression));
    ASSERT_EQ(kWidth, decoded.GetDataWidth());
    ASSERT_EQ(kHeight, decoded.GetDataHeight());

    // Textures keep the bottom row first; the PNG's top row is the picture's top.
    const std::vector<uint8_t> expected = PixelsOf(picture);
    for (int row = 0; row < kHeight; ++row)
    {
        const uint8_t* top = &source[static_cast<size_t>(kHeight - 1 - row) * kWidth * 4];
        ASSERT_TRUE(std::equal(top, top + kWidth * 4, expected.begin() + static_cast<size_t>(row) * kWidth * 4))
            << "the decoder turned row " << row << " wrongly";
    }
    const std::vector<uint8_t> actual = PixelsOf(decoded);
    size_t firstDifference = 0;
    while (firstDifference < actual.size() && actual[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(actual.size(), firstDifference)
        << "first different pixel (" << firstDifference / 4 % kWidth << ", " << firstDifference / 4 / kWidth
        << ") channel " << firstDifference % 4;
    EXPECT_TRUE(log.GetMessages().empty()) << log.Dump();
}

// What the device binds where a property has no texture, and the lookups the lights read, as this
// device takes them: the attenuation in 16-bit alpha, and default volume and cube textures.
TEST_F(Texture2DRenderingTest, TheBuiltinTexturesOfEveryDimensionSampleOnTheDevice)
{
    LogCapture log;
    CreateBuiltinTextures();
    ASSERT_TRUE(log.GetMessages().empty()) << log.Dump();
    const float black[4] = {0, 0, 0, 0};

    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(nullptr, attenuation);
    EXPECT_EQ(kTexFormatAlphaLum16, attenuation->GetTextureFormat());
    attenuation->GetSettings().m_FilterMode = kTexFilterNearest;
    attenuation->ApplySettings();
    Device().Clear(kGfxClearColor, black, 1.0f, 0);
    const float across[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    DrawThroughOneStage(attenuation->GetTextureID(), kTexDim2D, across);
    const std::vector<uint8_t> falloff = Harness().ReadFrame();
    for (int x = 0; x < kWidth; ++x)
    {
        const int texel = static_cast<int>((x + 0.5f) / kWidth * 1024);
        const int expected = static_cast<int>(ComputeAttenuationTexel(texel, 1024, true) / 65535.0f * 255.0f + 0.5f);
        ASSERT_NEAR(expected, falloff[static_cast<size_t>(kHeight / 2 * kWidth + x) * 4 + 3], 1) << "column " << x;
    }

    // The constant grey of the defaults, whatever the coordinates.
    const struct
    {
        const char* name;
        int dimension;
        float coordinates[3];
    } defaults[] = {{"volume", kTexDim3D, {0.25f, 0.5f, 0.75f}}, {"cube", kTexDimCube, {1.0f, 0.2f, -0.3f}}};
    for (const auto& c : defaults)
    {
        SCOPED_TRACE(c.name);
        const TextureID texture = GetDefaultTextureID(c.dimension);
        ASSERT_NE(0, texture);
        Device().Clear(kGfxClearColor, black, 1.0f, 0);
        float texCoords[4][3];
        for (auto& corner : texCoords)
            std::copy(c.coordinates, c.coordinates + 3, corner);
        DrawThroughOneStage(texture, c.dimension, texCoords);
        const std::vector<uint8_t> frame = Harness().ReadFrame();
        const size_t centre = static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2) * 4;
        EXPECT_EQ(std::vector<uint8_t>(4, 128),
                  std::vector<uint8_t>(frame.begin() + centre, frame.begin() + centre + 4));
    }
    EXPECT_TRUE(log.GetMessages().empty()) << log.Dump();
}
TEST_F(Texture2DRenderingTest, ETCLevelsOfAnySizeReachTheDeviceInTheirColour)
{
    // Every block one ETC1 block of individual colours (12, 6, 3) on table 0 with index 0 for
    // every texel: (204, 102, 51) + 2. A level whose sides are not multiples of 4 is whole
    // blocks too, so the scaled copy the device draws is that colour, not black.
    const uint8_t block[8] = {0xCC, 0x66, 0x33, 0x00, 0, 0, 0, 0};
    const uint8_t expected[3] = {206, 104, 53};
    const float black[4] = {0, 0, 0, 0};
    const float across[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const int* size : {(const int[]){5, 5}, (const int[]){6, 3}})
    {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
        Texture2D& texture = Make<Texture2D>();
        ASSERT_TRUE(texture.InitTexture(size[0], size[1], kTexFormatETC_RGB4, kTexture2DInitMipMap, 1));
        for (size_t offset = 0; offset + 8 <= texture.GetImageDataBytes(); offset += 8)
            std::copy(block, block + 8, texture.GetRawImageData(0) + offset);
        texture.AwakeAfterLoad(0);
        Device().Clear(kGfxClearColor, black, 1.0f, 0);
        DrawThroughOneStage(texture.GetScaledTextureID(), kTexDim2D, across);
        const std::vector<uint8_t> frame = Harness().ReadFrame();
        for (size_t pixel : {size_t(0), static_cast<size_t>(kHeight / 2 * kWidth + kWidth / 2), frame.size() / 4 - 1})
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(expected[channel], frame[pixel * 4 + channel], 2) << "pixel " << pixel;
    }
}
} // namespace
