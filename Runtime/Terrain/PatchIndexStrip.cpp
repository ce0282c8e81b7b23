#include "Runtime/Terrain/PatchIndexStrip.h"

#include <utility>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Stripify.h"

namespace
{
const int kLeftEdge = 1;
const int kRightEdge = 2;
const int kTopEdge = 4;
const int kBottomEdge = 8;

uint16_t PatchVertex(int i, int j)
{
    return static_cast<uint16_t>(i * 17 + j);
}

void AddTriangle(std::vector<uint16_t>& out, uint16_t a, uint16_t b, uint16_t c)
{
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Vertex (e, t) of an edge strip seen from that edge: e steps inward from the edge (0 on it, 1 the
// inner row), t runs along it. The left edge is the identity; the others are it turned or mirrored.
uint16_t EdgeVertex(int edge, int e, int t)
{
    switch (edge)
    {
    case kLeftEdge: return PatchVertex(e, t);
    case kRightEdge: return PatchVertex(16 - e, t);
    case kTopEdge: return PatchVertex(t, 16 - e);
    default: return PatchVertex(t, e);
    }
}

// The right and bottom edges are mirror images of the left one: their triangles swap two corners
// to keep winding up.
void AddEdgeTriangle(std::vector<uint16_t>& out, int edge, uint16_t a, uint16_t b, uint16_t c)
{
    if (edge == kRightEdge || edge == kBottomEdge)
        AddTriangle(out, b, a, c);
    else
        AddTriangle(out, a, b, c);
}

// Six fans along the edge, each over two quads of the edge strip, centred on the inner vertex
// beside an odd edge vertex, which they leave out.
void AddEdgeFans(std::vector<uint16_t>& out, int edge)
{
    for (int t = 3; t <= 13; t += 2)
    {
        AddEdgeTriangle(out, edge, EdgeVertex(edge, 1, t - 1), EdgeVertex(edge, 0, t - 1), EdgeVertex(edge, 1, t));
        AddEdgeTriangle(out, edge, EdgeVertex(edge, 0, t - 1), EdgeVertex(edge, 0, t + 1), EdgeVertex(edge, 1, t));
        AddEdgeTriangle(out, edge, EdgeVertex(edge, 0, t + 1), EdgeVertex(edge, 1, t + 1), EdgeVertex(edge, 1, t));
    }
}

// The quads between a corner and the fans of its stitched edges. (X, Y) is the corner's inner
// vertex, (dx, dy) the steps pointing inward; rowStitched: the corner's bottom or top edge,
// columnStitched: its left or right edge.
void AddCorner(std::vector<uint16_t>& out, int X, int Y, int dx, int dy, bool rowStitched, bool columnStitched)
{
    if (!rowStitched && !columnStitched)
        return;
    auto v = [&](int a, int b) { return PatchVertex(X + a * dx, Y + b * dy); };
    const uint16_t C = v(0, 0);
    std::vector<uint16_t> piece;
    if (rowStitched && columnStitched)
    {
        AddTriangle(piece, C, v(-1, 1), v(0, 1));
        AddTriangle(piece, v(1, -1), C, v(1, 0));
        AddTriangle(piece, C, v(-1, -1), v(-1, 1));
        AddTriangle(piece, C, v(1, -1), v(-1, -1));
    }
    else if (rowStitched)
    {
        AddTriangle(piece, C, v(-1, -1), v(-1, 0));
        AddTriangle(piece, v(1, -1), C, v(1, 0));
        AddTriangle(piece, C, v(1, -1), v(-1, -1));
    }
    else
    {
        AddTriangle(piece, v(0, 1), C, v(-1, 1));
        AddTriangle(piece, C, v(-1, -1), v(-1, 1));
        AddTriangle(piece, v(-1, -1), C, v(0, -1));
    }
    // Left-top and right-bottom are mirror images of the other two corners.
    const bool mirrored = dx * dy < 0;
    for (size_t k = 0; k < piece.size(); k += 3)
    {
        if (mirrored)
            std::swap(piece[k], piece[k + 1]);
        AddTriangle(out, piece[k], piece[k + 1], piece[k + 2]);
    }
}

struct PatchStripCacheEntry
{
    bool built = false;
    std::vector<uint16_t> strip;
};
} // namespace

void BuildPatchTriangles(int mask, std::vector<uint16_t>& triangles)
{
    mask &= 15;
    triangles.clear();
    triangles.reserve(kPatchTriangleIndexCapacity);
    const bool left = (mask & kLeftEdge) == 0;
    const bool right = (mask & kRightEdge) == 0;
    const bool top = (mask & kTopEdge) == 0;
    const bool bottom = (mask & kBottomEdge) == 0;

    const int i0 = left ? 1 : 0;
    const int i1 = right ? 15 : 16;
    const int j0 = bottom ? 1 : 0;
    const int j1 = top ? 15 : 16;
    for (int i = i0; i < i1; ++i)
    {
        for (int j = j0; j < j1; ++j)
        {
            AddTriangle(triangles, PatchVertex(i, j), PatchVertex(i, j + 1), PatchVertex(i + 1, j + 1));
            AddTriangle(triangles, PatchVertex(i, j), PatchVertex(i + 1, j + 1), PatchVertex(i + 1, j));
        }
    }
    if (left)
        AddEdgeFans(triangles, kLeftEdge);
    if (right)
        AddEdgeFans(triangles, kRightEdge);
    if (top)
        AddEdgeFans(triangles, kTopEdge);
    if (bottom)
        AddEdgeFans(triangles, kBottomEdge);

    AddCorner(triangles, 1, 15, 1, -1, top, left);
    AddCorner(triangles, 15, 15, -1, -1, top, right);
    AddCorner(triangles, 1, 1, 1, 1, bottom, left);
    AddCorner(triangles, 15, 1, -1, 1, bottom, right);
}

const uint16_t* GetPatchIndexStrip(int mask, unsigned& count)
{
    static PatchStripCacheEntry s_Strips[16];
    PatchStripCacheEntry& entry = s_Strips[mask & 15];
    if (!entry.built)
    {
        entry.built = true;
        std::vector<uint16_t> triangles;
        BuildPatchTriangles(mask, triangles);
        std::vector<uint32_t> strip;
        if (Stripify(triangles.data(), triangles.size(), strip))
            entry.strip.assign(strip.begin(), strip.end());
        else
            ErrorString("The terrain patch triangles could not be made into one strip");
    }
    count = static_cast<unsigned>(entry.strip.size());
    return entry.strip.empty() ? nullptr : entry.strip.data();
}
