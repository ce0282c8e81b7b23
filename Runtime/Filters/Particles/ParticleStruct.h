#pragma once

// The particle record every particle component shares, the emitter's array of them and the
// per-emitter record the animator, the collider and the renderer read. Angles are radians here.

#include <cstdint>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

// One emitter never holds more: the device's quad index list draws 16,380 quads at most.
const int kMaxParticleCount = 16250;

struct Particle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    ColorRGBA32 color;
};

typedef std::vector<Particle> ParticleArray;

// Removal in O(1): the last particle takes the removed one's place.
inline void KillParticle(ParticleArray& particles, size_t index)
{
    particles[index] = particles.back();
    particles.pop_back();
}

struct ParticleInfo
{
    MinMaxBounds bounds;
    float baseMaxSize = 0.0f;
    float maxParticleSize = 0.0f;
    float maxEnergy = 0.0f;
    bool useWorldSpace = true;
    bool hasEmitted = false;
    bool isEmitting = false;
};

// The script form: 15 floats, rotation and angular velocity in degrees, colour channels in [0, 1].
struct ScriptParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    float color[4];
};
static_assert(sizeof(ScriptParticle) == 15 * sizeof(float), "the script form is 15 floats");

// The single-precision pi, widened, as the conversions use it.
const double kParticlePi = 3.1415927410125732;
inline float ParticleRadiansToDegrees(float radians)
{
    return static_cast<float>(radians * 0.5 / kParticlePi * 360.0);
}
inline float ParticleDegreesToRadians(float degrees)
{
    return static_cast<float>(degrees / 360.0 * 2.0 * kParticlePi);
}

// (int) of a float, with what a float from a file can hold (NaN, infinities, values past the int
// range) taken as 0 or the nearest bound instead of undefined behaviour.
inline int TruncateParticleCount(double value)
{
    if (!(value > -2147483648.0))
        return value < 0.0 ? -2147483647 - 1 : 0;
    if (value >= 2147483647.0)
        return 2147483647;
    return static_cast<int>(value);
}
