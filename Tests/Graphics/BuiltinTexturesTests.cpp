// The generated built-in textures: their texel values, the slots they are bound to, and that they
// are made only once.

#include <gtest/gtest.h>

#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/korvex/ShaderLayerFixture.h"

namespace
{
TEST(BuiltinTextureValuesTest, HaloFalloffAndAttenuationTexels)
{
    const struct
    {
        int x, y, expected;
    } halo[] = {{0, 32, 0}, {32, 32, 255}, {48, 32, 191}, {32, 0, 0}, {0, 0, 0}};
    for (const auto& c : halo)
        EXPECT_EQ(c.expected, ComputeHaloFalloffTexel(c.x, c.y, 64, 64)) << c.x << "," << c.y;

    const struct
    {
        int x, expected16, expected8;
    } attenuation[] = {{0, 65535, 255}, {512, 4854, 19}, {1023, 7, 0}};
    for (const auto& c : attenuation)
    {
        EXPECT_EQ(c.expected16, ComputeAttenuationTexel(c.x, 1024, true)) << c.x;
        EXPECT_EQ(c.expected8, ComputeAttenuationTexel(c.x, 1024, false)) << c.x;
    }
}

class BuiltinTexturesTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        ResetClassRegistryForTests();
        ProvideGraphicsClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        ForgetBuiltinTextures();
    }

    void TearDown() override
    {
        std::vector<Object*> textures;
        Object::CollectObjectsOfClass(ClassID::Texture, &textures);
        for (Object* texture : textures)
            DeleteObject(texture);
        ForgetBuiltinTextures();
        ResetClassRegistryForTests();
        ShaderLayerTest::TearDown();
    }
};

TEST_F(BuiltinTexturesTest, MadeOnceAndBoundToTheirSlots)
{
    EXPECT_EQ(nullptr, GetBuiltinHaloTexture());
    CreateBuiltinTextures();
    const int made = Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr);
    EXPECT_EQ(9, made);
    CreateBuiltinTextures();
    EXPECT_EQ(made, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));

    Texture2D* halo = GetBuiltinHaloTexture();
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(13, halo->GetHideFlags());
    EXPECT_EQ(kTexWrapClamp, halo->GetSettings().m_WrapMode);
    EXPECT_EQ(191, halo->GetRawImageData(0)[32 * 64 + 48]);
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(nullptr, attenuation);
    EXPECT_EQ(1024, attenuation->GetDataWidth());
    EXPECT_EQ(19, attenuation->GetRawImageData(0)[512]);

    Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(nullptr, white);
    EXPECT_EQ(255, white->GetRawImageData(0)[0]);
    const BuiltinShaderParams& params = Device().GetBuiltinParamValues();
    EXPECT_EQ(white->GetTextureID(), params.GetTexEnvParam(kShaderTexEnvWhite)->GetTextureID());
    const TextureID black = params.GetTexEnvParam(kShaderTexEnvBlack)->GetTextureID();
    EXPECT_NE(0, black);
    EXPECT_EQ(black, params.GetTexEnvParam(kShaderTexEnvQuarnLightmapInd)->GetTextureID());
    EXPECT_EQ(params.GetTexEnvParam(kShaderTexEnvGray)->GetTextureID(),
              params.GetTexEnvParam(kShaderTexEnvGrey)->GetTextureID());
    EXPECT_EQ(0.25f, params.GetVectorParam(kShaderVecWhiteTexelSize + kShaderTexEnvBump).x);
    EXPECT_NE(0, GetDefaultTextureID(kTexDim2D));
    EXPECT_EQ(GetDefaultTextureID(kTexDim2D), GetDefaultTextureID(kTexDimAny));
}
} // namespace
