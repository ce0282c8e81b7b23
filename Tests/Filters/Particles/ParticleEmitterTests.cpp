/*
 * Tests the ellipsoid particle emitter from stored settings to spawned particles. Each test builds
 * its own emitter with MakeEllipsoidSystem, sets the public fields, then drives it through
 * UpdateEmitter, AddParticles or WriteParticles and inspects the particle array. UpdateEmitter
 * covers rate, carry and path between frames, while AddParticles is called directly where only the
 * spawn shape matters. Two helpers supply input: a struct that writes the emitter's fields in
 * stored order, and a maker of script-side particles in script units. Tests that loop over several
 * setups destroy the object at the end of each pass, so one pass does not leave its emitter to the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Misc/Player.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace particletest;
using namespace managertransfertest;

namespace
{
using ParticleEmitterTest = ParticleTest;

// The emitter's stored layout, version 1 or 2, with the ellipsoid's fields after it.
struct StoredEllipsoidEmitter
{
    static const char* GetTypeString() { return "EllipsoidParticleEmitter"; }
    int version = 2;
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1, emit = 0;
    // minEmission and maxEmission differ, so a reader that slipped by one field would fail the
    // check for 9.
    float minSize = 0.5f, maxSize = 0.75f, minEnergy = 1.0f, maxEnergy = 2.0f, minEmission = 7.0f, maxEmission = 9.0f;
    Vector3f worldVelocity = Vector3f(1, 2, 3), localVelocity = Vector3f(4, 5, 6), rndVelocity = Vector3f(7, 8, 9);
    float emitterVelocityScale = 2.0f;
    Vector3f tangentVelocity = Vector3f(0.5f, 0.25f, 0.125f);
    float angularVelocity = 30.0f, rndAngularVelocity = 15.0f;
    uint8_t rndRotation = 1, worldSpace = 0, oneShot = 1;
    Vector3f ellipsoid = Vector3f(2, 3, 4);
    float minEmitterRange = 0.25f;
    // The order of these calls is the stored layout. Moving, adding or dropping one shifts the
    // data behind it for a reader that goes by position.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        // The version is set before the emitter's own fields, and it decides how
        // emitterVelocityScale is understood on reading.
        transfer.SetFieldVersion(version);
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Transfer(emit, "m_Emit");
        // Two one-byte flags come before the floats, so the stream is padded here.
        transfer.AlignStream();
        transfer.Transfer(minSize, "minSize");
        transfer.Transfer(maxSize, "maxSize");
        transfer.Transfer(minEnergy, "minEnergy");
        transfer.Transfer(maxEnergy, "maxEnergy");
        transfer.Transfer(minEmission, "minEmission");
        transfer.Transfer(maxEmission, "maxEmission");
        transfer.Transfer(worldVelocity, "worldVelocity");
        transfer.Transfer(localVelocity, "localVelocity");
        transfer.Transfer(rndVelocity, "rndVelocity");
        transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
        transfer.Transfer(tangentVelocity, "tangentVelocity");
        transfer.Transfer(angularVelocity, "angularVelocity");
        transfer.Transfer(rndAngularVelocity, "rndAngularVelocity");
        transfer.Transfer(rndRotation, "rndRotation");
        transfer.Transfer(worldSpace, "Simulate in Worldspace?");
        transfer.Transfer(oneShot, "m_OneShot");
        // Three more one-byte flags end the base part. The padding keeps the ellipsoid's own
        // fields aligned.
        transfer.AlignStream();
        transfer.Transfer(ellipsoid, "m_Ellipsoid");
        transfer.Transfer(minEmitterRange, "m_MinEmitterRange");
    }
};

// Fills a particle in script units: rotation in degrees and colour as floats from 0 to 1. The
// empty initializer leaves velocity, green and blue at zero, which the colour check on the written
// particle relies on.
ScriptParticle MakeScriptParticle(float x, float energy)
{
    ScriptParticle particle = {};
    particle.position = Vector3f(x, 0.0f, 0.0f);
    particle.size = 1.0f;
    particle.rotation = 90.0f;
    particle.energy = energy;
    // Lower than the energy of 2 that the cap test passes in, so that test can see the start
    // energy being raised to it.
    particle.startEnergy = 0.5f;
    particle.color[0] = 1.0f;
    particle.color[3] = 0.5f;
    return particle;
}
} // namespace

TEST_F(ParticleEmitterTest, StoredFieldsReadThroughEveryReader)
{
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
    for (StoredReader reader : kAllReaders)
    {
        StoredEllipsoidEmitter stored;
        // Names the emitter's own game object, so reading m_GameObject gives back the link the
        // emitter already has.
        stored.gameObject = object;
        ReadStored(reader, emitter, stored);
        EXPECT_FALSE(emitter.GetEmit()) << ReaderName(reader);
        EXPECT_EQ(9.0f, emitter.maxEmission) << ReaderName(reader);
        EXPECT_EQ(Vector3f(7, 8, 9), emitter.rndVelocity) << ReaderName(reader);
        EXPECT_EQ(2.0f, emitter.emitterVelocityScale) << ReaderName(reader);
        EXPECT_EQ(Vector3f(0.5f, 0.25f, 0.125f), emitter.tangentVelocity) << ReaderName(reader);
        EXPECT_TRUE(emitter.rndRotation && !emitter.useWorldSpace && emitter.oneShot) << ReaderName(reader);
        EXPECT_EQ(Vector3f(2, 3, 4), emitter.m_Ellipsoid) << ReaderName(reader);
        EXPECT_EQ(0.25f, emitter.m_MinEmitterRange) << ReaderName(reader);
    }
    // Version 1 stored the share of the emitter's own speed 40 times larger.
    StoredEllipsoidEmitter old;
    old.version = 1;
    old.gameObject = object;
    SafeReadStored(emitter, old);
    // The stored 2.0 divided by 40 gives 0.05, where version 2 keeps 2.0 as it is.
    EXPECT_FLOAT_EQ(0.05f, emitter.emitterVelocityScale);
}

// Continuous emission: rate × dt plus the carry, truncated; the reserve (rate × life) caps the array.
TEST_F(ParticleEmitterTest, ContinuousRateCarriesFractionsAndStopsAtTheReserve)
{
    struct Case
    {
        float minEmission, maxEmission, maxEnergy, dt;
        int frames;
        // A value of -1 means that no single count is expected, and the test then accepts 10 to 30
        // particles.
        int expectedCount;
        // The largest rise allowed in one frame: 0.8 rounds up to 1 in the first case, and 50 ×
        // 0.5 gives 25 in the second.
        int maxPerFrame;
    };
    // The second case would emit 10 × 25 = 250 particles without the reserve. It reaches 150 after
    // six frames, and the other four must add nothing.
    const Case cases[] = {
        {50.0f, 50.0f, 3.0f, 0.016f, 125, 100, 1},   // 2 s at 0.8 a frame: 0 or 1 each frame
        {50.0f, 50.0f, 3.0f, 0.5f, 10, 150, 25},     // the reserve of 150 (50 × 3) is reached
        {-20.0f, -20.0f, 3.0f, 0.1f, 5, 0, 0},       // a negative rate emits nothing
        {30.0f, 10.0f, 10.0f, 1.0f, 1, -1, 30},      // min above max: a draw between the two
    };
    for (const Case& c : cases)
    {
        GameObject* object = nullptr;
        EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
        emitter.minEmission = c.minEmission;
        emitter.maxEmission = c.maxEmission;
        // Equal minimum and maximum life takes the random draw out of it, so the reserve is
        // exactly rate × life.
        emitter.minEnergy = emitter.maxEnergy = c.maxEnergy;
        int previous = 0;
        for (int frame = 0; frame < c.frames; ++frame)
        {
            emitter.UpdateEmitter(c.dt);
            int added = emitter.GetParticleCount() - previous;
            EXPECT_GE(added, 0);
            EXPECT_LE(added, c.maxPerFrame) << c.minEmission << " frame " << frame;
            previous = emitter.GetParticleCount();
        }
        // The tolerance of 1 allows for float rounding in the carry, which can move a particle to
        // the next frame.
        if (c.expectedCount >= 0)
            EXPECT_NEAR(c.expectedCount, emitter.GetParticleCount(), 1) << c.minEmission << " dt " << c.dt;
        else
            EXPECT_TRUE(emitter.GetParticleCount() >= 10 && emitter.GetParticleCount() <= 30);
        // The negative amount has to remain in the carry after the last frame rather than be reset
        // to zero.
        if (c.minEmission < 0.0f)
        {
            EXPECT_LT(emitter.GetEmissionCarry(), 0.0f);
        }
        DestroyNow(*object);
    }
}

TEST_F(ParticleEmitterTest, OneShotBurstsOnlyWhileEmpty)
{
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
    emitter.oneShot = true;
    emitter.minEmission = emitter.maxEmission = 10.4f;
    emitter.UpdateEmitter(0.02f);
    EXPECT_EQ(10, emitter.GetParticleCount());
    emitter.UpdateEmitter(0.02f);
    EXPECT_EQ(10, emitter.GetParticleCount());
    emitter.ClearParticles();
    // Far beyond the range of int. Converting such a float to int is undefined in C++, so the
    // limit has to apply before the conversion.
    emitter.minEmission = emitter.maxEmission = 1e30f;
    emitter.UpdateEmitter(0.02f);
    EXPECT_EQ(kMaxParticleCount, emitter.GetParticleCount());
}

// Hostile settings (as a file may hold them) never grow the array past the cap nor break the carry.
TEST_F(ParticleEmitterTest, HostileSettingsKeepTheArrayBounded)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // Columns are minEmission, maxEmission, minEnergy and maxEnergy. Comparisons with NaN are
    // false, so a plain "greater than the cap" test would let the NaN rows through.
    const float values[][4] = {
        {nan, nan, 3.0f, 3.0f}, {50.0f, 50.0f, nan, nan}, {inf, inf, 3.0f, 3.0f}, {1e30f, 1e30f, 1e30f, 1e30f},
        {-inf, inf, -1.0f, 1e20f},
    };
    for (bool oneShot : {false, true})
        for (const auto& v : values)
        {
            GameObject* object = nullptr;
            EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
            emitter.oneShot = oneShot;
            emitter.minEmission = v[0];
            emitter.maxEmission = v[1];
            emitter.minEnergy = v[2];
            emitter.maxEnergy = v[3];
            emitter.minSize = nan;
            // One emitter takes all four steps in turn, so a carry spoiled by the huge or the NaN
            // step is still in use for the step after it.
            for (float dt : {0.02f, 1e9f, nan, -1.0f})
                emitter.UpdateEmitter(dt);
            EXPECT_LE(emitter.GetParticleCount(), kMaxParticleCount);
            // Twice the cap leaves room for a vector that grows by doubling. A reserve taken
            // straight from rate × life could not pass with 1e30 × 1e30.
            EXPECT_LE(emitter.GetParticles().capacity(), static_cast<size_t>(kMaxParticleCount) * 2);
            DestroyNow(*object);
        }
}

TEST_F(ParticleEmitterTest, ScriptParticlesAreCutAtTheCapAndDeadOnesDropped)
{
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
    std::vector<ScriptParticle> many(20000, MakeScriptParticle(1.0f, 2.0f));
    // Zero and negative energy both count as dead. The particle at index 3 is marked with x = 7 so
    // that its new place can be found.
    many[1].energy = 0.0f;
    many[2].energy = -1.0f;
    many[3].position.x = 7.0f;
    emitter.WriteParticles(many.data(), static_cast<int>(many.size()));
    EXPECT_TRUE(m_Log.Contains("You are assigning more than 16250 particles"));
    // The cut comes before the dead are dropped. In the other order 19,998 would be left to cut,
    // and the array would hold the full cap instead of two fewer.
    ASSERT_EQ(kMaxParticleCount - 2, emitter.GetParticleCount());
    // Survivors keep the source order; no gaps where the dead ones were.
    EXPECT_EQ(7.0f, emitter.GetParticles()[1].position.x);
    // The script's 90 degrees are stored as radians.
    EXPECT_FLOAT_EQ(1.5707964f, emitter.GetParticles()[0].rotation);
    EXPECT_EQ(2.0f, emitter.GetParticles()[0].startEnergy); // the larger of start energy and energy
    // Alpha 0.5 × 255 = 127.5 is stored as 128, which is why reading it back gives 128 / 255 and
    // not 0.5.
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 128), emitter.GetParticles()[0].color);

    std::vector<ScriptParticle> read(static_cast<size_t>(emitter.GetParticleCount()));
    m_Log.Clear();
    EXPECT_TRUE(emitter.ReadParticles(read.data(), 0, emitter.GetParticleCount()));
    EXPECT_TRUE(m_Log.GetMessages().empty());
    EXPECT_FLOAT_EQ(90.0f, read[0].rotation);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, read[0].color[3]);
    // A negative start, a count two above what is held, and a negative count. The read buffer has
    // room only for the held particles, so the second range must be refused before copying.
    for (auto range : {std::make_pair(-1, 1), std::make_pair(0, kMaxParticleCount), std::make_pair(5, -1)})
    {
        m_Log.Clear();
        EXPECT_FALSE(emitter.ReadParticles(read.data(), range.first, range.second));
        EXPECT_TRUE(m_Log.Contains("Reading out of bounds particles")) << range.first << " " << range.second;
    }
}

TEST_F(ParticleEmitterTest, OnlyActiveEmittersAreListedAndUpdated)
{
    // Counted first so that the test does not depend on emitters listed by anything else.
    size_t before = CountListedParticleEmitters();
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
    EXPECT_TRUE(emitter.IsInEmitterList());
    EXPECT_EQ(before + 1, CountListedParticleEmitters());
    object->Deactivate(kNormalDeactivate);
    EXPECT_FALSE(emitter.IsInEmitterList());
    emitter.UpdateEmitter(1.0f); // a script's Simulate: returns at once
    EXPECT_EQ(0, emitter.GetParticleCount());
    object->Activate();
    EXPECT_TRUE(emitter.IsInEmitterList());
    // Disabled: listed, but the step does nothing.
    emitter.SetEnabled(false);
    emitter.UpdateEmitter(1.0f);
    EXPECT_EQ(0, emitter.GetParticleCount());
}

// Spawn shapes: the shell of minRange 1 is the ellipsoid's surface; a zero ellipsoid spawns at the
// emitter with no tangent speed; a local-space emitter spawns around its own origin.
TEST_F(ParticleEmitterTest, EllipsoidSpawnsInItsShellAroundTheEmitter)
{
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object, Vector3f(10.0f, 0.0f, 0.0f));
    emitter.m_Ellipsoid = Vector3f(1.0f, 2.0f, 3.0f);
    emitter.m_MinEmitterRange = 1.0f;
    emitter.AddParticles(200, 0.0f);
    for (const Particle& particle : emitter.GetParticles())
    {
        Vector3f o = particle.position - Vector3f(10.0f, 0.0f, 0.0f);
        // The ellipsoid equation with the squared radii 1, 4 and 9; the sum is 1 on the surface.
        EXPECT_NEAR(1.0f, o.x * o.x + o.y * o.y / 4.0f + o.z * o.z / 9.0f, 1e-4f);
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), particle.color);
        EXPECT_FLOAT_EQ(0.1f, particle.size);
    }

    emitter.ClearParticles();
    emitter.m_Ellipsoid = Vector3f(0.0f, 0.0f, 0.0f);
    // Set to show that it has no effect here: a zero ellipsoid gives no direction to push in. A
    // division by that zero length would give NaN, which fails the exact comparison below.
    emitter.tangentVelocity = Vector3f(5.0f, 5.0f, 5.0f);
    emitter.AddParticles(20, 0.0f);
    for (const Particle& particle : emitter.GetParticles())
    {
        EXPECT_EQ(Vector3f(10.0f, 0.0f, 0.0f), particle.position);
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), particle.velocity);
    }

    emitter.ClearParticles();
    emitter.useWorldSpace = false;
    emitter.m_Ellipsoid = Vector3f(1.0f, 1.0f, 1.0f);
    emitter.m_MinEmitterRange = 0.0f;
    emitter.tangentVelocity = Vector3f(0.0f, 0.0f, 2.0f);
    // Comes after the change of space and before the spawn. A particle still placed around x = 10
    // would fail the distance check below.
    emitter.ResetEmitterPositions();
    emitter.AddParticles(100, 0.0f);
    for (const Particle& particle : emitter.GetParticles())
    {
        EXPECT_LE(Magnitude(particle.position), 1.0001f);
        // The third tangent pushes outward from the centre.
        EXPECT_NEAR(2.0f, Magnitude(particle.velocity), 1e-4f);
        EXPECT_GT(Dot(particle.velocity, particle.position), 0.0f);
    }
}

// The emitter's own motion: world-space particles inherit a share of it, and spread along the
// path of the frame.
TEST_F(ParticleEmitterTest, MovingEmitterSpreadsParticlesAlongItsPath)
{
    GameObject* object = nullptr;
    EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object);
    emitter.m_Ellipsoid = Vector3f(0.0f, 0.0f, 0.0f);
    emitter.emitterVelocityScale = 1.0f;
    emitter.minEmission = emitter.maxEmission = 100.0f;
    // This first step gives the emitter a previous position at the origin, against which the next
    // step measures its motion.
    emitter.UpdateEmitter(0.1f);
    object->QueryComponent<Transform>()->SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    // Drops the particles born while the emitter stood still, which would have no inherited speed.
    emitter.ClearParticles();
    emitter.UpdateEmitter(0.1f);
    // Without this the loop below would pass on an empty array.
    ASSERT_GT(emitter.GetParticleCount(), 0);
    for (const Particle& particle : emitter.GetParticles())
    {
        EXPECT_NEAR(10.0f, particle.velocity.x, 1e-3f); // 1 unit in 0.1 s
        EXPECT_GE(particle.position.x, 0.0f);
        // Plus the part of the frame the particle has already flown at its start speed.
        EXPECT_LE(particle.position.x, 1.0f + 10.0f * m_Time->GetDeltaTime() + 1e-4f);
    }
}

// The four generators restart at each level load: the same scene plays the same particles.
TEST_F(ParticleEmitterTest, ALevelPlayedTwiceGivesTheSameParticles)
{
    std::vector<std::vector<float>> runs;
    for (int run = 0; run < 2; ++run)
    {
        // Both runs must start from the same generator state, before the emitter or animator can
        // draw from it.
        ResetRandomGenerators();
        GameObject* object = nullptr;
        EllipsoidParticleEmitter& emitter = MakeEllipsoidSystem(object, Vector3f(0.0f, 2.0f, 0.0f));
        emitter.rndVelocity = Vector3f(1.0f, 1.0f, 1.0f);
        emitter.minEnergy = 0.2f;
        emitter.minEmission = 20.0f;
        emitter.maxEmission = 80.0f;
        emitter.rndRotation = true;
        ParticleAnimator& animator = Add<ParticleAnimator>(*object);
        animator.rndForce = Vector3f(3.0f, 3.0f, 3.0f);
        std::vector<float> trace;
        for (int frame = 0; frame < 30; ++frame)
        {
            emitter.UpdateEmitter(0.05f);
            // The count goes in ahead of each frame's particles, so a differing number of
            // particles shows up as well as differing values.
            trace.push_back(static_cast<float>(emitter.GetParticleCount()));
            for (const Particle& particle : emitter.GetParticles())
                trace.insert(trace.end(), {particle.position.x, particle.position.y, particle.velocity.z,
                                           particle.rotation, particle.energy});
        }
        runs.push_back(trace);
        DestroyNow(*object);
    }
    // The 30 counts alone would make 30 values, so more than 100 proves that particles were
    // recorded.
    EXPECT_GT(runs[0].size(), 100u);
    // Exact equality without tolerance. A NaN in the trace would fail too, since it does not equal
    // itself.
    EXPECT_TRUE(runs[0] == runs[1]);
}
