#pragma once

// Places the glyphs of a dynamic font's texture: a set of candidate corners, tried in order of
// x + y (then x) from where the last search stopped, each fitting place slid toward the texture's
// origin. Knows nothing of pixels or fonts; the font uploads and records what it placed.

#include <set>
#include <utility>
#include <vector>

// A place reserved in a dynamic font's texture: a glyph and its padding.
struct FontTextureRect
{
    int x;
    int y;
    int width;
    int height;
};

class GlyphPacker
{
public:
    typedef std::pair<int, int> Corner;

    // An empty texture of that size: only (0, 0) is a candidate.
    GlyphPacker(int width, int height);
    // A texture already holding the given places, with the given candidates; the search starts at
    // the first candidate.
    GlyphPacker(int width, int height, const std::vector<Corner>& candidates,
                const std::vector<FontTextureRect>& placed);
    GlyphPacker(const GlyphPacker&) = delete;
    GlyphPacker& operator=(const GlyphPacker&) = delete;

    // Inside the texture and overlapping no placed rectangle.
    bool IsRectFree(int x, int y, int width, int height) const;
    // Reserves width × height at the first fitting candidate, slid left, then up (never onto
    // column or row 0 unless it started there). False when nothing fits; the next search then
    // starts at the first candidate.
    bool Place(int width, int height, int& x, int& y);

    const std::vector<FontTextureRect>& GetPlacedRects() const { return m_PlacedRects; }
    std::vector<Corner> GetCandidateCorners() const;

private:
    struct CornerOrder
    {
        bool operator()(const Corner& a, const Corner& b) const
        {
            const long long sa = static_cast<long long>(a.first) + a.second;
            const long long sb = static_cast<long long>(b.first) + b.second;
            return sa != sb ? sa < sb : a.first < b.first;
        }
    };
    typedef std::set<Corner, CornerOrder> CornerSet;

    CornerSet::iterator FindFrom(CornerSet::iterator start, int width, int height) const;

    int m_Width;
    int m_Height;
    std::vector<FontTextureRect> m_PlacedRects;
    CornerSet m_Candidates;
    CornerSet::iterator m_ScanStart;
};
