// A GUI repaint pass on the real OpenGL device under Mesa, driven from C++ as a script's OnGUI
// drives it: GUIClip::Begin, the GUI matrix scaled by 2, a group pushed, a style drawn, the group
// popped and End. The frame read back is compared with a picture the test computes: the style's
// background only inside the group's clip, everything outside it as cleared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;
using rendertest::kBlack;
using rendertest::kRed;

namespace
{
const int kGUIPassWidth = 64;
const int kGUIPassHeight = 72;

class GUIFrameTest : public RenderTestSuite<kGUIPassWidth, kGUIPassHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        options.moreClasses.push_back(&ProvideMeshClasses);
        options.moreClasses.push_back(&ProvideFontClass);
        m_Frame.Start(*s_Harness, kGUIPassWidth, kGUIPassHeight, options);
        m_Screen.SetSize(kGUIPassWidth, kGUIPassHeight);
        SetScreenManager(&m_Screen);
        SetGUIEnabled(true);
        SetGUIColors(ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
    }
    void TearDown() override
    {
        TextMeshGenerator2::ClearCache();
        SetScreenManager(nullptr);
        // The GUI's clip texture and materials go with the frame's objects.
        std::vector<Object*> objects;
        for (int32_t classID : {ClassID::Texture2D, ClassID::Material})
            Object::CollectObjectsOfClass(classID, &objects);
        for (Object* object : objects)
            if (object->GetHideFlags() == kHideAndDontSaveFlags)
                DeleteObject(object);
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // Starts a repaint pass as a script's OnGUI does: GUIClip::Begin, the GUI matrix scaled by 2 and
    // a group at the rect pushed.
    void BeginScaledRepaint(GUIInputEvent& event, const Rectf& group)
    {
        event.type = GUIInputEvent::kRepaint;
        GUIClip& clip = GetGUIClip();
        clip.Begin(event, event.type);
        Matrix4x4f scaleTwo;
        scaleTwo.SetIdentity();
        scaleTwo.Get(0, 0) = 2;
        scaleTwo.Get(1, 1) = 2;
        clip.SetMatrix(event, event.type, scaleTwo);
        clip.Push(event, event.type, group, Vector2f(), Vector2f(), false);
    }

    // Pops the group and ends the pass.
    void EndScaledRepaint(GUIInputEvent& event)
    {
        GUIClip& clip = GetGUIClip();
        clip.Pop(event, event.type);
        clip.End(event.type);
    }

    CameraFrameScene m_Frame;
    ScreenManager m_Screen;
};
} // namespace

// Under the matrix scaled by 2, a group at (4, 4, 20, 12) covers pixels 8..48 by 8..32 from the
// top left; a red background drawn from (-5, -5) far past the group's corner shows only there.
TEST_F(GUIFrameTest, AStyledBackgroundShowsOnlyInsideItsGroupUnderTheGUIMatrix)
{
    GUIStyle style;
    style.normal.background = m_Frame.MakeSolidTexture(kRed)->GetInstanceID();
    GUIInputEvent event;
    BeginScaledRepaint(event, Rectf(4, 4, 20, 12));
    style.Draw(Rectf(-5, -5, 100, 100), UTF16Text(), nullptr, false, false, false, false);
    EndScaledRepaint(event);

    // The expected picture counts rows from the bottom.
    ExpectedPicture expected(kGUIPassWidth, kGUIPassHeight, kBlack);
    expected.FillRect(8, kGUIPassHeight - 32, 48, kGUIPassHeight - 8, kRed);
    m_Frame.ExpectFrame(expected, "GUIClippedBackground", 2);
}

namespace
{
const int kButtonPictureSize = 10;
// The nine regions of the button's picture, bottom row first, left column first.
const float kButtonRegionColors[9][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1},
                                         {0, 1, 1, 1}, {1, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0.5f, 0, 1}};
const float kLabelColor[4] = {1, 0, 0, 1};
const float kFieldTextColor[4] = {0, 1, 0, 1};
const float kCaretColor[4] = {1, 1, 1, 1};
const int kGlyphTexels = 8;

// A glyph texel is opaque except on its diagonal (u = v, counted from the texture's bottom), so a
// glyph drawn turned or mirrored shows.
bool GlyphTexelOpaque(int u, int v)
{
    return u != v;
}

