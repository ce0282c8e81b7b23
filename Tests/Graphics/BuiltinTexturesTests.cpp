// The generated built-in textures: their texel values, the slots they are bound to, and that they
// are made only once.

#include <gtest/gtest.h>

#include <cstring>

#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Checks the texel functions on their own first, then the textures that CreateBuiltinTextures
// builds, through their stored image data and through the uploads the recording device kept. The
// fixture keeps process-wide state apart between tests: the graphics caps, the class registry, the
// default texture IDs and the built-in textures themselves. Tests that run several device setups
// call StartOver, change gGraphicsCaps and then create the textures, in that order, because
// creation depends on the caps and makes nothing while earlier textures are still remembered.
TEST(BuiltinTextureValuesTest, HaloFalloffAndAttenuationTexels)
{
    // The expected values fit 255 * (1 - d * d), with d the distance from (32, 32) divided by 32.
    // At (48, 32) d is 0.5, giving 191.25 and so 191; at the corner (0, 0) d is above 1 and the
    // result stays at 0.
    const struct
    {
        int x, y, expected;
    } halo[] = {{0, 32, 0}, {32, 32, 255}, {48, 32, 191}, {32, 0, 0}, {0, 0, 0}};
    for (const auto& c : halo)
        EXPECT_EQ(c.expected, ComputeHaloFalloffTexel(c.x, c.y, 64, 64)) << c.x << "," << c.y;

    // Both depths describe the same curve, 65535 being 257 * 255: 4854 / 257 is about 18.9, hence
    // 19, while 7 / 257 is far below one 8-bit step, hence 0.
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
        // Tests overwrite single caps, so the whole struct is kept here and put back in TearDown.
        m_SavedCaps = gGraphicsCaps;
        ResetClassRegistryForTests();
        ProvideGraphicsClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        ForgetBuiltinTextures();
    }

    void TearDown() override
    {
        // Goes first because it looks textures up by class and uses the device, so it needs the
        // registry and the base fixture still in place.
        StartOver();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // Every made texture deleted and forgotten, no defaults, no recorded calls.
    void StartOver()
    {
        // Gathered into a list before the first deletion, so that the search is over by the time
        // objects go away.
        std::vector<Object*> textures;
        Object::CollectObjectsOfClass(ClassID::Texture, &textures);
        for (Object* texture : textures)
            DeleteObject(texture);
        // Without this the next CreateBuiltinTextures would take the deleted textures for existing
        // ones and make none.
        ForgetBuiltinTextures();
        // Zero stands for "no default", which lets the unsupported case tell a default left unset
        // from one kept from the round before.
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
        Device().ClearCalls();
    }

    // The last upload of that kind to the texture.
    const RecordedGfxCall* LastUpload(GfxCall call, TextureID texture)
    {
        // Later matches replace earlier ones, so the last wins. ints[0] holds the texture ID in
        // the upload calls looked up here. Read the result before StartOver clears the calls.
        const RecordedGfxCall* found = nullptr;
        for (const RecordedGfxCall& recorded : Device().GetCalls())
        {
            if (recorded.call == call && recorded.ints[0] == texture)
                found = &recorded;
        }
        return found;
    }

    // The one made texture of exactly this class, or null.
    template<class T>
    T* OnlyTextureOfClass()
    {
        std::vector<Object*> textures;
        Object::CollectObjectsOfClass(T::kClassID, &textures);
        T* found = nullptr;
        for (Object* texture : textures)
        {
            // The search can return objects of derived classes too; Texture3D and Cubemap both
            // convert to Texture2D, for one.
            if (texture->GetClassIDOfInstance() != T::kClassID)
                continue;
            // Not fatal: a duplicate is reported, and the later texture is the one returned.
            EXPECT_EQ(nullptr, found) << "a second texture of class " << T::kClassID;
            found = static_cast<T*>(texture);
        }
        return found;
    }

    GraphicsCaps m_SavedCaps;
};

