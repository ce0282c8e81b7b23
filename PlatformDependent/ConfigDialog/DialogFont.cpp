/*
 * Loads one font face at a fixed pixel size, derives the line metrics from it, and measures and
 * draws UTF-8 text. Creation loads the face, reads its metrics and then asks for the Latin
 * letters, so those glyphs are cached before any text is drawn. Measuring and drawing share one
 * decoder and one glyph cache and add up the same advances, so a measured width equals the
 * distance the pen travels when the same text is drawn.
 */
#include "PlatformDependent/ConfigDialog/DialogFont.h"

#include <SDL.h>

#include "PlatformDependent/FontServices/FontFace.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The next code point of a UTF-8 text; a byte that starts no valid sequence gives U+FFFD and is
// skipped alone.
uint32_t NextCodePoint(const std::string& text, size_t& position)
{
    // From here `position` stands just past the first byte. The error returns leave it there, so
    // the bytes after a bad one are decoded afresh.
    const uint8_t first = static_cast<uint8_t>(text[position++]);
    if (first < 0x80)
        return first;
    int length = 0;
    uint32_t codePoint = 0;
    if ((first & 0xE0) == 0xC0)
    {
        length = 1;
        codePoint = first & 0x1F;
    }
    else if ((first & 0xF0) == 0xE0)
    {
        length = 2;
        codePoint = first & 0x0F;
    }
    else if ((first & 0xF8) == 0xF0)
    {
        length = 3;
        codePoint = first & 0x07;
    }
    else
        return 0xFFFD;
    // A sequence cut off by the end of the text: E2 82 gives U+FFFD for E2, then another for the
    // stray 82.
    if (position + length > text.size())
        return 0xFFFD;
    for (int i = 0; i < length; ++i)
    {
        const uint8_t next = static_cast<uint8_t>(text[position + i]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    position += length;
    return codePoint;
}
} // namespace

std::string DialogFont::FindFontFile(const std::string& pattern)
{
    return FontFace::FindFontFile(pattern);
}

std::unique_ptr<DialogFont> DialogFont::Create(int32_t pixelSize)
{
    const std::string path = FindFontFile("sans-serif");
    if (path.empty())
    {
        ErrorString("The configuration dialog found no font");
        return nullptr;
    }
    return CreateFromFile(path, pixelSize);
}

std::unique_ptr<DialogFont> DialogFont::CreateFromFile(const std::string& path, int32_t pixelSize)
{
    std::unique_ptr<DialogFont> font(new DialogFont());
    font->m_Face = FontFace::CreateFromFile(path);
    font->m_PixelSize = pixelSize;
    int32_t ascender = 0, descender = 0;
    if (font->m_Face == nullptr || !font->m_Face->GetSizeMetrics(pixelSize, ascender, descender))
    {
        ErrorString("The configuration dialog could not load the font " + path);
        return nullptr;
    }
    // The metrics are in 1/64 pixel; adding 63 before the shift rounds up, so no part of a row is
    // lost. With ascender 1000 and descender -250 the ascent is 16 and the height 20.
    font->m_Ascent = (ascender + 63) >> 6;
    font->m_Height = (ascender - descender + 63) >> 6;
    // The window system's rule: the extent of "A".."Z" and "a".."z", over 26, plus one, halved.
    int32_t letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += font->GetGlyph(static_cast<uint32_t>(c)).advance + font->GetGlyph(static_cast<uint32_t>(c + 32)).advance;
    // For example, 390 pixels over the 52 letters average 7.5: 390 / 26 = 15, and (15 + 1) / 2 =
    // 8.
    font->m_AverageCharWidth = (letters / 26 + 1) / 2;
    // Both values scale the dialog units, so a zero would collapse every converted length to
    // nothing.
    if (font->m_AverageCharWidth <= 0 || font->m_Height <= 0)
    {
        ErrorString("The configuration dialog's font has no Latin letters: " + path);
        return nullptr;
    }
    return font;
}

// Defined here because the header only declares FontFace, and destroying the unique_ptr needs the
// complete type.
DialogFont::~DialogFont() = default;

const DialogFont::Glyph& DialogFont::GetGlyph(uint32_t codePoint)
{
    auto found = m_Glyphs.find(codePoint);
    if (found != m_Glyphs.end())
        return found->second;
    // A glyph that cannot be rendered is cached in this empty form too: it has no width, draws
    // nothing and is not tried again.
    Glyph glyph = {0, 0, 0, 0, 0, {}};
    FontGlyphBitmap bitmap;
    if (m_Face->RenderGlyphCoverage(codePoint, m_PixelSize, bitmap))
    {
        glyph.advance = bitmap.advance;
        glyph.left = bitmap.originX;
        glyph.top = bitmap.originY;
        glyph.width = bitmap.width;
        glyph.height = bitmap.height;
        glyph.coverage = std::move(bitmap.levels);
    }
    // Map entries stay where they are when others are added, so the returned reference outlives
    // later calls.
    return m_Glyphs.emplace(codePoint, std::move(glyph)).first->second;
}

int32_t DialogFont::MeasureText(const std::string& text)
{
    int32_t width = 0;
    for (size_t position = 0; position < text.size();)
        width += GetGlyph(NextCodePoint(text, position)).advance;
    return width;
}

void DialogFont::DrawText(SDL_Surface* surface, int32_t x, int32_t y, const std::string& text, uint32_t color)
{
    // Pixels are addressed below as 32-bit words, so a surface of another depth is left untouched.
    if (surface == nullptr || surface->format->BytesPerPixel != 4)
        return;
    const SDL_Rect& clip = surface->clip_rect;
    const uint32_t red = (color >> 16) & 0xFF;
    const uint32_t green = (color >> 8) & 0xFF;
    const uint32_t blue = color & 0xFF;
    const SDL_PixelFormat* format = surface->format;
    int32_t penX = x;
    const int32_t baseline = y + m_Ascent;
    for (size_t position = 0; position < text.size();)
    {
        const Glyph& glyph = GetGlyph(NextCodePoint(text, position));
        for (int32_t row = 0; row < glyph.height; ++row)
        {
            // `top` counts rows up from the baseline: with y 10, ascent 16 and top 12 the first
            // row lands on 14.
            const int32_t pixelY = baseline - glyph.top + row;
            if (pixelY < clip.y || pixelY >= clip.y + clip.h)
                continue;
            // The pitch is in bytes, so the row offset is added before the cast to pixels.
            uint32_t* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + pixelY * surface->pitch);
            for (int32_t column = 0; column < glyph.width; ++column)
            {
                const int32_t pixelX = penX + glyph.left + column;
                const uint32_t alpha = glyph.coverage[row * glyph.width + column];
                if (alpha == 0 || pixelX < clip.x || pixelX >= clip.x + clip.w)
                    continue;
                uint8_t r = 0, g = 0, b = 0;
                SDL_GetRGB(line[pixelX], format, &r, &g, &b);
                // Linear blend by coverage: 200 over 100 at alpha 128 gives 38300 / 255 = 150, and
                // alpha 255 replaces the pixel fully.
                r = static_cast<uint8_t>((red * alpha + r * (255 - alpha)) / 255);
                g = static_cast<uint8_t>((green * alpha + g * (255 - alpha)) / 255);
                b = static_cast<uint8_t>((blue * alpha + b * (255 - alpha)) / 255);
                line[pixelX] = SDL_MapRGB(format, r, g, b);
            }
        }
        penX += glyph.advance;
    }
}
