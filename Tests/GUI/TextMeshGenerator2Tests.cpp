// The GUI's cached text layout with a character-rect font whose advances the test chooses: pen
// positions, alignment, word wrap and tabs, cursor queries, the cache's lookup rule and its
// 5-frame lifetime, and hostile texts and parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

namespace
{
class TextMeshGenerator2Test : public fonttest::FontTest
{
protected:
    bool ProvideMoreClasses() override { return ProvideInputClasses(); }
    void TearDown() override
    {
        TextMeshGenerator2::ClearCache();
        if (m_Time != nullptr)
        {
            GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
            DeleteObject(m_Time);
        }
        fonttest::FontTest::TearDown();
    }

    // Every printable character 16 pixels tall and `advance` wide, except the given ones; a space
    // of `space`; lines 20 apart.
    Font* AdvanceFont(float advance, const std::map<int, float>& others = {}, float space = 10)
    {
        Font* font = Create<Font>();
        font->m_GridFont = false;
        font->m_LineSpacing = 20;
        for (int c = 33; c < 127; ++c)
        {
            CharacterInfo info;
            info.index = static_cast<uint32_t>(c);
            auto other = others.find(c);
            info.width = other != others.end() ? other->second : advance;
            info.vert = Rectf(0, 0, info.width, -16);
            info.uv = Rectf(0, 0, 0.1f, 0.1f);
            font->m_CharacterRects.push_back(info);
        }
        CharacterInfo blank;
        blank.index = 32;
        blank.width = space;
        font->m_CharacterRects.push_back(blank);
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
        return font;
    }

    static std::vector<uint16_t> Units(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

    TextMeshGenerator2* Get(const std::string& text, Font* font, int alignment = 0, float wrap = 0, float tab = 16,
                            int size = 0, int style = 0)
    {
        const std::vector<uint16_t> units = Units(text);
        return TextMeshGenerator2::Get(UTF16Text(units.data(), static_cast<int>(units.size())), font, alignment, wrap,
                                       tab, size, style);
    }

    void StartFrames()
    {
        m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        ASSERT_NE(nullptr, m_Time);
        m_Time->ResetToDefaults();
        GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
    }

    TimeManager* m_Time = nullptr;
};
} // namespace

// The layout, as a table of texts: the pen before each character (cursor positions) and the
// bounds. Advances are 10 unless the case says otherwise; lines are 20 apart.
TEST_F(TextMeshGenerator2Test, PenPositionsAlignmentWrapAndTabs)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::map<int, float> advances;
        int alignment;
        float wrap;
        std::vector<Vector2f> cursors; // the first ones checked
        Rectf bounds;
    };
    const Case cases[] = {
        {"advances 7 and 8", "ab", {{'a', 7}, {'b', 8}}, 0, 0, {{0, 0}, {7, 0}, {15, 0}}, Rectf(0, 0, 15, 20)},
        {"one 20-pixel word centred: moved by -10", "cd", {}, 1, 0, {{-10, 0}, {0, 0}, {10, 0}}, Rectf(-10, 0, 20, 20)},
        {"right-aligned: ends at 0", "cd", {}, 2, 0, {{-20, 0}, {-10, 0}, {0, 0}}, Rectf(-20, 0, 20, 20)},
        {"wrap 50 over two 40-pixel words: the second on line two at 0", "abcd efgh", {}, 0, 50,
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {0, 20}, {10, 20}, {20, 20}, {30, 20}, {40, 20}},
         Rectf(0, 0, 40, 40)},
        {"the same centred: the first line aligned with width 40", "abcd efgh", {}, 1, 50,
         {{-20, 0}, {-10, 0}, {0, 0}, {10, 0}, {20, 0}, {-20, 20}}, Rectf(-20, 0, 40, 40)},
        {"an 80-pixel word over wrap 50 breaks at the first character crossing 50", "abcdefgh", {}, 0, 50,
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {0, 20}, {10, 20}, {20, 20}, {30, 20}}, Rectf(0, 0, 50, 40)},
        {"a tab at x 5 stops at 16, at 16 stops at 32", "x\t\t", {{'x', 5}}, 0, 0,
         {{0, 0}, {5, 0}, {16, 0}, {32, 0}}, Rectf(0, 0, 32, 20)},
        {"a line feed", "ab\ncd", {}, 0, 0, {{0, 0}, {10, 0}, {20, 0}, {0, 20}, {10, 20}, {20, 20}},
         Rectf(0, 0, 20, 40)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextMeshGenerator2* generator = Get(c.text, AdvanceFont(10, c.advances), c.alignment, c.wrap);
        ASSERT_NE(nullptr, generator);
        const std::vector<Vector2f>& cursors = generator->GetCursorPositions();
        ASSERT_EQ(c.text.size() + 1, cursors.size());
        for (size_t i = 0; i < c.cursors.size(); ++i)
        {
            EXPECT_FLOAT_EQ(c.cursors[i].x, cursors[i].x) << i;
            EXPECT_FLOAT_EQ(c.cursors[i].y, cursors[i].y) << i;
        }
        EXPECT_FLOAT_EQ(c.bounds.x, generator->GetBounds().x);
        EXPECT_FLOAT_EQ(c.bounds.width, generator->GetBounds().width);
        EXPECT_FLOAT_EQ(c.bounds.height, generator->GetBounds().height);
    }
}

