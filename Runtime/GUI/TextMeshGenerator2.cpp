/*
 * Lays out GUI text as one quad per visible character and keeps the results in a process-wide
 * cache. Get looks for a generator with equal parameters and otherwise builds one, whose Generate
 * walks the characters once, wrapping and aligning lines as they close, then fills a mesh, the
 * cursor positions and the bounds. The placement and cursor methods work on those stored
 * positions, shifted by GetTextOffset. Returned pointers belong to the cache and end with
 * GarbageCollect or ClearCache, while Get hits and RenderRaw renew a generator's frame stamp.
 */
#include "Runtime/GUI/TextMeshGenerator2.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// In creation order.
std::vector<std::unique_ptr<TextMeshGenerator2>> s_TextMeshGenerators;

const int kGeneratorLifetimeFrames = 5;

int CurrentGUIFrame()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Rounds halves upward, also below zero: 2.5 gives 3 and -2.5 gives -2.
float RoundText(float value)
{
    return std::floor(value + 0.5f);
}

// 0 left, 1 centre, 2 right.
int HorizontalClass(int alignment)
{
    return alignment >= 0 && alignment <= 8 ? alignment % 3 : 0;
}

// 0 upper, 1 middle, 2 lower.
int VerticalClass(int alignment)
{
    return alignment >= 0 && alignment <= 8 ? alignment / 3 : 0;
}
} // namespace

TextMeshGenerator2* TextMeshGenerator2::Get(const UTF16Text& text, Font* font, int alignment, float wrapWidth,
                                            float tabSize, int fontSize, int fontStyle)
{
    if (font == nullptr)
        font = GetBuiltinFont();
    if (font == nullptr)
        return nullptr;
    bool overrideRequested = false;
    // The overrides are zeroed before the search, so requests that differ only in dropped
    // overrides share one generator. The warning waits until the search has failed, which keeps a
    // label drawn every frame from logging every frame.
    if (!font->IsDynamic() && (fontSize != 0 || fontStyle != 0))
    {
        overrideRequested = true;
        fontSize = 0;
        fontStyle = 0;
    }
    const int fontID = font->GetInstanceID();
    for (const std::unique_ptr<TextMeshGenerator2>& generator : s_TextMeshGenerators)
    {
        // With kAnyAlignment the first match in creation order wins, whatever its alignment.
        if (generator->Matches(text, fontID, alignment, wrapWidth, tabSize, fontSize, fontStyle))
        {
            generator->m_LastUsedFrame = CurrentGUIFrame();
            return generator.get();
        }
    }
    if (overrideRequested)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    std::unique_ptr<TextMeshGenerator2> generator(new TextMeshGenerator2(
        text, fontID, alignment == kAnyAlignment ? 0 : alignment, wrapWidth, tabSize, fontSize, fontStyle));
    generator->Generate(*font);
    // The generator joins the cache only after its layout is finished, so a ClearCache during
    // Generate could not free it. The vector holds pointers, so its growth does not move
    // generators handed out earlier.
    s_TextMeshGenerators.push_back(std::move(generator));
    return s_TextMeshGenerators.back().get();
}

