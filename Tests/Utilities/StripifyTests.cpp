#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Utilities/Stripify.h"

namespace
{
typedef std::vector<uint32_t> Indices;
typedef std::array<uint32_t, 3> Triangle;

// The triangle rotated so its smallest index comes first: the same triangle with the same
// winding compares equal however its vertices were rotated; the reversed triangle does not.
Triangle Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// The non-degenerate triangles of a list, canonical and sorted: what a strip must draw.
std::vector<Triangle> DrawnTriangles(const Indices& list)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 3 <= list.size(); i += 3)
        if (list[i] != list[i + 1] && list[i] != list[i + 2] && list[i + 1] != list[i + 2])
            triangles.push_back(Canonical(list[i], list[i + 1], list[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<uint16_t> To16Bit(const Indices& indices)
{
    std::vector<uint16_t> result;
    for (uint32_t index : indices)
    {
        EXPECT_LT(index, 65536u);
        result.push_back(uint16_t(index));
    }
    return result;
}

// The strip read back as a triangle list, in list winding.
Indices ReadBack(const Indices& strip)
{
    std::vector<uint16_t> strip16 = To16Bit(strip);
    Indices list;
    StripToTriangleList(strip16.data(), strip16.size(), list);
    return list;
}

// A grid of columns × rows quads, each as two triangles wound the same way, so neighbours walk
// their shared edges in opposite directions. With wrap the grid closes into a torus.
Indices Grid(uint32_t columns, uint32_t rows, bool wrap = false)
{
    uint32_t rowLength = wrap ? columns : columns + 1;
    uint32_t rowCount = wrap ? rows : rows + 1;
    auto vertex = [&](uint32_t x, uint32_t y) { return (y % rowCount) * rowLength + (x % rowLength); };
    Indices list;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
        {
            uint32_t v00 = vertex(x, y), v10 = vertex(x + 1, y), v01 = vertex(x, y + 1), v11 = vertex(x + 1, y + 1);
            list.insert(list.end(), {v00, v10, v11, v00, v11, v01});
        }
    return list;
}

// A closed fan of count triangles around vertex 0.
Indices Fan(uint32_t count)
{
    Indices list;
    for (uint32_t i = 1; i <= count; ++i)
        list.insert(list.end(), {0, i, i == count ? 1 : i + 1});
    return list;
}

// Deterministic scrambling: a seeded linear congruential generator.
struct Scrambler
{
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Some triangles removed (holes), the rest shuffled, each with its vertices rotated: the
// same surface presented in a different order.
Indices Scramble(const Indices& list, uint32_t seed, uint32_t keepOutOf8)
{
    Scrambler random{seed};
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 3 <= list.size(); i += 3)
    {
        if (random.Next() % 8 >= keepOutOf8)
            continue;
        Triangle t = {list[i], list[i + 1], list[i + 2]};
        std::rotate(t.begin(), t.begin() + random.Next() % 3, t.end());
        triangles.push_back(t);
    }
    for (size_t i = triangles.size(); i > 1; --i)
        std::swap(triangles[i - 1], triangles[random.Next() % i]);
    Indices result;
    for (const Triangle& t : triangles)
        result.insert(result.end(), t.begin(), t.end());
    return result;
}

::testing::AssertionResult StripDrawsTheList(const Indices& list, const Indices& strip)
{
    std::vector<Triangle> expected = DrawnTriangles(list);
    std::vector<Triangle> drawn = DrawnTriangles(ReadBack(strip));
    if (drawn != expected)
    {
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "the strip draws " << drawn.size() << " triangles, the list " << expected.size();
        for (size_t i = 0; i < std::min(drawn.size(), expected.size()); ++i)
            if (drawn[i] != expected[i])
                return failure << "; first difference: (" << drawn[i][0] << ", " << drawn[i][1] << ", " << drawn[i][2]
                               << ") drawn where (" << expected[i][0] << ", " << expected[i][1] << ", "
                               << expected[i][2] << ") was expected";
        return failure;
    }
    if (CountStripTriangles(strip.data(), strip.size()) != expected.size())
        return ::testing::AssertionFailure() << "CountStripTriangles disagrees with the drawn triangles";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(CountStripTriangles, CountsWindowsOfThreeDifferentIndices)
{
    struct Case
    {
        Indices strip;
        size_t triangles;
    };
    const Case cases[] = {
        {{}, 0},
        {{0, 1}, 0},
        {{0, 1, 2}, 1},
        {{0, 1, 1, 2}, 0},
        {{0, 1, 2, 3}, 2},
        {{0, 0, 0}, 0},
        {{0, 1, 0}, 0},
        {{0, 1, 2, 0, 1, 2}, 4},
        {{2, 0, 1, 1, 5, 5, 5, 3, 4}, 2},
        {{70000, 70001, 70002}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.strip));
        EXPECT_EQ(CountStripTriangles(c.strip.data(), c.strip.size()), c.triangles);
        if (c.strip.empty() || *std::max_element(c.strip.begin(), c.strip.end()) < 65536)
        {
            std::vector<uint16_t> strip16 = To16Bit(c.strip);
            EXPECT_EQ(CountStripTriangles(strip16.data(), strip16.size()), c.triangles);
        }
    }
}

TEST(StripToTriangleList, AppendsNonDegenerateWindowsInListWinding)
{
    struct Case
    {
        Indices strip;
        Indices appended;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 1}, {}},
        {{0, 1, 2}, {0, 1, 2}},
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {{0, 1, 1, 2}, {}},
        // A joint of degenerate windows between two strips.
        {{2, 0, 1, 1, 5, 5, 5, 3, 4}, {2, 0, 1, 5, 3, 4}},
        // Odd windows after degenerate ones still swap.
        {{0, 1, 2, 2, 3, 4, 5}, {0, 1, 2, 3, 2, 4, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.strip));
        std::vector<uint16_t> strip16 = To16Bit(c.strip);
        Indices list = {9, 9, 9};
        StripToTriangleList(strip16.data(), strip16.size(), list);
        Indices expected = {9, 9, 9};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(list, expected);
    }
}

TEST(Stripify, SmallListsGiveTheirKnownStrips)
{
    struct Case
    {
        const char* what;
        Indices list;
        Indices strip;
    };
    const Case cases[] = {
        {"single triangle", {0, 1, 2}, {2, 0, 1}},
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
        // The joint's windows are degenerate and the second strip's window keeps the list winding.
        {"two separate triangles", {0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
        // Started from an end (fewest neighbours), run forward over all three and turned round.
        {"three in a row", {0, 1, 2, 2, 1, 3, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"indices beyond a whole triangle are ignored", {0, 1, 2, 7, 8}, {2, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Indices strip = {42};
        ASSERT_TRUE(Stripify(c.list.data(), c.list.size(), strip));
        EXPECT_EQ(strip, c.strip);
        EXPECT_EQ(strip.capacity(), strip.size());
        EXPECT_TRUE(StripDrawsTheList(c.list, strip));

        std::vector<uint16_t> list16 = To16Bit(c.list);
        Indices strip16;
        ASSERT_TRUE(Stripify(list16.data(), list16.size(), strip16));
        EXPECT_EQ(strip16, c.strip);
    }
}

TEST(Stripify, EmptyListGivesAnEmptyStrip)
{
    const Indices lists[] = {{}, {0, 1}};
    for (const Indices& list : lists)
    {
        Indices strip = {1, 2, 3};
        EXPECT_TRUE(Stripify(list.data(), list.size(), strip));
        EXPECT_TRUE(strip.empty());
    }
}

TEST(Stripify, EdgeSharedByThreeTrianglesFailsAndLeavesTheOutputAlone)
{
    const Indices lists[] = {
        {0, 1, 2, 1, 0, 3, 0, 1, 4},
        // A third triangle on a diagonal inside a larger mesh.
        [] {
            Indices grid = Grid(4, 4);
            grid.insert(grid.end(), {0, 6, 100});
            return grid;
        }(),
    };
    for (const Indices& list : lists)
    {
        Indices strip = {7, 7};
        EXPECT_FALSE(Stripify(list.data(), list.size(), strip));
        EXPECT_EQ(strip, (Indices{7, 7}));
        EXPECT_EQ(strip.capacity(), 2u);
    }
}

TEST(Stripify, EveryStripDrawsExactlyTheListWithItsWinding)
{
    struct Case
    {
        const char* what;
        Indices list;
    };
    const Case cases[] = {
        {"one row", Grid(10, 1)},
        {"square grid", Grid(8, 8)},
        {"wide grid", Grid(33, 5)},
        {"grid large enough for several index blocks", Grid(64, 64)},
        {"closed torus: every triangle has three neighbours", Grid(6, 4, true)},
        {"larger torus", Grid(16, 9, true)},
        {"open fan",
         [] {
             Indices fan = Fan(9);
             fan.resize(fan.size() - 3);
             return fan;
         }()},
        {"closed fan", Fan(12)},
        {"grid shuffled, rotated", Scramble(Grid(20, 20), 1, 8)},
        {"grid with holes", Scramble(Grid(20, 20), 2, 6)},
        {"grid mostly holes", Scramble(Grid(24, 24), 3, 2)},
        {"torus shuffled", Scramble(Grid(12, 12, true), 4, 8)},
        {"torus with holes", Scramble(Grid(12, 12, true), 5, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Indices strip;
        ASSERT_TRUE(Stripify(c.list.data(), c.list.size(), strip));
        EXPECT_EQ(strip.capacity(), strip.size());
        EXPECT_TRUE(StripDrawsTheList(c.list, strip));
    }
}

TEST(Stripify, NeighboursOfOppositeFacingKeepTheirOwnWinding)
{
    // Triangles that walk a shared edge the same way face opposite sides; one strip window
    // cannot pass between them without turning one of them over.
    Indices pair = {0, 1, 2, 1, 2, 3};
    Indices mixed = Grid(8, 8);
    for (size_t t = 0; t < mixed.size() / 3; t += 3)
        std::swap(mixed[t * 3], mixed[t * 3 + 1]);
    for (const Indices& list : {pair, mixed, Scramble(mixed, 6, 7)})
    {
        Indices strip;
        ASSERT_TRUE(Stripify(list.data(), list.size(), strip));
        EXPECT_TRUE(StripDrawsTheList(list, strip));
    }
}

TEST(Stripify, DegenerateTrianglesAreLeftOut)
{
    // Degenerate triangles on the grid's own edges, and one of a single vertex.
    Indices list = Grid(5, 5);
    list.insert(list.begin() + 6, {0, 0, 1});
    list.insert(list.end(), {1, 7, 7, 3, 3, 3, 7, 1, 7});
    Indices strip;
    ASSERT_TRUE(Stripify(list.data(), list.size(), strip));
    EXPECT_TRUE(StripDrawsTheList(list, strip));
    EXPECT_EQ(CountStripTriangles(strip.data(), strip.size()), 50u);

    const Indices onlyDegenerate = {0, 0, 1, 2, 2, 2};
    Indices empty = {5};
    ASSERT_TRUE(Stripify(onlyDegenerate.data(), onlyDegenerate.size(), empty));
    EXPECT_TRUE(empty.empty());
}

TEST(Stripify, DependsOnlyOnWhichIndicesAreEqual)
{
    // Moving every index by the same amount, across the sign bit of the sort keys, moves the
    // strip by the same amount.
    const Indices list = Scramble(Grid(30, 30), 7, 7);
    const uint32_t offset = 0x7FFFFE00u;
    Indices moved;
    for (uint32_t index : list)
        moved.push_back(index + offset);
    ASSERT_LT(*std::min_element(moved.begin(), moved.end()), 0x80000000u);
    ASSERT_GE(*std::max_element(moved.begin(), moved.end()), 0x80000000u);

    Indices strip, movedStrip;
    ASSERT_TRUE(Stripify(list.data(), list.size(), strip));
    ASSERT_TRUE(Stripify(moved.data(), moved.size(), movedStrip));
    ASSERT_EQ(movedStrip.size(), strip.size());
    for (size_t i = 0; i < strip.size(); ++i)
        ASSERT_EQ(movedStrip[i], strip[i] + offset) << "index " << i;
}
