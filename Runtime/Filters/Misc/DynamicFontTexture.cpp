// A dynamic font's glyph texture: glyphs placed by the glyph packer (wide glyphs stored
// rotated), uploaded one sub-rectangle at a time, recorded in the glyph tables; a full texture is
// cleared and refilled with the glyphs of the current frame, then grown.

#include <algorithm>
#include <vector>

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Told of every glyph texture started afresh.
void (*s_FontTextureResetCallback)() = nullptr;
// The limit for either side; CacheFontForText doubles without looking at it and relies on
// ResetCachedTexture to refuse.
const int kGlyphTextureMaxSide = 4096;
} // namespace

bool Font::IsRectFree(int x, int y, int width, int height) const
{
    return m_Packer->IsRectFree(x, y, width, height);
}

Texture2D* Font::GetDynamicTexture() const
{
    return DynamicObjectCast<Texture2D>(m_Texture.Resolve());
}

// False means one thing, that the packer found no room, and CacheFontForText answers it by
// starting the texture again. A glyph that cannot be rasterised therefore returns true. The face
// must have been selected by HasCharacterInDynamicFont beforehand.
bool Font::AddCharacterToTexture(int ch, int size, int style)
{
    RasterizedGlyph glyph;
    // The default style is added for drawing only; the records and the failed set keep the style
    // as the caller asked for it, which is what later lookups compare.
    const bool rasterized = RasterizeGlyph(ch, size, style | static_cast<int>(m_DefaultStyle), glyph);
    int width = glyph.width;
    int height = glyph.height;
    bool flipped = false;
    std::vector<uint8_t> image;
    if (rasterized && height < width)
    {
        // Stored rotated: wide glyphs pack better standing up.
        flipped = true;
        image.resize(static_cast<size_t>(width) * height);
        // A quarter turn: the stored image is height texels wide and width rows high. In a glyph 3
        // wide and 2 high, the first pixel (r = 0, i = 0) goes to index 2 * 2 + 1 = 5, the last
        // texel, and the one at i = 2 goes to index 1.
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < width; ++i)
                image[static_cast<size_t>(width - 1 - i) * height + (height - 1 - r)] =
                    glyph.pixels[static_cast<size_t>(r) * glyph.pitch + i];
        std::swap(width, height);
    }
    else if (rasterized)
    {
        image.resize(static_cast<size_t>(width) * height);
        for (int r = 0; r < height; ++r)
            std::copy_n(glyph.pixels.begin() + static_cast<size_t>(r) * glyph.pitch, width,
                        image.begin() + static_cast<size_t>(r) * width);
    }
    if (!rasterized)
    {
        // Recorded with nothing to draw and no advance, and not tried again until the texture is reset.
        AddCharacterInfo(Rectf(), Rectf(), 0.0f, ch, false, size, style);
        // The size is normalised just as CacheFontForText does before its lookup, with 0 standing
        // for the font's own size; a different key here would have the glyph tried again on every
        // call.
        m_FailedGlyphs.insert(LookupKey{static_cast<uint32_t>(CharacterToIndex(ch)), size == m_FontSize ? 0 : size,
                                        static_cast<uint32_t>(style)});
        return true;
    }
    // The padding is reserved in the packer but neither uploaded nor counted in the uv, so it
    // keeps the zeros written by the last reset.
    const int paddedW = width + m_GlyphPadding;
    const int paddedH = height + m_GlyphPadding;

    int x = 0;
    int y = 0;
    if (!m_Packer->Place(paddedW, paddedH, x, y))
        return false;
    Texture2D* texture = GetDynamicTexture();
    // A glyph without pixels uploads nothing but is still recorded below, since its advance
    // matters.
    if (!image.empty() && texture != nullptr)
        GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), image.data(), 0, x, y, width, height,
                                              kTexFormatAlpha8);
    const float tw = static_cast<float>(m_TexWidth);
    const float th = static_cast<float>(m_TexHeight);
    // Starts at the far row and runs back with a negative height: a 16 × 16 glyph at (0, 0) in a
    // 256 × 128 texture gives (0, 0.125, 0.0625, -0.125).
    const Rectf uv(static_cast<float>(x) / tw, static_cast<float>(y + height) / th, static_cast<float>(width) / tw,
                   -static_cast<float>(height) / th);
    AddCharacterInfo(uv, glyph.vert, glyph.advance, ch, flipped, size, style);
    return true;
}

void Font::AddCharacterInfo(const Rectf& uv, const Rectf& vert, float advance, int ch, bool flipped, int size,
                            int style)
{
    CharacterInfo info;
    // Stored relative to the font's start offset, 65 with an offset of 32 as 33; CacheFontForText
    // adds the offset back when it collects glyphs to keep.
    info.index = static_cast<uint32_t>(ch) - static_cast<uint32_t>(m_AsciiStartOffset);
    info.uv = uv;
    info.vert = vert;
    info.width = advance;
    info.size = size == m_FontSize ? 0 : size;
    info.style = style;
    // The frame stamp decides whether the glyph survives a rebuild in CacheFontForText.
    info.lastUsedInFrame = GetFontFrameCounter();
    info.flipped = flipped;
    m_CharacterRects.push_back(info);
    InsertCharacterLookup(m_CharacterRects.back());
}

