#pragma once

#include <cstdint>

struct Quaternionf;
struct Vector2f;
struct Vector3f;

// Xorshift-128 generator: four 32-bit words. Cheap, deterministic for a given seed, and the same
// sequence on every platform, which is what scripts that set a seed rely on.
class XorshiftRandom
{
public:
    explicit XorshiftRandom(uint32_t seed = 0) { SetSeed(seed); }

    // x = seed, y = 1812433253·x + 1, z = 1812433253·y + 1, w = 1812433253·z + 1 (wrapping).
    void SetSeed(uint32_t seed);
    // The current first word: the seed only until the first number is drawn.
    uint32_t GetSeed() const { return m_X; }

    // One step; returns the new last word.
    uint32_t Get();
    // One step mapped onto [0, 1], both ends included.
    float GetFloat();
    // r·min + (1 − r)·max with r = GetFloat(): r = 0 yields max, r = 1 yields min.
    float Range(float min, float max);
    // min <= result < max when min < max; max < result <= min when min > max; min when equal
    // (without drawing).
    int32_t RandomRangeInt(int32_t min, int32_t max);

    uint32_t GetX() const { return m_X; }
    uint32_t GetY() const { return m_Y; }
    uint32_t GetZ() const { return m_Z; }
    uint32_t GetW() const { return m_W; }

    bool operator==(const XorshiftRandom& other) const
    {
        return m_X == other.m_X && m_Y == other.m_Y && m_Z == other.m_Z && m_W == other.m_W;
    }

private:
    uint32_t m_X;
    uint32_t m_Y;
    uint32_t m_Z;
    uint32_t m_W;
};

// Random directions and rotations drawn from a generator, in the draw order scripts observe.
Vector3f RandomOnUnitSphere(XorshiftRandom& random);
Vector3f RandomInsideUnitSphere(XorshiftRandom& random);
Vector2f RandomInsideUnitCircle(XorshiftRandom& random);
// Never has a negative w.
Quaternionf RandomRotation(XorshiftRandom& random);

// The generator behind the script interface. Built before main (start-up slot kStaticInitRandom)
// and seeded from the calendar time in seconds, so two runs started in the same second draw the
// same numbers until a script sets a seed. Main thread only.
XorshiftRandom& GetScriptingRandom();
