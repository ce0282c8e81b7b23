/*
 * Implements a xorshift generator, the random points and rotations drawn from it, and the one
 * shared generator for scripts. Every sample comes down to XorshiftRandom::Get, which advances the
 * four state words, so the number and order of draws in each function decide what a seed produces.
 * Swapping two draws changes all later results for that seed.
 */
#include "Runtime/Math/Random.h"

#include <cmath>
#include <ctime>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/StaticInitOrder.h"

void XorshiftRandom::SetSeed(uint32_t seed)
{
    // An all-zero state would yield zeros forever. This chain cannot produce one: seed 0 gives
    // words 0, 1, 1812433254 and so on.
    const uint32_t kMultiplier = 1812433253u;
    m_X = seed;
    m_Y = kMultiplier * m_X + 1u;
    m_Z = kMultiplier * m_Y + 1u;
    m_W = kMultiplier * m_Z + 1u;
}

uint32_t XorshiftRandom::Get()
{
    // t has to capture the first word before the shift below overwrites it.
    uint32_t t = m_X ^ (m_X << 11);
    m_X = m_Y;
    m_Y = m_Z;
    m_Z = m_W;
    m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
    return m_W;
}

float XorshiftRandom::GetFloat()
{
    // The factor is rounded to float first; the product is then rounded again.
    const float kOneOverMantissaMax = static_cast<float>(1.0 / 8388607.0);
    // The mask keeps the low 23 bits, at most 8388607, which a float holds exactly.
    return static_cast<float>(Get() & 0x7FFFFFu) * kOneOverMantissaMax;
}

float XorshiftRandom::Range(float min, float max)
{
    float r = GetFloat();
    return r * min + (1.0f - r) * max;
}

int32_t XorshiftRandom::RandomRangeInt(int32_t min, int32_t max)
{
    // Unsigned arithmetic: the span of the full int range does not fit in a signed int, and the
    // result wraps back into [min, max) exactly.
    if (min < max)
    {
        // For min = -2 and max = 3 the span is 5, the remainder is 0 to 4 and the result is -2 to
        // 2.
        uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
        return static_cast<int32_t>(static_cast<uint32_t>(min) + Get() % span);
    }
    if (min > max)
    {
        // Counts down from min: for min = 3 and max = -2 the result runs from 3 to -1. Testing the
        // order first also keeps the span from being 0, which would divide by zero.
        uint32_t span = static_cast<uint32_t>(min) - static_cast<uint32_t>(max);
        return static_cast<int32_t>(static_cast<uint32_t>(min) - Get() % span);
    }
    return min;
}

Vector3f RandomOnUnitSphere(XorshiftRandom& random)
{
    // Slices of a sphere with equal height have equal area, so a uniform z with a uniform angle
    // covers the surface evenly.
    float z = random.Range(-1.0f, 1.0f);
    float angle = random.Range(0.0f, kTwoPI);
    float radius = std::sqrt(1.0f - z * z);
    return Vector3f(std::cos(angle) * radius, std::sin(angle) * radius, z);
}

Vector3f RandomInsideUnitSphere(XorshiftRandom& random)
{
    Vector3f direction = RandomOnUnitSphere(random);
    // Volume grows with the cube of the radius, so the cube root spreads points evenly: a draw of
    // 0.125 gives radius 0.5.
    return direction * std::pow(random.GetFloat(), 0.3333333432674408f);
}

Vector2f RandomInsideUnitCircle(XorshiftRandom& random)
{
    float angle = random.Range(0.0f, kTwoPI);
    // Area grows with the square of the radius, hence the square root: a draw of 0.25 gives radius
    // 0.5.
    float radius = std::pow(random.Range(0.0f, 1.0f), 0.5f);
    return Vector2f(std::cos(angle) * radius, std::sin(angle) * radius);
}

Quaternionf RandomRotation(XorshiftRandom& random)
{
    Quaternionf q;
    q.x = random.Range(-1.0f, 1.0f);
    q.y = random.Range(-1.0f, 1.0f);
    q.z = random.Range(-1.0f, 1.0f);
    q.w = random.Range(-1.0f, 1.0f);
    // Four draws near zero have no usable direction; the guarded form then returns the identity.
    q = NormalizeQuaternionSafe(q);
    // Negating all four components keeps the rotation and only picks the representative with w >=
    // 0.
    if (q.w < 0.0f)
        q = -q;
    return q;
}

namespace
{
struct ScriptingRandom
{
    XorshiftRandom random;

    ScriptingRandom() : random(static_cast<uint32_t>(std::time(nullptr)))
    {
        // Runs in the constructor body, so the generator is already seeded when the start-up slot
        // is recorded.
        RecordStaticInit(kStaticInitRandom);
    }
};

QUARN_STATIC_INIT(kStaticInitRandom) ScriptingRandom s_ScriptingRandom;
}

XorshiftRandom& GetScriptingRandom()
{
    // Hands out the shared object itself, so a draw or a new seed by one caller affects the
    // numbers every other caller gets.
    return s_ScriptingRandom.random;
}
