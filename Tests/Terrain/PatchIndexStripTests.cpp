// The index strips of patch meshes for every neighbour mask: a closed tiling of the patch's 16 × 16
// quads winding up, with stitched edges using only their even vertices, and a strip drawing the
// same triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Runtime/Terrain/PatchIndexStrip.h"
#include "Runtime/Utilities/Stripify.h"

namespace
{
struct GridPoint
{
    int i;
    int j;
};

GridPoint PointOf(int index)
{
    return {index / 17, index % 17};
}

// Twice the signed area seen from above, positive when (b − a) × (c − a) points up (+y), with
// grid point (i, j) at (i, 0, j).
int TwiceUpArea(int a, int b, int c)
{
    const GridPoint pa = PointOf(a), pb = PointOf(b), pc = PointOf(c);
    const int bx = pb.i - pa.i, bz = pb.j - pa.j, cx = pc.i - pa.i, cz = pc.j - pa.j;
    return bz * cx - bx * cz;
}

bool OnPatchBorder(int a, int b)
{
    const GridPoint pa = PointOf(a), pb = PointOf(b);
    return (pa.i == pb.i && (pa.i == 0 || pa.i == 16)) || (pa.j == pb.j && (pa.j == 0 || pa.j == 16));
}

// The triangle with its smallest index first, winding kept.
std::array<int, 3> Canonical(int a, int b, int c)
{
    std::array<int, 3> t = {a, b, c};
    while (t[0] != std::min({a, b, c}))
        std::rotate(t.begin(), t.begin() + 1, t.end());
    return t;
}

TEST(PatchIndexStripTest, EveryMaskTilesThePatchWindingUpWithStitchedEdgesOnEvenVertices)
{
    for (int mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(mask);
        std::vector<uint16_t> triangles;
        BuildPatchTriangles(mask, triangles);
        const int stitchedEdges = 4 - __builtin_popcount(static_cast<unsigned>(mask));
        ASSERT_EQ(triangles.size(), static_cast<size_t>(3 * (512 - 8 * stitchedEdges)));
        EXPECT_LE(triangles.size(), static_cast<size_t>(kPatchTriangleIndexCapacity));

        // Every triangle winds up; together they cover exactly the 256 quads; every inner edge
        // is shared by two triangles running it in opposite directions, every border edge by one.
        int twiceArea = 0;
        std::map<std::pair<int, int>, int> directedEdges;
        std::multiset<std::array<int, 3>> list;
        for (size_t k = 0; k < triangles.size(); k += 3)
        {
            const int a = triangles[k], b = triangles[k + 1], c = triangles[k + 2];
            const int area = TwiceUpArea(a, b, c);
            EXPECT_GT(area, 0) << a << " " << b << " " << c;
            twiceArea += area;
            ++directedEdges[{a, b}];
            ++directedEdges[{b, c}];
            ++directedEdges[{c, a}];
            list.insert(Canonical(a, b, c));
        }
        EXPECT_EQ(twiceArea, 2 * 256);
        for (const auto& edge : directedEdges)
        {
            EXPECT_EQ(edge.second, 1) << edge.first.first << "->" << edge.first.second;
            const bool reversed = directedEdges.count({edge.first.second, edge.first.first}) != 0;
            EXPECT_EQ(reversed, !OnPatchBorder(edge.first.first, edge.first.second))
                << edge.first.first << "->" << edge.first.second;
        }

        // No vertex at an odd position of a stitched edge.
        for (uint16_t index : triangles)
        {
            const GridPoint p = PointOf(index);
            if ((mask & 1) == 0 && p.i == 0)
            {
                EXPECT_EQ(p.j % 2, 0);
            }
            if ((mask & 2) == 0 && p.i == 16)
            {
                EXPECT_EQ(p.j % 2, 0);
            }
            if ((mask & 4) == 0 && p.j == 16)
            {
                EXPECT_EQ(p.i % 2, 0);
            }
            if ((mask & 8) == 0 && p.j == 0)
            {
                EXPECT_EQ(p.i % 2, 0);
            }
        }

        // The cached strip draws exactly these triangles with their winding; the mask is taken
        // modulo 16.
        unsigned count = 0;
        const uint16_t* strip = GetPatchIndexStrip(mask + 16, count);
        ASSERT_NE(strip, nullptr);
        std::vector<uint32_t> fromStrip;
        StripToTriangleList(strip, count, fromStrip);
        std::multiset<std::array<int, 3>> drawn;
        for (size_t k = 0; k < fromStrip.size(); k += 3)
            drawn.insert(Canonical(static_cast<int>(fromStrip[k]), static_cast<int>(fromStrip[k + 1]),
                                   static_cast<int>(fromStrip[k + 2])));
        EXPECT_TRUE(drawn == list);
        unsigned again = 0;
        EXPECT_EQ(GetPatchIndexStrip(mask, again), strip);
        EXPECT_EQ(again, count);
    }
}
} // namespace