// Paints a rect given in GUI pixels from the top left, under the matrix scaled by 2.
void PaintGUIRect(ExpectedPicture& picture, float x0, float y0, float x1, float y1, const float color[4])
{
    picture.FillRect(static_cast<int>(x0 * 2), kGUIPassHeight - static_cast<int>(y1 * 2), static_cast<int>(x1 * 2),
                     kGUIPassHeight - static_cast<int>(y0 * 2), color);
}

// A glyph whose top left is at (x, y) in GUI pixels: 8 × 8 GUI pixels, 2 × 2 screen pixels a texel;
// only its texels inside the clip (GUI pixels x0 <= x < x1, y0 <= y < y1) are painted.
void PaintGlyph(ExpectedPicture& picture, float x, float y, const float color[4], float x0 = -1e9f,
                float y0 = -1e9f, float x1 = 1e9f, float y1 = 1e9f)
{
    for (int j = 0; j < kGlyphTexels; ++j)
        for (int i = 0; i < kGlyphTexels; ++i)
        {
            if (!GlyphTexelOpaque(i, kGlyphTexels - 1 - j))
                continue;
            if (x + i < x0 || x + i >= x1 || y + j < y0 || y + j >= y1)
                continue;
            PaintGUIRect(picture, x + i, y + j, x + i + 1, y + j + 1, color);
        }
}

// A font whose every capital is an 8 × 8 glyph of one alpha picture (opaque but for its diagonal),
// advance 8, lines 10 apart; the picture is returned too.
Font* MakeGlyphFont(Texture2D*& glyphs)
{
    glyphs = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (!glyphs->InitTexture(kGlyphTexels, kGlyphTexels, kTexFormatAlpha8, 0, 1))
        return nullptr;
    for (int v = 0; v < kGlyphTexels; ++v)
        for (int u = 0; u < kGlyphTexels; ++u)
            glyphs->GetRawImageData(0)[v * kGlyphTexels + u] = GlyphTexelOpaque(u, v) ? 255 : 0;
    glyphs->GetSettings().m_FilterMode = kTexFilterNearest;
    glyphs->ApplySettings();
    glyphs->UpdateImageData();
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 10;
    for (int c = 'A'; c <= 'Z'; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.width = 8;
        info.vert = Rectf(0, 0, 8, -8);
        info.uv = Rectf(0, 0, 1, 1);
        font->m_CharacterRects.push_back(info);
    }
    font->m_Texture.SetInstanceID(glyphs->GetInstanceID());
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    return font;
}
} // namespace

