// The texture base class: its class record, sampling settings and how they reach the device, the
// anisotropy quality modes, re-uploads for the master texture limit and device resets, and the
// texture environments that show a texture.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Exercises textures against a recording graphics device: a test makes PixelTexture objects
// through the class registry, changes a setting or a global mode, and reads back the calls the
// device noted. SetUp has to rebuild the registry before the first texture is made, and TearDown
// deletes the textures before it puts back the global limits, modes and capabilities. Uploads
// carry the master texture limit of the moment. This list gathers instance IDs in the order of the
// re-uploads, so it is emptied before each test.
std::vector<int32_t> s_ReuploadOrder;

// A 2D texture of RGBA32 pixels that uploads them through the device.
class PixelTexture : public Texture
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(PixelTexture, Texture, 198)
public:
    PixelTexture(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture(allocator, mode) {}

    // The size is stored first because Upload and the data size getters read it. Both dimensions
    // must be above zero, as the texel size is their reciprocal: 256 by 128 gives 1/256 and 1/128.
    void SetPixels(int width, int height)
    {
        m_Width = width;
        m_Height = height;
        // Four bytes a pixel, so 4 by 4 takes 64. The cast on the first factor makes the whole
        // product size_t instead of int.
        m_Pixels.assign(static_cast<size_t>(width) * height * 4, 0x80);
        SetTexelSize(1.0f / width, 1.0f / height);
        Upload();
    }
    void ChangeUVScale(float x, float y) { SetUVScale(x, y); }

    int GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageReference&, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    // Runs for a changed master limit and for ReloadAllTextures. It notes the limit in force at
    // this moment, which tells a test whether the new limit was stored before the re-upload was
    // asked for.
    void ReuploadToDevice() override
    {
        ++reuploads;
        limitAtReupload = GetMasterTextureLimit();
        s_ReuploadOrder.push_back(GetInstanceID());
        Upload();
    }

    int reuploads = 0;
    // Stays -1 until the first re-upload, which keeps that state apart from a limit of 0.
    int limitAtReupload = -1;

private:
    // Reads the limit at each call, so a re-upload picks up a new one with no state kept here. The
    // pixels stay in m_Pixels afterwards, ready to be sent again.
    void Upload()
    {
        GetGfxDevice().UploadTexture2D(GetTextureID(), kTexDim2D, m_Pixels.data(), m_Width, m_Height,
                                       kTexFormatRGBA32, 1, 0, GetMasterTextureLimit(), 0);
    }

    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint8_t> m_Pixels;
};
QUARN_IMPLEMENT_OBJECT_CLASS(PixelTexture)

class TextureTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        // Saved before the next line overwrites a field, so that TearDown can restore the whole
        // structure.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.maxAnisoLevel = 16;
        // The order counts: the registry is emptied, the graphics classes hand in their
        // implementations, the engine list is registered, PixelTexture follows its base class, and
        // the build comes last, over all the records.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(PixelTexture::kClassID, &PixelTexture::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        s_ReuploadOrder.clear();
    }

    void TearDown() override
    {
        // Textures go first, while their class records still exist. They must also be gone before
        // the setters below, which act on live textures: a limit going from 1 to 0 would re-upload
        // them.
        for (PixelTexture* texture : m_Textures)
            DeleteObject(texture);
        m_Textures.clear();
        SetMasterTextureLimit(0);
        SetAnisotropicFilteringMode(1);
        SetAnisoLimits(1, 16);
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // The upload is part of making a texture, because setters send nothing for one that the device
    // does not hold. The fixture keeps ownership; callers only borrow the reference.
    PixelTexture& MakeTexture(int width = 4, int height = 4)
    {
        PixelTexture* texture = static_cast<PixelTexture*>(CreateObjectOfClass(PixelTexture::kClassID));
        m_Textures.push_back(texture);
        texture->SetPixels(width, height);
        return *texture;
    }

    void DeleteTexture(PixelTexture& texture)
    {
        // Taken off the list before the deletion, or TearDown would delete the object a second
        // time. The texture must come from MakeTexture, since erase needs a found entry.
        m_Textures.erase(std::find(m_Textures.begin(), m_Textures.end(), &texture));
        DeleteObject(&texture);
    }

    // The anisotropy of the last SetTextureParams.
    int SentAniso() const { return const_cast<TextureTest*>(this)->Device().Last(GfxCall::SetTextureParams).ints[4]; }

private:
    GraphicsCaps m_SavedCaps;
    std::vector<PixelTexture*> m_Textures;
};

