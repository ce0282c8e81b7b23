#pragma once

// EllipsoidParticleEmitter (class 15): spawns inside the shell between an ellipsoid scaled by
// cbrt(m_MinEmitterRange) and the full ellipsoid, uniformly by volume, with speeds along the
// tangents of the spawn offset. Spawn draws come from the particle generator seeded 3.

#include "Runtime/Filters/Particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
    QUARN_DECLARE_OBJECT_CLASS(EllipsoidParticleEmitter, ParticleEmitter)
    QUARN_DECLARE_TRANSFER()
public:
    EllipsoidParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~EllipsoidParticleEmitter() override;

    Vector3f m_Ellipsoid;
    float m_MinEmitterRange;

protected:
    void InitNewParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                          size_t first) override;
};

// A point of the shell between the ellipsoid scaled by cbrt(minRange) and the full one.
Vector3f RandomPointBetweenEllipsoids(XorshiftRandom& random, const Vector3f& radii, float minRange);