// A button and a text field in a group, as a script's OnGUI draws them in a repaint, under the GUI
// matrix scaled by 2: the button's picture nine-sliced into its rect (borders keep their size),
// its label in the style's text colour through the text material; the text field's composition
// underline, its caret after the composition, then its text over them; a second field's selection
// under its text. The glyphs are the font's
// 8 × 8 alpha picture at the layout's pen positions.
TEST_F(GUIFrameTest, AButtonAndTextFieldsWithSelectionCaretAndUnderlineDrawAsComputed)
{
    // The picture: nine regions split at the borders (left 2, right 3, top 2, bottom 1).
    Texture2D* picture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    ASSERT_TRUE(picture->InitTexture(kButtonPictureSize, kButtonPictureSize, kTexFormatARGB32, 0, 1));
    for (int y = 0; y < kButtonPictureSize; ++y)
        for (int x = 0; x < kButtonPictureSize; ++x)
        {
            const int row = y < 1 ? 0 : (y < kButtonPictureSize - 2 ? 1 : 2);
            const int column = x < 2 ? 0 : (x < kButtonPictureSize - 3 ? 1 : 2);
            const float* c = kButtonRegionColors[row * 3 + column];
            picture->SetPixel(0, x, y, ColorRGBAf(c[0], c[1], c[2], c[3]));
        }
    picture->GetSettings().m_FilterMode = kTexFilterNearest;
    picture->ApplySettings();
    picture->UpdateImageData();

    Texture2D* glyphs = nullptr;
    Font* font = MakeGlyphFont(glyphs);
    ASSERT_NE(nullptr, font);
    GUIStyle button;
    button.normal.background = picture->GetInstanceID();
    button.normal.textColor = ColorRGBAf(kLabelColor[0], kLabelColor[1], kLabelColor[2], kLabelColor[3]);
    button.border = EdgeOffsets{2, 3, 2, 1};
    button.padding = EdgeOffsets{3, 3, 2, 1};
    button.font = font->GetInstanceID();
    GUIStyle field;
    field.normal.textColor = ColorRGBAf(kFieldTextColor[0], kFieldTextColor[1], kFieldTextColor[2], kFieldTextColor[3]);
    field.font = font->GetInstanceID();

    GUIInputEvent event;
    BeginScaledRepaint(event, Rectf(1, 1, 30, 34));
    const std::vector<uint16_t> label = {'A'};
    button.Draw(Rectf(0, 0, 20, 11), UTF16Text(label.data(), 1), nullptr, false, false, false, false);
    const std::vector<uint16_t> text = {'A', 'B'};
    field.DrawWithTextSelection(Rectf(0, 12, 30, 10), UTF16Text(text.data(), 2), nullptr, false, false, false, true,
                                true, 0, 2, ColorRGBAf(kCaretColor[0], kCaretColor[1], kCaretColor[2], kCaretColor[3]),
                                ColorRGBAf(0, 0, 1, 1));
    // A second field with "A" selected: the selection box under the text.
    field.DrawWithTextSelection(Rectf(0, 23, 30, 10), UTF16Text(text.data(), 2), nullptr, false, false, false, true,
                                false, 0, 1, ColorRGBAf(kCaretColor[0], kCaretColor[1], kCaretColor[2], kCaretColor[3]),
                                ColorRGBAf(0, 0, 1, 1));
    EndScaledRepaint(event);

    // In GUI pixels from the top left (the group adds (1, 1)): the button's grid columns 0, 2, 17,
    // 20 and rows 0, 2 (top band), 10, 11 (bottom band); its label at the content's corner (3, 2).
    ExpectedPicture expected(kGUIPassWidth, kGUIPassHeight, kBlack);
    const float columns[4] = {1, 3, 18, 21};
    const float rows[4] = {12, 11, 3, 1}; // bottom row of the picture first
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            PaintGUIRect(expected, columns[column], rows[row + 1], columns[column + 1], rows[row],
                         kButtonRegionColors[row * 3 + column]);
    PaintGlyph(expected, 4, 3, kLabelColor);
    // The field at (1, 13): underline 1 pixel at 0.95 × 10 − 1 = 8.5 below the line's top (its
    // edges round, to 9), from the first pen to one past the last; the caret at the pen after "AB";
    // the glyphs over them.
    PaintGUIRect(expected, 1, 22, 18, 23, kFieldTextColor);
    PaintGUIRect(expected, 17, 13, 18, 23, kCaretColor);
    PaintGlyph(expected, 1, 13, kFieldTextColor);
    PaintGlyph(expected, 9, 13, kFieldTextColor);
    // The second field at (1, 24): the selection from the first pen to the second, one pixel past
    // it, a line tall; the glyphs over it.
    const float selectionColor[4] = {0, 0, 1, 1};
    PaintGUIRect(expected, 1, 24, 10, 34, selectionColor);
    PaintGlyph(expected, 1, 24, kFieldTextColor);
    PaintGlyph(expected, 9, 24, kFieldTextColor);
    m_Frame.ExpectFrame(expected, "GUIButtonAndTextField", 2);

    DeleteObject(font);
    DeleteObject(glyphs);
    DeleteObject(picture);
}

