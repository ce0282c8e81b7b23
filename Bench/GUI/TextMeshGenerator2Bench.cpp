// The GUI's text layout on the null device.
// - Laying out a 1,000-character text wrapped at 300 pixels (a new generator each time: the cache
//   is emptied), against the floor: summing the font's advances of the same characters. Items are
//   characters.
// - Finding a label among 500 cached ones with TextMeshGenerator2::Get (a scan comparing every
//   key in creation order), against a hash lookup of the same keys. Items are lookups.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fuzz/FuzzFontSetup.h"
#include "Runtime/GUI/TextMeshGenerator2.h"

namespace
{
bool IsGUITextSmoke()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// A character-rect font of printable ASCII with advances 4..12 and a 4-pixel space.
Font* GUITextBenchFont()
{
    static Font* s_Font = nullptr;
    if (s_Font != nullptr)
        return s_Font;
    if (!fuzzfontsetup::Setup())
        return nullptr;
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 16;
    for (int c = 33; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.width = static_cast<float>(4 + c % 9);
        info.vert = Rectf(0, 0, info.width, -14);
        info.uv = Rectf(0, 0, 0.1f, 0.1f);
        font->m_CharacterRects.push_back(info);
    }
    CharacterInfo space;
    space.index = 32;
    space.width = 4;
    font->m_CharacterRects.push_back(space);
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    s_Font = font;
    return font;
}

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
        float sum = 0;
        for (uint16_t c : text)
            sum += font->GetCharacterWidth(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumAdvances)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
    for (const std::vector<uint16_t>& label : labels)
        TextMeshGenerator2::Get(UTF16Text(label.data(), static_cast<int>(label.size())), font, 4, 0, 16, 0, 0);
    size_t next = 0;
    for (auto _ : state)
    {
        const std::vector<uint16_t>& label = labels[next];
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
struct GUITextKeyHash
{
    size_t operator()(const GUITextKey& k) const
    {
        size_t h = std::hash<std::u16string>()(k.text);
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
} // namespace

BENCHMARK_MAIN();
