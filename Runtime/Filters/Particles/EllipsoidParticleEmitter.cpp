/*
 * Spawns particles around an ellipsoid and pushes them along directions derived from their offset.
 * Each particle in InitNewParticles gets its energy, its place, then an offset that serves twice:
 * rotated, it moves the particle, and unrotated, it yields the launch directions.
 */
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"

#include <cmath>

#include "Runtime/Math/Random.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(EllipsoidParticleEmitter)

namespace
{
// The mesh emitter uses index 2 and the animator index 0, so draws made here do not shift their
// sequences.
const int kEllipsoidRandomIndex = 1;
}

EllipsoidParticleEmitter::EllipsoidParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : ParticleEmitter(allocator, mode), m_Ellipsoid(1.0f, 1.0f, 1.0f), m_MinEmitterRange(0.0f)
{
}

EllipsoidParticleEmitter::~EllipsoidParticleEmitter() = default;

template<class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.AlignStream();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", kSimpleEditorMask);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

QUARN_IMPLEMENT_TRANSFER(EllipsoidParticleEmitter)

Vector3f RandomPointBetweenEllipsoids(XorshiftRandom& random, const Vector3f& radii, float minRange)
{
    Vector3f direction = RandomOnUnitSphere(random);
    direction = Vector3f(direction.x * radii.x, direction.y * radii.y, direction.z * radii.z);
    // The cube root evens out the volume: with minRange 0, a draw of 0.125 gives k = 0.5, so an
    // eighth of the points fall in the inner half-size ellipsoid, which holds an eighth of the
    // volume.
    float k = std::pow(random.Range(minRange, 1.0f), 0.33333334f);
    return direction * k;
}

void EllipsoidParticleEmitter::InitNewParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                                const Matrix3x3f& rotation, size_t first)
{
    XorshiftRandom& random = GetParticleRandomGenerator(kEllipsoidRandomIndex);
    SpawnContext context = MakeSpawnContext(baseVelocity, rotation);
    // Slots before first belong to particles already alive and are left alone.
    for (size_t i = first; i < particles.size(); ++i)
    {
        Particle& particle = particles[i];
        InitParticleEnergy(random, particle, context.dt);
        PlaceAndLaunch(random, context, particle);
        Vector3f offset = RandomPointBetweenEllipsoids(random, m_Ellipsoid, m_MinEmitterRange);
        particle.position += rotation.MultiplyVector3(offset);
        particle.velocity = baseVelocity;
        FinishSpawn(random, context, particle);
        // Flat and at right angles to the offset: (1, 0, 0) gives (0, 0, -1).
        Vector3f t1 = NormalizeOrDefault(Vector3f(offset.z, 0.0f, -offset.x));
        Vector3f t2 = NormalizeOrDefault(Vector3f(offset.x, 0.0f, -offset.y));
        Vector3f t3 = NormalizeOrDefault(offset);
        // Added after FinishSpawn and on top of the base velocity. The directions are in the
        // emitter's own axes, hence the rotation.
        particle.velocity += rotation.MultiplyVector3(t1 * tangentVelocity.x) +
                             rotation.MultiplyVector3(t2 * tangentVelocity.y) +
                             rotation.MultiplyVector3(t3 * tangentVelocity.z);
        particle.color = ColorRGBA32(255, 255, 255, 255);
        particle.size = random.Range(minSize, maxSize);
        GetInfo().bounds.Encapsulate(particle.position);
    }
}
