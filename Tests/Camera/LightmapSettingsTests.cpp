/*
 * Checks the scene's lightmap list through a real LightmapSettings object: appending up to the
 * limit, choosing shader keywords for a renderer, binding textures and tiling on the device, and a
 * stored round trip. Each test builds a list with MakeEntries, hands it to Lightmaps(), then reads
 * the outcome back from the list, the captured log, the global keywords or the device's builtin
 * parameters. Those keywords and parameters are shared state that outlives a single call, so the
 * order of the setup calls matters within a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Camera/LightTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace lighttest;
using namespace managertransfertest;

namespace
{
class LightmapSettingsTest : public LightTestBase
{
protected:
    // Every entry gets the same two pointers, so a test that needs entries to differ changes them
    // afterwards. With the defaults the entries count towards the list's size but hold no texture.
    std::vector<LightmapData> MakeEntries(int count, Texture2D* lightmap = nullptr, Texture2D* indirect = nullptr)
    {
        std::vector<LightmapData> entries(count);
        for (LightmapData& entry : entries)
        {
            entry.m_Lightmap = lightmap;
            entry.m_IndirectLightmap = indirect;
        }
        return entries;
    }
    // Dereferences the slot's pointer unchecked, so the slot must already have a texture
    // environment bound.
    const TexEnv& BuiltinTexEnv(int slot) { return *Device().GetBuiltinParamValues().GetTexEnvParam(slot); }
};
} // namespace

TEST_F(LightmapSettingsTest, AppendingStopsAtTheLimitAndSaysHowManyWereKept)
{
    Texture2D& lightmap = MakeTexture2D(4, 4);
    struct Case
    {
        int present;
        int appended;
        std::string message; // empty: none
        int firstEmpty;      // index of the first entry left empty
    };
    const Case cases[] = {
        {10, 5, "", 15},
        {250, 10,
         "Can't append 10 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 4 lightmaps. "
         "Objects that use lightmaps past that limit won't get proper lightmaps.",
         254},
        // A list set past the limit leaves no room: nothing is copied, and the count never turns
        // negative.
        {260, 3,
         "Can't append 3 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 0 lightmaps. "
         "Objects that use lightmaps past that limit won't get proper lightmaps.",
         260},
    };
    for (const Case& c : cases)
    {
        m_Log.Clear();
        // The entries already present are empty and only the appended ones carry a texture, so
        // HasLightmap tells a copied entry from one that was merely counted.
        Lightmaps().SetLightmaps(MakeEntries(c.present));
        Lightmaps().AppendLightmaps(MakeEntries(c.appended, &lightmap));
        // The list grows by the full request even when the limit cuts the copying short: 250 + 10
        // gives 260 entries, of which 250 to 253 get the texture and 254 to 259 stay empty. The
        // loop below indexes up to this count, hence the ASSERT.
        ASSERT_EQ(c.present + c.appended, Lightmaps().GetLightmapCount()) << c.present;
        for (int i = c.present; i < c.present + c.appended; ++i)
            EXPECT_EQ(i < c.firstEmpty, Lightmaps().HasLightmap(i)) << c.present << " + " << c.appended << ": " << i;
        if (c.message.empty())
            EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        else
            EXPECT_EQ(1, m_Log.CountOf(c.message)) << m_Log.Dump();
    }
}

TEST_F(LightmapSettingsTest, RenderersWithoutALightmapGetLightmapOff)
{
    Texture2D& lightmap = MakeTexture2D(4, 4);
    Texture2D& indirect = MakeTexture2D(4, 4);
    std::vector<LightmapData> entries = MakeEntries(2, &lightmap);
    // Entry 1 keeps only an indirect lightmap, which must not be enough to count as lit.
    entries[1].m_Lightmap = static_cast<Texture2D*>(nullptr);
    entries[1].m_IndirectLightmap = &indirect;
    Lightmaps().SetLightmaps(entries);
    struct Case
    {
        int index;
        bool lit;
    };
    // With two entries, index 0 is the lit one, 1 lacks its main lightmap, and 3, -1 and 255 lie
    // outside the list.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{3, false}, Case{-1, false}, Case{255, false}})
    {
        // Clears both keywords first, so that the one found enabled afterwards was set by this
        // call and not left over from the previous case.
        SetGlobalShaderKeywords(0);
        EXPECT_EQ(c.lit, Lightmaps().SetupRendererLightmap(c.index, Vector4f(1, 1, 0, 0), false)) << c.index;
        EXPECT_EQ(c.lit, IsShaderKeywordEnabled(kKeywordLightmapOn)) << c.index;
        EXPECT_EQ(!c.lit, IsShaderKeywordEnabled(kKeywordLightmapOff)) << c.index;
    }
}

TEST_F(LightmapSettingsTest, BindsTheLightmapTheIndirectOneOrBlackAndTheTiling)
{
    Texture2D& lightmap = MakeTexture2D(4, 4);
    Texture2D& indirect = MakeTexture2D(4, 4);
    std::vector<LightmapData> entries = MakeEntries(2, &lightmap);
    entries[0].m_IndirectLightmap = &indirect;
    Lightmaps().SetLightmaps(entries);
    const TextureID black = BuiltinTexEnv(kShaderTexEnvBlack).GetTextureID();
    // A zero ID would let the last check pass on a slot that has no texture, so black must be a
    // real one.
    ASSERT_NE(0, black);

    ASSERT_TRUE(Lightmaps().SetupRendererLightmap(0, Vector4f(0.5f, 0.25f, 0.1f, 0.2f), true));
    EXPECT_EQ(lightmap.GetTextureID(), BuiltinTexEnv(kShaderTexEnvQuarnLightmap).GetTextureID());
    EXPECT_EQ(indirect.GetTextureID(), BuiltinTexEnv(kShaderTexEnvQuarnLightmapInd).GetTextureID());
    const BuiltinShaderParams& params = Device().GetBuiltinParamValues();
    EXPECT_EQ(Vector4f(0.5f, 0.25f, 0.1f, 0.2f), params.GetVectorParam(kShaderVecLightmapST));
    const Matrix4x4f& matrix = params.GetMatrixParam(kShaderMatLightmapMatrix);
    // The tiling's x and y land on the matrix diagonal as scale, its z and w in the last column as
    // offset.
    EXPECT_FLOAT_EQ(0.5f, matrix.Get(0, 0));
    EXPECT_FLOAT_EQ(0.25f, matrix.Get(1, 1));
    EXPECT_FLOAT_EQ(0.1f, matrix.Get(0, 3));
    EXPECT_FLOAT_EQ(0.2f, matrix.Get(1, 3));

    // The next renderer's entry has no indirect lightmap: black, not the previous one's.
    ASSERT_TRUE(Lightmaps().SetupRendererLightmap(1, Vector4f(1, 1, 0, 0), false));
    EXPECT_EQ(black, BuiltinTexEnv(kShaderTexEnvQuarnLightmapInd).GetTextureID());
}

TEST_F(LightmapSettingsTest, StoredListLoadsAndRebuildsTheTable)
{
    Texture2D& lightmap = MakeTexture2D(4, 4);
    Lightmaps().SetLightmaps(MakeEntries(3, &lightmap));
    Lightmaps().SetLightmapsMode(2);
    // The copy starts as a fresh object, so the count, mode and texture found in it can only have
    // come through the stored data.
    LightmapSettings* copy = static_cast<LightmapSettings*>(CreateObjectOfClass(ClassID::LightmapSettings));
    Read(*copy, Write(Lightmaps()));
    CompleteLoad(*copy);
    // These checks are EXPECTs rather than ASSERTs, so a failure still reaches the DeleteObject
    // below.
    EXPECT_EQ(3, copy->GetLightmapCount());
    EXPECT_EQ(2, copy->GetLightmapsMode());
    EXPECT_TRUE(copy->HasLightmap(2));
    DeleteObject(copy);
}
