// Styled controls on the recording device: where the background and the content are drawn
// (rounded edges, image beside text), which state is drawn (focus, on, a disabled GUI at half
// alpha) and the text drawn through the cached layout in the text material.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

namespace
{
struct StyleChunkVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};

std::string GUIStyleTestShader(const char* name)
{
    return std::string("Shader \"") + name +
           "\" {\nProperties { _MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Color\", Color) = (1,1,1,1) }\n"
           "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n}\n";
}

class GUIStyleTest : public fonttest::FontTest
{
protected:
    bool ProvideMoreClasses() override { return ProvideShaderClasses() && ProvideMaterialClasses(); }
    void SetUp() override
    {
        fonttest::FontTest::SetUp();
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        for (const char* name : {"Hidden/Internal-GUITextureClip", "Hidden/Internal-GUITextureClipText"})
        {
            Material* material = Material::CreateMaterialFromText(GUIStyleTestShader(name).c_str(), 0);
            ASSERT_NE(nullptr, material);
            m_Mapper->AddShader(material->GetShader(), name);
        }
        SetGUIEnabled(true);
        SetGUIColors(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
        m_Font = Create<Font>();
        m_Font->m_GridFont = false;
        m_Font->m_LineSpacing = 20;
        for (int c = 33; c < 127; ++c)
        {
            CharacterInfo info;
            info.index = static_cast<uint32_t>(c);
            info.width = 10;
            info.vert = Rectf(0, 0, 10, -16);
            info.uv = Rectf(0, 0, 0.1f, 0.1f);
            m_Font->m_CharacterRects.push_back(info);
        }
        CharacterInfo space;
        space.index = 32;
        space.width = 10;
        m_Font->m_CharacterRects.push_back(space);
        m_Font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
        m_Style.font = m_Font->GetInstanceID();
        // Cursors and selections are boxes of the built-in white texture.
        CreateBuiltinTextures();
    }
    void TearDown() override
    {
        TextMeshGenerator2::ClearCache();
        SetGUIEnabled(true);
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        for (int32_t classID : {ClassID::Material, ClassID::ScriptMapper, ClassID::Shader})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        // The GUI's clip texture, made with the first GUI material, and the built-in textures.
        std::vector<Object*> textures;
        Object::CollectObjectsOfClass(ClassID::Texture2D, &textures);
        for (Object* texture : textures)
            if (texture->GetHideFlags() != 0)
                DeleteObject(texture);
        ForgetBuiltinTextures();
        fonttest::FontTest::TearDown();
    }

    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Create<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, 0, 1));
        texture->UpdateImageData();
        return texture;
    }

    // The last texture quad drawn: its corners (X0, Y0) and (X3, Y3) and its colour.
    void LastQuad(float out[4], uint8_t color[4])
    {
        const RecordedGfxCall& draw = Device().Last(GfxCall::DrawChunk);
        const int count = draw.ints[1];
        std::vector<StyleChunkVertex> vertices(static_cast<size_t>(count));
        std::memcpy(vertices.data(), Device().GetRecordingDynamicVBO().GetChunkVertices(),
                    vertices.size() * sizeof(StyleChunkVertex));
        out[0] = vertices.front().x;
        out[1] = vertices.front().y;
        out[2] = vertices.back().x;
        out[3] = vertices.back().y;
        std::memcpy(color, vertices.front().color, 4);
    }

    std::vector<uint16_t> Units(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

    ScriptMapper* m_Mapper = nullptr;
    Font* m_Font = nullptr;
    GUIStyle m_Style;
};
} // namespace

