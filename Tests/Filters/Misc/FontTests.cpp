/*
 * Checks how a font maps characters to cells or glyph records, what widths, line spacing and
 * kerning it answers with, and how it is read from its stored forms: inline, byte-swapped, version
 * 1 and with its arrays in a resource image. The tests fill the public fields directly, and those
 * that query glyphs call AwakeAfterLoad first. The image tests write the object and the image
 * separately, read them into a new font and compare it with the source. Errors are counted through
 * the fixture's m_Log, so a test that expects silence or a single message depends on what was
 * logged before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace fonttest;

namespace
{
class FontGlyphTest : public FontTest
{
};

// The width serves both as the advance and as the width of the vertex rectangle. x just moves the
// texture rectangle, so that a record can be recognised by its uv.
CharacterInfo MakeRecord(uint32_t index, float width, float x = 0)
{
    CharacterInfo info;
    info.index = index;
    info.uv = Rectf(x, 0, 0.1f, 0.1f);
    info.vert = Rectf(0, 0, width, -8);
    info.width = width;
    return info;
}

// Version 1 of the stored form: the same fields; its line spacing was one less.
struct FontVersion1Layout
{
    static const char* GetTypeString() { return "Font"; }
    std::string m_Name = "Old";
    int32_t ascii = 32, countX = 16, countY = 16;
    float kerning = 1.0f, lineSpacing = 0.2f;
    std::vector<std::pair<int32_t, float>> perCharacter;
    int32_t convertCase = 0;
    PPtr<Material> material;
    std::vector<CharacterInfo> rects;
    PPtr<Texture> texture;
    std::map<std::pair<uint16_t, uint16_t>, float> pairs;
    bool grid = true;
    std::vector<char> data;
    // The stored size is a float while the font keeps an integer; the fraction is there to show
    // that reading cuts 12.9 down to 12 and does not round it.
    float fontSize = 12.9f, ascent = 3.0f;
    uint32_t defaultStyle = 2;
    std::vector<std::string> names = {"A", "B"};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version has to be on record for the reader to know that the line spacing needs one
        // added, which turns 0.2 into 1.2.
        transfer.SetFieldVersion(1);
        transfer.Transfer(m_Name, "m_Name");
        transfer.AlignStream();
        transfer.Transfer(ascii, "m_AsciiStartOffset");
        transfer.Transfer(countX, "m_FontCountX");
        transfer.Transfer(countY, "m_FontCountY");
        transfer.Transfer(kerning, "m_Kerning");
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(perCharacter, "m_PerCharacterKerning");
        transfer.Transfer(convertCase, "m_ConvertCase");
        transfer.Transfer(material, "m_DefaultMaterial");
        transfer.Transfer(rects, "m_CharacterRects");
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(pairs, "m_KerningValues");
        transfer.Transfer(grid, "m_GridFont");
        // A bool, a string or a byte array can end off a four-byte boundary, so the stream is
        // aligned after each before the next field. Leaving one of these calls out would shift all
        // that follows.
        transfer.AlignStream();
        transfer.Transfer(data, "m_FontData");
        transfer.AlignStream();
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(ascent, "m_Ascent");
        transfer.Transfer(defaultStyle, "m_DefaultStyle");
        transfer.Transfer(names, "m_FontNames");
    }
};
} // namespace

TEST_F(FontGlyphTest, GridFontCellsAndCaseConversion)
{
    Font* font = MakeGridFont(16, 16, 32);
    struct Case
    {
        int convertCase;
        int ch;
        int index;
        bool has;
    };
    // The index is the converted character less the start offset of 32, so 'A' gives 65 - 32 = 33.
    // The 256 cells have the indices 0 to 255, so -1 and 256 lie just outside. Case conversion
    // works on the low byte as a signed char: 233 becomes -23 and then -55, and 'a' + 256 becomes
    // 'a', then 'A', then 33. Without conversion the full code is kept.
    const Case cases[] = {
        {0, 'A', 33, true},    {0, 31, -1, false},       {0, 32 + 256, 256, false}, {1, 'a', 33, true},
        {2, 'A', 65, true},    {1, 233, -23 - 32, false}, {1, 'a' + 256, 33, true},
    };
    for (const Case& c : cases)
    {
        // The conversion is looked up at each query, so changing it needs no new AwakeAfterLoad.
        font->m_ConvertCase = c.convertCase;
        EXPECT_EQ(font->CharacterToIndex(c.ch), c.index) << c.ch;
        EXPECT_EQ(font->HasCharacter(c.ch), c.has) << c.ch;
    }
    font->m_ConvertCase = 0;
    Rectf vert, uv;
    // Starts as true so that the check for false further down proves the call has set it.
    bool flipped = true;
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    // Cell 33 of a 16 by 16 grid is column 1 of row 2. Rows count from the top while v runs
    // upward, so u is 1/16 = 0.0625 and v is 1 - 3/16 = 0.8125.
    EXPECT_FLOAT_EQ(uv.x, 0.0625f);
    EXPECT_FLOAT_EQ(uv.y, 0.8125f);
    EXPECT_FLOAT_EQ(uv.width, 0.0625f);
    EXPECT_FLOAT_EQ(uv.height, 0.0625f);
    EXPECT_EQ(vert.x, 0);
    EXPECT_EQ(vert.height, -1);
    EXPECT_FALSE(flipped);
    // A grid cell is one unit wide unless the per-character kerning says otherwise.
    font->m_PerCharacterKerning = {{'B', 0.5f}};
    // The factor applies to both widths: 1 * 2 = 2 for 'A' and 0.5 * 2 = 1 for 'B'. The
    // per-character entries are keyed by the character code, not by the cell index.
    font->m_Kerning = 2.0f;
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('A'), 2.0f);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('B'), 1.0f);
    EXPECT_FLOAT_EQ(font->GetGridTexelScale(), 1.0f / 16.0f);
}

TEST_F(FontGlyphTest, GridWithoutCellsHasNoGlyphsAndLogsOnce)
{
    // Both counts negative is a case of its own: -3 * -3 is 9, so a test of the product alone
    // would take it for a grid with cells.
    for (const std::pair<int, int>& counts : {std::make_pair(0, 16), std::make_pair(16, 0), std::make_pair(-3, -3)})
    {
        // Declared before the font is made, so messages logged while the font wakes up are counted
        // too. A new capture for each pair of counts lets each font be held to exactly one message
        // over all its queries.
        LogCapture log;
        Font* font = MakeGridFont(counts.first, counts.second, 0);
        Rectf vert, uv;
        bool flipped = false;
        font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
        EXPECT_EQ(vert.width, 0);
        EXPECT_EQ(uv.width, 0);
        EXPECT_FALSE(font->HasCharacter('A'));
        // A scale worked out by dividing by a zero count could come out as NaN and spread into
        // every vertex built from it.
        EXPECT_FALSE(std::isnan(font->GetGridTexelScale()));
        EXPECT_EQ(log.GetEntries().size(), 1u) << counts.first << " " << counts.second;
    }
}

TEST_F(FontGlyphTest, CharacterRectRecordsFillTheTables)
{
    Font* font = Create<Font>();
    font->m_GridFont = false;
    font->m_AsciiStartOffset = 32;
    font->m_FontSize = 12;
    font->m_CharacterRects = {MakeRecord(33, 5), MakeRecord(33, 7), MakeRecord(300, 9), MakeRecord(0, 1),
                              MakeRecord(0, 2), MakeRecord(0xFFFFFFFFu, 4)};
    // The two records made with index 0 become a second pair of duplicates, this time at 700 and
    // thus above the 8-bit range. Their widths, 1 and 11, tell which of them a lookup returns.
    font->m_CharacterRects[4].size = 0;
    font->m_CharacterRects[3].index = 700;
    font->m_CharacterRects[4].index = 700;
    font->m_CharacterRects[4].width = 11;
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    // -1 names the record's own position, written back into the stored array.
    EXPECT_EQ(font->m_CharacterRects[5].index, 5u);
    struct Case
    {
        int ch;
        float width;
    };
    // Each code less 32 gives the record's index. 'A' is 33, where the later of the two records
    // answers with 7; 332 is 300; 732 is 700, where the first of the two answers with 1. 37 is 5,
    // the position of the record stored with -1. 'B' has no record and so no width.
    const Case cases[] = {{'A', 7}, {332, 9}, {732, 1}, {37, 4}, {'B', 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font->GetCharacterWidth(c.ch), c.width) << c.ch;
    // Size 12 is the font's own size: no error. Size 13 on a font that is not dynamic: one error
    // per query, and the default glyph is used.
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('A', 12, 0), 7);
    EXPECT_EQ(m_Log.GetEntries().size(), 0u);
    EXPECT_FLOAT_EQ(font->GetCharacterWidth('A', 13, 0), 7);
    EXPECT_EQ(m_Log.CountOf("Font size and style overrides are only supported for dynamic fonts."), 1);
}

TEST_F(FontGlyphTest, LineSpacingAndKerningPairs)
{
    Font* font = Create<Font>();
    font->m_GridFont = false;
    font->m_LineSpacing = 20;
    struct Case
    {
        int fontSize;
        int request;
        float spacing;
    };
    // The spacing scales with the requested size: 20 * 32 / 16 = 40. A request of 0 means the
    // font's own size, and a font whose size is 0 gives its spacing unscaled, since there is
    // nothing to divide by.
    for (const Case& c : {Case{16, 0, 20}, Case{16, 32, 40}, Case{0, 0, 20}, Case{0, 32, 20}})
    {
        font->m_FontSize = c.fontSize;
        EXPECT_FLOAT_EQ(font->GetLineSpacing(c.request), c.spacing) << c.fontSize << " " << c.request;
    }
    // Whole 16-bit codes: pairs above 255 hit only their own characters.
    font->m_KerningValues = {{{'A', 'V'}, -2.0f}, {{0x141, 'V'}, -3.0f}, {{0x5D0, 0x5D1}, 1.5f}};
    struct Pair
    {
        uint16_t left, right;
        // Null marks a pair that must not be found.
        const float* expected;
    };
    const float a = -2.0f, l = -3.0f, alef = 1.5f;
    // The misses are picked to catch codes cut to their low byte: 'A' + 512 ends in the byte of
    // 'A', and 0xD0, 0xD1 are the low bytes of 0x5D0, 0x5D1. The last one shows that the order of
    // the two characters matters.
    for (const Pair& p : {Pair{'A', 'V', &a}, Pair{0x141, 'V', &l}, Pair{0x5D0, 0x5D1, &alef}, Pair{'A' + 512, 'V', nullptr},
                          Pair{0xD0, 0xD1, nullptr}, Pair{'V', 'A', nullptr}})
    {
        // The pairs are found without an AwakeAfterLoad, straight after the stored values were
        // set.
        const float* found = font->FindKerningPair(p.left, p.right);
        if (p.expected == nullptr)
            EXPECT_EQ(found, nullptr) << p.left;
        else
        {
            ASSERT_NE(found, nullptr) << p.left;
            EXPECT_EQ(*found, *p.expected);
        }
    }
}

TEST_F(FontGlyphTest, StoredFormRoundTripsAndVersionOneGainsALine)
{
    Font* font = Create<Font>();
    font->SetName("Stored");
    font->m_GridFont = false;
    font->m_AsciiStartOffset = 32;
    font->m_LineSpacing = 14;
    font->m_FontSize = 12;
    font->m_Ascent = 9.5f;
    font->m_PerCharacterKerning = {{40, 0.5f}};
    font->m_CharacterRects = {MakeRecord(33, 6, 0.25f)};
    font->m_KerningValues = {{{'A', 'V'}, -1.0f}, {{300, 301}, 2.0f}};
    font->m_FontData = {'x', 'y', 'z'};
    font->m_FontNames = {"One", "Two"};
    font->m_DefaultStyle = 2;
    const std::vector<uint8_t> bytes = managertransfertest::Write(*font);
    // A new font with default values, so the values compared below must have come out of the
    // bytes.
    Font* copy = Create<Font>();
    managertransfertest::Read(*copy, bytes);
    EXPECT_EQ(copy->m_AsciiStartOffset, 32);
    EXPECT_EQ(copy->m_FontSize, 12);
    EXPECT_EQ(copy->m_Ascent, 9.5f);
    ASSERT_EQ(copy->m_CharacterRects.size(), 1u);
    EXPECT_EQ(copy->m_CharacterRects[0].uv.x, 0.25f);
    EXPECT_EQ(copy->m_KerningValues, font->m_KerningValues);
    EXPECT_EQ(copy->m_FontData, font->m_FontData);
    EXPECT_EQ(copy->m_FontNames, font->m_FontNames);
    EXPECT_EQ(copy->m_DefaultStyle, 2u);
    // Swapped and converting readers give the same font.
    Font* swapped = Create<Font>();
    managertransfertest::ReadSwapped(*swapped, managertransfertest::WriteBigEndian(*font));
    EXPECT_EQ(swapped->m_KerningValues, font->m_KerningValues);
    EXPECT_EQ(swapped->m_FontNames, font->m_FontNames);

    // A dynamic font stores no glyph records and drops stored ones.
    font->m_ConvertCase = kDynamicFont;
    // The source still has its glyph record in memory, so an empty array in the copy shows that
    // the record was dropped on the way. The copy is made dynamic before it reads.
    Font* dynamicCopy = Create<Font>();
    dynamicCopy->m_ConvertCase = kDynamicFont;
    managertransfertest::Read(*dynamicCopy, managertransfertest::Write(*font));
    EXPECT_TRUE(dynamicCopy->m_CharacterRects.empty());

    FontVersion1Layout old;
    Font* upgraded = Create<Font>();
    managertransfertest::SafeReadStored(*upgraded, old);
    EXPECT_FLOAT_EQ(upgraded->m_LineSpacing, 1.2f);
    EXPECT_EQ(upgraded->m_FontSize, 12); // truncated toward zero
    EXPECT_EQ(upgraded->m_FontNames, old.names);
}

TEST_F(FontGlyphTest, StoredSizesThatAreNoIntegerReadAsZero)
{
    // NaN and the infinities have no integer value, and 3.0e9 is beyond the 2147483647 a 32-bit
    // integer can hold. C++ leaves such a conversion undefined, so the reader has to catch these
    // before converting.
    for (float stored : {NAN, INFINITY, -INFINITY, 3.0e9f, -3.0e9f})
    {
        FontVersion1Layout old;
        old.fontSize = stored;
        Font* font = Create<Font>();
        managertransfertest::SafeReadStored(*font, old);
        EXPECT_EQ(font->m_FontSize, 0) << stored;
    }
}

namespace
{
// A character-rect font with every kind of array: glyphs (one stored with index -1), a kerning
// pair above 255 among ordinary ones, per-character kerning and a few bytes of font data.
Font* MakeImagedFont(Font* font)
{
    font->SetName("Imaged");
    font->m_GridFont = false;
    font->m_AsciiStartOffset = 32;
    font->m_LineSpacing = 14;
    font->m_FontSize = 12;
    font->m_PerCharacterKerning = {{40, 0.5f}, {41, 0.25f}};
    // Makes 64 records with the indices 0 to 63, which the start offset of 32 maps to the codes 32
    // to 95. The widths cycle through 5, 6 and 7 and each record has its own u, so a mix-up of
    // neighbouring glyphs shows in the vertices.
    for (uint32_t c = 32; c < 96; ++c)
        font->m_CharacterRects.push_back(MakeRecord(c - 32, 5.0f + c % 3, 0.01f * c));
    // Record 5 belongs to code 37, the '%' in the text laid out below. Waking the font must turn
    // the -1 back into 5.
    font->m_CharacterRects[5].index = 0xFFFFFFFFu;
    font->m_KerningValues = {{{'A', 'V'}, -1.0f}, {{'V', 'A'}, -0.5f}, {{300, 301}, 2.0f}};
    font->m_FontData = {'x', 'y', 'z'};
    font->m_FontNames = {"One"};
    return font;
}

std::vector<TextVertex> LayOut(Font& font, const char* text)
{
    TextMeshGenerator generator;
    generator.SetFont(&font);
    generator.SetText(text);
    // Room for four vertices and six indices for each character, the most a text of one quad per
    // character needs. The text must be set before this, as the sizes are taken from it.
    std::vector<TextVertex> vertices(4 * generator.GetText().size());
    std::vector<uint16_t> indices(6 * generator.GetText().size());
    int vertexCount = 0, indexCount = 0;
    AABB box;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, box);
    // Generate reports how many vertices it used; the rest of the buffer is cut off so that two
    // layouts can be compared by size. The indices are dropped.
    vertices.resize(static_cast<size_t>(vertexCount));
    return vertices;
}

class FontImageFormTest : public FontGlyphTest
{
protected:
    void SetUp() override
    {
        FontGlyphTest::SetUp();
        m_Folder = testfolder::MakeTemporaryFolder("quarn-font-image");
        ASSERT_FALSE(m_Folder.empty());
        m_ImagePath = m_Folder + "/sharedassets0.assets.resourceImage";
    }
    void TearDown() override
    {
        testfolder::RemoveFolder(m_Folder);
        FontGlyphTest::TearDown();
    }

    std::string m_Folder;
    std::string m_ImagePath;
};
} // namespace

// Read from a file that has a resource image, a font's four arrays come from the image (here
// after 13 bytes of something else, so no record is aligned): it holds what the inline form
// holds, and lays a text out to the same vertices.
TEST_F(FontImageFormTest, AFontInTheResourceImageFormLoadsAndDrawsLikeTheInlineForm)
{
    Font* font = MakeImagedFont(Create<Font>());
    Font* inlined = Create<Font>();
    // The inline copy goes through a write and a read as well, so both fonts compared below are
    // loaded ones.
    managertransfertest::Read(*inlined, managertransfertest::Write(*font));
    // With 13 filler bytes the arrays start at 13, 29, 2589 and 2613: two kerning entries of 8
    // bytes, 64 glyph records of 40, three pairs of 8 and then three data bytes, 2616 in all.
    const FontImageForm form = MakeFontImageForm(*font, 13);
    Font* imaged = Create<Font>();
    ASSERT_NO_FATAL_FAILURE(
        ReadFontWithResourceImage(*imaged, WriteFontImageFormObject(*font, form), m_ImagePath, &form.image));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    EXPECT_STREQ("Imaged", imaged->GetName());
    EXPECT_EQ(font->m_PerCharacterKerning, imaged->m_PerCharacterKerning);
    ASSERT_EQ(font->m_CharacterRects.size(), imaged->m_CharacterRects.size());
    // Compared before either copy is woken, because AwakeAfterLoad rewrites the index of record 5,
    // which is still -1 here on both sides.
    for (size_t i = 0; i < font->m_CharacterRects.size(); ++i)
    {
        const CharacterInfo& want = font->m_CharacterRects[i];
        const CharacterInfo& got = imaged->m_CharacterRects[i];
        EXPECT_EQ(want.index, got.index) << i;
        EXPECT_EQ(want.uv, got.uv) << i;
        EXPECT_EQ(want.vert, got.vert) << i;
        EXPECT_EQ(want.width, got.width) << i;
    }
    EXPECT_EQ(font->m_KerningValues, imaged->m_KerningValues);
    EXPECT_EQ(font->m_FontData, imaged->m_FontData);
    EXPECT_EQ(font->m_FontNames, imaged->m_FontNames);
    EXPECT_EQ(12, imaged->m_FontSize);

    inlined->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    imaged->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    EXPECT_EQ(5u, imaged->m_CharacterRects[5].index) << "a record's -1 stands for its place";
    // The text has both kerned pairs, 'AV' and 'VA', and the '%' whose record was stored with -1,
    // so the vertices depend on the kerning array as well as on the glyph records.
    const std::vector<TextVertex> want = LayOut(*inlined, "AVA %^ VA");
    const std::vector<TextVertex> got = LayOut(*imaged, "AVA %^ VA");
    ASSERT_EQ(want.size(), got.size());
    // Two empty layouts would pass the comparison, so some vertices are required.
    ASSERT_GT(got.size(), 0u);
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(want[i].x, got[i].x) << i;
        EXPECT_EQ(want[i].y, got[i].y) << i;
        EXPECT_EQ(want[i].u, got[i].u) << i;
        EXPECT_EQ(want[i].v, got[i].v) << i;
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// Arrays that do not fit their image refuse the font: one error naming the font and what is
// wrong, all four arrays empty, the rest of the object read as stored, and a font that answers
// every glyph query with nothing.
TEST_F(FontImageFormTest, ShortOversizedOrInconsistentArraysRefuseTheFont)
{
    Font* font = MakeImagedFont(Create<Font>());
    // Each case gives the change made to an intact form, whether the image file is written, and a
    // piece of the message expected. The count of 2147483647 times 40 bytes would wrap to -40 in
    // 32 bits, and the offset 2147483632 plus 24 bytes passes the signed 32-bit limit, so a range
    // check done in 32 bits could let both through.
    const struct
    {
        const char* what;
        void (*damage)(FontImageForm& form);
        bool writeImage;
        const char* says;
    } cases[] = {
        {"a negative count", [](FontImageForm& form) { form.counts[1] = -1; }, true,
         "its m_CharacterRects in the resource image has a negative count or offset (count -1, offset"},
        {"a negative offset", [](FontImageForm& form) { form.offsets[0] = -8; }, true,
         "its m_PerCharacterKerning in the resource image has a negative count or offset (count 2, offset -8)"},
        {"an image cut short", [](FontImageForm& form) { form.image.resize(form.offsets[3] + 1); }, true,
         "its m_FontData (3 records of 1 bytes at offset"},
        {"a count past any image", [](FontImageForm& form) { form.counts[1] = 0x7FFFFFFF; }, true,
         "its m_CharacterRects (2147483647 records of 40 bytes at offset"},
        {"an offset past the image", [](FontImageForm& form) { form.offsets[2] = 0x7FFFFFF0; }, true,
         "its m_KerningValues (3 records of 8 bytes at offset 2147483632) does not lie inside the resource image"},
        {"kerning pairs out of order",
         [](FontImageForm& form) {
             // Exchanges the first two 8-byte records, so that ('V', 'A') comes before ('A', 'V').
             uint8_t* first = &form.image[form.offsets[2]];
             std::swap_ranges(first, first + 8, first + 8);
         },
         true, "its m_KerningValues in the resource image are not in ascending order of their character pairs"},
        {"a kerning pair twice",
         [](FontImageForm& form) {
             // Writes the first record over the second, leaving ('A', 'V') twice. The order must
             // be strictly ascending, so equal neighbours are refused just like swapped ones.
             uint8_t* first = &form.image[form.offsets[2]];
             std::copy(first, first + 8, first + 8);
         },
         true, "its m_KerningValues in the resource image are not in ascending order of their character pairs"},
        {"no image to be read", [](FontImageForm&) {}, false, "its resource image"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case uses the same path, so the image left by the case before has to go; otherwise
        // the case that writes none would find that one and load it.
        std::remove(m_ImagePath.c_str());
        FontImageForm form = MakeFontImageForm(*font, 13);
        // Comes before the object is written, since the counts and offsets are stored there and
        // only the records are in the image.
        c.damage(form);
        Font* refused = Create<Font>();
        ASSERT_NO_FATAL_FAILURE(ReadFontWithResourceImage(*refused, WriteFontImageFormObject(*font, form),
                                                          m_ImagePath, c.writeImage ? &form.image : nullptr));
        int refusals = 0;
        for (const LogCapture::Entry& entry : m_Log.GetEntries())
        {
            if (entry.message.find("Resource image couldn't be loaded") != std::string::npos)
                continue; // the image's own report of a file it could not read
            EXPECT_EQ(kLogModeError, entry.mode);
            EXPECT_EQ(refused->GetInstanceID(), entry.context);
            // A position of 0 means the message begins with this text. The name can be given
            // because it is stored ahead of the arrays and has already been read.
            EXPECT_EQ(0u, entry.message.find("The font \"Imaged\" is refused: ")) << entry.message;
            EXPECT_NE(std::string::npos, entry.message.find(c.says)) << entry.message;
            ++refusals;
        }
        // One message for each font, even when the missing image leaves all four arrays without
        // their records.
        EXPECT_EQ(1, refusals) << m_Log.Dump();
        // Arrays that were good must be empty too: when the image is cut within m_FontData, the
        // three before it still fit, yet none of them may stay.
        EXPECT_TRUE(refused->m_PerCharacterKerning.empty());
        EXPECT_TRUE(refused->m_CharacterRects.empty());
        EXPECT_TRUE(refused->m_KerningValues.empty());
        EXPECT_TRUE(refused->m_FontData.empty());
        EXPECT_EQ(font->m_FontNames, refused->m_FontNames) << "the fields after the arrays are read as stored";
        EXPECT_EQ(12, refused->m_FontSize);
        // Waking a refused font has to work as well: with no records it has no characters, and
        // each width is 0.
        refused->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
        EXPECT_FALSE(refused->HasCharacter('A'));
        EXPECT_EQ(0.0f, refused->GetCharacterWidth('A'));
        // Lets the next case count its own messages from zero.
        m_Log.Clear();
    }
}