TEST_F(TextureTest, TextureIsTheAbstractClass27BelowNamedObject)
{
    const ClassRTTI* record = LookupClassRTTI(ClassID::Texture);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("Texture", record->name);
    EXPECT_TRUE(record->isAbstract);
    EXPECT_TRUE(IsDerivedFrom(ClassID::Texture, ClassID::NamedObject));
    EXPECT_TRUE(IsDerivedFrom(PixelTexture::kClassID, ClassID::Texture));
    EXPECT_TRUE(IsDerivedFrom(ClassID::Texture2D, ClassID::Texture));
    // An abstract class has a record but yields no instance, which is why these tests work through
    // PixelTexture.
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::Texture));

    PixelTexture& texture = MakeTexture();
    EXPECT_NE(0, texture.GetTextureID()); // named by the device on construction
    EXPECT_EQ(ClassID::Texture, PixelTexture::Super::kClassID);
}

// Each setter gets the same value twice on a fresh texture. The first three values differ from the
// defaults (bilinear, repeat, level 1), so the first call is a change and the second is not.
TEST_F(TextureTest, ChangedSettingsApplyOnceAndTheMipBiasEveryTime)
{
    const struct
    {
        const char* what;
        void (*set)(Texture&);
        int applications;
    } cases[] = {
        {"filter mode", [](Texture& t) { t.SetFilterMode(kTexFilterTrilinear); }, 1},
        {"wrap mode", [](Texture& t) { t.SetWrapMode(kTexWrapClamp); }, 1},
        {"anisotropy", [](Texture& t) { t.SetAnisoLevel(4); }, 1},
        {"mip bias", [](Texture& t) { t.SetMipMapBias(0.5f); }, 2},
    };
    for (const auto& c : cases)
    {
        PixelTexture& texture = MakeTexture();
        // MakeTexture has already talked to the device; clearing here leaves only the setters'
        // calls to count.
        Device().ClearCalls();
        c.set(texture);
        c.set(texture);
        EXPECT_EQ(c.applications, Device().Count(GfxCall::SetTextureParams)) << c.what;
    }
    PixelTexture& texture = MakeTexture();
    texture.SetFilterMode(kTexFilterNearest);
    texture.SetWrapMode(kTexWrapClamp);
    // One call carries all the settings, so the filter set earlier is there beside the wrap mode
    // set last.
    const RecordedGfxCall& sent = Device().Last(GfxCall::SetTextureParams);
    EXPECT_EQ(texture.GetTextureID(), sent.ints[0]);
    EXPECT_EQ(kTexDim2D, sent.ints[1]);
    EXPECT_EQ(kTexFilterNearest, sent.ints[2]);
    EXPECT_EQ(kTexWrapClamp, sent.ints[3]);
    EXPECT_EQ(0, sent.ints[5]); // no mip maps
}

TEST_F(TextureTest, AnisotropyFollowsTheQualityModeAndTheFilter)
{
    // Mode 2 lifts a request of 1 to 9, leaves 12 alone and cuts 40 to 16. Mode 1 passes 12 on and
    // cuts 40 the same way, while mode 0 sends 1 for a request of 12. A nearest filter or a
    // request of 0 gives 1 even in mode 2.
    const struct
    {
        int mode;
        int filter;
        int requested;
        int sent;
    } cases[] = {
        {2, kTexFilterBilinear, 1, 9},  {2, kTexFilterBilinear, 12, 12}, {2, kTexFilterBilinear, 40, 16},
        {2, kTexFilterNearest, 12, 1},  {2, kTexFilterBilinear, 0, 1},   {0, kTexFilterTrilinear, 12, 1},
        {1, kTexFilterTrilinear, 12, 12}, {1, kTexFilterTrilinear, 40, 16},
    };
    for (const auto& c : cases)
    {
        SetAnisotropicFilteringMode(c.mode);
        PixelTexture& texture = MakeTexture();
        texture.SetFilterMode(c.filter);
        texture.SetAnisoLevel(c.requested);
        // Applied explicitly, because setters given the value already held send nothing; in the
        // first case both the filter and the level equal the defaults.
        texture.ApplySettings();
        EXPECT_EQ(c.sent, SentAniso()) << "mode " << c.mode << " filter " << c.filter << " asks " << c.requested;
        EXPECT_EQ(c.mode, GetAnisotropicFilteringMode());
    }
}

