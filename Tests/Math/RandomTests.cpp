#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
const float kUnitFactor = static_cast<float>(1.0 / 8388607.0);

// Advances a copy by n steps, to count how many numbers an operation drew.
XorshiftRandom Advanced(XorshiftRandom random, int steps)
{
    for (int i = 0; i < steps; ++i)
        random.Get();
    return random;
}
}

TEST(XorshiftRandom, SeedingDerivesEachWordFromThePreviousOne)
{
    struct Case
    {
        uint32_t seed, x, y, z, w;
    };
    // y = 1812433253·x + 1 and so on, modulo 2^32.
    const Case cases[] = {
        {0u, 0u, 1u, 1812433254u, 1900727103u},
        {1u, 1u, 1812433254u, 1900727103u, 3690981084u},
        {12345u, 12345u, 2003863422u, 878305975u, 684417332u},
    };
    for (const Case& c : cases)
    {
        XorshiftRandom random(c.seed);
        EXPECT_EQ(random.GetX(), c.x);
        EXPECT_EQ(random.GetY(), c.y);
        EXPECT_EQ(random.GetZ(), c.z);
        EXPECT_EQ(random.GetW(), c.w);
        EXPECT_EQ(random.GetSeed(), c.seed);

        XorshiftRandom reseeded(999u);
        reseeded.Get();
        reseeded.SetSeed(c.seed);
        EXPECT_TRUE(reseeded == random);
    }
}

TEST(XorshiftRandom, FirstValuesOfKnownSeeds)
{
    // Seed 0 by hand: x = 0 so t = 0, and w = 0x714ACB3F; w ^ (w >> 19) = 0x714ACB3F ^ 0xE29 = 0x714AC516.
    // Next: t = 1 ^ (1 << 11) = 0x801; 0x714AC516 ^ 0xE29 ^ 0x801 ^ 0x8 = 0x714AC336.
    struct Case
    {
        uint32_t seed;
        uint32_t values[4];
    };
    const Case cases[] = {
        {0u, {0x714AC516u, 0x714AC336u, 0x215638C0u, 0x06621CE6u}},
        {1u, {0xDBFFF5AAu, 0x8BE31B0Au, 0xACD72A7Au, 0x883AF03Au}},
        {12345u, {0x294B1DECu, 0xDAF324CCu, 0x2144297Fu, 0x52F52EA2u}},
    };
    for (const Case& c : cases)
    {
        XorshiftRandom random(c.seed);
        for (uint32_t expected : c.values)
            EXPECT_EQ(random.Get(), expected) << "seed " << c.seed;
    }

    // The seed reads back only until the first draw; then it is the old y.
    XorshiftRandom random(0u);
    EXPECT_EQ(random.GetSeed(), 0u);
    random.Get();
    EXPECT_EQ(random.GetSeed(), 1u);
}

TEST(XorshiftRandom, UnitValueUsesTheLow23BitsOfOneStep)
{
    XorshiftRandom random(0u);
    // 0x714AC516 & 0x7FFFFF = 0x4AC516.
    EXPECT_EQ(random.GetFloat(), float(0x4AC516) * kUnitFactor);
    EXPECT_EQ(kUnitFactor * float(0x7FFFFF), 1.0f);

    XorshiftRandom a(77u), b(77u);
    for (int i = 0; i < 1000; ++i)
    {
        float r = a.GetFloat();
        EXPECT_EQ(r, float(b.Get() & 0x7FFFFFu) * kUnitFactor);
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 1.0f);
    }
}

TEST(XorshiftRandom, RangeWeightsMinByTheUnitValue)
{
    XorshiftRandom a(5u), b(5u);
    for (int i = 0; i < 100; ++i)
    {
        float r = b.GetFloat();
        // Range(0, 1) is 1 - r, not r.
        EXPECT_EQ(a.Range(0.0f, 1.0f), 1.0f - r);
    }
    XorshiftRandom c(6u), d(6u);
    float r = d.GetFloat();
    EXPECT_EQ(c.Range(-3.0f, 5.0f), r * -3.0f + (1.0f - r) * 5.0f);
}

