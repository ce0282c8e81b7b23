/*
 * Builds the seed inputs for two fuzz targets, one reading stored particle components and one
 * emitting from meshes, and passes each list to CheckOrWriteSeeds. Component seeds start from
 * objects reset to defaults, with some fields changed, and are their written bytes behind a
 * two-byte header. Mesh seeds are put together by hand from a small square.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace particletest;
using namespace managertransfertest;

namespace
{
using ParticleFuzzSeedTest = ParticleTest;

// Also the step between readers in a seed's first byte, so changing it gives existing seeds
// another meaning.
const int kParticleClassCount = 5;

// The first byte packs class and reader together: the collider (3) with reader 2 gives 3 + 5 × 2 =
// 13, and 13 % 5 and 13 / 5 give them back.
std::vector<uint8_t> ParticleSeed(int classIndex, int reader, uint8_t flags, const std::vector<uint8_t>& object)
{
    std::vector<uint8_t> seed(2 + object.size());
    seed[0] = static_cast<uint8_t>(classIndex + kParticleClassCount * reader);
    seed[1] = flags;
    std::copy(object.begin(), object.end(), seed.begin() + 2);
    return seed;
}

// Header, vertices, then 16-bit indices, in the mesh emitter target's layout.
std::vector<uint8_t> MeshSeed(uint8_t flags, const std::vector<Vector3f>& vertices, const std::vector<uint16_t>& indices)
{
    // Byte 0 holds the flags, byte 1 the vertex count and bytes 6 to 9 the index count; bytes 2 to
    // 5 stay zero. The square with six indices makes 10 + 48 + 12 = 70 bytes.
    std::vector<uint8_t> seed(10);
    seed[0] = flags;
    // One byte, so a mesh may have at most 255 vertices before the count wraps.
    seed[1] = static_cast<uint8_t>(vertices.size());
    const uint32_t count = static_cast<uint32_t>(indices.size());
    std::memcpy(&seed[6], &count, 4);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(vertices.data());
    seed.insert(seed.end(), v, v + vertices.size() * sizeof(Vector3f));
    const uint8_t* i = reinterpret_cast<const uint8_t*>(indices.data());
    seed.insert(seed.end(), i, i + indices.size() * 2);
    return seed;
}
} // namespace

// The seeds' components belong to no game object, so their bytes do not depend on instance IDs.
TEST_F(ParticleFuzzSeedTest, SeedsAreEveryParticleClassInEveryReaderAndMeshesOfEveryMode)
{
    // The caller casts the result to the concrete class, so the class ID passed in must match the
    // cast.
    auto make = [this](int32_t classID) -> Object& {
        Object* created = Create(classID);
        created->ResetToDefaults();
        return *created;
    };
    EllipsoidParticleEmitter& ellipsoid = static_cast<EllipsoidParticleEmitter&>(make(ClassID::EllipsoidParticleEmitter));
    ellipsoid.rndVelocity = Vector3f(2.0f, 4.0f, 2.0f);
    ellipsoid.tangentVelocity = Vector3f(0.0f, 0.0f, 1.0f);
    ellipsoid.oneShot = true;
    MeshParticleEmitter& meshEmitter = static_cast<MeshParticleEmitter&>(make(ClassID::MeshParticleEmitter));
    meshEmitter.m_InterpolateTriangles = true;
    meshEmitter.m_MaxNormalVelocity = 3.0f;
    ParticleAnimator& animator = static_cast<ParticleAnimator&>(make(ClassID::ParticleAnimator));
    animator.SetAutodestruct(true);
    animator.sizeGrow = 0.5f;
    animator.rndForce = Vector3f(1.0f, 1.0f, 1.0f);
    WorldParticleCollider& collider = static_cast<WorldParticleCollider&>(make(ClassID::WorldParticleCollider));
    collider.m_MinKillVelocity = 0.5f;
    collider.m_CollisionEnergyLoss = 0.25f;
    ParticleRenderer& renderer = static_cast<ParticleRenderer&>(make(ClassID::ParticleRenderer));
    renderer.m_StretchParticles = kParticleSortedBillboard;
    renderer.m_UVAnimation.xTile = 2;
    renderer.m_UVAnimation.yTile = 2;
    // The position here is the class index in the seed, and names must follow the same order. The
    // renderer's 4 is written out again further down.
    Object* objects[kParticleClassCount] = {&ellipsoid, &meshEmitter, &animator, &collider, &renderer};
    const char* names[kParticleClassCount] = {"ellipsoid", "meshemitter", "animator", "collider", "renderer"};
    fuzzseedcorpus::SeedList seeds;
    for (int i = 0; i < kParticleClassCount; ++i)
    {
        seeds.push_back({names[i], ParticleSeed(i, 0, 0, Write(*objects[i]))});
        seeds.push_back({std::string(names[i]) + "-big", ParticleSeed(i, 1, 0, WriteBigEndian(*objects[i]))});
        // The same bytes as for reader 0; only the reader number in the header differs.
        seeds.push_back({std::string(names[i]) + "-converting-v1", ParticleSeed(i, 2, 0, Write(*objects[i]))});
    }
    // The seeds above already hold their own bytes, so changing the renderer now leaves them as
    // they were.
    renderer.m_StretchParticles = kParticleStretched;
    seeds.push_back({"renderer-stretched", ParticleSeed(4, 0, 0, Write(renderer))});
    // A sheet of 16,383 x 16,384 tiles: more than a texture holds.
    renderer.m_UVAnimation.xTile = 16383;
    // The product is 268,419,072, which still fits in a 32-bit int. The stretched mode set above
    // stays on for this seed.
    renderer.m_UVAnimation.yTile = 16384;
    seeds.push_back({"renderer-tiles-past-a-texture", ParticleSeed(4, 0, 0, Write(renderer))});
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzParticleTransfer", seeds);

    // Four corners, split by the index lists below into two triangles along the diagonal from 0 to
    // 2. The strip list repeats indices, so it also holds triangles without area.
    const std::vector<Vector3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    fuzzseedcorpus::SeedList meshSeeds = {
        {"vertices", MeshSeed(0x10, square, {0, 1, 2, 0, 2, 3})},
        {"systematic", MeshSeed(0x11, square, {0, 1, 2, 0, 2, 3})},
        {"triangles", MeshSeed(0x12, square, {0, 1, 2, 0, 2, 3})},
        {"strip", MeshSeed(0x16, square, {0, 1, 2, 2, 2, 3, 3, 0, 2})},
        {"wide-indices", MeshSeed(0x1A, square, {0, 1, 2, 0, 2, 3})},
    };
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzMeshParticleEmitter", meshSeeds);
}
