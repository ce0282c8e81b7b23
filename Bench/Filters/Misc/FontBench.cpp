// Text layout: a 1,000-character text laid out into quads by TextMeshGenerator against only
// summing the advances of its characters (the least any layout does), with a character-rect font.
// Dynamic glyphs: 2,000 DejaVu Sans characters at 16 pixels rasterised through the font (the
// font services layer) and packed into its texture on the batch-mode device, against FreeType
// loading and rendering the same glyphs alone.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace
{
// Pairs each font job with a lower bound for it: full text layout with a plain sum of widths, and
// glyph caching with bare FreeType rendering. The layout pair shares the text from BenchText and
// the font from MakeRectFont; the glyph pair shares the font file and the character list from
// DrawnCharacters. SetupFontBench must succeed before any engine object is created, and a run
// whose needs are not met skips with an error instead of reporting a time.
const char kDejaVuSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const int kGlyphCount = 2000;
const int kGlyphPixels = 16;

bool SetupFontBench()
{
    // A function-local static runs the lambda on the first call only, so later benchmarks reuse
    // the registry and device. A failure is remembered too: every later call returns false without
    // another try.
    static const bool s_Ready = [] {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        if (!ProvideGraphicsClasses() || !ProvideMeshClasses() || !ProvideFontClass())
            return false;
        engineclasses::BuildClassAndMessageTables();
        // Static because SetGfxDevice receives its address and the device has to outlive this
        // call.
        static NullGfxDevice s_Device;
        SetGfxDevice(&s_Device);
        return true;
    }();
    return s_Ready;
}

std::vector<uint8_t> ReadDejaVuSans()
{
    // If the file cannot be opened, the stream yields nothing and the vector comes back empty,
    // which both callers test for.
    std::ifstream in(kDejaVuSansPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first kGlyphCount characters of the basic plane that DejaVu Sans draws, above the controls.
std::vector<uint16_t> DrawnCharacters(FT_Face face)
{
    std::vector<uint16_t> chars;
    // Starting at 160 passes over the control codes 127 to 159. FreeType returns glyph index 0 for
    // a character the font lacks. A font with too few characters gives a shorter list, so the
    // callers count items by its size.
    for (uint32_t c = 160; c < 0xFFFF && chars.size() < static_cast<size_t>(kGlyphCount); ++c)
        if (FT_Get_Char_Index(face, c) != 0)
            chars.push_back(static_cast<uint16_t>(c));
    return chars;
}

std::string BenchText()
{
    const char line[] = "The quick brown fox jumps over the lazy dog.\tAV To\n";
    std::string text;
    // One line is 51 characters, so the loop stops after 20 copies at 1,020 and the resize cuts
    // the last copy to 31. The tab, the line break and the pairs AV and To bring in tab stops, new
    // lines and the kerning set up in MakeRectFont.
    while (text.size() < 1000)
        text += line;
    text.resize(1000);
    return text;
}

Font* MakeRectFont()
{
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 18;
    font->m_KerningValues = {{{'A', 'V'}, -1.0f}, {{'T', 'o'}, -1.5f}};
    // Covers the 95 printable ASCII characters, as cells of a sheet 16 wide and 8 high. For 'A'
    // (65) the cell starts at u = 1/16, v = 4/8 and the width is 6 + 65 % 5 = 6; 'V' (86) gets 7.
    // The varying widths keep the advances from being all alike.
    for (int c = 32; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.vert = Rectf(0, -2, 7, -12);
        info.uv = Rectf((c % 16) / 16.0f, (c / 16) / 8.0f, 1 / 16.0f, 1 / 8.0f);
        info.width = 6.0f + (c % 5);
        font->m_CharacterRects.push_back(info);
    }
    // Comes last, once the fields it is to work from are filled in.
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    return font;
}

void BM_TextLayout(benchmark::State& state)
{
    if (!SetupFontBench())
        return state.SkipWithError("the font classes are missing");
    Font* font = MakeRectFont();
    TextMeshGenerator generator;
    generator.SetFont(font);
    generator.SetText(BenchText());
    generator.lineSpacing = 1;
    generator.tabWidth = font->GetTabUnitWidth() * 4;
    generator.anchor = kMiddleCenter;
    generator.alignment = kCenter;
    // Room for 1,000 quads of 4 vertices and 6 indices. Generate gets bare pointers without sizes,
    // so a longer text needs larger buffers here.
    std::vector<TextVertex> vertices(4000);
    std::vector<uint16_t> indices(6000);
    for (auto _ : state)
    {
        int vertexCount = 0, indexCount = 0;
        AABB box;
        generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, box);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(box);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    DeleteObject(font);
}
BENCHMARK(BM_TextLayout);

void BM_TextSumOfAdvances(benchmark::State& state)
{
    if (!SetupFontBench())
        return state.SkipWithError("the font classes are missing");
    Font* font = MakeRectFont();
    const std::string text = BenchText();
    for (auto _ : state)
    {
        float sum = 0;
        // The cast keeps a character above 127 from turning negative before it becomes a character
        // code. Kerning, tab stops and line breaks play no part in this sum.
        for (char c : text)
            sum += font->GetCharacterWidth(static_cast<unsigned char>(c));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    DeleteObject(font);
}
BENCHMARK(BM_TextSumOfAdvances);

void BM_DynamicGlyphsRasterisedAndPacked(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = ReadDejaVuSans();
    if (bytes.empty() || !SetupFontBench())
        return state.SkipWithError("fonts-dejavu-core is not installed");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType reads from bytes without copying, so the vector has to live until FT_Done_Face.
    // This face only picks the characters; the font object gets its own copy of the data below.
    FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    const std::vector<uint16_t> chars = DrawnCharacters(face);
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    font->ResetToDefaults();
    font->m_ConvertCase = kDynamicFont;
    font->m_GridFont = false;
    font->m_FontSize = kGlyphPixels;
    font->m_FontNames = {"DejaVu Sans"};
    font->m_FontData.assign(bytes.begin(), bytes.end());
    font->m_Texture.SetInstanceID(texture->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    // The first pass grows the texture to its final size; the timed passes start from empty.
    font->CacheFontForText(chars.data(), static_cast<int>(chars.size()), 0, 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Without this reset every pass after the first would find its glyphs already cached and
        // measure lookups only. The reset itself stays out of the time.
        font->ResetCachedTexture();
        state.ResumeTiming();
        font->CacheFontForText(chars.data(), static_cast<int>(chars.size()), 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
    DeleteObject(font);
    DeleteObject(texture);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_DynamicGlyphsRasterisedAndPacked)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRendersTheGlyphsAlone(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = ReadDejaVuSans();
    if (bytes.empty())
        return state.SkipWithError("fonts-dejavu-core is not installed");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    // A width of 0 means the same as the height, so the glyphs are 16 by 16 pixels per em.
    FT_Set_Pixel_Sizes(face, 0, kGlyphPixels);
    const std::vector<uint16_t> chars = DrawnCharacters(face);
    for (auto _ : state)
    {
        for (uint16_t c : chars)
        {
            // Embedded bitmaps are refused, so each glyph is rasterised from its outline. Every
            // load reuses the face's single glyph slot and overwrites the last image, so nothing
            // is stored or packed.
            FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRendersTheGlyphsAlone)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