TEST_F(BuiltinTexturesTest, MadeOnceAndBoundToTheirSlots)
{
    EXPECT_EQ(nullptr, GetBuiltinHaloTexture());
    CreateBuiltinTextures();
    // With null for the list, just the returned count is used.
    const int made = Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr);
    EXPECT_EQ(9, made);
    CreateBuiltinTextures();
    EXPECT_EQ(made, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));

    Texture2D* halo = GetBuiltinHaloTexture();
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(13, halo->GetHideFlags());
    EXPECT_EQ(kTexWrapClamp, halo->GetSettings().m_WrapMode);
    // One byte per texel in rows of 64, so this is texel (48, 32), the same 191 that
    // ComputeHaloFalloffTexel gives.
    EXPECT_EQ(191, halo->GetRawImageData(0)[32 * 64 + 48]);
    ASSERT_NE(nullptr, GetBuiltinAttenuationTexture());
    EXPECT_EQ(1024, GetBuiltinAttenuationTexture()->GetDataWidth());

    Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(nullptr, white);
    EXPECT_EQ(255, white->GetRawImageData(0)[0]);
    const BuiltinShaderParams& params = Device().GetBuiltinParamValues();
    EXPECT_EQ(white->GetTextureID(), params.GetTexEnvParam(kShaderTexEnvWhite)->GetTextureID());
    const TextureID black = params.GetTexEnvParam(kShaderTexEnvBlack)->GetTextureID();
    EXPECT_NE(0, black);
    // Several slots may share one texture: this one holds black's, and both spellings of gray hold
    // the same one.
    EXPECT_EQ(black, params.GetTexEnvParam(kShaderTexEnvQuarnLightmapInd)->GetTextureID());
    EXPECT_EQ(params.GetTexEnvParam(kShaderTexEnvGray)->GetTextureID(),
              params.GetTexEnvParam(kShaderTexEnvGrey)->GetTextureID());
    // The texel-size vectors follow the slot numbers, counted from the white one. The x of 0.25
    // fits 1 / width for a texture 4 texels wide.
    EXPECT_EQ(0.25f, params.GetVectorParam(kShaderVecWhiteTexelSize + kShaderTexEnvBump).x);
    EXPECT_NE(0, GetDefaultTextureID(kTexDim2D));
    EXPECT_EQ(GetDefaultTextureID(kTexDim2D), GetDefaultTextureID(kTexDimAny));
}

TEST_F(BuiltinTexturesTest, AttenuationKeepsSixteenBitsWhereTheDeviceHasThem)
{
    const struct
    {
        bool sixteenBit;
        int format, at0, at512, at1023;
    } cases[] = {{true, kTexFormatAlphaLum16, 65535, 4854, 7}, {false, kTexFormatAlpha8, 255, 19, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sixteenBit ? "16-bit alpha" : "8-bit alpha");
        StartOver();
        // Has to be set before CreateBuiltinTextures, which picks the attenuation format from it.
        gGraphicsCaps.supportsTextureFormat[kTexFormatAlphaLum16] = c.sixteenBit;
        CreateBuiltinTextures();
        Texture2D* attenuation = GetBuiltinAttenuationTexture();
        ASSERT_NE(nullptr, attenuation);
        EXPECT_EQ(c.format, attenuation->GetTextureFormat());
        EXPECT_EQ(kTexWrapClamp, attenuation->GetSettings().m_WrapMode);
        const uint8_t* texels = attenuation->GetRawImageData(0);
        const int x[3] = {0, 512, 1023};
        const int expected[3] = {c.at0, c.at512, c.at1023};
        for (int i = 0; i < 3; ++i)
        {
            // Right as it stands for Alpha8, where texel and byte offsets agree; the 16-bit case
            // replaces it below.
            int value = texels[x[i]];
            if (c.sixteenBit)
            {
                uint16_t wide = 0;
                // The data is a byte array, so texel 512 lies at bytes 1024 and 1025. Copying
                // avoids reading it through a uint16_t pointer.
                std::memcpy(&wide, texels + 2 * x[i], sizeof(wide));
                value = wide;
            }
            EXPECT_EQ(expected[i], value) << "texel " << x[i];
        }
        // The device received the texels in that format.
        const RecordedGfxCall* upload = LastUpload(GfxCall::UploadTexture2D, attenuation->GetTextureID());
        ASSERT_NE(nullptr, upload);
        EXPECT_EQ(c.format, upload->ints[4]);
    }
}

