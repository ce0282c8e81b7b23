/*
 * Lays out a string as textured quads in two passes over its UTF-16 units. SetText decodes the
 * string; Generate then asks the font to cache the glyphs, lets MeasureBlock size and anchor the
 * whole block through GetLineWidth, and walks the units again with a pen that emits four vertices
 * for each. The measuring pass has to come first, because centred and right-aligned lines are
 * placed against the widest one. The public fields are read during layout, so they must be set
 * before GetBounds or Generate is called.
 */
#include "Runtime/Filters/Misc/TextMeshGenerator.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Held by instance ID: the font object is resolved at each use, so an unloaded font is found
// again (or not) rather than used after it is gone.
int32_t g_BuiltinFontID = 0;
// Kept apart from the ID so that a failed lookup, which leaves the ID at 0, is not repeated on
// each call.
bool g_BuiltinFontLooked = false;
// Shared by all generators: the warning appears once, not once per text.
bool g_WarnedTextTooLong = false;

struct TextSnap
{
    bool on;
    void Apply(float& x, float& y) const
    {
        if (on)
        {
            // Rounds to the nearest whole number with halves going up: 2.5 becomes 3 and -2.5
            // becomes -2.
            x = std::floor(x + 0.5f);
            y = std::floor(y + 0.5f);
        }
    }
};
} // namespace

Font* GetBuiltinFont()
{
    if (!g_BuiltinFontLooked)
    {
        g_BuiltinFontLooked = true;
        Font* font = GetBuiltinResourceTable().GetResource<Font>("Arial.ttf");
        g_BuiltinFontID = font != nullptr ? font->GetInstanceID() : 0;
    }
    return PPtr<Font>(g_BuiltinFontID).ResolveChecked();
}

void ResetBuiltinFontForTests()
{
    g_BuiltinFontID = 0;
    g_BuiltinFontLooked = false;
}

Font* TextMeshGenerator::GetFont() const
{
    return m_Font != nullptr ? m_Font : GetBuiltinFont();
}

void TextMeshGenerator::SetText(const std::string& text)
{
    // UTF-16 never needs more units than UTF-8 needs bytes (a 4-byte sequence becomes 2 units), so
    // the byte count is a sufficient size.
    m_Text.assign(text.size(), 0);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = source + text.size();
    uint16_t* target = m_Text.data();
    uint16_t* targetEnd = target + m_Text.size();
    const UTFConversionResult result = DecodeUTF8ToUTF16(source, end, target, targetEnd, false);
    if (result == kUTFSourceIllegal)
    {
        m_Text.clear();
        return;
    }
    // The decoder has moved target past the last unit written, so this cuts the unused tail: three
    // bytes holding one ASCII letter and one 2-byte letter leave 2 units.
    m_Text.resize(static_cast<size_t>(target - m_Text.data()));
}

int TextMeshGenerator::TextLength() const
{
    // At four vertices per unit, 16384 units give 65536 vertices, whose last index, 65535, is the
    // largest a 16-bit index can hold.
    const int length = static_cast<int>(std::min<size_t>(m_Text.size(), kMaxCharacters));
    if (m_Text.size() > static_cast<size_t>(kMaxCharacters) && !g_WarnedTextTooLong)
    {
        g_WarnedTextTooLong = true;
        QUARN_LOG_AT(kLogModeWarning, "Text is longer than 16384 characters; only the first 16384 are laid out.", 0);
    }
    return length;
}

float TextMeshGenerator::NextTabStop(float x) const
{
    // A zero (or unusable) tab width leaves the pen where it is.
    if (!(tabWidth > 0.0f) || !std::isfinite(tabWidth))
        return x;
    const float q = x / tabWidth;
    float n;
    // Huge or non-finite quotients take the floor path, because converting them to an integer
    // could overflow.
    if (!std::isfinite(q) || std::fabs(q) > 1.0e9f)
        n = std::floor(q);
    else
        n = q >= 0 ? static_cast<float>(static_cast<int64_t>(q)) : static_cast<float>(static_cast<int64_t>(q - 0.99999994f));
    return tabWidth * (n + 1.0f);
}