// The mesh: a quad per drawn character at its pen (placed by the glyph's vertex rect), moved with
// its line; spaces, tabs and line feeds draw nothing; the final line break's vertices close it.
TEST_F(TextMeshGenerator2Test, TheMeshHoldsAQuadPerDrawnCharacterWhereItsPenIs)
{
    TextMeshGenerator2* generator = Get("ab cd", AdvanceFont(10), 1, 30);
    ASSERT_NE(nullptr, generator);
    Mesh* mesh = generator->GetMesh();
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(kHideAndDontSaveFlags, mesh->GetHideFlags());
    ASSERT_EQ(24u, mesh->GetVertices().size());
    EXPECT_EQ(24u, mesh->GetUV().size());
    // "ab" on line one centred with width 20 (moved by -10), "cd" on line two likewise.
    const std::vector<Vector3f>& vertices = mesh->GetVertices();
    EXPECT_FLOAT_EQ(-10, vertices[0].x);
    EXPECT_FLOAT_EQ(0, vertices[0].y);
    EXPECT_FLOAT_EQ(0, vertices[1].x);
    EXPECT_FLOAT_EQ(16, vertices[2].y);
    EXPECT_FLOAT_EQ(-10, vertices[12].x) << "c";
    EXPECT_FLOAT_EQ(20, vertices[12].y);
    EXPECT_FLOAT_EQ(36, vertices[14].y);
    EXPECT_EQ(24u, mesh->GetSubMesh(0).indexCount) << "four drawn characters, six indices each";
}

// Cursor queries in a rect: the text's offset by alignment, positions clamped, the index nearest a
// point by line and by half-way between neighbours.
TEST_F(TextMeshGenerator2Test, CursorPositionsAndIndicesInARect)
{
    TextMeshGenerator2* generator = Get("abcd efgh", AdvanceFont(10), 0, 50);
    ASSERT_NE(nullptr, generator);
    const Rectf rect(100.4f, 200.6f, 300, 100);
    const Vector2f offset = generator->GetTextOffset(rect);
    EXPECT_FLOAT_EQ(100, offset.x);
    EXPECT_FLOAT_EQ(201, offset.y);
    EXPECT_FLOAT_EQ(130, generator->GetCursorPosition(rect, 3).x);
    EXPECT_FLOAT_EQ(140, generator->GetCursorPosition(rect, 99).x) << "clamped to the end of \"efgh\"";
    EXPECT_FLOAT_EQ(221, generator->GetCursorPosition(rect, 99).y);
    EXPECT_FLOAT_EQ(100, generator->GetCursorPosition(rect, -4).x);

    struct Probe
    {
        float x, y;
        int index;
    };
    const Probe probes[] = {{100, 205, 0}, {114, 205, 1}, {116, 205, 2}, {400, 205, 4},
                            {100, 225, 5}, {131, 225, 8}, {500, 225, 9}, {100, 500, 9}};
    for (const Probe& probe : probes)
        EXPECT_EQ(probe.index, generator->GetCursorIndex(rect, Vector2f(probe.x, probe.y))) << probe.x << ", " << probe.y;

    // Middle and lower alignment place the block's height in the rect.
    TextMeshGenerator2* middle = Get("ab", AdvanceFont(10), 4);
    EXPECT_FLOAT_EQ(241, middle->GetTextOffset(rect).y) << "(200.6 + 300.6 - 20) / 2 rounded";
    EXPECT_FLOAT_EQ(250, middle->GetTextOffset(rect).x);
    TextMeshGenerator2* lower = Get("ab", AdvanceFont(10), 8);
    EXPECT_FLOAT_EQ(281, lower->GetTextOffset(rect).y) << "200.6 + 100 - 20 rounded";
    EXPECT_FLOAT_EQ(400, lower->GetTextOffset(rect).x);
}