TEST_F(BuiltinTexturesTest, VolumeAndCubeDefaultsAreMadeOnlyWhereTheDeviceHasThem)
{
    for (bool supported : {true, false})
    {
        SCOPED_TRACE(supported ? "volume and cube textures" : "neither");
        StartOver();
        gGraphicsCaps.has3DTextures = supported;
        gGraphicsCaps.hasCubeMaps = supported;
        CreateBuiltinTextures();
        Texture3D* volume = OnlyTextureOfClass<Texture3D>();
        Cubemap* cube = OnlyTextureOfClass<Cubemap>();
        if (!supported)
        {
            EXPECT_EQ(nullptr, volume);
            EXPECT_EQ(nullptr, cube);
            EXPECT_EQ(0, GetDefaultTextureID(kTexDim3D));
            EXPECT_EQ(0, GetDefaultTextureID(kTexDimCube));
            // The 2D default does not depend on either cap, so it must exist even here.
            EXPECT_NE(0, GetDefaultTextureID(kTexDim2D));
            continue;
        }
        ASSERT_NE(nullptr, volume);
        ASSERT_NE(nullptr, cube);
        // Both classes derive from Texture2D, so one loop can check what they have in common.
        for (Texture2D* texture : {static_cast<Texture2D*>(volume), static_cast<Texture2D*>(cube)})
        {
            EXPECT_EQ(13, texture->GetHideFlags());
            EXPECT_EQ(1, texture->GetDataWidth());
            EXPECT_EQ(kTexFormatRGBA32, texture->GetTextureFormat());
            EXPECT_FALSE(texture->HasMipMap());
            for (int image = 0; image < texture->GetImageCount(); ++image)
            {
                // A 1x1 RGBA32 image is four bytes long, so this compares the whole image, for the
                // cube once per face.
                const uint8_t* texel = texture->GetRawImageData(image);
                EXPECT_EQ(std::vector<uint8_t>(4, 128), std::vector<uint8_t>(texel, texel + 4)) << "image " << image;
            }
        }
        EXPECT_EQ(1, volume->GetDepth());
        EXPECT_EQ(6, cube->GetImageCount());
        EXPECT_EQ(kTexWrapClamp, cube->GetSettings().m_WrapMode);

        // Each went to the device through its own upload and is the default of its dimension.
        EXPECT_EQ(volume->GetTextureID(), GetDefaultTextureID(kTexDim3D));
        const RecordedGfxCall* volumeUpload = LastUpload(GfxCall::UploadTexture3D, volume->GetTextureID());
        ASSERT_NE(nullptr, volumeUpload);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The range starts at ints[1] because LastUpload has already matched ints[0].
        EXPECT_EQ((std::vector<int32_t>{1, 1, 1, kTexFormatRGBA32, 1}),
                  std::vector<int32_t>(volumeUpload->ints + 1, volumeUpload->ints + 6));
        EXPECT_EQ(cube->GetTextureID(), GetDefaultTextureID(kTexDimCube));
        const RecordedGfxCall* cubeUpload = LastUpload(GfxCall::UploadTextureCube, cube->GetTextureID());
        ASSERT_NE(nullptr, cubeUpload);
        EXPECT_EQ((std::vector<int32_t>{4, 1, kTexFormatRGBA32, 1}),
                  std::vector<int32_t>(cubeUpload->ints + 1, cubeUpload->ints + 5));
        EXPECT_NE(GetDefaultTextureID(kTexDim2D), GetDefaultTextureID(kTexDim3D));
        EXPECT_NE(GetDefaultTextureID(kTexDim3D), GetDefaultTextureID(kTexDimCube));
    }
}
} // namespace
