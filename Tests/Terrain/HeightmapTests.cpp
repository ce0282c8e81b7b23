#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Terrain/Heightmap.h"

namespace
{
// A 65² grid (two levels) with heights from a function of the sample.
template<class Function>
void FillHeightmap(Heightmap& heightmap, int resolution, Function height)
{
    heightmap.SetResolution(resolution);
    int size = heightmap.GetWidth();
    std::vector<float> values(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            values[y * size + x] = height(x, y);
    heightmap.SetHeights(0, 0, size, size, values.data(), false);
}

// The largest distance between the fine samples and the patch drawn at its level, worked out
// straight from the definition: the coarse surface is the bilinear blend of the patch's corners
// at the patch stride.
float ReferencePatchError(const Heightmap& heightmap, int x, int y, int level)
{
    int s = 1 << level;
    float error = 0.0f;
    for (int i = 0; i <= 16 * s; i++)
    {
        for (int j = 0; j <= 16 * s; j++)
        {
            int ca = std::min(i / s, 16), cb = std::min(j / s, 16);
            int ca1 = std::min(ca + 1, 16), cb1 = std::min(cb + 1, 16);
            float ta = static_cast<float>(i - ca * s) / s, tb = static_cast<float>(j - cb * s) / s;
            auto coarse = [&](int a, int b) { return heightmap.GetHeight(s * (16 * x + a), s * (16 * y + b)); };
            float interpolated = (1 - tb) * ((1 - ta) * coarse(ca, cb) + ta * coarse(ca1, cb)) +
                                 tb * ((1 - ta) * coarse(ca, cb1) + ta * coarse(ca1, cb1));
            float fine = heightmap.GetHeight(16 * s * x + i, 16 * s * y + j);
            error = std::max(error, std::fabs(fine - interpolated));
        }
    }
    return error;
}
} // namespace

TEST(Heightmap, AdjustedSizeRoundsToThePatchGridAndStopsAt4097)
{
    const int cases[][2] = {{0, 33}, {33, 33}, {50, 33}, {51, 65}, {64, 65}, {84, 65}, {85, 129}, {152, 129},
                            {513, 513}, {4097, 4097}, {-7, 33}};
    for (const auto& c : cases)
        EXPECT_EQ(Heightmap::GetAdjustedSize(c[0]), c[1]) << c[0];
    // A larger request is refused with an error, not met with gigabytes.
    EXPECT_EQ(Heightmap::GetAdjustedSize(100000), 4097);
    Heightmap heightmap;
    heightmap.SetResolution(1 << 30);
    EXPECT_EQ(heightmap.GetWidth(), 4097);
    EXPECT_EQ(heightmap.GetLevels(), 8);
    EXPECT_EQ(heightmap.GetSamples().size(), 4097u * 4097u);
}

TEST(Heightmap, SetHeightsRoundsAndClampsAndQueriesClamp)
{
    Heightmap heightmap;
    heightmap.SetResolution(33);
    heightmap.SetSize(Vector3f(32.0f, 600.0f, 64.0f));
    const float values[] = {1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    heightmap.SetHeights(3, 4, 2, 2, values, false);
    const std::vector<int16_t>& samples = heightmap.GetSamples();
    int h = heightmap.GetHeight();
    EXPECT_EQ(samples[3 * h + 4], 32766);
    EXPECT_EQ(samples[4 * h + 4], 0);
    EXPECT_EQ(samples[3 * h + 5], 16383);
    EXPECT_EQ(samples[4 * h + 5], 0);

    const float corner = 0.25f;
    heightmap.SetHeights(0, 32, 1, 1, &corner, false);
    EXPECT_FLOAT_EQ(heightmap.GetHeight(-5, 1000), heightmap.GetHeight(0, 32));
    EXPECT_NEAR(heightmap.GetHeight(-5, 1000), 150.0f, 0.01f);

    const float last = 0.75f;
    heightmap.SetHeights(32, 32, 1, 1, &last, false);
    EXPECT_FLOAT_EQ(heightmap.GetInterpolatedHeight(1.0f, 1.0f), heightmap.GetHeight(32, 32));
    float out[4];
    heightmap.GetHeights(3, 4, 2, 2, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 16383.0f / 32766.0f);
    EXPECT_EQ(heightmap.GetSize().x, 32.0f);
    EXPECT_EQ(heightmap.GetSize().z, 64.0f);
}

TEST(Heightmap, InterpolatedHeightFollowsTheCellDiagonal)
{
    // One raised corner (1, 0) of cell (0, 0): below the diagonal the height rises towards it,
    // above the diagonal the cell is flat.
    Heightmap heightmap;
    heightmap.SetResolution(33);
    heightmap.SetSize(Vector3f(32.0f, 32766.0f, 32.0f));
    const float raised = 100.0f / 32766.0f;
    heightmap.SetHeights(1, 0, 1, 1, &raised, false);
    float cell = 1.0f / 32.0f;
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(0.75f * cell, 0.25f * cell), 50.0f, 0.01f);
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(0.25f * cell, 0.75f * cell), 0.0f, 0.01f);
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(cell, 0.0f), 100.0f, 0.01f);
}

