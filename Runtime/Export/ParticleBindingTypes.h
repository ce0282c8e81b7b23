#pragma once

// The record a script's ParticleEmitter.Emit passes for one particle: 14 floats, angles in
// degrees, the colour as floats.

#include "Runtime/Math/Vector3.h"

struct ParticleEmitRecord
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy;
    float color[4];
    float rotation;
    float angularVelocity;
};
static_assert(sizeof(ParticleEmitRecord) == 14 * sizeof(float), "the emit record is 14 floats");
