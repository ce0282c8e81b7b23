#pragma once

// The immediate-mode GUI's text layout: one generator holds the glyph quads of one string for one
// font, size, style, alignment, wrap width and tab size, and the pen position before every
// character (for cursors and selections). Generators are cached process-wide and found again by
// those parameters, so a label drawn every frame is laid out once; one nobody asked for during
// more than 5 frames is freed at the start of the next frame.
//
// Generator space: x grows to the right from the start of each line (lines are aligned to x 0 by
// the alignment's column), y grows downward from 0 by one line height a line.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/GUI/UTF16Text.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class ChannelBindings;
class Font;
class Mesh;

class TextMeshGenerator2
{
public:
    // At most this many characters are laid out (with the final line break they fill 65532
    // vertices of 16-bit indices).
    static const int kMaxCharacters = 16382;
    // Matches a generator of any alignment; a new one gets alignment 0.
    static const int kAnyAlignment = 9;

    // The cached generator of these parameters, made and laid out when there is none; null when
    // no font is given and the built-in one is missing. Size and style apply to dynamic fonts only
    // (others drop them with a warning).
    static TextMeshGenerator2* Get(const UTF16Text& text, Font* font, int alignment, float wrapWidth, float tabSize,
                                   int fontSize, int fontStyle);
    // Frees the generators not asked for during more than 5 frames (the start of every frame).
    static void GarbageCollect();
    // Frees every generator (level loads, shut-down, a dynamic font's new glyph texture).
    static void ClearCache();
    static size_t GetCacheSize();

    ~TextMeshGenerator2();
    TextMeshGenerator2(const TextMeshGenerator2&) = delete;
    TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;

    // Where generator space's origin lands when the text is placed in the rect.
    Vector2f GetTextOffset(const Rectf& rect) const;
    // The pen before the character (clamped to the laid-out ones; the count gives the end).
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    // The character boundary nearest the point.
    int GetCursorIndex(const Rectf& rect, const Vector2f& point) const;
    Font* GetFont() const;
    // Draws the quads with the pass's bindings, and counts as used this frame.
    void RenderRaw(const ChannelBindings& channels);

    // Generator space: x from the alignment's column, y 0; the size is the text's.
    const Rectf& GetBounds() const { return m_Bounds; }
    Vector2f GetSize() const { return Vector2f(m_Bounds.width, m_Bounds.height); }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    Mesh* GetMesh() const;
    int GetLastUsedFrame() const { return m_LastUsedFrame; }

private:
    TextMeshGenerator2(const UTF16Text& text, int fontID, int alignment, float wrapWidth, float tabSize, int fontSize,
                       int fontStyle);
    void Generate(Font& font);
    bool Matches(const UTF16Text& text, int fontID, int alignment, float wrapWidth, float tabSize, int fontSize,
                 int fontStyle) const;

    float m_WrapWidth;
    int m_Alignment;
    float m_TabSize;
    int m_Font;
    int m_FontSize;
    int m_FontStyle;
    Rectf m_Bounds;
    UTF16Text m_Text;
    int m_Mesh = 0;
    std::vector<Vector2f> m_CursorPositions;
    int m_LastUsedFrame = 0;
};
