// The shared gradient noise: lattice zeros, the sign symmetry, its range, the reference gradients,
// and the inputs that name no cell.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Math/PerlinNoise.h"

TEST(PerlinNoise, IsZeroOnTheLatticeSymmetricInSignAndStaysWithinItsRange)
{
    // At whole coordinates the offset to the cell's own corner is 0 and the other corners get no
    // weight, so the noise vanishes. Values past 255 and below 0 also exercise the wrapping.
    const float lattice[][2] = {{0, 0}, {1, 0}, {0, 1}, {17, 255}, {256, 3}, {1000, 1000}, {-5, 7}};
    for (const auto& p : lattice)
        EXPECT_EQ(0.0f, PerlinNoise::Noise(p[0], p[1])) << p[0] << ", " << p[1];

    float smallest = 0.0f, largest = 0.0f;
    bool varies = false;
    for (int i = 0; i < 4000; ++i)
    {
        // The walk takes x to about 692, well beyond one 256-cell period.
        const float x = i * 0.173f + 0.05f;
        const float y = i * 0.071f + 0.31f;
        const float n = PerlinNoise::Noise(x, y);
        EXPECT_EQ(n, PerlinNoise::Noise(-x, -y));
        EXPECT_EQ(n, PerlinNoise::Noise(-x, y));
        smallest = std::fmin(smallest, n);
        largest = std::fmax(largest, n);
        // Without this, a function returning 0 everywhere would pass the symmetry and range
        // checks.
        varies = varies || std::fabs(n) > 0.1f;
    }
    EXPECT_TRUE(varies);
    EXPECT_GE(smallest, -1.0f);
    EXPECT_LE(largest, 1.0f);
    // The lattice repeats every 256 cells.
    EXPECT_EQ(PerlinNoise::Noise(3.25f, 7.5f), PerlinNoise::Noise(259.25f, 7.5f));
}

TEST(PerlinNoise, GradientsAreTheReferenceOnesWithoutTheThirdAxis)
{
    // Hash 0 selects u + v = 5, hash 1 selects v - u = 1 and hash 4 selects u alone. Hash 16 must
    // repeat hash 0.
    struct Case
    {
        int hash;
        float expected;
    };
    // u = 2, v = 3.
    const Case cases[] = {{0, 5.0f},  {1, 1.0f},  {2, -1.0f}, {3, -5.0f}, {4, 2.0f},  {5, -2.0f},
                          {6, 2.0f},  {7, -2.0f}, {8, 3.0f},  {9, -3.0f}, {10, 3.0f}, {11, -3.0f},
                          {12, 5.0f}, {13, -3.0f}, {14, 1.0f}, {15, -3.0f}, {16, 5.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, PerlinNoise::Grad(c.hash, 2.0f, 3.0f)) << "hash " << c.hash;
}

TEST(PerlinNoise, NonFiniteCoordinatesAndHugeOnesGiveAFiniteValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(0.0f, PerlinNoise::Noise(nan, 1.5f));
    EXPECT_EQ(0.0f, PerlinNoise::Noise(0.5f, inf));
    EXPECT_EQ(0.0f, PerlinNoise::Noise(-inf, -inf));
    // Both values lie far outside any 32-bit integer, so a direct conversion of the cell index
    // would be undefined. Only finiteness is required.
    EXPECT_TRUE(std::isfinite(PerlinNoise::Noise(3.0e38f, 1.0e20f)));
}
