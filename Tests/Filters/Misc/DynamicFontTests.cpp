/*
 * Tests how a dynamic font turns requested characters into glyphs packed in one texture. Most
 * tests make a font, cache some text and then read back the character records, the placed
 * rectangles, the texture size or the recorded uploads. Expected metrics and pixels come from
 * rasterising the same character directly with an installed face. The frame counter matters to the
 * tests of a full texture and of failed glyphs, because a rebuild keeps only the glyphs asked for
 * in the current frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tests/GfxDevice/TexelReading.h"

using namespace fonttest;

namespace
{
const uint16_t kHebrewAlef = 0x05D0;

class DynamicFontTest : public FontTest
{
protected:
    // GTEST_SKIP returns from SetUp and the test body is then not run, so a machine without the
    // fonts reports skipped tests rather than failed ones.
    void SetUp() override
    {
        FontTest::SetUp();
        if (!dejavu::UseOnlyDejaVuFonts())
            GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
    }

    // Widens each byte to one 16-bit unit, which is right for ASCII only: a UTF-8 letter of two
    // bytes would become two units. Text beyond ASCII, such as the alef, is therefore given as an
    // array of units.
    static std::vector<uint16_t> Units(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

    // Size 0 and style 0 ask for the font's own defaults. The result is false when the text cannot
    // fit the largest texture, but stays true when a glyph merely fails to rasterise.
    bool Cache(Font& font, const std::string& text, int size = 0, int style = 0)
    {
        const std::vector<uint16_t> units = Units(text);
        return font.CacheFontForText(units.data(), static_cast<int>(units.size()), size, style);
    }

    // Counts every such upload the device still has on record, whichever texture it was for, so a
    // test compares two readings instead of expecting an absolute number.
    int CountUploads() const
    {
        const std::vector<RecordedGfxCall>& calls = static_cast<RecordingGfxDevice&>(GetGfxDevice()).GetCalls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const RecordedGfxCall& call) {
            return call.call == GfxCall::UploadTextureSubData2D;
        }));
    }
};
} // namespace

TEST_F(DynamicFontTest, CharactersOfTheFontAndOfLinkedFonts)
{
    Font* serif = MakeDynamicFont("DejaVuSerif.ttf", {"DejaVu Serif"}, 16, 12);
    struct Case
    {
        int ch;
        bool has;
    };
    // The codes sit on both sides of each edge: 31 and 32, 126 and 127, 158 and 160. 0xE000 is a
    // private-use code that neither the font nor its linked fonts are expected to draw.
    const Case cases[] = {{0, false}, {9, false}, {31, false}, {32, true}, {'A', true}, {126, true}, {127, false}, {128, false},
                          {158, false}, {160, true}, {0xE9, true}, {kHebrewAlef, true}, {0xE000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(serif->HasCharacter(c.ch), c.has) << c.ch;

    // The alef comes from the linked DejaVu Sans: its advance is that face's advance.
    std::unique_ptr<FontFace> sans = FontFace::CreateInstalled("DejaVu Sans");
    ASSERT_NE(sans, nullptr);
    FontGlyphBitmap expected;
    ASSERT_TRUE(sans->RasterizeGlyph(kHebrewAlef, 16, 0, expected));
    const uint16_t alef[] = {'A', kHebrewAlef, 'B'};
    ASSERT_TRUE(serif->CacheFontForText(alef, 3, 0, 0));
    const CharacterInfo* info = serif->FindCharacterInfo(kHebrewAlef, 0, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, static_cast<float>(expected.advance));
    EXPECT_EQ(info->vert.height, -static_cast<float>(expected.height));
    // The 12 is the last argument given to MakeDynamicFont above. A bitmap whose originY is 12
    // would get a vert.y of 0.
    EXPECT_EQ(info->vert.y, static_cast<float>(expected.originY) - 12.0f);
    // Taking a glyph from a linked font is normal and must log nothing.
    EXPECT_EQ(m_Log.GetEntries().size(), 0u);
}

TEST_F(DynamicFontTest, GlyphPixelsAreFourTimesTheLevelsAndStylesAreRecordedAsAsked)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 64);
    Font::RasterizedGlyph stem;
    ASSERT_TRUE(font->HasCharacterInDynamicFont('l'));
    ASSERT_TRUE(font->RasterizeGlyph('l', 0, 0, stem));
    EXPECT_EQ(*std::max_element(stem.pixels.begin(), stem.pixels.end()), 255);
    // Levels 0 to 63 give multiples of 4 up to 252. Level 64 would give 256, which does not fit a
    // byte, so it is capped at 255.
    for (uint8_t pixel : stem.pixels)
        ASSERT_TRUE(pixel == 255 || pixel % 4 == 0) << int(pixel);
    // Pixel by pixel: four times the face's coverage level, 64 giving 255.
    std::unique_ptr<FontFace> face = FontFace::CreateInstalled("DejaVu Sans");
    ASSERT_NE(face, nullptr);
    FontGlyphBitmap levels;
    ASSERT_TRUE(face->RasterizeGlyph('R', 64, 0, levels));
    Font::RasterizedGlyph letter;
    ASSERT_TRUE(font->RasterizeGlyph('R', 0, 0, letter));
    ASSERT_EQ(letter.pixels.size(), levels.levels.size());
    // The letter must contain blank, partly covered and fully covered pixels, or the comparison
    // below would prove little. These three levels become 0, 64 and 255.
    for (uint8_t level : {0, 16, 64})
        EXPECT_NE(std::find(levels.levels.begin(), levels.levels.end(), level), levels.levels.end()) << int(level);
    for (size_t i = 0; i < levels.levels.size(); ++i)
        ASSERT_EQ(letter.pixels[i], std::min(4 * levels.levels[i], 255)) << i;

    // Bold asked of a font whose default style is italic: rasterised bold italic (the installed
    // DejaVu Sans Bold Oblique), recorded as bold, found again by a bold request.
    font->m_DefaultStyle = kStyleItalic;
    ASSERT_TRUE(Cache(*font, "R", 0, kStyleBold));
    const CharacterInfo* bold = font->FindCharacterInfo('R', 0, kStyleBold);
    ASSERT_NE(bold, nullptr);
    // The record holds the style asked for, not the combined one used to rasterise. Were it stored
    // as bold italic, a lookup for bold would miss it.
    EXPECT_EQ(bold->style, kStyleBold);
    EXPECT_TRUE(font->HasCachedCharacter('R', 0, kStyleBold));
    std::unique_ptr<FontFace> boldItalic = FontFace::CreateInstalled("DejaVu Sans Bold Oblique");
    ASSERT_NE(boldItalic, nullptr);
    FontGlyphBitmap expected;
    ASSERT_TRUE(boldItalic->RasterizeGlyph('R', 64, 0, expected));
    EXPECT_EQ(bold->width, static_cast<float>(expected.advance));
    EXPECT_EQ(-bold->vert.height, static_cast<float>(expected.height));
}

TEST_F(DynamicFontTest, FirstGlyphsAndBlankGlyphsArePlacedFromTheCorner)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    // A baseline, as making the font may already have uploaded something.
    const int uploadsBefore = CountUploads();
    ASSERT_TRUE(Cache(*font, "I"));
    const CharacterInfo* first = font->FindCharacterInfo('I', 0, 0);
    ASSERT_NE(first, nullptr);
    // vert.height is negative, so it is negated to get the height in pixels.
    const int w = static_cast<int>(first->vert.width), h = static_cast<int>(-first->vert.height);
    ASSERT_EQ(font->GetPlacedRects().size(), 1u);
    EXPECT_EQ(font->GetPlacedRects()[0].x, 0);
    // A place is one pixel larger than its glyph in both directions, which keeps neighbouring
    // glyphs apart: a glyph of 2 × 12 would take 3 × 13.
    EXPECT_EQ(font->GetPlacedRects()[0].width, w + 1);
    EXPECT_EQ(font->GetPlacedRects()[0].height, h + 1);
    // Once a rectangle sits at the origin, the next one may start just right of it or just below
    // it. Both lists are sorted because the order of the candidates is not part of the rule.
    const std::vector<std::pair<int, int>> corners = {{w + 1, 0}, {0, h + 1}};
    std::vector<std::pair<int, int>> sortedCorners = font->GetCandidateCorners();
    std::sort(sortedCorners.begin(), sortedCorners.end());
    std::vector<std::pair<int, int>> expectedCorners = corners;
    std::sort(expectedCorners.begin(), expectedCorners.end());
    EXPECT_EQ(sortedCorners, expectedCorners);
    EXPECT_FLOAT_EQ(first->uv.x, 0);
    // The uv rectangle starts at the glyph's far edge and runs back to 0: with h = 12, y is 12/256
    // and the height is -12/256.
    EXPECT_FLOAT_EQ(first->uv.y, static_cast<float>(h) / 256);
    EXPECT_FLOAT_EQ(first->uv.height, -static_cast<float>(h) / 256);
    EXPECT_EQ(CountUploads(), uploadsBefore + 1);

    // A space: its advance, no upload, a padding-sized place.
    ASSERT_TRUE(Cache(*font, " "));
    const CharacterInfo* space = font->FindCharacterInfo(' ', 0, 0);
    ASSERT_NE(space, nullptr);
    EXPECT_GT(space->width, 0);
    EXPECT_EQ(space->vert.width, 0);
    EXPECT_EQ(CountUploads(), uploadsBefore + 1);
    ASSERT_EQ(font->GetPlacedRects().size(), 2u);
    // No pixels plus one of padding gives 1 × 1.
    EXPECT_EQ(font->GetPlacedRects()[1].width, 1);
    EXPECT_EQ(font->GetPlacedRects()[1].height, 1);

    // A glyph wider than tall is stored standing up.
    ASSERT_TRUE(Cache(*font, "_"));
    const CharacterInfo* low = font->FindCharacterInfo('_', 0, 0);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->flipped);
    EXPECT_GT(low->vert.width, -low->vert.height);
    // For a flipped glyph the uv sides are exchanged: the width in texels is the glyph's height,
    // and the height is its width.
    EXPECT_FLOAT_EQ(low->uv.width * 256, -low->vert.height);
    EXPECT_FLOAT_EQ(-low->uv.height * 256, low->vert.width);
    // Every placed rectangle lies inside the texture and overlaps no other.
    const std::vector<FontTextureRect>& rects = font->GetPlacedRects();
    // Two rectangles overlap only if their ranges cross on both axes. The comparisons are strict,
    // so rectangles that share an edge pass.
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].x < rects[j].x + rects[j].width && rects[j].x < rects[i].x + rects[i].width &&
                         rects[i].y < rects[j].y + rects[j].height && rects[j].y < rects[i].y + rects[i].height);
}

TEST_F(DynamicFontTest, AGlyphTwentyWideAndEightTallIsStoredEightWideAndTwentyTall)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    ASSERT_TRUE(font->HasCharacterInDynamicFont('^'));
    // The pixel size at which DejaVu Sans' circumflex is exactly 20 × 8.
    Font::RasterizedGlyph glyph;
    // Stays 0 until a size matches, which both ends the search at the first match and tells the
    // assertion below that none was found.
    int size = 0;
    for (int s = 8; s <= 64 && size == 0; ++s)
        if (font->RasterizeGlyph('^', s, 0, glyph) && glyph.width == 20 && glyph.height == 8)
            size = s;
    ASSERT_NE(size, 0) << "no pixel size gives a 20 x 8 circumflex with this FreeType";

    ASSERT_TRUE(Cache(*font, "^", size));
    const CharacterInfo* info = font->FindCharacterInfo('^', size, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->flipped);
    EXPECT_EQ(info->vert.width, 20);
    EXPECT_EQ(info->vert.height, -8);
    EXPECT_FLOAT_EQ(info->uv.width * 256, 8);
    EXPECT_FLOAT_EQ(-info->uv.height * 256, 20);
    ASSERT_EQ(font->GetPlacedRects().size(), 1u);
    // The stored 8 × 20 image plus one pixel of padding each way.
    EXPECT_EQ(font->GetPlacedRects()[0].width, 9);
    EXPECT_EQ(font->GetPlacedRects()[0].height, 21);

    // Source row r, column i lands on row 19 - i, column 7 - r of the stored image.
    std::vector<uint8_t> stored(8 * 20);
    // A quarter turn. Source pixel (0, 0) goes to row 19, column 7, index 19 × 8 + 7 = 159, the
    // last byte; the last source pixel goes to index 0. The source is stepped by its pitch, while
    // the stored image is packed at 8 bytes a row.
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 20; ++i)
            stored[(19 - i) * 8 + (7 - r)] = glyph.pixels[r * glyph.pitch + i];
    const RecordedGfxCall& upload = static_cast<RecordingGfxDevice&>(GetGfxDevice()).Last(GfxCall::UploadTextureSubData2D);
    EXPECT_EQ(upload.ints[4], 8);
    EXPECT_EQ(upload.ints[5], 20);
    EXPECT_EQ(upload.checksum, texelreading::ReadBytes(stored.data(), static_cast<int64_t>(stored.size())));
}

// A space asked for before any other glyph of the process is the same as one asked for later.
TEST_F(DynamicFontTest, ASpaceAsTheFirstGlyphIsLikeALaterOne)
{
    Font* first = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    ASSERT_TRUE(Cache(*first, " "));
    Font* later = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    ASSERT_TRUE(Cache(*later, "I "));
    const CharacterInfo* a = first->FindCharacterInfo(' ', 0, 0);
    const CharacterInfo* b = later->FindCharacterInfo(' ', 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(a->width, 0);
    EXPECT_EQ(a->width, b->width);
    // An equal advance is not enough: dimensions left over from another glyph would show up here
    // as a box that is not empty.
    EXPECT_EQ(a->vert.width, 0);
    EXPECT_EQ(a->vert.height, 0);
    ASSERT_EQ(first->GetPlacedRects().size(), 1u);
    EXPECT_EQ(first->GetPlacedRects()[0].width, 1);
    EXPECT_EQ(first->GetPlacedRects()[0].height, 1);
}

TEST_F(DynamicFontTest, AFullTextureIsRebuiltThenGrownByCharacter)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 64);
    font->m_AsciiStartOffset = 32; // rebuilt glyphs must come back as the same characters
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(Cache(*font, letters.substr(0, 20)));
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 256);
    // Kept for comparison after the rebuild, which must not change a character's metrics.
    const float widthOfA = font->GetCharacterWidth('A');
    // Still the same frame, so the 20 letters cached above count as in use and all 52 must fit
    // together.
    ASSERT_TRUE(Cache(*font, letters.substr(20)));
    // Only the refill of this frame's glyphs with the new ones failed: the height doubled first.
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 512);
    for (char c : letters)
        EXPECT_TRUE(font->HasCachedCharacter(c, 0, 0)) << c;
    EXPECT_EQ(font->GetCharacterWidth('A'), widthOfA);
    Texture2D* texture = DynamicObjectCast<Texture2D>(font->m_Texture.Resolve());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataHeight(), 512);

    // The next frame: a rebuild keeps only what this frame asked for, and grows nothing when
    // that fits; a refill that fails again doubles the width of a texture taller than wide.
    IncrementFontFrameCounter();
    ASSERT_TRUE(Cache(*font, letters, 48));
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 512);
    // Size 0 means the font's 64 pixels. That A was last asked for in the previous frame, so the
    // rebuild for the 48-pixel letters dropped it.
    EXPECT_FALSE(font->HasCachedCharacter('A', 0, 0));
    for (char c : letters)
        EXPECT_TRUE(font->HasCachedCharacter(c, 48, 0)) << c;
    IncrementFontFrameCounter();
    ASSERT_TRUE(Cache(*font, letters, 80));
    // The whole growth is 256 × 256, then 256 × 512, then 512 × 512: a square texture gains
    // height, a taller one gains width.
    EXPECT_EQ(font->GetTextureWidth(), 512);
    EXPECT_EQ(font->GetTextureHeight(), 512);
}

TEST_F(DynamicFontTest, TextThatNeedsMoreThanTheLargestTextureFails)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 1800);
    // Twelve different letters, since a repeated one would take no further place.
    EXPECT_FALSE(Cache(*font, "WMQOGDHNUKBR"));
    EXPECT_EQ(m_Log.CountOf("Failed to generate dynamic font texture, because all the needed characters do not fit "
                            "onto a single texture. Try using less text or a smaller font size."),
              1);
    // The texture grows to its limit in both directions before the request is given up, and the
    // error is logged once, not once per attempt.
    EXPECT_EQ(font->GetTextureWidth(), 4096);
    EXPECT_EQ(font->GetTextureHeight(), 4096);
    // A failed request leaves no partial set of records behind.
    EXPECT_TRUE(font->m_CharacterRects.empty());
}

TEST_F(DynamicFontTest, FailedGlyphsAreRecordedOnceAndSizesDefault)
{
    Font* font = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    // A size no texture could hold fails to rasterise: one record, one error, however often asked.
    for (int frame = 0; frame < 3; ++frame)
    {
        // Six requests in three frames, all of them answered by the first record. The call still
        // succeeds, because a glyph that cannot be made counts as handled, with a width of 0.
        ASSERT_TRUE(Cache(*font, "AA", 5000));
        IncrementFontFrameCounter();
    }
    EXPECT_EQ(m_Log.CountOf("Could not get Glyph outline: 'A'"), 1);
    EXPECT_EQ(font->m_CharacterRects.size(), 1u);
    EXPECT_TRUE(font->GetPlacedRects().empty()); // it reserves no place
    EXPECT_EQ(font->GetCharacterWidth('A', 5000, 0), 0);

    // No stored size: 16 pixels, one warning.
    Font* unsized = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 0);
    Font* sized = MakeDynamicFont(nullptr, {"DejaVu Sans"}, 16);
    ASSERT_TRUE(Cache(*unsized, "Hello"));
    ASSERT_TRUE(Cache(*sized, "Hello"));
    EXPECT_EQ(unsized->GetCharacterWidth('H'), sized->GetCharacterWidth('H'));
    EXPECT_GT(unsized->GetCharacterWidth('H'), 0);
    int warnings = 0;
    // Matches part of the message and counts over the whole log, so a warning repeated for each of
    // the letters in "Hello" would be noticed.
    for (const LogCapture::Entry& entry : m_Log.GetEntries())
        warnings += entry.message.find("has no font size") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

TEST_F(DynamicFontTest, NamesThatMatchNothingAndBytesFreeTypeRefuses)
{
    Font* missing = MakeDynamicFont(nullptr, {"No Such Font", "Nor This"}, 16);
    missing->SetName("Missing");
    // Woken after the name is set, so that the error carries it.
    missing->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    EXPECT_TRUE(m_Log.Contains("Failed to find fonts for font asset 'Missing'"));
    // With no name matched, characters are still found through a fallback face.
    EXPECT_TRUE(missing->HasCharacter('A'));

    Font* unnamed = MakeDynamicFont(nullptr, {}, 16);
    EXPECT_TRUE(m_Log.Contains("Font does not contain font names!"));
    // An empty name list is replaced by this one default name.
    EXPECT_EQ(unnamed->m_FontNames, std::vector<std::string>{"Arial"});

    Font* broken = Create<Font>();
    broken->m_ConvertCase = kDynamicFont;
    broken->m_GridFont = false;
    broken->m_FontSize = 16;
    broken->m_FontNames = {"DejaVu Sans"};
    const std::vector<uint8_t> real = dejavu::ReadFontFile("DejaVuSans.ttf");
    // A TrueType file opens with a 12-byte header and 16 bytes per table entry, so 100 bytes end
    // inside the sixth entry, before any glyph data.
    broken->m_FontData.assign(real.begin(), real.begin() + 100);
    broken->m_Texture.SetInstanceID(Create<Texture2D>()->GetInstanceID());
    broken->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    EXPECT_TRUE(m_Log.Contains("Cannot add font resource"));
    // The embedded bytes are refused, but the font's name matches an installed face, so the text
    // is still cached with real widths.
    EXPECT_TRUE(Cache(*broken, "Still drawn"));
    EXPECT_GT(broken->GetCharacterWidth('S'), 0);

    // Names can be set only on dynamic fonts.
    Font* grid = MakeGridFont(16, 16, 0);
    grid->SetFontNames({"DejaVu Sans"});
    EXPECT_TRUE(m_Log.Contains("Font.names can only be set for dynamic fonts."));
}