TEST(Heightmap, FlatTerrainHasNoErrorAndItsOwnHeightRange)
{
    Heightmap heightmap;
    FillHeightmap(heightmap, 65, [](int, int) { return 0.4f; });
    float normalised = std::floor(0.4f * 32766 + 0.5f) / 32766;
    for (int i = 0; i < heightmap.GetPatchCount(); i++)
    {
        EXPECT_EQ(heightmap.GetPrecomputedError(i), 0.0f) << i;
        EXPECT_NEAR(heightmap.GetMinMaxPatchHeights()[2 * i], normalised, 1e-6f) << i;
        EXPECT_NEAR(heightmap.GetMinMaxPatchHeights()[2 * i + 1], normalised, 1e-6f) << i;
    }
    Vector3f normal = heightmap.GetInterpolatedNormal(0.3f, 0.6f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(heightmap.GetSteepness(0.3f, 0.6f), 0.0f, 0.01f);
}

TEST(Heightmap, PatchErrorsMatchABruteForceReference)
{
    Heightmap heightmap;
    FillHeightmap(heightmap, 65, [](int x, int y) {
        return 0.5f + 0.3f * std::sin(x * 0.37f) * std::cos(y * 0.23f) + ((x * 7 + y * 13) % 5) * 0.01f;
    });
    heightmap.SetSize(Vector3f(64.0f, 200.0f, 64.0f));
    ASSERT_EQ(heightmap.GetLevels(), 2);
    ASSERT_EQ(heightmap.GetPatchCount(), 16 + 4 + 1);
    int nonZero = 0;
    for (int level = 0; level <= 2; level++)
    {
        int patches = 1 << (2 - level);
        for (int y = 0; y < patches; y++)
        {
            for (int x = 0; x < patches; x++)
            {
                float expected = ReferencePatchError(heightmap, x, y, level);
                EXPECT_NEAR(heightmap.GetPrecomputedError(x, y, level), expected, 1e-3f)
                    << x << "," << y << " level " << level;
                nonZero += expected > 0.0f;
                AABB bounds = heightmap.GetPatchBounds(x, y, level);
                float span = 16.0f * (1 << level);
                EXPECT_FLOAT_EQ(bounds.GetMin().x, x * span);
                EXPECT_FLOAT_EQ(bounds.GetMax().z, (y + 1) * span);
            }
        }
    }
    EXPECT_EQ(nonZero, 5); // every coarse patch loses detail
}

TEST(Heightmap, NormalsOfATiltedPlaneAreTheSameEverywhereAndLeanDownhill)
{
    // Heights rise 0.5 world units per sample along x (or along y) on a grid of 2-unit steps. The
    // Sobel sums weigh four samples on each side two steps apart (8 × 0.5 / 2 = 2) against an
    // up component of 5, which leans the normals further than the plane's own (0.25 against 1):
    // the terrain's shading has always used that weight.
    struct Case
    {
        bool alongX;
        Vector3f expected;
    };
    const Case cases[] = {{true, NormalizeVector3Safe(Vector3f(-2.0f, 5.0f, 0.0f))},
                          {false, NormalizeVector3Safe(Vector3f(0.0f, 5.0f, -2.0f))}};
    for (const Case& c : cases)
    {
        Heightmap heightmap;
        FillHeightmap(heightmap, 33, [&](int x, int y) { return (c.alongX ? x : y) * 0.5f / 64.0f; });
        heightmap.SetSize(Vector3f(64.0f, 64.0f, 64.0f));
        for (float u : {0.2f, 0.5f, 0.8f})
        {
            for (float v : {0.3f, 0.61f})
            {
                Vector3f normal = heightmap.GetInterpolatedNormal(u, v);
                EXPECT_NEAR(normal.x, c.expected.x, 1e-3f) << u << "," << v;
                EXPECT_NEAR(normal.y, c.expected.y, 1e-3f) << u << "," << v;
                EXPECT_NEAR(normal.z, c.expected.z, 1e-3f) << u << "," << v;
            }
        }
        EXPECT_NEAR(heightmap.GetSteepness(0.5f, 0.5f), std::acos(c.expected.y) * 180.0f / 3.1415927f, 0.05f);
    }
}

TEST(Heightmap, DelayedHeightsMarkTouchedPatchesUntilRecomputed)
{
    Heightmap heightmap;
    FillHeightmap(heightmap, 65, [](int, int) { return 0.0f; });
    std::vector<int> notified;
    heightmap.SetChangedCallback([&](int flags) { notified.push_back(flags); });
    // A 4 × 4 brush well inside patch (1, 2) of level 0.
    std::vector<float> brush(16, 0.6f);
    heightmap.SetHeights(20, 36, 4, 4, brush.data(), true);
    EXPECT_EQ(notified, std::vector<int>{4});

    std::vector<int> expected = {heightmap.GetPatchIndex(1, 2, 0), heightmap.GetPatchIndex(0, 1, 1),
                                 heightmap.GetPatchIndex(0, 0, 2)};
    for (int i = 0; i < heightmap.GetPatchCount(); i++)
    {
        bool touched = std::find(expected.begin(), expected.end(), i) != expected.end();
        EXPECT_EQ(std::isinf(heightmap.GetPrecomputedError(i)), touched) << i;
    }
    std::vector<int> recomputed = {99};
    heightmap.RecomputeInvalidPatches(recomputed);
    EXPECT_EQ(recomputed, expected);
    for (int i = 0; i < heightmap.GetPatchCount(); i++)
        EXPECT_FALSE(std::isinf(heightmap.GetPrecomputedError(i))) << i;
    EXPECT_GT(heightmap.GetPrecomputedError(0, 0, 2), 0.0f);
    EXPECT_NEAR(heightmap.GetMinMaxPatchHeights()[2 * expected[0] + 1], 0.6f, 1e-4f);
    heightmap.RecomputeInvalidPatches(recomputed);
    EXPECT_TRUE(recomputed.empty());
}

TEST(Heightmap, StoredDataThatDoesNotFitTheGridBecomesAFlatGrid)
{
    struct Case
    {
        const char* name;
        int width, height, levels;
        size_t samples, errors, ranges;
        Vector3f scale;
        bool valid;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"good", 65, 65, 2, 65 * 65, 21, 42, Vector3f(1, 2, 3), true},
        {"patch data left out", 33, 33, 1, 33 * 33, 0, 0, Vector3f(1, 2, 3), true},
        {"not square", 65, 33, 2, 65 * 33, 21, 42, Vector3f(1, 2, 3), false},
        {"size not of the levels", 64, 64, 2, 64 * 64, 21, 42, Vector3f(1, 2, 3), false},
        {"levels 0", 17, 17, 0, 17 * 17, 1, 2, Vector3f(1, 2, 3), false},
        {"levels 9", 8193, 8193, 9, 0, 0, 0, Vector3f(1, 2, 3), false},
        {"samples short", 65, 65, 2, 100, 21, 42, Vector3f(1, 2, 3), false},
        {"errors short", 65, 65, 2, 65 * 65, 20, 42, Vector3f(1, 2, 3), false},
        {"zero scale", 65, 65, 2, 65 * 65, 21, 42, Vector3f(1, 0, 3), false},
        {"infinite scale", 65, 65, 2, 65 * 65, 21, 42, Vector3f(inf, 1, 3), false},
    };
    for (const Case& c : cases)
    {
        Heightmap heightmap;
        std::vector<int16_t> samples(c.samples, 1000);
        bool valid = heightmap.SetFromStoredData(samples, std::vector<float>(c.errors, 0.0f),
                                                 std::vector<float>(c.ranges, 0.0f), c.width, c.height, c.levels,
                                                 c.scale, "Island");
        EXPECT_EQ(valid, c.valid) << c.name;
        int size = c.valid ? c.width : 33;
        EXPECT_EQ(heightmap.GetWidth(), size) << c.name;
        EXPECT_EQ(heightmap.GetSamples().size(), static_cast<size_t>(size) * size) << c.name;
        EXPECT_EQ(heightmap.GetMinMaxPatchHeights().size(), 2u * heightmap.GetPatchCount()) << c.name;
        // Every query stays inside the samples.
        EXPECT_TRUE(std::isfinite(heightmap.GetInterpolatedHeight(0.99f, 2.0f))) << c.name;
    }
    // Left-out patch data is recomputed from the samples.
    Heightmap heightmap;
    heightmap.SetFromStoredData(std::vector<int16_t>(33 * 33, 16383), {}, {}, 33, 33, 1, Vector3f(1, 1, 1), "Island");
    EXPECT_NEAR(heightmap.GetMinMaxPatchHeights()[0], 0.5f, 1e-4f);
}