// Forgets the recorded glyphs before anything can fail, so after a false result the tables are
// empty too.
bool Font::ResetCachedTexture()
{
    m_CharacterRects.clear();
    RebuildCharacterLookup();
    m_FailedGlyphs.clear();
    if (m_TexWidth > kGlyphTextureMaxSide || m_TexHeight > kGlyphTextureMaxSide)
    {
        QUARN_LOG_AT(kLogModeError,
                     "Failed to generate dynamic font texture, because all the needed characters do not fit onto a "
                     "single texture. Try using less text or a smaller font size.",
                     GetInstanceID());
        // Brought back to the limit so that a later call starts from a size that passes the check.
        m_TexWidth = kGlyphTextureMaxSide;
        m_TexHeight = kGlyphTextureMaxSide;
        return false;
    }
    Texture2D* texture = GetDynamicTexture();
    if (texture == nullptr)
        return false;
    // Its pixels exist only on the device: a device reset must not upload stale image data over them.
    texture->SetReloadBlocked(true);
    if (texture->GetDataWidth() != m_TexWidth || texture->GetDataHeight() != m_TexHeight)
    {
        if (!texture->InitTexture(m_TexWidth, m_TexHeight, kTexFormatAlpha8, 0, 1))
            return false;
        texture->UpdateImageData();
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(m_TexWidth) * m_TexHeight, 0);
    GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), zeros.data(), 0, 0, 0, m_TexWidth, m_TexHeight,
                                          kTexFormatAlpha8);
    // The packer must match the cleared texture in size and start empty, or new glyphs would avoid
    // places that are free again.
    m_Packer.reset(new GlyphPacker(m_TexWidth, m_TexHeight));
    // Called once texture and packer are ready, as texture coordinates handed out earlier no
    // longer hold.
    if (s_FontTextureResetCallback != nullptr)
        s_FontTextureResetCallback();
    return true;
}

void SetFontTextureResetCallback(void (*callback)())
{
    s_FontTextureResetCallback = callback;
}

// Adds the missing glyphs of a text. The first time the texture is full, it is cleared at the same
// size and refilled with the text and the glyphs used this frame, which drops the older ones; each
// further failure doubles one side. False means that the texture could not be prepared or grown.
bool Font::CacheFontForText(const uint16_t* chars, int count, int size, int style)
{
    if (!IsDynamic())
        return true;
    if (GetDynamicTexture() == nullptr && !ResetCachedTexture())
        return false;
    struct Entry
    {
        int ch;
        int size;
        int style;
    };
    std::vector<Entry> rebuild;
    bool rebuilding = false;
    bool rebuilt = false;
    size_t entryCount = static_cast<size_t>(std::max(count, 0));
    for (size_t i = 0; i < entryCount; ++i)
    {
        const Entry entry = rebuilding ? rebuild[i] : Entry{chars[i], size, style};
        // The face test has to run first, because it selects the face AddCharacterToTexture draws
        // from. Repeated characters in the list are skipped by the cache test.
        if (!HasCharacterInDynamicFont(entry.ch) || HasCachedCharacter(entry.ch, entry.size, entry.style))
            continue;
        int normalizedSize = entry.size == m_FontSize ? 0 : entry.size;
        if (m_FailedGlyphs.count(LookupKey{static_cast<uint32_t>(CharacterToIndex(entry.ch)), normalizedSize,
                                           static_cast<uint32_t>(entry.style)}) != 0)
            continue;
        if (AddCharacterToTexture(entry.ch, entry.size, entry.style))
            continue;
        if (rebuilding)
        {
            // The shorter side doubles, the height on a tie: 256 × 256 becomes 256 × 512, then 512
            // × 512.
            if (m_TexWidth < m_TexHeight)
                m_TexWidth *= 2;
            else
                m_TexHeight *= 2;
        }
        else
        {
            rebuilding = true;
            for (int k = 0; k < count; ++k)
                rebuild.push_back(Entry{chars[k], size, style});
            // The records must be read before ResetCachedTexture clears them.
            const int32_t frame = GetFontFrameCounter();
            // Re-added by character, so fonts whose glyphs start above 0 get their own glyphs back.
            for (const CharacterInfo& info : m_CharacterRects)
                if (info.lastUsedInFrame == frame)
                    rebuild.push_back(Entry{static_cast<int>(static_cast<uint16_t>(info.index + m_AsciiStartOffset)),
                                            info.size, info.style});
            entryCount = rebuild.size();
        }
        rebuilt = true;
        // This also ends the growth: a side beyond the limit makes the reset fail.
        if (!ResetCachedTexture())
            return false;
        // The loop's increment wraps this to 0, so the whole list is added again to the empty
        // texture.
        i = static_cast<size_t>(-1);
    }
    // Done once after the loop, when the glyphs have their final places, rather than at each
    // reset.
    if (rebuilt)
        RefreshAllTextMeshes();
    return true;
}