TEST_F(TextureTest, ANewAnisotropyModeAppliesEveryLiveTextureOnce)
{
    PixelTexture& first = MakeTexture();
    PixelTexture& second = MakeTexture();
    first.SetAnisoLevel(2);
    second.SetAnisoLevel(3);
    Device().ClearCalls();
    SetAnisotropicFilteringMode(2);
    EXPECT_EQ(2, Device().Count(GfxCall::SetTextureParams));
    SetAnisotropicFilteringMode(2);
    // The count is cumulative, so 2 again means that repeating the mode touched no texture.
    EXPECT_EQ(2, Device().Count(GfxCall::SetTextureParams));
}

// Limits come from scripts and quality settings; whatever they are, the device gets a level it
// has.
TEST_F(TextureTest, AnisotropyLimitsOutsideOneToSixteenAreReportedAndTheDeviceGetsItsRange)
{
    LogCapture log;
    SetAnisoLimits(0, 20);
    EXPECT_EQ(1, log.CountOf("gUserMinAniso < 1"));
    EXPECT_EQ(1, log.CountOf("gUserMaxAniso > 16"));
    int minimum = 0, maximum = 0;
    // The limits are kept as given, out of range or not; it is the level sent to the device that
    // gets bounded.
    GetAnisoLimits(minimum, maximum);
    EXPECT_EQ(0, minimum);
    EXPECT_EQ(20, maximum);

    // With limits 0 and 20 stored, a request of 18 passes them and is cut by the device maximum of
    // 16, and 12 becomes 4 on a device that has 4. The result never drops below 1 here: -3 gives
    // 1, and so does a device maximum of 0.
    const struct
    {
        int deviceMaximum;
        int requested;
        int sent;
    } cases[] = {
        {16, 40, 16}, {16, 18, 16}, {16, -3, 1}, {4, 12, 4}, {1, 12, 1}, {0, 12, 1}, {16, 6, 6},
    };
    for (const auto& c : cases)
    {
        gGraphicsCaps.maxAnisoLevel = c.deviceMaximum;
        PixelTexture& texture = MakeTexture();
        texture.GetSettings().m_Aniso = c.requested; // as a file may hold it
        texture.ApplySettings();
        EXPECT_EQ(c.sent, SentAniso()) << "device maximum " << c.deviceMaximum << ", asks " << c.requested;
    }
}

TEST_F(TextureTest, SettingsFromFilesAreMadeConsistent)
{
    // The filter is clamped to 0 to 2 and the wrap mode to 0 to 1, so 7 becomes 2 and -5 becomes
    // 0. The extreme integers must land on the same ends. A level of 5 comes through unchanged.
    const struct
    {
        int filter;
        int wrap;
        int expectedFilter;
        int expectedWrap;
    } cases[] = {
        {-5, -1, 0, 0}, {7, 3, 2, 1}, {1, 0, 1, 0}, {2, 1, 2, 1}, {INT32_MIN, INT32_MAX, 0, 1},
    };
    for (const auto& c : cases)
    {
        PixelTexture& texture = MakeTexture();
        texture.GetSettings().m_FilterMode = c.filter;
        texture.GetSettings().m_WrapMode = c.wrap;
        texture.GetSettings().m_Aniso = 5;
        texture.CheckConsistency();
        EXPECT_EQ(c.expectedFilter, texture.GetSettings().m_FilterMode) << c.filter;
        EXPECT_EQ(c.expectedWrap, texture.GetSettings().m_WrapMode) << c.wrap;
        EXPECT_EQ(5, texture.GetSettings().m_Aniso);
    }
    GLTextureSettings defaults;
    EXPECT_EQ(kTexFilterBilinear, defaults.m_FilterMode);
    EXPECT_EQ(1, defaults.m_Aniso);
    EXPECT_EQ(0.0f, defaults.m_MipBias);
    EXPECT_EQ(kTexWrapRepeat, defaults.m_WrapMode);
}