namespace
{
// A drawn terrain in a grid of terrains, as the patch renderer stands for one.
struct NeighborTile : HeightmapNeighbors
{
    const HeightmapNeighbors* GetLeftNeighbor() const override { return left; }
    const HeightmapNeighbors* GetRightNeighbor() const override { return right; }
    const HeightmapNeighbors* GetBottomNeighbor() const override { return bottom; }
    const HeightmapNeighbors* GetTopNeighbor() const override { return top; }
    const Heightmap* GetNeighborHeightmap() const override { return heightmap; }

    const Heightmap* heightmap = nullptr;
    const NeighborTile* left = nullptr;
    const NeighborTile* right = nullptr;
    const NeighborTile* bottom = nullptr;
    const NeighborTile* top = nullptr;
};
} // namespace

TEST(Heightmap, HeightsAcrossBordersComeFromTheNeighboursAndRepeatTheEdgeWithoutThem)
{
    // Three terrains in an L: centre, its left, and the left one's bottom; each terrain's samples
    // say which terrain and which sample they are.
    Heightmap centre, left, leftBottom, ghostData;
    FillHeightmap(centre, 33, [](int x, int y) { return 0.5f + 0.001f * x + 0.0001f * y; });
    FillHeightmap(left, 33, [](int x, int y) { return 0.1f + 0.001f * x + 0.0001f * y; });
    FillHeightmap(leftBottom, 33, [](int x, int y) { return 0.3f + 0.001f * x + 0.0001f * y; });
    NeighborTile centreTile, leftTile, leftBottomTile, ghost;
    centreTile.heightmap = &centre;
    leftTile.heightmap = &left;
    leftBottomTile.heightmap = &leftBottom;
    centreTile.left = &leftTile;
    leftTile.right = &centreTile;
    leftTile.bottom = &leftBottomTile;
    // A neighbour whose terrain data is missing counts as none.
    centreTile.right = &ghost;
    centreTile.top = &ghost;

    struct Case
    {
        int x, y;
        const Heightmap* expectedMap;
        int expectedX, expectedY;
    };
    const Case kCases[] = {
        {5, 7, &centre, 5, 7},          // inside
        {-1, 7, &left, 31, 7},          // left: the shared edge column is skipped
        {-1, -1, &leftBottom, 31, 31},  // left, then the left terrain's bottom
        {33, 4, &centre, 32, 4},        // right neighbour without data: the edge repeats
        {4, 33, &centre, 4, 32},        // top neighbour without data
        {3, -1, &centre, 3, 0},         // no bottom neighbour of the centre
    };
    for (const Case& c : kCases)
        EXPECT_EQ(centre.GetHeightRespectingNeighbors(c.x, c.y, &centreTile), c.expectedMap->GetHeight(c.expectedX, c.expectedY))
            << c.x << "," << c.y;
    EXPECT_EQ(centre.GetHeightRespectingNeighbors(-1, 7, nullptr), centre.GetHeight(0, 7));

    // On the border the normal sees the neighbour's slope; inside it is the plain normal.
    Vector3f inside = centre.CalculateNormalSobelRespectingNeighbors(9, 9, &centreTile);
    Vector3f plain = centre.CalculateNormalSobel(9, 9);
    EXPECT_EQ(inside.x, plain.x);
    EXPECT_EQ(inside.z, plain.z);
    // The left terrain lies 0.4 lower: across the border the surface climbs steeply in x.
    EXPECT_LT(centre.CalculateNormalSobelRespectingNeighbors(0, 9, &centreTile).x, centre.CalculateNormalSobel(0, 9).x - 0.1f);
}