float TextMeshGenerator::Advance(Font& font, int ch)
{
    return font.GetCharacterWidth(ch, fontSize, fontStyle);
}

std::pair<float, int> TextMeshGenerator::GetLineWidth(int start)
{
    const int length = TextLength();
    Font* font = GetFont();
    // An empty line has width 0, and the next line starts right after its line break.
    if (start >= length || m_Text[start] == '\n' || font == nullptr)
        return std::make_pair(0.0f, start + 1);
    float width = 0, pen = 0;
    int i = start;
    for (; i < length; ++i)
    {
        const int c = m_Text[i];
        if (c == '\n')
            break;
        if (c == ' ')
            pen += characterSize * Advance(*font, ' ');
        else if (c == '\t')
            pen = NextTabStop(pen);
        else
        {
            pen += characterSize * Advance(*font, c);
            // Only visible glyphs update the width, so trailing spaces and tabs do not count. With
            // advances of 5, "a b " moves the pen to 20 but returns 15.
            width = pen;
        }
    }
    // Skips the line break, or lands past the length at the end of the text, which ends the
    // caller's loop. A final line break therefore adds no extra line.
    return std::make_pair(width, i + 1);
}

TextMeshGenerator::Block TextMeshGenerator::MeasureBlock(Font& font)
{
    const int length = TextLength();
    int lines = 0;
    float widest = 0;
    for (int index = 0; index < length;)
    {
        const std::pair<float, int> line = GetLineWidth(index);
        widest = std::max(widest, line.first);
        ++lines;
        index = line.second;
    }
    Block block;
    block.width = widest;
    block.lineHeight = font.GetLineSpacing(fontSize) * lineSpacing * characterSize;
    block.height = block.lineHeight * static_cast<float>(lines);
    // Anchors outside 0..8 are placed as upper left.
    const int a = anchor >= 0 && anchor <= 8 ? anchor : 0;
    // The anchor is a 3 by 3 grid read row by row, and (x0, y0) is the block's upper left corner
    // relative to the origin. Anchor 4 with width 10 and height 4 gives (-5, 2), which centres the
    // block.
    const int column = a % 3, row = a / 3;
    block.x0 = column == 0 ? 0.0f : column == 1 ? -block.width / 2 : -block.width;
    block.y0 = row == 0 ? 0.0f : row == 1 ? block.height / 2 : block.height;
    return block;
}

AABB TextMeshGenerator::GetBounds()
{
    Font* font = GetFont();
    if (font == nullptr)
        return AABB(Vector3f(0, 0, offsetZ), Vector3f(0, 0, 0));
    // The glyphs are requested before MeasureBlock asks the font for their widths.
    font->CacheFontForText(m_Text.data(), TextLength(), fontSize, fontStyle);
    const Block block = MeasureBlock(*font);
    const Vector3f minimum(block.x0, block.y0 - block.height, offsetZ);
    const Vector3f maximum(block.x0 + block.width, block.y0, offsetZ);
    // Centre and half size: corners (-5,-2) and (5,2) give centre (0,0) and extent (5,2). The box
    // is flat in z.
    return AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
}