void TextMeshGenerator2::GarbageCollect()
{
    const int frame = CurrentGUIFrame();
    // Walks backwards so that erasing an entry shifts only entries already visited. A generator
    // last used in frame 10 is kept in frame 15 and freed in frame 16.
    for (size_t i = s_TextMeshGenerators.size(); i-- > 0;)
    {
        if (frame - s_TextMeshGenerators[i]->m_LastUsedFrame > kGeneratorLifetimeFrames)
            s_TextMeshGenerators.erase(s_TextMeshGenerators.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TextMeshGenerator2::ClearCache()
{
    s_TextMeshGenerators.clear();
}

size_t TextMeshGenerator2::GetCacheSize()
{
    return s_TextMeshGenerators.size();
}

// The text is copied because the caller's may only borrow a script's characters, while the cached
// generator outlives the call.
TextMeshGenerator2::TextMeshGenerator2(const UTF16Text& text, int fontID, int alignment, float wrapWidth,
                                       float tabSize, int fontSize, int fontStyle)
    : m_WrapWidth(wrapWidth), m_Alignment(alignment), m_TabSize(tabSize), m_Font(fontID), m_FontSize(fontSize),
      m_FontStyle(fontStyle), m_Text(text.MakeOwnedCopy())
{
}

// The mesh is held by instance ID, so one that was already destroyed resolves to null and is not
// deleted twice.
TextMeshGenerator2::~TextMeshGenerator2()
{
    if (Mesh* mesh = GetMesh())
        DeleteObject(mesh);
}

// Widths and tab sizes are compared exactly, so a wrap width of 100.5 does not reuse a layout made
// for 100. The text is compared last, only when everything else agrees.
bool TextMeshGenerator2::Matches(const UTF16Text& text, int fontID, int alignment, float wrapWidth, float tabSize,
                                 int fontSize, int fontStyle) const
{
    return m_Font == fontID && (alignment == kAnyAlignment || m_Alignment == alignment) && m_WrapWidth == wrapWidth &&
           m_TabSize == tabSize && m_FontSize == fontSize && m_FontStyle == fontStyle && m_Text == text;
}

Mesh* TextMeshGenerator2::GetMesh() const
{
    return PPtr<Mesh>(m_Mesh).ResolveChecked();
}

Font* TextMeshGenerator2::GetFont() const
{
    if (Font* font = PPtr<Font>(m_Font).ResolveChecked())
        return font;
    return GetBuiltinFont();
}

// Lays out the text in one pass and fills the mesh, cursor positions and bounds. When no mesh can
// be created the layout still runs, so sizes and cursor queries keep working and only drawing is
// skipped.
void TextMeshGenerator2::Generate(Font& font)
{
    int count = m_Text.length;
    // Keeps vertex indices within 16 bits: 16382 characters need 4 * 16382 + 4 = 65532 vertices,
    // one more would need 65536. The extra four belong to the closing line break.
    if (4 * static_cast<int64_t>(count) + 4 > 65535)
        count = kMaxCharacters;
    const uint16_t* chars = m_Text.text;
    // The glyphs of the whole text are requested before the loop reads their rectangles.
    font.CacheFontForText(chars, count, m_FontSize, m_FontStyle);

    Mesh* mesh = GetMesh();
    if (mesh != nullptr)
    {
        mesh->Clear();
    }
    else
    {
        mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        if (mesh != nullptr)
        {
            mesh->ResetToDefaults();
            mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
            mesh->SetHideFlags(kHideAndDontSaveFlags);
            m_Mesh = mesh->GetInstanceID();
        }
    }
    const size_t vertexCount = 4 * static_cast<size_t>(count) + 4;
    std::vector<Vector3f> vertices(vertexCount);
    std::vector<Vector2f> uvs(vertexCount);
    m_CursorPositions.assign(static_cast<size_t>(count) + 1, Vector2f());
    std::vector<uint16_t> indices;
    indices.reserve(6 * static_cast<size_t>(count));

    const float lineHeight = RoundText(font.GetLineSpacing(m_FontSize));
    const bool wrap = m_WrapWidth != 0.0f;
    const int column = HorizontalClass(m_Alignment);
    // The pen is at x, y. The width of a line leaves out trailing spaces: they collect in
    // pendingSpace and are added only when another glyph follows. breakX is the pen where the
    // latest run of spaces began, which is the line's width if it breaks there.
    float x = 0, y = 0;
    float lineWidth = 0, wordWidth = 0, pendingSpace = 0, breakX = 0, widest = 0;
    int lineStart = 0, wordStart = 0;
    float wordStartX = 0;

    // Characters [from, to): their vertices and cursor positions.
    auto move = [&](int from, int to, float dx, float dy) {
        for (int i = from; i < to; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                vertices[4 * i + k].x += dx;
                vertices[4 * i + k].y += dy;
            }
            m_CursorPositions[i].x += dx;
            m_CursorPositions[i].y += dy;
        }
    };
    // Lines are centred on, or end at, x 0 of generator space.
    auto alignLine = [&](int from, int to, float width) {
        // Rounding down keeps centred glyphs on whole pixels: a width of 25 shifts the line by
        // floor(0.5 - 12.5) = -12.
        if (column == 1)
            move(from, to, std::floor(0.5f - width * 0.5f), 0.0f);
        else if (column == 2)
            move(from, to, -width, 0.0f);
    };
    // Gives a character without a glyph four coinciding vertices and no indices, so that character
    // i owns vertices 4 * i to 4 * i + 3 in every case and move needs no exceptions.
    auto pointVertices = [&](int i) {
        for (int k = 0; k < 4; ++k)
            vertices[4 * i + k] = Vector3f(x, y, 0.0f);
    };

    for (int i = 0; i <= count; ++i)
    {
        m_CursorPositions[i] = Vector2f(x, y);
        // The extra pass at the end acts as a line break: it aligns the last line, records the end
        // cursor and adds its height. An empty text therefore has one cursor position and is one
        // line high.
        const int c = i == count ? 10 : chars[i];
        if (c == 9)
        {
            if (pendingSpace == 0.0f)
                breakX = x;
            pendingSpace = 0.0f;
            // A tab size that is not positive would divide by zero: the tab then only ends the word.
            if (m_TabSize > 0.0f && std::isfinite(m_TabSize))
            {
                // Moves to the next stop strictly after the pen: with a tab size of 16, x 10 goes
                // to 16 and x 16 goes to 32.
                const float stop = (std::floor(x / m_TabSize) + 1.0f) * m_TabSize;
                if (wrap && stop > m_WrapWidth)
                {
                    alignLine(lineStart, i, lineWidth);
                    y += lineHeight;
                    x = m_TabSize;
                    widest = std::max(widest, lineWidth);
                    lineWidth = m_TabSize;
                    lineStart = i + 1;
                }
                else
                {
                    x = stop;
                    lineWidth = x;
                }
            }
            wordWidth = 0.0f;
            wordStart = i + 1;
            wordStartX = x;
            pointVertices(i);
        }
        else if (c == 10)
        {
            pointVertices(i);
            alignLine(lineStart, i + 1, lineWidth);
            x = 0.0f;
            y += lineHeight;
            widest = std::max(widest, lineWidth);
            lineWidth = pendingSpace = wordWidth = 0.0f;
            lineStart = wordStart = i + 1;
            wordStartX = 0.0f;
        }
        else if (c == 32)
        {
            // A space never wraps by itself; it may run past the wrap width, and the next glyph
            // decides whether the line breaks.
            pointVertices(i);
            const float advance = font.GetCharacterWidth(32, m_FontSize, m_FontStyle);
            if (pendingSpace == 0.0f)
                breakX = x;
            pendingSpace += advance;
            wordWidth = 0.0f;
            x += advance;
            wordStart = i + 1;
            wordStartX = x;
        }
        else
        {
            Rectf v, t;
            bool flipped = false;
            font.GetCharacterRenderInfo(c, m_FontSize, m_FontStyle, v, t, flipped);
            const float advance = RoundText(font.GetCharacterWidth(c, m_FontSize, m_FontStyle));
            v = Rectf(RoundText(v.x), RoundText(v.y), RoundText(v.width), RoundText(v.height));
            if (font.HasKerningPairs() && i > 0)
            {
                if (const float* kerning = font.FindKerningPair(chars[i - 1], static_cast<uint16_t>(c)))
                    x += *kerning;
            }
            const int b = 4 * i;
            // The glyph rectangle's y is subtracted because generator space grows downward.
            vertices[b + 0] = Vector3f(x + v.x, y - v.y, 0.0f);
            vertices[b + 1] = Vector3f(x + v.x + v.width, y - v.y, 0.0f);
            vertices[b + 2] = Vector3f(x + v.x + v.width, y - v.y - v.height, 0.0f);
            vertices[b + 3] = Vector3f(x + v.x, y - v.y - v.height, 0.0f);
            uvs[b + 0] = Vector2f(t.x, t.y + t.height);
            uvs[b + 1] = Vector2f(t.x + t.width, t.y + t.height);
            uvs[b + 2] = Vector2f(t.x + t.width, t.y);
            uvs[b + 3] = Vector2f(t.x, t.y);
            // Swapping two opposite corners mirrors the texture rectangle across its diagonal, for
            // glyphs the font reports as flipped.
            if (flipped)
                std::swap(uvs[b + 0], uvs[b + 2]);
            const uint16_t quad[6] = {static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                      static_cast<uint16_t>(b),     static_cast<uint16_t>(b + 2),
                                      static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b)};
            indices.insert(indices.end(), quad, quad + 6);

            // Moves the current word, including this glyph, to the next line. With a wrap width of
            // 40, glyphs of 10 and a space of 4, "ab cd" breaks at d, since 34 + 10 > 40: the
            // first line is aligned with width 20, "cd" moves left by 24 and down one line, and
            // the pen becomes 10.
            if (wrap && x + advance > m_WrapWidth)
            {
                // One word fills the line: it breaks here.
                if (wordStart == lineStart)
                {
                    wordStart = i;
                    wordWidth = 0.0f;
                    breakX = x;
                    wordStartX = x;
                }
                alignLine(lineStart, wordStart, breakX);
                move(wordStart, i + 1, -wordStartX, lineHeight);
                widest = std::max(widest, lineWidth);
                lineStart = wordStart;
                x -= wordStartX;
                lineWidth = wordWidth;
                y += lineHeight;
                pendingSpace = 0.0f;
                wordStartX = 0.0f;
            }
            wordWidth += advance;
            x += advance;
            lineWidth += advance + pendingSpace;
            pendingSpace = 0.0f;
        }
    }

    const float width = RoundText(widest);
    const float left = column == 1 ? -RoundText(widest * 0.5f) : (column == 2 ? -width : 0.0f);
    // y has already passed the last line, so it equals the number of lines times the line height.
    m_Bounds = Rectf(left, 0.0f, width, y);

    if (mesh != nullptr)
    {
        mesh->SetVertices(vertices.data(), static_cast<int>(vertices.size()));
        mesh->SetUV(uvs.data(), static_cast<int>(uvs.size()));
        mesh->SetTriangles16(indices.data(), static_cast<unsigned>(indices.size()), 0, false);
        mesh->SetChannelsDirty(true, true);
    }
}

// Lines are aligned around x 0, so the origin goes to the rectangle's left edge, centre or right
// edge. For the middle row, a rectangle at y 10 of height 40 with text 20 high gives (10 + 50 -
// 20) * 0.5 = 20; text taller than the rectangle sticks out equally at both ends.
Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& rect) const
{
    const int column = HorizontalClass(m_Alignment);
    const float x = column == 0 ? RoundText(rect.x)
                                : (column == 1 ? RoundText(rect.x + rect.width * 0.5f) : RoundText(rect.x + rect.width));
    const int row = VerticalClass(m_Alignment);
    const float y = row == 0 ? rect.y
                             : (row == 1 ? (rect.y + (rect.y + rect.height) - m_Bounds.height) * 0.5f
                                         : rect.y + rect.height - m_Bounds.height);
    return Vector2f(x, RoundText(y));
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& rect, int index) const
{
    const int last = static_cast<int>(m_CursorPositions.size()) - 1;
    index = std::max(0, std::min(index, last));
    const Vector2f offset = GetTextOffset(rect);
    return Vector2f(m_CursorPositions[index].x + offset.x, m_CursorPositions[index].y + offset.y);
}

