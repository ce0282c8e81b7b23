// The GUI's clip texture: 16 × 16 alpha, opaque inside a transparent one-pixel border, made once
// and shown to every shader as "_GUIClipTexture" with eye-linear coordinates through the clip
// matrix, which SetGUIClipRect points at the visible rect.

#include <gtest/gtest.h>

#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

namespace
{
// Checks the GUI clip texture from its pixels to the matrix a shader stage receives. The test
// finds the texture among the live objects, reads its alpha back, then looks up its entry in the
// global property sheet. A rect set through SetGUIClipRect must reach both the device's builtin
// matrix and the stage data prepared from that entry.
class GUIClipTextureTest : public fonttest::FontTest
{
};
} // namespace

TEST_F(GUIClipTextureTest, TheClipTextureIsOpaqueInsideItsBorderAndFollowsTheClipMatrix)
{
    InitializeGUIClipTexture();
    std::vector<Object*> textures;
    Object::CollectObjectsOfClass(ClassID::Texture2D, &textures);
    // Counts every live Texture2D, so one left over from elsewhere would fail here.
    ASSERT_EQ(1u, textures.size());
    Texture2D* texture = static_cast<Texture2D*>(textures[0]);
    EXPECT_EQ(kHideAndDontSaveFlags, texture->GetHideFlags());
    ASSERT_EQ(16, texture->GetDataWidth());
    ASSERT_EQ(16, texture->GetDataHeight());
    EXPECT_EQ(kTexFormatAlpha8, texture->GetTextureFormat());
    EXPECT_EQ(kTexFilterNearest, texture->GetSettings().m_FilterMode);
    EXPECT_EQ(kTexWrapClamp, texture->GetSettings().m_WrapMode);
    const uint8_t* alpha = texture->GetRawImageData(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool border = x == 0 || y == 0 || x == 15 || y == 15;
            // One byte per texel in rows of 16: (1, 1) is index 17 and opaque, (15, 3) is index 63
            // and transparent.
            ASSERT_EQ(border ? 0 : 255, alpha[y * 16 + x]) << x << ", " << y;
        }
    InitializeGUIClipTexture();
    textures.clear();
    Object::CollectObjectsOfClass(ClassID::Texture2D, &textures);
    EXPECT_EQ(1u, textures.size()) << "made once";

    const FastPropertyName name("_GUIClipTexture");
    TexEnv* env = GetGlobalProperties()->FindTexEnv(name);
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(kTexGenEyeLinear, env->GetTexGen());
    EXPECT_EQ(texture->GetTextureID(), env->GetTextureID());
    // Set before PrepareData, so that both matrices compared below belong to this rect.
    SetGUIClipRect(Rectf(10, 20, 100, 50));
    TextureStageData stage;
    env->PrepareData(name, GetGlobalProperties(), stage);
    const Matrix4x4f& clip = Device().GetBuiltinParamValues().GetMatrixParam(kShaderMatGUIClipTextureMatrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(clip[i], stage.matrix[i]) << i;
    // The 14 opaque texels span 0.875 of the texture, so 100 units scale by 0.00875; x = 10 lands
    // on 0.0625 and x = 110 on 0.9375.
    EXPECT_FLOAT_EQ(0.0625f - 0.00875f * 10, clip.Get(0, 3));
    DeleteObject(texture);
}