TEST_F(TextureTest, ATextureTheDeviceDoesNotHoldIgnoresItsSettings)
{
    // Made without SetPixels, so it has a texture ID but was never uploaded. It is not on the
    // fixture's list either, so the test deletes it itself.
    PixelTexture* texture = static_cast<PixelTexture*>(CreateObjectOfClass(PixelTexture::kClassID));
    Device().ClearCalls();
    texture->SetFilterMode(kTexFilterNearest);
    texture->SetMipMapBias(1.0f);
    EXPECT_EQ(0, Device().Count(GfxCall::SetTextureParams));
    DeleteObject(texture);
}

TEST_F(TextureTest, ANewMasterTextureLimitReuploadsEveryLiveTextureOnce)
{
    PixelTexture& a = MakeTexture();
    PixelTexture& b = MakeTexture();
    PixelTexture& c = MakeTexture();
    SetMasterTextureLimit(1);
    EXPECT_EQ(1, GetMasterTextureLimit());
    for (PixelTexture* texture : {&a, &b, &c})
    {
        EXPECT_EQ(1, texture->reuploads);
        // A 1 here shows that the new limit was in force before the textures were called; in the
        // other order they would have sent their pixels with the old one.
        EXPECT_EQ(1, texture->limitAtReupload);
    }
    SetMasterTextureLimit(1);
    for (PixelTexture* texture : {&a, &b, &c})
        EXPECT_EQ(1, texture->reuploads);
}

TEST_F(TextureTest, ReloadingAllTexturesGoesInAscendingInstanceIDOrder)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(MakeTexture().GetInstanceID());
    Texture::ReloadAllTextures();
    // The IDs were gathered in creation order, which need not be ascending. SetPixels uploads
    // without adding to s_ReuploadOrder, so that list holds this reload alone.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, s_ReuploadOrder);
}

TEST_F(TextureTest, EnvironmentsShowingATextureFollowItsUVScaleAndMipBias)
{
    PixelTexture& texture = MakeTexture(256, 128);
    const FastPropertyName mainTex("_MainTex");
    PropertySheet sheet;
    const ShaderTexture record = texture.GetShaderTexture();
    TexEnv* texEnv = sheet.SetTexture(mainTex, &record);
    EXPECT_TRUE(Vector4f(1.0f / 256, 1.0f / 128, 256, 128) ==
                GetShaderVector(&sheet, FastPropertyName("_MainTex_TexelSize")));
    // Setting the texture links the environment to it. Through this link the later scale and bias
    // changes reach texEnv without the sheet being set again.
    EXPECT_EQ(1u, texture.GetTexEnvUserCount());

    texture.ChangeUVScale(0.5f, 0.25f);
    texture.SetMipMapBias(-1.0f);
    EXPECT_EQ(0.5f, texEnv->GetUVScaleX());
    EXPECT_EQ(0.25f, texEnv->GetUVScaleY());
    EXPECT_EQ(-1.0f, texEnv->GetMipBias());

    // The global sheet shows it with an identity transform.
    GetGlobalProperties()->SetTextureScale(FastPropertyName("_Shared"), 3, 3);
    // The scale of 3 was stored beforehand, so the identity check below proves that this call
    // resets it.
    texture.SetGlobalShaderProperty("_Shared");
    TexEnv* shared = GetGlobalProperties()->FindTexEnv(FastPropertyName("_Shared"));
    EXPECT_EQ(texture.GetTextureID(), shared->GetTextureID());
    EXPECT_TRUE(shared->IsIdentityMatrix());
    EXPECT_EQ(2u, texture.GetTexEnvUserCount());

    // A deleted texture leaves its environments unlinked and intact.
    DeleteTexture(texture);
    EXPECT_FALSE(texEnv->IsTextureUser());
    EXPECT_EQ(0.5f, texEnv->GetUVScaleX());
}
} // namespace