// The cache: the same request finds the same generator (alignment 9 finds any); another wrap width
// makes a second one; size and style overrides on a font that is not dynamic are dropped with a
// warning; a generator not asked for in 6 frames is freed, one asked for every frame lives on.
TEST_F(TextMeshGenerator2Test, TheCacheFindsGeneratorsAgainAndFreesUnusedOnes)
{
    ASSERT_NO_FATAL_FAILURE(StartFrames());
    Font* font = AdvanceFont(10);
    TextMeshGenerator2* label = Get("label", font, 4);
    EXPECT_EQ(label, Get("label", font, 4));
    EXPECT_EQ(label, Get("label", font, TextMeshGenerator2::kAnyAlignment));
    TextMeshGenerator2* wrapped = Get("label", font, 4, 30);
    EXPECT_NE(label, wrapped);
    EXPECT_EQ(2u, TextMeshGenerator2::GetCacheSize());
    {
        LogCapture log;
        TextMeshGenerator2* sized = Get("label", font, 4, 0, 16, 24, 1);
        EXPECT_EQ(label, sized) << "the override is dropped before the lookup";
        EXPECT_TRUE(log.IsEmpty()) << "found again: no warning";
        Get("other", font, 4, 0, 16, 24, 1);
        EXPECT_EQ(1, log.CountOf("Font size and style overrides are only supported for dynamic fonts."));
    }
    TextMeshGenerator2* fresh = Get("fresh", font, TextMeshGenerator2::kAnyAlignment);
    EXPECT_EQ(0, fresh->GetLastUsedFrame());

    for (int frame = 1; frame <= 6; ++frame)
    {
        m_Time->Update();
        TextMeshGenerator2::GarbageCollect();
        ASSERT_EQ(label, Get("label", font, 4)) << frame;
    }
    // "label" was asked for every frame; the others not since frame 0.
    EXPECT_EQ(1u, TextMeshGenerator2::GetCacheSize());
    EXPECT_EQ(label, Get("label", font, 4));
}

// Hostile input: an empty text, lone surrogates and unknown characters, a tab size of 0, NaN and
// negative wrap widths, anchors past 8 and a text longer than the 16382 laid out: no crash, the
// cursor queries stay inside the laid-out characters.
TEST_F(TextMeshGenerator2Test, OddTextsAndParametersLayOutAsComputed)
{
    Font* font = AdvanceFont(10);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint16_t> odd = {0xD800, 'a', 0xDFFF, 9, 0xFFFF, 32, 10, 0};
    std::vector<uint16_t> longText(20000, 'w');
    struct Input
    {
        const std::vector<uint16_t>* text;
        int alignment;
        float wrap;
        float tab;
    };
    const std::vector<uint16_t> none;
    const Input inputs[] = {{&none, 0, 0, 16},   {&odd, 4, 0, 0},     {&odd, 12, nan, nan},
                            {&odd, -3, -5, -16}, {&longText, 2, 100, 16}};
    for (const Input& input : inputs)
    {
        TextMeshGenerator2* generator =
            TextMeshGenerator2::Get(UTF16Text(input.text->data(), static_cast<int>(input.text->size())), font,
                                    input.alignment, input.wrap, input.tab, 0, 0);
        ASSERT_NE(nullptr, generator);
        const size_t laidOut = std::min<size_t>(input.text->size(), TextMeshGenerator2::kMaxCharacters);
        EXPECT_EQ(laidOut + 1, generator->GetCursorPositions().size());
        const int index = generator->GetCursorIndex(Rectf(0, 0, 100, 100), Vector2f(1e9f, 1e9f));
        EXPECT_GE(index, 0);
        EXPECT_LE(index, static_cast<int>(laidOut));
        (void)generator->GetCursorIndex(Rectf(nan, 0, 1, 1), Vector2f(nan, nan));
        (void)generator->GetCursorPosition(Rectf(), 1 << 30);
    }
    EXPECT_EQ(4u * TextMeshGenerator2::kMaxCharacters + 4,
              Get(std::string(20000, 'w'), font, 0)->GetMesh()->GetVertices().size());
}

// Through the seams the GUI fills: the frame's collection, the cache emptied by the engine (level
// loads, shut-down) and whenever a dynamic font starts its glyph texture afresh, since the cached
// quads point at glyph places that no longer exist. A dynamic font lays out with its size.
TEST_F(TextMeshGenerator2Test, TheCacheEmptiesThroughTheEngineAndANewGlyphTexture)
{
    if (!dejavu::UseOnlyDejaVuFonts())
        GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
    InstallGUIServices(true);
    ASSERT_NE(nullptr, GetPlayerLoopServices().garbageCollectTextMeshes);
    Font* font = AdvanceFont(10);
    Get("kept", font);
    GetEngineServices().clearTextMeshCache();
    EXPECT_EQ(0u, TextMeshGenerator2::GetCacheSize());

    Font* dynamic = MakeDynamicFont("DejaVuSans.ttf", {}, 16);
    TextMeshGenerator2* sized = Get("Hi", dynamic, 0, 0, 16, 24, 0);
    ASSERT_NE(nullptr, sized);
    EXPECT_FLOAT_EQ(std::floor(dynamic->GetLineSpacing(24) + 0.5f), sized->GetBounds().height);
    EXPECT_GT(sized->GetBounds().width, 0);
    Get("kept", font);
    EXPECT_EQ(2u, TextMeshGenerator2::GetCacheSize());
    ASSERT_TRUE(dynamic->ResetCachedTexture());
    EXPECT_EQ(0u, TextMeshGenerator2::GetCacheSize());
    InstallGUIServices(false);
}
