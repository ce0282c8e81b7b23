#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Runtime/Filters/Misc/GlyphPacker.h"

namespace
{
struct StagedPlacement
{
    const char* name;
    std::vector<GlyphPacker::Corner> candidates;
    std::vector<FontTextureRect> placed;
    int width;
    int height;
    GlyphPacker::Corner found;
    GlyphPacker::Corner expected;
};
} // namespace

// A glyph slides left first, then up, stopping at column 1 and row 1 unless it was found on
// column or row 0; the corner it was found at gives way to the two corners of its new place.
TEST(GlyphPackerTest, AFoundPlaceSlidesLeftThenUpButNotOntoTheEdges)
{
    const std::vector<StagedPlacement> cases = {
        {"free to the left and above", {{5, 9}}, {}, 3, 3, {5, 9}, {1, 1}},
        // Sliding up first would pass beside the block and reach (1, 1).
        {"left first, then up to a block", {{5, 9}}, {{1, 3, 2, 2}}, 2, 2, {5, 9}, {1, 5}},
        {"found on column 0", {{0, 7}}, {}, 2, 2, {0, 7}, {0, 1}},
        {"found on row 0", {{6, 0}}, {}, 2, 2, {6, 0}, {1, 0}},
        {"left stopped by a block", {{9, 1}}, {{3, 0, 2, 6}}, 2, 2, {9, 1}, {5, 1}},
        // (2, 2) comes first in x + y order but is covered; (5, 9) is the first that fits.
        {"first fitting candidate", {{5, 9}, {2, 2}}, {{0, 0, 5, 5}}, 2, 2, {5, 9}, {1, 5}},
        {"empty texture", {{0, 0}}, {}, 4, 6, {0, 0}, {0, 0}},
    };
    for (const StagedPlacement& c : cases)
    {
        SCOPED_TRACE(c.name);
        GlyphPacker packer(256, 256, c.candidates, c.placed);
        int x = -1, y = -1;
        ASSERT_TRUE(packer.Place(c.width, c.height, x, y));
        EXPECT_EQ(GlyphPacker::Corner(x, y), c.expected);
        ASSERT_EQ(packer.GetPlacedRects().size(), c.placed.size() + 1);
        const FontTextureRect& rect = packer.GetPlacedRects().back();
        EXPECT_EQ(rect.x, x);
        EXPECT_EQ(rect.y, y);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);

        std::vector<GlyphPacker::Corner> expectedCorners;
        for (const GlyphPacker::Corner& corner : c.candidates)
            if (corner != c.found)
                expectedCorners.push_back(corner);
        expectedCorners.push_back({x + c.width, y});
        expectedCorners.push_back({x, y + c.height});
        std::sort(expectedCorners.begin(), expectedCorners.end());
        std::vector<GlyphPacker::Corner> corners = packer.GetCandidateCorners();
        std::sort(corners.begin(), corners.end());
        EXPECT_EQ(corners, expectedCorners);
    }
}

// The search goes on from the corner after the last one used, wraps once to the first, and a
// failed search leaves everything but the scan start alone.
TEST(GlyphPackerTest, SearchContinuesWrapsOnceAndFailsCleanly)
{
    GlyphPacker packer(8, 8, {{0, 4}, {4, 0}, {6, 6}}, {});
    int x = -1, y = -1;
    ASSERT_TRUE(packer.Place(2, 2, x, y));
    EXPECT_EQ(GlyphPacker::Corner(x, y), GlyphPacker::Corner(0, 1));
    // The scan goes on at (4, 0), although (0, 3) and (2, 1), now before it, would fit.
    ASSERT_TRUE(packer.Place(2, 2, x, y));
    EXPECT_EQ(GlyphPacker::Corner(x, y), GlyphPacker::Corner(2, 0));
    // 3 × 3 does not fit at (6, 6), the last corner: the search wraps to (0, 3).
    ASSERT_TRUE(packer.Place(3, 3, x, y));
    EXPECT_EQ(GlyphPacker::Corner(x, y), GlyphPacker::Corner(0, 3));
    const std::vector<FontTextureRect> before = packer.GetPlacedRects();
    const std::vector<GlyphPacker::Corner> cornersBefore = packer.GetCandidateCorners();
    EXPECT_FALSE(packer.Place(9, 1, x, y));
    EXPECT_EQ(packer.GetPlacedRects().size(), before.size());
    EXPECT_EQ(packer.GetCandidateCorners(), cornersBefore);
}