TEST(XorshiftRandom, RandomRangeIntEdgeCases)
{
    XorshiftRandom random(42u);
    const XorshiftRandom before = random;
    EXPECT_EQ(random.RandomRangeInt(5, 5), 5);
    EXPECT_TRUE(random == before);  // equal bounds draw nothing

    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(random.RandomRangeInt(0, 1), 0);

    std::set<int> seen;
    for (int i = 0; i < 200; ++i)
    {
        int value = random.RandomRangeInt(3, 0);
        EXPECT_TRUE(value == 3 || value == 2 || value == 1) << value;
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 3u);

    for (int i = 0; i < 200; ++i)
    {
        int value = random.RandomRangeInt(-10, 10);
        EXPECT_GE(value, -10);
        EXPECT_LT(value, 10);
    }

    // The result follows the drawn word exactly, also across the whole int range.
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    XorshiftRandom a(9u), b(9u);
    EXPECT_EQ(a.RandomRangeInt(10, 17), 10 + int(b.Get() % 7u));
    EXPECT_EQ(a.RandomRangeInt(17, 10), 17 - int(b.Get() % 7u));
    for (int i = 0; i < 100; ++i)
    {
        int32_t low = a.RandomRangeInt(kMin, kMax);
        EXPECT_EQ(int64_t(low), int64_t(kMin) + int64_t(b.Get() % 0xFFFFFFFFu));
        EXPECT_LT(low, kMax);
        int32_t high = a.RandomRangeInt(kMax, kMin);
        EXPECT_EQ(int64_t(high), int64_t(kMax) - int64_t(b.Get() % 0xFFFFFFFFu));
        EXPECT_GT(high, kMin);
    }
}

TEST(XorshiftRandom, DirectionsAndRotationsDrawInOrder)
{
    XorshiftRandom random(3u), reference(3u);

    Vector3f onSphere = RandomOnUnitSphere(random);
    float z = reference.Range(-1.0f, 1.0f);
    float angle = reference.Range(0.0f, 6.2831855f);
    EXPECT_EQ(onSphere.z, z);
    EXPECT_FLOAT_EQ(onSphere.x, std::cos(angle) * std::sqrt(1.0f - z * z));
    EXPECT_NEAR(std::sqrt(onSphere.x * onSphere.x + onSphere.y * onSphere.y + onSphere.z * onSphere.z), 1.0f, 1e-6f);
    EXPECT_TRUE(random == reference);

    for (int i = 0; i < 50; ++i)
    {
        XorshiftRandom start = random;
        Vector3f inside = RandomInsideUnitSphere(random);
        EXPECT_LE(Magnitude(inside), 1.0f + 1e-6f);
        EXPECT_TRUE(random == Advanced(start, 3));

        start = random;
        Vector2f circle = RandomInsideUnitCircle(random);
        EXPECT_LE(Magnitude(circle), 1.0f + 1e-6f);
        EXPECT_TRUE(random == Advanced(start, 2));

        start = random;
        Quaternionf rotation = RandomRotation(random);
        EXPECT_NEAR(Magnitude(rotation), 1.0f, 1e-6f);
        EXPECT_GE(rotation.w, 0.0f);
        EXPECT_TRUE(random == Advanced(start, 4));
    }
}

TEST(XorshiftRandom, GeneratorsSeededWithTheSameSecondAgree)
{
    const uint32_t second = static_cast<uint32_t>(std::time(nullptr));
    XorshiftRandom a(second), b(second);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.Get(), b.Get());

    // The process-wide generator was seeded from the calendar time before main and has not
    // drawn yet in this process, so its state is exactly the seeding of that second.
    XorshiftRandom& scripting = GetScriptingRandom();
    const uint32_t seededAt = scripting.GetSeed();
    EXPECT_LE(seededAt, second);
    EXPECT_GE(seededAt, second - 3600u);
    EXPECT_TRUE(scripting == XorshiftRandom(seededAt));
}

TEST(StaticInit, MathGlobalsAreConstructedInTheirSlots)
{
    int randomIndex = -1, identityIndex = -1, infinityIndex = -1;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        switch (GetStaticInitRecord(i))
        {
            case kStaticInitRandom: randomIndex = i; break;
            case kStaticInitIdentityMatrix: identityIndex = i; break;
            case kStaticInitInfinity: infinityIndex = i; break;
            default: break;
        }
        if (i > 0)
        {
            EXPECT_LT(GetStaticInitRecord(i - 1), GetStaticInitRecord(i));
        }
    }
    ASSERT_GE(randomIndex, 0);
    ASSERT_GE(identityIndex, 0);
    ASSERT_GE(infinityIndex, 0);
    EXPECT_LT(randomIndex, identityIndex);
    EXPECT_LT(identityIndex, infinityIndex);
}