// A label in the built-in font (DejaVu Sans, read from a written built-in resources file as the
// player reads it) under the GUI matrix scaled by 2: each glyph is FreeType's own coverage, at the
// layout's pen positions, a glyph texel 2 × 2 pixels, blended in the style's text colour (the
// frame's alpha included) inside the group.
TEST_F(GUIFrameTest, ABuiltinFontLabelShowsFreeTypesCoverageAtThePens)
{
    if (!dejavu::UseOnlyDejaVuFonts())
        GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)";
    fonttest::BuiltinFontFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Load("quarn-gui-label"));
    Font* font = GetBuiltinFont();
    ASSERT_NE(nullptr, font);
    const std::vector<uint16_t> label = {'H', 'i', '!'};
    ASSERT_TRUE(font->CacheFontForText(label.data(), 3));
    Texture2D* texture = DynamicObjectCast<Texture2D>(font->m_Texture.Resolve());
    ASSERT_NE(nullptr, texture);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->ApplySettings();

    GUIStyle style;
    style.normal.textColor = ColorRGBAf(1, 1, 1, 1);
    style.imagePosition = GUIStyle::kTextOnly;
    GUIInputEvent event;
    BeginScaledRepaint(event, Rectf(1, 1, 30, 34));
    style.Draw(Rectf(0, 0, 30, 20), UTF16Text(label.data(), 3), nullptr, false, false, false, false);
    EndScaledRepaint(event);

    // FreeType's bitmaps of the font's size: glyph i's top left at (pen + left + 1, ascent − top)
    // from the line's top, the group's corner (1, 1) added; levels of 64 as the font stores them.
    const std::vector<uint8_t> bytes = dejavu::ReadFontFile("DejaVuSans.ttf");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    ASSERT_EQ(0, FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face));
    FT_Set_Pixel_Sizes(face, 0, font->m_FontSize);
    const int guiWidth = kGUIPassWidth / 2, guiHeight = kGUIPassHeight / 2;
    std::vector<float> grey(guiWidth * guiHeight, 0.0f), alpha(guiWidth * guiHeight, 1.0f);
    int pen = 0;
    for (uint16_t c : label)
    {
        ASSERT_EQ(0, FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL));
        ASSERT_EQ(0, FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL));
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int left = 1 + pen + face->glyph->bitmap_left + 1;
        const int top = 1 + static_cast<int>(std::floor(font->m_Ascent + 0.5f)) - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
            {
                const int level = (bitmap.buffer[row * bitmap.pitch + column] * 64 + 127) / 255;
                const float a = std::min(4 * level, 255) / 255.0f;
                const int x = left + static_cast<int>(column), y = top + static_cast<int>(row);
                // Inside the group (GUI 1..31 by 1..35) and the frame.
                if (x < 1 || x >= 31 || y < 1 || y >= guiHeight)
                    continue;
                float& g = grey[y * guiWidth + x];
                g = a + (1.0f - a) * g;
                float& f = alpha[y * guiWidth + x];
                f = a * a + (1.0f - a) * f;
            }
        pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ASSERT_GT(std::count_if(grey.begin(), grey.end(), [](float g) { return g > 0.5f; }), 30)
        << "the label covers pixels of the group";
    ExpectedPicture expected(kGUIPassWidth, kGUIPassHeight, kBlack);
    for (int y = 0; y < guiHeight; ++y)
        for (int x = 0; x < guiWidth; ++x)
        {
            const float g = grey[y * guiWidth + x];
            const float color[4] = {g, g, g, alpha[y * guiWidth + x]};
            PaintGUIRect(expected, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
                         static_cast<float>(y + 1), color);
        }
    m_Frame.ExpectFrame(expected, "GUIBuiltinFontLabel", 2);
    TextMeshGenerator2::ClearCache();
}

// Content larger than its rect: an 8 × 8 glyph in a 6 × 6 rect shows whole from a style that does
// not clip, and cut to the rect from one that does.
TEST_F(GUIFrameTest, ContentLargerThanItsRectIsCutOnlyWhenTheStyleClips)
{
    Texture2D* glyphs = nullptr;
    Font* font = MakeGlyphFont(glyphs);
    ASSERT_NE(nullptr, font);
    GUIInputEvent event;
    BeginScaledRepaint(event, Rectf(1, 1, 30, 34));
    const std::vector<uint16_t> text = {'A'};
    for (int clipping : {0, 1})
    {
        GUIStyle style;
        style.normal.textColor = ColorRGBAf(kFieldTextColor[0], kFieldTextColor[1], kFieldTextColor[2], 1);
        style.font = font->GetInstanceID();
        style.imagePosition = GUIStyle::kTextOnly;
        style.clipping = clipping;
        style.Draw(Rectf(2 + 12 * clipping, 4, 6, 6), UTF16Text(text.data(), 1), nullptr, false, false, false, false);
    }
    EndScaledRepaint(event);

    ExpectedPicture expected(kGUIPassWidth, kGUIPassHeight, kBlack);
    PaintGlyph(expected, 3, 5, kFieldTextColor);
    // The clipped one: only its part inside its rect, (15, 5)..(21, 11) with the group's corner.
    PaintGlyph(expected, 15, 5, kFieldTextColor, 15, 5, 21, 11);
    m_Frame.ExpectFrame(expected, "GUIClippedContent", 2);
    TextMeshGenerator2::ClearCache();
    DeleteObject(font);
    DeleteObject(glyphs);
}
