/*
 * Checks that text with no font of its own is drawn with the built-in font. The fixture skips the
 * test where the DejaVu fonts are missing, then loads the built-in resources folder. The test
 * follows the font to its material, shader and texture, and compares one glyph with the same glyph
 * rasterised directly from the installed face.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

using namespace fonttest;

namespace
{
// The built-in resources file written with its font rows, then read back through the persistent
// manager as the player reads a data folder.
class BuiltinFontTest : public FontTest
{
protected:
    // The material classes are tried only once the shader classes have succeeded.
    bool ProvideMoreClasses() override { return ProvideShaderClasses() && ProvideMaterialClasses(); }

    void SetUp() override
    {
        FontTest::SetUp();
        if (!dejavu::UseOnlyDejaVuFonts())
            GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
        ASSERT_NO_FATAL_FAILURE(m_BuiltinFont.Load("quarn-builtin-font"));
    }

    void TearDown() override
    {
        // Goes from the newest ID to the oldest, so the text mesh goes before the game object made
        // ahead of it, and both go while the built-in font they draw with is still loaded.
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        m_BuiltinFont.Unload();
        FontTest::TearDown();
    }

    BuiltinFontFolder m_BuiltinFont;
};
} // namespace

TEST_F(BuiltinFontTest, ATextMeshWithoutAFontDrawsWithTheBuiltinDejaVuSans)
{
    Font* builtin = GetBuiltinFont();
    ASSERT_NE(builtin, nullptr) << ::testing::PrintToString(m_Log.GetMessages());
    EXPECT_TRUE(builtin->IsDynamic());
    EXPECT_EQ(builtin->m_FontSize, 16);
    EXPECT_GT(builtin->m_Ascent, 10);
    Material* material = builtin->m_DefaultMaterial;
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetShader(), nullptr);
    EXPECT_STREQ(material->GetShader()->GetName(), "GUI/Text Shader");
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), static_cast<Texture*>(builtin->m_Texture));

    GameObject* object = Create<GameObject>();
    TextMesh* text = Create<TextMesh>();
    object->AddComponentInternal(text);
    EXPECT_EQ(text->GetFont(), builtin);
    text->SetText("Built in");
    // Four vertices for each of the 8 characters, the space included: 8 × 4 = 32.
    EXPECT_EQ(text->GetMesh()->GetVertexCount(), 32);
    // The glyphs are DejaVu Sans's, made from the embedded file at 16 pixels.
    std::unique_ptr<FontFace> sans = FontFace::CreateInstalled("DejaVu Sans");
    ASSERT_NE(sans, nullptr);
    FontGlyphBitmap expected;
    ASSERT_TRUE(sans->RasterizeGlyph('B', 16, 0, expected));
    // Size 0 stands for the font's own size, here 16, so this finds the glyph that SetText had
    // cached.
    const CharacterInfo* glyph = builtin->FindCharacterInfo('B', 0, 0);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width, static_cast<float>(expected.advance));
    EXPECT_EQ(-glyph->vert.height, static_cast<float>(expected.height));
    EXPECT_FALSE(m_Log.Contains("Cannot add font resource"));
}