void TextMeshGenerator::Generate(TextVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount, AABB& box)
{
    // Both counts are cleared before the font check, so a caller without a font gets an empty
    // result rather than stale numbers.
    vertexCount = 0;
    indexCount = 0;
    Font* font = GetFont();
    if (font == nullptr)
    {
        box = AABB(Vector3f(0, 0, offsetZ), Vector3f(0, 0, 0));
        return;
    }
    const int length = TextLength();
    font->CacheFontForText(m_Text.data(), length, fontSize, fontStyle);
    const Block block = MeasureBlock(*font);
    {
        const Vector3f minimum(block.x0, block.y0 - block.height, offsetZ);
        const Vector3f maximum(block.x0 + block.width, block.y0, offsetZ);
        box = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
    }
    const TextSnap snap = {pixelCorrect && !font->IsGridFont()};
    const bool kerning = font->HasKerningPairs();
    float x = block.x0, y = block.y0;
    bool newLine = true;
    // Writes four coincident vertices and no indices for a unit that draws nothing, so the
    // vertices of unit i start at 4 * i. The position is passed by value, so snapping it does not
    // move the pen.
    auto emitAt = [&](float px, float py) {
        snap.Apply(px, py);
        for (int k = 0; k < 4; ++k)
            vertices[vertexCount++] = TextVertex{px, py, offsetZ, 0, 0};
    };
    for (int i = 0; i < length; ++i)
    {
        const int c = m_Text[i];
        if (newLine)
        {
            const float lineWidth = GetLineWidth(i).first;
            if (alignment == kCenter)
                x += (block.width - lineWidth) * 0.5f;
            else if (alignment == kRight)
                x += block.width - lineWidth;
            newLine = false;
        }
        if (c == ' ')
        {
            emitAt(x, y);
            x += characterSize * Advance(*font, ' ');
            continue;
        }
        if (c == '\t')
        {
            // Tab stops count from the block's left edge, not from the origin, so the anchor does
            // not change the spacing.
            x = block.x0 + NextTabStop(x - block.x0);
            emitAt(x, y);
            continue;
        }
        if (c == '\n')
        {
            x = block.x0;
            y -= block.lineHeight;
            newLine = true;
            emitAt(x, y);
            continue;
        }
        Rectf vert, uv;
        bool flipped = false;
        font->GetCharacterRenderInfo(c, fontSize, fontStyle, vert, uv, flipped);
        vert.x *= characterSize;
        vert.y *= characterSize;
        vert.width *= characterSize;
        vert.height *= characterSize;
        // A stored glyph with a NaN or infinite rectangle draws nothing: the pen still moves on.
        if (!std::isfinite(vert.x + vert.y + vert.width + vert.height + uv.x + uv.y + uv.width + uv.height))
        {
            emitAt(x, y);
            x += characterSize * Advance(*font, c);
            if (snap.on)
                x = std::floor(x + 0.5f);
            continue;
        }
        if (kerning && i > 0)
        {
            // Kerning moves the pen itself, so it must be added before the corners are computed,
            // and it shifts the rest of the line too.
            if (const float* value = font->FindKerningPair(m_Text[i - 1], m_Text[i]))
                x += *value * characterSize;
        }
        const int n = vertexCount;
        float corners[4][2] = {{x + vert.x, y + vert.y},
                               {x + vert.x + vert.width, y + vert.y},
                               {x + vert.x + vert.width, y + vert.y + vert.height},
                               {x + vert.x, y + vert.y + vert.height}};
        // A flipped glyph lies transposed in the texture: corners 0 and 2 trade coordinates while
        // 1 and 3 keep theirs.
        const float uvs[4][2] = {{flipped ? uv.x + uv.width : uv.x, flipped ? uv.y : uv.y + uv.height},
                                 {uv.x + uv.width, uv.y + uv.height},
                                 {flipped ? uv.x : uv.x + uv.width, flipped ? uv.y + uv.height : uv.y},
                                 {uv.x, uv.y}};
        for (int k = 0; k < 4; ++k)
        {
            snap.Apply(corners[k][0], corners[k][1]);
            vertices[n + k] = TextVertex{corners[k][0], corners[k][1], offsetZ, uvs[k][0], uvs[k][1]};
        }
        const uint16_t base = static_cast<uint16_t>(n);
        // Two triangles with the same winding share the diagonal from corner 0 to corner 2. For n
        // = 8 the indices are 9, 10, 8 and 10, 11, 8.
        const uint16_t quad[6] = {static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                  static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base};
        std::copy(quad, quad + 6, indices + indexCount);
        vertexCount += 4;
        indexCount += 6;
        x += characterSize * Advance(*font, c);
        // Rounding the pen as well starts the next glyph from a whole position.
        if (snap.on)
            x = std::floor(x + 0.5f);
    }
}
