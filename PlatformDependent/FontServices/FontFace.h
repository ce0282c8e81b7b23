#pragma once

// One font face of the system's font services, as a dynamic font uses it: made from embedded
// bytes or found among the installed fonts, asked whether it has a character, asked for a linked
// face that has one it lacks, and asked to rasterise glyphs. See README.md. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum FontFaceStyleBits : uint32_t
{
    kFontFaceBold = 1,
    kFontFaceItalic = 2,
};

// One rasterised glyph. levels holds width × height coverage levels 0..64, rows top to bottom,
// tightly packed; empty for a blank glyph.
struct FontGlyphBitmap
{
    int32_t width = 0;
    int32_t height = 0;
    // Left edge from the pen, and top edge above the base line, in pixels.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t advance = 0;
    std::vector<uint8_t> levels;
};

class FontFace
{
public:
    // Null when FreeType refuses the bytes.
    static std::unique_ptr<FontFace> CreateFromMemory(const uint8_t* data, size_t size, const std::string& name);
    // Null when no installed font has that full name.
    static std::unique_ptr<FontFace> CreateInstalled(const std::string& fullName);
    // fontconfig's best match for the family; null only when no font is installed.
    static std::unique_ptr<FontFace> CreateMatched(const std::string& family);
    // Replaces the system's configuration for the rest of the process (before the first face).
    static bool SetConfigurationFile(const std::string& path);

    // For the dialogs drawn with a system face: the file fontconfig matches for a pattern
    // ("sans-serif"), looked up with a configuration of its own that is released again, so the
    // process keeps no font state; empty when none. Face 0 of a file; null when FreeType refuses it.
    static std::string FindFontFile(const std::string& pattern);
    static std::unique_ptr<FontFace> CreateFromFile(const std::string& path);
    // Ascender and descender (negative) in 1/64 pixels at the pixel size; false when the size is refused.
    bool GetSizeMetrics(int32_t pixelSize, int32_t& ascender, int32_t& descender);
    // A glyph as FreeType renders it, levels holding 8-bit coverage (0..255); false when FreeType
    // cannot load it. A glyph that is no grey bitmap keeps its advance and has no pixels.
    bool RenderGlyphCoverage(uint32_t ch, int32_t pixelSize, FontGlyphBitmap& out);

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool HasCharacter(uint32_t ch) const;
    // Null when no installed font has the character.
    std::unique_ptr<FontFace> CreateLinkedFace(uint32_t ch) const;
    // False when the size is not positive or FreeType fails on the glyph.
    bool RasterizeGlyph(uint32_t ch, int32_t pixelSize, uint32_t style, FontGlyphBitmap& out);

    const std::string& GetFamilyName() const { return m_Family; }
    const std::string& GetFullName() const { return m_FullName; }

private:
    struct State;
    FontFace();
    static std::unique_ptr<FontFace> CreateFromFile(const std::string& path, int index);
    FontFace* GetStyledFace(uint32_t style, bool& synthetic);

    std::unique_ptr<State> m_State;
    std::string m_Family;
    std::string m_FullName;
};
