/*
 * Packs rectangles into a fixed area by trying the free corners left by earlier ones. Place
 * searches the ordered corners, checks each against the bounds and all placed rectangles, then
 * swaps the used corner for two new ones. An iterator kept between calls remembers where to
 * resume.
 */
#include "Runtime/Filters/Misc/GlyphPacker.h"

#include <cstdint>
#include <iterator>

GlyphPacker::GlyphPacker(int width, int height) : GlyphPacker(width, height, {Corner(0, 0)}, {})
{
}

GlyphPacker::GlyphPacker(int width, int height, const std::vector<Corner>& candidates,
                         const std::vector<FontTextureRect>& placed)
    : m_Width(width), m_Height(height), m_PlacedRects(placed), m_Candidates(candidates.begin(), candidates.end())
{
    m_ScanStart = m_Candidates.begin();
}

std::vector<GlyphPacker::Corner> GlyphPacker::GetCandidateCorners() const
{
    return std::vector<Corner>(m_Candidates.begin(), m_Candidates.end());
}

bool GlyphPacker::IsRectFree(int x, int y, int width, int height) const
{
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + width > m_Width || static_cast<int64_t>(y) + height > m_Height)
        return false;
    for (const FontTextureRect& b : m_PlacedRects)
    {
        // Edges are half-open, so rectangles that merely touch do not overlap.
        if (x < b.x + b.width && b.x < x + width && y < b.y + b.height && b.y < y + height)
            return false;
    }
    return true;
}

GlyphPacker::CornerSet::iterator GlyphPacker::FindFrom(CornerSet::iterator start, int width, int height) const
{
    for (CornerSet::iterator it = start; it != m_Candidates.end(); ++it)
        if (IsRectFree(it->first, it->second, width, height))
            return it;
    return m_Candidates.end();
}

bool GlyphPacker::Place(int width, int height, int& x, int& y)
{
    // Continuing from the last place lets a run of glyphs fill the texture in one sweep.
    CornerSet::iterator found = FindFrom(m_ScanStart, width, height);
    // Corners before the resume point are tried only now. This also covers a resume point at the
    // end of the set.
    if (found == m_Candidates.end() && m_ScanStart != m_Candidates.begin())
        found = FindFrom(m_Candidates.begin(), width, height);
    if (found == m_Candidates.end())
    {
        m_ScanStart = m_Candidates.begin();
        return false;
    }
    x = found->first;
    y = found->second;
    while (x > 1 && IsRectFree(x - 1, y, width, height))
        --x;
    while (y > 1 && IsRectFree(x, y - 1, width, height))
        --y;
    m_PlacedRects.push_back(FontTextureRect{x, y, width, height});
    // Erasing yields the next corner, and set insertions leave that iterator valid. A 10 by 12
    // glyph at (0, 0) adds corners (10, 0) and (0, 12).
    m_ScanStart = m_Candidates.erase(found);
    m_Candidates.insert(Corner(x + width, y));
    m_Candidates.insert(Corner(x, y + height));
    return true;
}
