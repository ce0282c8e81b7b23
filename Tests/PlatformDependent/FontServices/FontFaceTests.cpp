#include <gtest/gtest.h>

#include <algorithm>

#include "PlatformDependent/FontServices/FontFace.h"
#include "Tests/TestSupport/DejaVuFonts.h"

namespace
{
// Hebrew alef: DejaVu Sans draws it, DejaVu Serif does not.
const uint32_t kAlef = 0x05D0;

std::unique_ptr<FontFace> EmbeddedFace(const char* file, const std::string& name)
{
    const std::vector<uint8_t> bytes = dejavu::ReadFontFile(file);
    return FontFace::CreateFromMemory(bytes.data(), bytes.size(), name);
}
} // namespace

TEST(FontFaceTests, EmbeddedBytesGiveTheirFaceAndRefusedBytesGiveNone)
{
    QUARN_REQUIRE_DEJAVU_FONTS();
    std::unique_ptr<FontFace> serif = EmbeddedFace("DejaVuSerif.ttf", "Whatever");
    ASSERT_NE(serif, nullptr);
    EXPECT_EQ(serif->GetFamilyName(), "DejaVu Serif");

    // The face reads a private copy: the caller's buffer may go away.
    std::vector<uint8_t> bytes = dejavu::ReadFontFile("DejaVuSans.ttf");
    std::unique_ptr<FontFace> sans = FontFace::CreateFromMemory(bytes.data(), bytes.size(), "DejaVu Sans");
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    bytes.clear();
    bytes.shrink_to_fit();
    ASSERT_NE(sans, nullptr);
    FontGlyphBitmap glyph;
    EXPECT_TRUE(sans->RasterizeGlyph('A', 16, 0, glyph));

    const std::vector<uint8_t> real = dejavu::ReadFontFile("DejaVuSans.ttf");
    std::vector<uint8_t> badTables(real.begin(), real.begin() + 12);
    badTables.resize(12 + 16, 0xFF); // one table record pointing far past the end
    const std::vector<std::vector<uint8_t>> refused = {
        {},
        {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'},
        std::vector<uint8_t>(real.begin(), real.begin() + 64),
        badTables,
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(FontFace::CreateFromMemory(refused[i].data(), refused[i].size(), "DejaVu Sans"), nullptr) << i;
}

TEST(FontFaceTests, InstalledFontsAreFoundByFullNameIgnoringCase)
{
    QUARN_REQUIRE_DEJAVU_FONTS();
    struct Case
    {
        const char* name;
        const char* fullName; // null: none
    };
    const Case cases[] = {
        {"DejaVu Sans", "DejaVu Sans"},
        {"dejavu sans bold", "DejaVu Sans Bold"},
        {"DEJAVU SERIF ITALIC", "DejaVu Serif Italic"},
        {"DejaVu", nullptr},
        {"Arial", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<FontFace> face = FontFace::CreateInstalled(c.name);
        if (c.fullName == nullptr)
            EXPECT_EQ(face, nullptr) << c.name;
        else
        {
            ASSERT_NE(face, nullptr) << c.name;
            EXPECT_EQ(face->GetFullName(), c.fullName);
        }
    }
    // fontconfig's own match always gives a face, even for a family that is not installed.
    std::unique_ptr<FontFace> arial = FontFace::CreateMatched("Arial");
    ASSERT_NE(arial, nullptr);
    EXPECT_TRUE(arial->HasCharacter('A'));
}

TEST(FontFaceTests, MissingCharacterIsLinkedToTheFirstSortedFontThatHasIt)
{
    QUARN_REQUIRE_DEJAVU_FONTS();
    std::unique_ptr<FontFace> serif = EmbeddedFace("DejaVuSerif.ttf", "DejaVu Serif");
    ASSERT_NE(serif, nullptr);
    EXPECT_TRUE(serif->HasCharacter('A'));
    EXPECT_FALSE(serif->HasCharacter(kAlef));
    std::unique_ptr<FontFace> linked = serif->CreateLinkedFace(kAlef);
    ASSERT_NE(linked, nullptr);
    EXPECT_TRUE(linked->HasCharacter(kAlef));
    EXPECT_EQ(linked->GetFamilyName(), "DejaVu Sans");
    // A code point no DejaVu font has links to nothing.
    EXPECT_EQ(serif->CreateLinkedFace(0xE000), nullptr);
}

TEST(FontFaceTests, GlyphsAreCoverageLevelsWithMetrics)
{
    QUARN_REQUIRE_DEJAVU_FONTS();
    std::unique_ptr<FontFace> sans = FontFace::CreateInstalled("DejaVu Sans");
    ASSERT_NE(sans, nullptr);

    // A vertical stem 'l' at 64 pixels has fully covered pixels: level 64, never more.
    FontGlyphBitmap stem;
    ASSERT_TRUE(sans->RasterizeGlyph('l', 64, 0, stem));
    ASSERT_EQ(stem.levels.size(), static_cast<size_t>(stem.width * stem.height));
    EXPECT_EQ(*std::max_element(stem.levels.begin(), stem.levels.end()), 64);
    EXPECT_GT(stem.originY, 40); // its top is far above the base line
    EXPECT_GT(stem.advance, stem.width);

    // A blank glyph is a success with an empty bitmap and its own advance.
    FontGlyphBitmap space;
    ASSERT_TRUE(sans->RasterizeGlyph(' ', 16, 0, space));
    EXPECT_TRUE(space.levels.empty());
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.advance, 5);

    // Sizes the texture could never hold are refused.
    FontGlyphBitmap none;
    EXPECT_FALSE(sans->RasterizeGlyph('A', 0, 0, none));
    EXPECT_FALSE(sans->RasterizeGlyph('A', -16, 0, none));
    EXPECT_FALSE(sans->RasterizeGlyph('A', 5000, 0, none));
}

TEST(FontFaceTests, BoldAndItalicComeFromTheInstalledFaceElseFromFreeType)
{
    QUARN_REQUIRE_DEJAVU_FONTS();
    // DejaVu Serif embedded: its bold is the installed DejaVu Serif Bold, glyph for glyph.
    std::unique_ptr<FontFace> serif = EmbeddedFace("DejaVuSerif.ttf", "DejaVu Serif");
    std::unique_ptr<FontFace> installedBold = FontFace::CreateInstalled("DejaVu Serif Bold");
    ASSERT_NE(serif, nullptr);
    ASSERT_NE(installedBold, nullptr);
    FontGlyphBitmap viaStyle, direct, regular;
    ASSERT_TRUE(serif->RasterizeGlyph('R', 24, kFontFaceBold, viaStyle));
    ASSERT_TRUE(installedBold->RasterizeGlyph('R', 24, 0, direct));
    ASSERT_TRUE(serif->RasterizeGlyph('R', 24, 0, regular));
    EXPECT_EQ(viaStyle.levels, direct.levels);
    EXPECT_EQ(viaStyle.advance, direct.advance);
    EXPECT_NE(viaStyle.levels, regular.levels);

    // The math face has no bold or italic installed: FreeType makes them, wider and slanted.
    std::unique_ptr<FontFace> math = FontFace::CreateInstalled("DejaVuMathTeXGyre-Regular");
    ASSERT_NE(math, nullptr);
    FontGlyphBitmap plain, bold, italic;
    ASSERT_TRUE(math->RasterizeGlyph('I', 32, 0, plain));
    ASSERT_TRUE(math->RasterizeGlyph('I', 32, kFontFaceBold, bold));
    ASSERT_TRUE(math->RasterizeGlyph('I', 32, kFontFaceItalic, italic));
    EXPECT_GT(bold.width, plain.width);
    EXPECT_GT(italic.width, plain.width);
    EXPECT_EQ(italic.height, plain.height);
}
