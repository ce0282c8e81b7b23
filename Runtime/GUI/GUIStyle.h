#pragma once

// How one kind of immediate-mode control looks, and its drawing: a background per interaction
// state (nine-sliced, widened by the overflow), then its content (text and image placed by the
// alignment inside the rect shrunk by the padding, clipped to it when the style clips). Scripts
// keep their styles as managed objects and copy them into this record before use. Everything is
// drawn through DrawGUITexture or as cached text layouts, with the GUI materials that clip against
// the current GUI clip rect, in GUI space (GUIClip).
//
// Main thread only, inside OnGUI during repaint.

#include <cstdint>
#include <vector>

#include "Runtime/GUI/UTF16Text.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Font;
class Material;
class Texture;
class TextMeshGenerator2;

struct EdgeOffsets
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    Rectf Add(const Rectf& r) const
    {
        return Rectf(r.x - left, r.y - top, r.width + left + right, r.height + top + bottom);
    }
    Rectf Remove(const Rectf& r) const
    {
        return Rectf(r.x + left, r.y + top, r.width - left - right, r.height - top - bottom);
    }
};

struct GUIStyleState
{
    // Instance ID of the background texture; 0 for none.
    int32_t background = 0;
    ColorRGBAf textColor = ColorRGBAf(0, 0, 0, 1);
};

struct GUIStyle
{
    // Image beside the text, above it, alone, or text alone.
    enum ImagePosition
    {
        kImageLeft = 0,
        kImageAbove = 1,
        kImageOnly = 2,
        kTextOnly = 3,
    };

    GUIStyleState normal, hover, active, focused;
    GUIStyleState onNormal, onHover, onActive, onFocused;
    EdgeOffsets border, margin, padding, overflow;
    int32_t font = 0;
    int alignment = 0;
    bool wordWrap = false;
    int clipping = 0;
    int imagePosition = kImageLeft;
    Vector2f contentOffset;
    Vector2f clipOffset;
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    int fontSize = 0;
    int fontStyle = 0;

    // The rect's edges rounded (after the fixed size), the state's background, then the content;
    // nothing for a rect without area or one that is not finite.
    void Draw(const Rectf& rect, const UTF16Text& text, Texture* image, bool isHover, bool isActive, bool on,
              bool hasKeyboardFocus);
    // The state to draw with: one counts only when its background resolves; normal (on normal for
    // an on control) otherwise and while the GUI is disabled.
    const GUIStyleState& GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
    // The style's font, else the scripts' default font, else the built-in one; null (with a log
    // message) when there is none.
    Font* GetCurrentFont() const;
    // The cached layout of the text as this style draws it in the rect; null for none.
    TextMeshGenerator2* GetGenerator(const Rectf& rect, const UTF16Text& text, Texture* image) const;
    void DrawBackground(const Rectf& rect, const GUIStyleState& state) const;
    void DrawContent(const Rectf& rect, const UTF16Text& text, Texture* image, const GUIStyleState& state) const;
    void DrawTextMesh(const Rectf& rect, TextMeshGenerator2& generator, const ColorRGBAf& color) const;
    Rectf ApplyFixedSize(const Rectf& rect) const;

    // ---- Measuring, cursors and selections ----
    // The content's size with the padding (fixed sizes replace their component).
    Vector2f CalcSize(const UTF16Text& text, Texture* image) const;
    float CalcHeight(const UTF16Text& text, Texture* image, float width) const;
    void CalcMinMaxWidth(const UTF16Text& text, Texture* image, float& minWidth, float& maxWidth) const;
    // The current font's line spacing at the style's size, unrounded; 0 without a font.
    float GetLineHeight() const;
    Vector2f GetCursorPixelPosition(const Rectf& rect, const UTF16Text& text, Texture* image, int index) const;
    int GetCursorStringIndex(const Rectf& rect, const UTF16Text& text, Texture* image, const Vector2f& point) const;
    void DrawCursor(const Rectf& rect, const UTF16Text& text, Texture* image, int index,
                    const ColorRGBAf& cursorColor) const;
    // Background, then (with keyboard focus) the composition underline and the selection or
    // caret, then the content over them.
    void DrawWithTextSelection(const Rectf& rect, const UTF16Text& text, Texture* image, bool isHover, bool isActive,
                               bool on, bool hasKeyboardFocus, bool composition, int first, int last,
                               const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const;
    // The boxes of a caret (first = last) or a selection in the content rect `content`, and of a
    // composition underline: in GUI space, as drawn.
    std::vector<Rectf> GetSelectionBoxes(const Rectf& rect, const Rectf& content, const UTF16Text& text,
                                         Texture* image, int first, int last) const;
    std::vector<Rectf> GetUnderlineBoxes(const Rectf& rect, const Rectf& content, const UTF16Text& text,
                                         Texture* image, int first, int last) const;

private:
    // The cursor position less the clip offset: where boxes are drawn.
    Vector2f BoxPosition(const Rectf& rect, const UTF16Text& text, Texture* image, int index) const;
    // The content rect the boxes use: cut to the current clip and moved when the style clips (the
    // clip is set to it); `remembered` receives the clip to restore.
    Rectf BeginBoxClip(const Rectf& rect, Rectf& remembered) const;
    // Size and style go with the style's own font only.
    bool HasOwnFont() const;
};

// A box of the colour over the white texture with the blend material (cursors, selections).
void DrawGUIBox(const Rectf& box, const ColorRGBAf& color);

// ---- The GUI's process-wide drawing state ----
void SetGUIEnabled(bool enabled);
bool IsGUIEnabled();
// The tint multiplies everything drawn, the background colour backgrounds, the content colour
// text and images.
void SetGUIColors(const ColorRGBAf& tint, const ColorRGBAf& background, const ColorRGBAf& content);
const ColorRGBAf& GetGUITintColor();
const ColorRGBAf& GetGUIBackgroundColor();
const ColorRGBAf& GetGUIContentColor();
// The scripts' default font; null goes back to the built-in one.
void SetGUIDefaultFont(Font* font);

// The GUI materials, made on first use from the built-in shaders (each also makes the clip
// texture); null when the shader is missing.
Material* GetGUIBlendMaterial();
Material* GetGUITextMaterial();
Material* GetGUIBlitMaterial();