// A binary search over the cursor positions, which run line by line and from left to right: first
// by line, then by the midpoints to both neighbours. With cursors at 0, 10 and 20 on one line, x
// 13 lies between the midpoints 5 and 15 and gives index 1.
int TextMeshGenerator2::GetCursorIndex(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f offset = GetTextOffset(rect);
    const Vector2f q(point.x - offset.x, point.y - offset.y);
    const Font* font = GetFont();
    const float lineHeight = font != nullptr ? RoundText(font->GetLineSpacing(m_FontSize)) : 0.0f;
    const int n = static_cast<int>(m_CursorPositions.size()) - 1;
    int lo = 0;
    int hi = n;
    while (lo <= hi)
    {
        const int m = (lo + hi) / 2;
        const Vector2f& c = m_CursorPositions[m];
        if (q.y - lineHeight >= c.y)
        {
            lo = m + 1;
            continue;
        }
        if (q.y < c.y)
        {
            hi = m - 1;
            continue;
        }
        const Vector2f& next = m_CursorPositions[m == n ? m : m + 1];
        // A neighbour on another line counts as very far away, so a point beyond either end of a
        // line stays on that line.
        const float nextX = next.y != c.y ? 10000.0f : next.x;
        if (q.x > (c.x + nextX) * 0.5f)
        {
            lo = m + 1;
            continue;
        }
        const Vector2f& previous = m_CursorPositions[m == 0 ? m : m - 1];
        const float previousX = previous.y != c.y ? -10000.0f : previous.x;
        if (q.x < (c.x + previousX) * 0.5f)
        {
            hi = m - 1;
            continue;
        }
        return m;
    }
    // Reached when no position accepts the point: above the text this gives 0, below it the last
    // index.
    return hi < 0 ? 0 : hi;
}

// Stamps the frame even when the mesh is gone, so drawing a generator through a kept pointer also
// holds it in the cache.
void TextMeshGenerator2::RenderRaw(const ChannelBindings& channels)
{
    if (Mesh* mesh = GetMesh())
        DrawMeshSubset(channels, *mesh, 0);
    m_LastUsedFrame = CurrentGUIFrame();
}
