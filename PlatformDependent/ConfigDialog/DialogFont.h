#pragma once

// The dialog's text: the system's sans-serif face (as fontconfig matches it) rasterised by
// FreeType at one pixel size, both reached through the font services layer. Its average
// character width and its height are the dialog's base units: a dialog unit is a quarter of the
// average width across and an eighth of the height down, so the dialog grows with the font as a
// dialog of the window system does.
//
// Glyphs are rendered once and kept. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FontFace;
struct SDL_Surface;

class DialogFont
{
public:
    // Null, after logging why, when no font is found or FreeType refuses it.
    static std::unique_ptr<DialogFont> Create(int32_t pixelSize);
    // The same from a font file.
    static std::unique_ptr<DialogFont> CreateFromFile(const std::string& path, int32_t pixelSize);
    // The file fontconfig matches for the pattern ("sans-serif"); empty when none.
    static std::string FindFontFile(const std::string& pattern);
    ~DialogFont();
    DialogFont(const DialogFont&) = delete;
    DialogFont& operator=(const DialogFont&) = delete;

    // The average width of the 52 Latin letters, rounded as the window system rounds it.
    int32_t GetAverageCharWidth() const { return m_AverageCharWidth; }
    // The line height in pixels.
    int32_t GetHeight() const { return m_Height; }
    int32_t GetAscent() const { return m_Ascent; }

    int32_t DialogUnitsToPixelsX(int32_t units) const { return units * m_AverageCharWidth / 4; }
    int32_t DialogUnitsToPixelsY(int32_t units) const { return units * m_Height / 8; }

    // The width of a UTF-8 line in pixels (invalid bytes count as U+FFFD).
    int32_t MeasureText(const std::string& text);
    // Draws one line of UTF-8 text with its top-left at (x, y), blended onto a 32-bit surface in
    // `color` (0xRRGGBB), clipped to the surface's clip rectangle.
    void DrawText(SDL_Surface* surface, int32_t x, int32_t y, const std::string& text, uint32_t color);

private:
    struct Glyph
    {
        int32_t advance;
        int32_t left;
        int32_t top;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> coverage;
    };

    DialogFont() = default;
    const Glyph& GetGlyph(uint32_t codePoint);

    // Found and rasterised through the font services layer.
    std::unique_ptr<FontFace> m_Face;
    int32_t m_PixelSize = 0;
    std::map<uint32_t, Glyph> m_Glyphs;
    int32_t m_AverageCharWidth = 0;
    int32_t m_Height = 0;
    int32_t m_Ascent = 0;
};
