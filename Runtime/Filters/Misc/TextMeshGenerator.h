#pragma once

// Lays a text out with a Font into textured quads: four vertices (position, texture coordinate)
// per UTF-16 unit and two triangles per visible glyph, plus the box of the text block. Units are
// the font's glyph units (pixels, or cells of a grid font) times characterSize; x grows to the
// right, y upward, lines go down from the anchor. A short-lived value: the owner sets the fields,
// then asks for bounds or a generation. Main thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Math/AABB.h"

class Font;

struct TextVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(TextVertex) == 20, "position and one 2D texture coordinate");

class TextMeshGenerator
{
public:
    // Vertices past this many characters would not fit 16-bit indices: layout stops there.
    static const int kMaxCharacters = 16384;

    // Null selects the built-in font.
    void SetFont(Font* font) { m_Font = font; }
    Font* GetFont() const;
    // Strict UTF-8: an illegal sequence gives an empty text; a sequence cut off at the end ends it.
    void SetText(const std::string& text);
    void SetText(const std::vector<uint16_t>& text) { m_Text = text; }
    const std::vector<uint16_t>& GetText() const { return m_Text; }

    // (width, index after the line's end).
    std::pair<float, int> GetLineWidth(int start);
    AABB GetBounds();
    // vertices and indices hold 4 and 6 entries per UTF-16 unit of the text.
    void Generate(TextVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount, AABB& box);

    float offsetZ = 0;
    int16_t alignment = 0;
    int16_t anchor = 0;
    float characterSize = 1.0f;
    float lineSpacing = 0;
    float tabWidth = 0;
    bool pixelCorrect = false;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;

private:
    struct Block
    {
        float width;
        float height;
        float lineHeight;
        float x0;
        float y0;
    };
    int TextLength() const;
    Block MeasureBlock(Font& font);
    float NextTabStop(float x) const;
    float Advance(Font& font, int ch);

    Font* m_Font = nullptr;
    std::vector<uint16_t> m_Text;
};

// The built-in "Arial.ttf" font, looked up once; null when the built-in resources lack it.
Font* GetBuiltinFont();
// Tests that rebuild the built-in resources forget the one found before.
void ResetBuiltinFontForTests();