// The rect's edges are rounded, not its size: (10.4, 10.6, 20.2, 20.2) draws at (10, 11, 21, 20),
// the background's bottom edge (y grows downward) at 31.
TEST_F(GUIStyleTest, TheBackgroundIsDrawnWithTheRectsEdgesRounded)
{
    m_Style.normal.background = MakeTexture(8, 8)->GetInstanceID();
    m_Style.Draw(Rectf(10.4f, 10.6f, 20.2f, 20.2f), UTF16Text(), nullptr, false, false, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(10, quad[0]);
    EXPECT_FLOAT_EQ(31, quad[1]) << "the bottom edge, 11 + 20";
    EXPECT_FLOAT_EQ(31, quad[2]) << "10 + 21";
    EXPECT_FLOAT_EQ(11, quad[3]);
    EXPECT_EQ(255, color[3]);

    // A fixed size replaces the rect's; the overflow widens the background.
    m_Style.fixedWidth = 50;
    m_Style.overflow.left = 3;
    m_Style.Draw(Rectf(10.4f, 10.6f, 20.2f, 20.2f), UTF16Text(), nullptr, false, false, false, false);
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(7, quad[0]);
    EXPECT_FLOAT_EQ(60, quad[2]) << "round(10.4 + 50)";
}

// Which state draws, as a table: each state with a background of its own, or none.
TEST_F(GUIStyleTest, TheStateDrawnFollowsHoverFocusOnAndTheDisabledGUI)
{
    const int32_t normal = MakeTexture(4, 4)->GetInstanceID();
    const int32_t hover = MakeTexture(4, 4)->GetInstanceID();
    const int32_t active = MakeTexture(4, 4)->GetInstanceID();
    const int32_t focused = MakeTexture(4, 4)->GetInstanceID();
    const int32_t onNormal = MakeTexture(4, 4)->GetInstanceID();
    struct Case
    {
        const char* what;
        bool withFocused, withOnNormal, enabled;
        bool isHover, isActive, on, focus;
        int32_t expected;
    };
    const Case cases[] = {
        {"plain", true, true, true, false, false, false, false, normal},
        {"hover", true, true, true, true, false, false, false, hover},
        {"hover and active", true, true, true, true, true, false, false, active},
        {"active without hover", true, true, true, false, true, false, false, normal},
        {"focus", true, true, true, false, false, false, true, focused},
        {"focus without a focused background: hover though not hovered", false, true, true, false, false, false, true,
         hover},
        {"disabled: normal even when hovered", true, true, false, true, true, false, true, normal},
        {"on: on normal", true, true, true, false, false, true, false, onNormal},
        {"on, hovered, without on hover: on normal", true, true, true, true, false, true, false, onNormal},
        {"on without on normal: normal", true, false, true, false, false, true, false, normal},
        {"on and disabled: on normal", true, true, false, true, false, true, false, onNormal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GUIStyle style;
        style.normal.background = normal;
        style.hover.background = hover;
        style.active.background = active;
        style.focused.background = c.withFocused ? focused : 0;
        style.onNormal.background = c.withOnNormal ? onNormal : 0;
        SetGUIEnabled(c.enabled);
        EXPECT_EQ(c.expected, style.GetStyleState(c.isHover, c.isActive, c.on, c.focus).background);
    }

    // Drawn while the GUI is disabled: half alpha.
    SetGUIEnabled(false);
    m_Style.normal.background = normal;
    m_Style.Draw(Rectf(0, 0, 10, 10), UTF16Text(), nullptr, true, true, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_EQ(128, color[3]);
    EXPECT_EQ(255, color[0]);
}

// An image left of a 40-pixel text in a 100 × 20 content rect, the image 64 × 64: the image
// shrinks to 20 × 20 at the content's corner and the text starts one pixel after it, at x + 21;
// the text is drawn through its layout with the text material.
TEST_F(GUIStyleTest, AnImageBesideTheTextShrinksToTheContentAndTheTextFollowsIt)
{
    Texture2D* image = MakeTexture(64, 64);
    m_Style.padding.left = 5;
    m_Style.padding.top = 2;
    const std::vector<uint16_t> text = Units("abcd");
    Device().ClearCalls();
    m_Style.Draw(Rectf(100, 50, 110, 22), UTF16Text(text.data(), 4), image, false, false, false, false);
    float quad[4];
    uint8_t color[4];
    LastQuad(quad, color);
    EXPECT_FLOAT_EQ(105, quad[0]);
    EXPECT_FLOAT_EQ(72, quad[1]);
    EXPECT_FLOAT_EQ(125, quad[2]);
    EXPECT_FLOAT_EQ(52, quad[3]);
    // The text's view: its layout's origin at (105 + 21, 52).
    const Matrix4x4f* view = nullptr;
    for (const RecordedGfxCall& call : Device().GetCalls())
        if (call.call == GfxCall::SetViewMatrix && view == nullptr && call.matrix.Get(0, 3) != 0)
            view = &call.matrix;
    ASSERT_NE(nullptr, view);
    EXPECT_FLOAT_EQ(126, view->Get(0, 3));
    EXPECT_FLOAT_EQ(52, view->Get(1, 3));
    EXPECT_EQ(1u, TextMeshGenerator2::GetCacheSize());
    EXPECT_EQ(1, Device().Count(GfxCall::DrawChunk)) << "the image; the text is a mesh";
}

// A centred line 25 pixels wide ("ab" and a 5-pixel "i") in content 100 wide at x 100: its mesh is
// drawn from the content's centre, 150, and its first glyph 12 to the left, at 138, where the
// first cursor position is; the caret drawn at a cursor stays on the glyphs.
TEST_F(GUIStyleTest, ACentredLineOfOddWidthIsDrawnWhereItsCursorPositionsAre)
{
    for (CharacterInfo& info : m_Font->m_CharacterRects)
        if (info.index == 'i')
        {
            info.width = 5;
            info.vert = Rectf(0, 0, 5, -16);
        }
    m_Font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    m_Style.alignment = 1;
    const std::vector<uint16_t> text = Units("abi");
    ASSERT_FLOAT_EQ(25, m_Style.CalcSize(UTF16Text(text.data(), 3), nullptr).x);
    const Rectf rect(100, 50, 100, 20);
    EXPECT_FLOAT_EQ(138, m_Style.GetCursorPixelPosition(rect, UTF16Text(text.data(), 3), nullptr, 0).x);
    Device().ClearCalls();
    m_Style.Draw(rect, UTF16Text(text.data(), 3), nullptr, false, false, false, false);
    const Matrix4x4f* view = nullptr;
    for (const RecordedGfxCall& call : Device().GetCalls())
        if (call.call == GfxCall::SetViewMatrix && view == nullptr && call.matrix.Get(0, 3) != 0)
            view = &call.matrix;
    ASSERT_NE(nullptr, view);
    EXPECT_FLOAT_EQ(150, view->Get(0, 3));
}

// Measuring, as a table of styles and contents (advances 10, lines 20 apart).
TEST_F(GUIStyleTest, SizesHeightsAndWidthsAreMeasuredWithThePadding)
{
    const std::vector<uint16_t> word = Units(std::string(20, 'w'));
    const std::vector<uint16_t> two = Units("ab cd");
    Texture2D* image = MakeTexture(30, 40);

    // A 200-pixel word wrapped: minimum 32, maximum 200, plus the padding.
    m_Style.wordWrap = true;
    m_Style.padding.left = 3;
    m_Style.padding.right = 4;
    float minWidth = 0, maxWidth = 0;
    m_Style.CalcMinMaxWidth(UTF16Text(word.data(), 20), nullptr, minWidth, maxWidth);
    EXPECT_FLOAT_EQ(39, minWidth);
    EXPECT_FLOAT_EQ(207, maxWidth);
    m_Style.CalcMinMaxWidth(UTF16Text(word.data(), 20), image, minWidth, maxWidth);
    EXPECT_FLOAT_EQ(69, minWidth) << "an image left of the text adds its width";

    // Wrapped text measured with padding only: unwrapped, not a character a line.
    Vector2f size = m_Style.CalcSize(UTF16Text(two.data(), 5), nullptr);
    EXPECT_FLOAT_EQ(57, size.x);
    EXPECT_FLOAT_EQ(20, size.y);
    EXPECT_FLOAT_EQ(40, m_Style.CalcHeight(UTF16Text(two.data(), 5), nullptr, 30)) << "wrapped at 30: two lines";

    // A fixed width and no fixed height: the width fixed, the height the content's with padding.
    m_Style.wordWrap = false;
    m_Style.fixedWidth = 100;
    m_Style.padding.top = 2;
    m_Style.padding.bottom = 3;
    size = m_Style.CalcSize(UTF16Text(two.data(), 5), image);
    EXPECT_FLOAT_EQ(100, size.x);
    EXPECT_FLOAT_EQ(45, size.y) << "the image's 40 beside the text, plus 5";
    m_Style.fixedWidth = 0;
    EXPECT_FLOAT_EQ(25, m_Style.CalcSize(UTF16Text(), nullptr).y) << "no content: one line";
}

// Carets, selections and composition underlines as boxes in GUI space.
TEST_F(GUIStyleTest, CaretSelectionAndUnderlineBoxes)
{
    const std::vector<uint16_t> text = Units("abcd efgh");
    const UTF16Text view(text.data(), 9);
    struct Case
    {
        const char* what;
        bool wrap;
        Rectf rect;
        int first, last;
        std::vector<Rectf> boxes;
    };
    const Case cases[] = {
        {"a selection from x 10 to x 40 on one line is 31 wide", false, Rectf(0, 0, 200, 40), 1, 4,
         {Rectf(10, 0, 31, 20)}},
        {"backwards the same", false, Rectf(0, 0, 200, 40), 4, 1, {Rectf(10, 0, 31, 20)}},
        {"over two lines, ending at the start of the second: first and middle boxes", true, Rectf(0, 0, 50, 40), 1,
         5, {Rectf(10, 0, 40, 20), Rectf(0, 20, 50, 0)}},
        {"over two lines into the second", true, Rectf(0, 0, 50, 40), 1, 7,
         {Rectf(10, 0, 40, 20), Rectf(0, 20, 50, 0), Rectf(0, 20, 21, 20)}},
        {"a caret", false, Rectf(0, 0, 200, 40), 2, 2, {Rectf(20, 0, 1, 20)}},
        {"a caret after the last character at the rect's right edge moves in by one", false, Rectf(0, 0, 90, 40), 9,
         9, {Rectf(89, 0, 1, 20)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Style.wordWrap = c.wrap;
        const std::vector<Rectf> boxes = m_Style.GetSelectionBoxes(c.rect, c.rect, view, nullptr, c.first, c.last);
        ASSERT_EQ(c.boxes.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(c.boxes[i], boxes[i]) << i << ": " << boxes[i].x << ", " << boxes[i].y << ", " << boxes[i].width
                                            << ", " << boxes[i].height;
    }

    // Underlines: line height 20 gives 1 pixel at 18 below the line's top, 50 gives 1.5 at 46.
    m_Style.wordWrap = false;
    std::vector<Rectf> underline = m_Style.GetUnderlineBoxes(Rectf(0, 0, 200, 40), Rectf(0, 0, 200, 40), view,
                                                             nullptr, 0, 2);
    ASSERT_EQ(1u, underline.size());
    EXPECT_EQ(Rectf(0, 18, 21, 1), underline[0]);
    m_Font->m_LineSpacing = 50;
    TextMeshGenerator2::ClearCache();
    underline = m_Style.GetUnderlineBoxes(Rectf(0, 0, 200, 100), Rectf(0, 0, 200, 100), view, nullptr, 0, 2);
    ASSERT_EQ(1u, underline.size());
    EXPECT_FLOAT_EQ(46, underline[0].y);
    EXPECT_FLOAT_EQ(1.5f, underline[0].height);
}

// A text field with keyboard focus draws its selection under its text; with the GUI disabled no
// cursor, selection or underline is drawn, but the background and the text still are.
TEST_F(GUIStyleTest, SelectionsAreDrawnOnlyWhileTheGUIIsEnabled)
{
    m_Style.normal.background = MakeTexture(8, 8)->GetInstanceID();
    m_Style.focused.background = m_Style.normal.background;
    const std::vector<uint16_t> text = Units("abcd");
    for (bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        SetGUIEnabled(enabled);
        Device().ClearCalls();
        m_Style.DrawWithTextSelection(Rectf(0, 0, 100, 20), UTF16Text(text.data(), 4), nullptr, false, false, false,
                                      true, true, 0, 2, ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 1, 1));
        // Background, then (enabled) the underline and the caret it leaves, the text's mesh last.
        EXPECT_EQ(enabled ? 3 : 1, Device().Count(GfxCall::DrawChunk));
        EXPECT_EQ(1, Device().Count(GfxCall::DrawVBO)) << "the text";
    }
}

// Hostile styles and rects from scripts: negative and huge offsets draw as computed; rects without
// area or not finite draw nothing; measuring and cursor queries answer without crashing.
TEST_F(GUIStyleTest, OddStylesAndRectsDrawAsComputedOrNotAtAll)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    m_Style.normal.background = MakeTexture(8, 8)->GetInstanceID();
    const std::vector<uint16_t> text = {0xD800, 'a', 9, 0xDFFF, ' ', 'b'};
    const UTF16Text view(text.data(), static_cast<int>(text.size()));
    const Rectf refused[] = {Rectf(nan, 0, 10, 10), Rectf(0, 0, inf, 10), Rectf(0, 0, 0, 10), Rectf(0, 0, 10, -4),
                             Rectf(1e30f, 0, nan, 1)};
    for (const Rectf& rect : refused)
    {
        Device().ClearCalls();
        m_Style.Draw(rect, view, nullptr, false, false, false, false);
        m_Style.DrawWithTextSelection(rect, view, nullptr, false, false, false, true, true, 0, 5,
                                      ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 1, 1));
        EXPECT_EQ(0, Device().Count(GfxCall::DrawChunk)) << rect.x << ", " << rect.width;
        (void)m_Style.GetCursorStringIndex(rect, view, nullptr, Vector2f(nan, 3));
        (void)m_Style.GetCursorPixelPosition(rect, view, nullptr, 1 << 30);
    }
    const EdgeOffsets offsets[] = {{-50, -60, -70, -80}, {1 << 30, 1 << 30, -(1 << 30), 5}};
    for (const EdgeOffsets& edge : offsets)
    {
        m_Style.padding = edge;
        m_Style.overflow = edge;
        m_Style.border = edge;
        m_Style.contentOffset = Vector2f(-1e30f, 1e30f);
        m_Style.wordWrap = true;
        m_Style.clipping = 1;
        m_Style.Draw(Rectf(0, 0, 40, 20), view, MakeTexture(4, 4), true, true, true, true);
        m_Style.DrawWithTextSelection(Rectf(0, 0, 40, 20), view, nullptr, false, false, false, true, false, 5, 0,
                                      ColorRGBAf(1, 1, 1, 1), ColorRGBAf(0, 0, 1, 1));
        float minWidth = 0, maxWidth = 0;
        m_Style.CalcMinMaxWidth(view, nullptr, minWidth, maxWidth);
        (void)m_Style.CalcSize(view, nullptr);
        (void)m_Style.CalcHeight(view, nullptr, -100);
    }
}
