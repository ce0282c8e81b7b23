// The GUI's text layout on the null device.
// - Laying out a 1,000-character text wrapped at 300 pixels (a new generator each time: the cache
//   is emptied), against the floor: summing the font's advances of the same characters. Items are
//   characters.
// - Finding a label among 500 cached ones with TextMeshGenerator2::Get (a scan comparing every
//   key in creation order), against a hash lookup of the same keys. Items are lookups.
// - 100 styled buttons (nine-sliced background and a label) per repaint, against 100 bare
//   DrawGUITexture calls of the same background. Items are buttons.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Bench/GUI/GUIBenchSetup.h"
#include "Fuzz/FuzzFontSetup.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

namespace
{
// Times GUI text layout, label lookup and button drawing, pairing each with a cheaper loop over
// the same input so that the two figures can be compared. The benchmarks share a font and a
// background texture, both made at first use, and the generator cache behind
// TextMeshGenerator2::Get. Because that cache outlives a benchmark, each one that may fill it
// empties it again, or the next would start with leftover entries. Setting QUARN_BENCH_SMOKE cuts
// the two lookup benchmarks to 10 labels. The main function runs them and then deletes the shared
// objects.
bool IsGUITextSmoke()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// The shared character-rect font, on the null device of the font setup; made once.
Font* GUITextBenchFont()
{
    // Stays null when a setup step fails, so the next call tries the setup again instead of
    // remembering the failure.
    static Font* s_Font = nullptr;
    if (s_Font != nullptr)
        return s_Font;
    // The steps run from left to right and stop at the first that fails. The shader and material
    // classes come first because SetUpGUIBenchShaders creates materials from shader texts.
    if (!ProvideShaderClasses() || !ProvideMaterialClasses() || !fuzzfontsetup::Setup() || !SetUpGUIBenchShaders())
        return nullptr;
    s_Font = MakeCharacterRectBenchFont();
    return s_Font;
}

// Builds words of six letters with a space at every seventh position, which gives the wrapping
// regular places to break. The letters step by five through the alphabet: i = 0 to 5 gives a, f,
// k, p, u, z, then i = 6 is the space and i = 7 gives (35 % 26) = 9, a 'j'.
std::vector<uint16_t> WrappedBenchText(int length)
{
    std::vector<uint16_t> text;
    for (int i = 0; i < length; ++i)
        text.push_back(i % 7 == 6 ? ' ' : static_cast<uint16_t>('a' + (i * 5) % 26));
    return text;
}

void BM_WrappedLayout(benchmark::State& state)
{
    Font* font = GUITextBenchFont();
    const std::vector<uint16_t> text = WrappedBenchText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        TextMeshGenerator2* generator =
            TextMeshGenerator2::Get(UTF16Text(text.data(), static_cast<int>(text.size())), font, 0, 300, 16, 0, 0);
        benchmark::DoNotOptimize(generator->GetBounds());
        // Inside the timed loop on purpose: without it the second iteration would find the first
        // one's generator and measure a lookup. The time therefore includes freeing the generator,
        // and the pointer must not be used past this point.
        TextMeshGenerator2::ClearCache();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WrappedLayout)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SumAdvances(benchmark::State& state)
{
    Font* font = GUITextBenchFont();
    const std::vector<uint16_t> text = WrappedBenchText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Adds one stored advance per character, without line breaks or vertices. In the bench
        // font 'a' (97) was given 4 + 97 % 9 = 11 and the space 4.
        float sum = 0;
        for (uint16_t c : text)
            sum += font->GetCharacterWidth(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumAdvances)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Makes the distinct texts "Button 0", "Button 1" and so on. They are plain ASCII, so copying char
// by char into 16-bit units is a correct conversion. The first seven characters are the same in
// each label, so texts of equal length differ only in their digits.
std::vector<std::vector<uint16_t>> CachedLabelTexts(int count)
{
    std::vector<std::vector<uint16_t>> labels;
    for (int i = 0; i < count; ++i)
    {
        const std::string label = "Button " + std::to_string(i);
        labels.emplace_back(label.begin(), label.end());
    }
    return labels;
}

void BM_GetAmongCachedLabels(benchmark::State& state)
{
    Font* font = GUITextBenchFont();
    const int count = IsGUITextSmoke() ? 10 : static_cast<int>(state.range(0));
    const std::vector<std::vector<uint16_t>> labels = CachedLabelTexts(count);
    // Fills the cache before timing starts. The arguments after the text must equal those in the
    // timed loop, since they are part of the key; a difference in one would make the loop lay out
    // new text instead of finding it.
    for (const std::vector<uint16_t>& label : labels)
        TextMeshGenerator2::Get(UTF16Text(label.data(), static_cast<int>(label.size())), font, 4, 0, 16, 0, 0);
    size_t next = 0;
    for (auto _ : state)
    {
        const std::vector<uint16_t>& label = labels[next];
        // Going round the labels in turn spreads the lookups evenly over the cache. With 500
        // entries a scan in creation order passes about 250 on average, rather than hitting one
        // lucky position.
        next = (next + 1) % labels.size();
        benchmark::DoNotOptimize(
            TextMeshGenerator2::Get(UTF16Text(label.data(), static_cast<int>(label.size())), font, 4, 0, 16, 0, 0));
    }
    state.SetItemsProcessed(state.iterations());
    TextMeshGenerator2::ClearCache();
}
BENCHMARK(BM_GetAmongCachedLabels)->Arg(500);

// The same keys (text, font, alignment, wrap width, tab size, size, style) hashed.
struct GUITextKey
{
    std::u16string text;
    int font, alignment;
    float wrap, tab;
    int size, style;
    bool operator==(const GUITextKey& o) const
    {
        return text == o.text && font == o.font && alignment == o.alignment && wrap == o.wrap && tab == o.tab &&
               size == o.size && style == o.style;
    }
};
// Covers the same seven fields as operator==, so equal keys hash alike, as unordered_map requires.
// A field added to the key's comparison may be left out here at the cost of collisions, but one
// hashed and not compared would break lookups.
struct GUITextKeyHash
{
    size_t operator()(const GUITextKey& k) const
    {
        size_t h = std::hash<std::u16string>()(k.text);
        // Multiplying by 31 before each addition makes the order count: alignment 4 with size 0
        // gives another hash than alignment 0 with size 4. Overflow wraps, which is well defined
        // for size_t.
        for (size_t part : {static_cast<size_t>(k.font), static_cast<size_t>(k.alignment),
                            std::hash<float>()(k.wrap), std::hash<float>()(k.tab), static_cast<size_t>(k.size),
                            static_cast<size_t>(k.style)})
            h = h * 31 + part;
        return h;
    }
};

void BM_HashLookupOfTheSameKeys(benchmark::State& state)
{
    const int count = IsGUITextSmoke() ? 10 : static_cast<int>(state.range(0));
    const std::vector<std::vector<uint16_t>> labels = CachedLabelTexts(count);
    std::unordered_map<GUITextKey, int, GUITextKeyHash> table;
    // Alignment 4, wrap 0, tab 16, size 0 and style 0 repeat the arguments of
    // BM_GetAmongCachedLabels. The font is the same number in each key, so only the text tells
    // entries apart.
    for (int i = 0; i < count; ++i)
        table[GUITextKey{std::u16string(labels[i].begin(), labels[i].end()), 1, 4, 0, 16, 0, 0}] = i;
    size_t next = 0;
    for (auto _ : state)
    {
        const std::vector<uint16_t>& label = labels[next];
        next = (next + 1) % labels.size();
        // The key is built from the borrowed text each time, as a lookup by view would.
        benchmark::DoNotOptimize(table.find(GUITextKey{std::u16string(label.begin(), label.end()), 1, 4, 0, 16, 0, 0}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashLookupOfTheSameKeys)->Arg(500);
// Made at the first call and shared by both button benchmarks, so they draw the same texture. With
// borders of 4 pixels, its 16 pixels a side leave a stretched centre of 8.
Texture2D* ButtonBenchBackground()
{
    static Texture2D* s_Texture = nullptr;
    if (s_Texture == nullptr)
    {
        s_Texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        s_Texture->InitTexture(16, 16, kTexFormatARGB32, 0, 1);
        s_Texture->UpdateImageData();
    }
    return s_Texture;
}

void BM_StyledButtons(benchmark::State& state)
{
    Font* font = GUITextBenchFont();
    GUIStyle style;
    style.normal.background = ButtonBenchBackground()->GetInstanceID();
    // Must stay equal to the four border arguments in BM_BareDrawGUITexture, or the two benchmarks
    // would slice the background differently.
    style.border = EdgeOffsets{4, 4, 4, 4};
    style.padding = EdgeOffsets{6, 6, 3, 3};
    style.alignment = 4;
    style.font = font->GetInstanceID();
    const std::vector<uint16_t> label = {'O', 'K', ' ', 'b', 'u', 't', 't', 'o', 'n'};
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Places the buttons in rows of ten, 80 pixels apart across and 24 down. Button 37 is in
        // column 7 of row 3, at x = 560 and y = 72. The division is done in integers before the
        // cast, which keeps a row on one line.
        for (int i = 0; i < count; ++i)
            style.Draw(Rectf(static_cast<float>(i % 10) * 80, static_cast<float>(i / 10) * 24, 76, 22),
                       UTF16Text(label.data(), static_cast<int>(label.size())), nullptr, false, false, false, false);
    }
    state.SetItemsProcessed(state.iterations() * count);
    TextMeshGenerator2::ClearCache();
}
BENCHMARK(BM_StyledButtons)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_BareDrawGUITexture(benchmark::State& state)
{
    // Called for its setup alone. A benchmark filter can run this function without the others, and
    // the GUI shaders have to be in place before the blend material is requested.
    GUITextBenchFont();
    Texture2D* background = ButtonBenchBackground();
    Material* blend = GetGUIBlendMaterial();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
            DrawGUITexture(Rectf(static_cast<float>(i % 10) * 80, static_cast<float>(i / 10) * 24, 76, 22), background,
                           Rectf(0, 0, 1, 1), 4, 4, 4, 4, ColorRGBA32(255, 255, 255, 255), blend);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareDrawGUITexture)->Arg(100)->Unit(benchmark::kMicrosecond);
} // namespace

// Everything the benchmarks made goes before the process ends, so the leak check sees none.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TextMeshGenerator2::ClearCache();
    for (int32_t classID : {ClassID::Font, ClassID::Material, ClassID::Shader, ClassID::Texture, ClassID::Mesh})
    {
        // The objects are gathered into a list first, so deleting them does not disturb the walk
        // that finds them.
        std::vector<Object*> leftovers;
        Object::CollectObjectsOfClass(classID, &leftovers);
        for (Object* object : leftovers)
            DeleteObject(object);
    }
    if (GameManager* mapper = GetGameManagerTable().managers[kScriptMapperSlot])
    {
        // The slot is cleared before the mapper is deleted, so code run by the deletion finds null
        // there and not a dying object.
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        DeleteObject(mapper);
    }
    CleanupDefaultShader();
    Object::RunClassCleanups();
    benchmark::Shutdown();
    return 0;
}
