// A dynamic font's faces: made from its embedded bytes or found among the installed fonts, linked
// faces for characters it lacks, and single glyphs rasterised as 8-bit coverage.

#include <algorithm>

#include "PlatformDependent/FontServices/FontFace.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const size_t kEmbeddedFaceNameBytes = 31;

void DynamicFontError(const std::string& message, const Object& context)
{
    QUARN_LOG_AT(kLogModeError, message, context.GetInstanceID());
}
} // namespace

// Tries the embedded bytes first, then the installed fonts in the order of m_FontNames, then a
// matched family. A primary face that is already held is not looked up again by name, so callers
// that change the names must release first.
void Font::SetupGDIFont()
{
    if (!m_FontData.empty())
    {
        const std::string name = m_FontNames.empty() ? std::string() : m_FontNames[0].substr(0, kEmbeddedFaceNameBytes);
        m_PrimaryFace = FontFace::CreateFromMemory(reinterpret_cast<const uint8_t*>(m_FontData.data()),
                                                   m_FontData.size(), name);
        // Refused bytes: the font goes on with the installed face its first name matches.
        if (m_PrimaryFace == nullptr)
            DynamicFontError("Cannot add font resource", *this);
    }
    if (m_PrimaryFace == nullptr && m_FontData.empty())
    {
        for (const std::string& name : m_FontNames)
        {
            m_PrimaryFace = FontFace::CreateInstalled(name);
            if (m_PrimaryFace != nullptr)
                break;
        }
        if (m_PrimaryFace == nullptr)
            QUARN_LOG_AT(kLogModeWarning, std::string("Failed to find fonts for font asset '") + GetName() + "'",
                         GetInstanceID());
    }
    if (m_PrimaryFace == nullptr)
    {
        // Only refused embedded bytes bring the first name here; without embedded bytes the names
        // have already failed, and Arial is matched instead.
        const std::string family = !m_FontData.empty() && !m_FontNames.empty() ? m_FontNames[0] : "Arial";
        m_PrimaryFace = FontFace::CreateMatched(family);
    }
    // Points into a face owned by m_PrimaryFace or m_LinkedFace, so it has to be moved or cleared
    // before that face goes.
    m_CurrentFace = m_PrimaryFace.get();
}

void Font::ReleaseGDIFont()
{
    m_CurrentFace = nullptr;
    m_LinkedFace.reset();
    m_PrimaryFace.reset();
}

// More than a query: it also selects the face that RasterizeGlyph draws from, so it must be called
// for a character just before that character is rasterised.
bool Font::HasCharacterInDynamicFont(int ch)
{
    if (ch < 32 || (ch >= 128 && ch <= 158) || m_PrimaryFace == nullptr)
        return false;
    const uint32_t code = static_cast<uint32_t>(ch);
    if (m_PrimaryFace->HasCharacter(code))
    {
        m_CurrentFace = m_PrimaryFace.get();
        return true;
    }
    if (m_LinkedFace != nullptr)
    {
        if (m_LinkedFace->HasCharacter(code))
        {
            m_CurrentFace = m_LinkedFace.get();
            return true;
        }
        // The current face is moved off the linked one before that is destroyed. One linked face
        // is held at a time, so a character it lacks replaces it.
        m_CurrentFace = m_PrimaryFace.get();
        m_LinkedFace.reset();
    }
    m_LinkedFace = m_PrimaryFace->CreateLinkedFace(code);
    if (m_LinkedFace == nullptr)
        return false;
    m_CurrentFace = m_LinkedFace.get();
    return true;
}

bool Font::RasterizeGlyph(int ch, int size, int style, RasterizedGlyph& out)
{
    // A failed call leaves a default glyph, whose width and height AddCharacterToTexture reads
    // before it looks at the result.
    out = RasterizedGlyph();
    if (m_FontSize <= 0 && !m_WarnedFontSize)
    {
        m_WarnedFontSize = true;
        QUARN_LOG_AT(kLogModeWarning, std::string("Dynamic font '") + GetName() +
                     "' has no font size; its glyphs are rasterised at 16 pixels.", GetInstanceID());
    }
    const int fontSize = EffectiveFontSize();
    if (size == 0)
        size = fontSize;
    FontGlyphBitmap bitmap;
    if (m_CurrentFace == nullptr ||
        !m_CurrentFace->RasterizeGlyph(static_cast<uint32_t>(ch), size, static_cast<uint32_t>(style), bitmap))
    {
        const char shown = static_cast<char>(ch);
        DynamicFontError(std::string("Could not get Glyph outline: '") + shown + "'", *this);
        return false;
    }
    out.width = bitmap.width;
    out.height = bitmap.height;
    out.pitch = bitmap.width;
    out.advance = static_cast<float>(static_cast<int16_t>(bitmap.advance));
    // Scales the ascent from the font's own size to the requested one: 32 pixels asked of a 16
    // pixel font doubles it.
    const float ratio = static_cast<float>(size) / static_cast<float>(fontSize);
    // The rectangle starts at the glyph's top edge and its negative height runs downwards.
    out.vert = Rectf(static_cast<float>(bitmap.originX + 1), static_cast<float>(bitmap.originY) - ratio * m_Ascent,
                     static_cast<float>(bitmap.width), -static_cast<float>(bitmap.height));
    out.pixels.resize(bitmap.levels.size());
    // Level 32 becomes 128; without the clamp level 64 would become 256 and wrap to 0.
    for (size_t i = 0; i < bitmap.levels.size(); ++i)
        out.pixels[i] = static_cast<uint8_t>(std::min(4 * static_cast<int>(bitmap.levels[i]), 255));
    return true;
}

void Font::SetFontNames(const std::vector<std::string>& names)
{
    if (!IsDynamic())
    {
        DynamicFontError("Font.names can only be set for dynamic fonts.", *this);
        return;
    }
    m_FontNames = names;
    // Release comes first because the setup keeps a face it finds; the texture is reset last
    // because its glyphs were drawn with the old face.
    ReleaseGDIFont();
    SetupGDIFont();
    ResetCachedTexture();
}
