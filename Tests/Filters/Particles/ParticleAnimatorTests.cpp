#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace particletest;
using namespace managertransfertest;

namespace
{
class ParticleAnimatorTest : public ParticleTest
{
protected:
    // A system that does not emit, holding the given particles.
    ParticleAnimator& MakeAnimatedSystem(const std::vector<Particle>& particles)
    {
        m_Emitter = &MakeEllipsoidSystem(m_Object);
        m_Emitter->SetEmit(false);
        m_Emitter->GetParticles() = particles;
        return Add<ParticleAnimator>(*m_Object);
    }
    GameObject* m_Object = nullptr;
    EllipsoidParticleEmitter* m_Emitter = nullptr;
};

struct StoredAnimator
{
    static const char* GetTypeString() { return "ParticleAnimator"; }
    PPtr<GameObject> gameObject;
    uint8_t animateColor = 0;
    ColorRGBA32 keys[5] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}};
    Vector3f worldAxis = Vector3f(1, 0, 0), localAxis = Vector3f(0, 1, 0);
    float sizeGrow = 0.5f;
    Vector3f rndForce = Vector3f(1, 2, 3), force = Vector3f(0, -9.81f, 0);
    float damping = 0.25f;
    uint8_t stopSimulation = 1, autodestruct = 1;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(animateColor, "Does Animate Color?");
        transfer.AlignStream();
        const char* names[] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]", "colorAnimation[3]",
                               "colorAnimation[4]"};
        for (int i = 0; i < 5; ++i)
            transfer.Transfer(keys[i], names[i]);
        transfer.Transfer(worldAxis, "worldRotationAxis");
        transfer.Transfer(localAxis, "localRotationAxis");
        transfer.Transfer(sizeGrow, "sizeGrow");
        transfer.Transfer(rndForce, "rndForce");
        transfer.Transfer(force, "force");
        transfer.Transfer(damping, "damping");
        transfer.Transfer(stopSimulation, "stopSimulation");
        transfer.Transfer(autodestruct, "autodestruct");
    }
};
} // namespace

TEST_F(ParticleAnimatorTest, StoredFieldsReadThroughEveryReaderAndKeepAnArmedAutodestruct)
{
    ParticleAnimator& animator = MakeAnimatedSystem({});
    for (StoredReader reader : kAllReaders)
    {
        StoredAnimator stored;
        stored.gameObject = m_Object;
        // A colour is a byte image: the engine's writer reverses its word ahead of a big-endian
        // file's swap, so such a file holds the bytes in memory order. The test's conversion to
        // big-endian swaps the word, so the layout stores it reversed ahead, as that writer does.
        if (reader == kSwappedRead)
            for (ColorRGBA32& key : stored.keys)
                key = ColorRGBA32(key.a, key.b, key.g, key.r);
        ReadStored(reader, animator, stored);
        EXPECT_FALSE(animator.doesAnimateColor) << ReaderName(reader);
        EXPECT_EQ(ColorRGBA32(13, 14, 15, 16), animator.colorAnimation[3]) << ReaderName(reader);
        EXPECT_EQ(Vector3f(0, -9.81f, 0), animator.force) << ReaderName(reader);
        EXPECT_EQ(0.25f, animator.damping) << ReaderName(reader);
        EXPECT_TRUE(animator.stopSimulation) << ReaderName(reader);
        EXPECT_EQ(1, animator.GetAutodestructState()) << ReaderName(reader);
    }
    // Armed by a frame with particles, then read again: stays armed; a stored false turns it off.
    m_Emitter->GetParticles().push_back(MakeParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 5.0f));
    animator.UpdateAnimator(m_Emitter->GetParticles(), m_Emitter->GetInfo(), 0.1f);
    EXPECT_EQ(2, animator.GetAutodestructState());
    StoredAnimator again;
    again.gameObject = m_Object;
    ReadStored(kNativeRead, animator, again);
    EXPECT_EQ(2, animator.GetAutodestructState());
    again.autodestruct = 0;
    ReadStored(kNativeRead, animator, again);
    EXPECT_EQ(0, animator.GetAutodestructState());
}

// Damping and growth are per second whatever the frame rate; maxParticleSize follows the growth.
TEST_F(ParticleAnimatorTest, DampingAndGrowthArePerSecond)
{
    for (float dt : {0.1f, 0.25f, 0.5f})
    {
        ParticleAnimator& animator = MakeAnimatedSystem({MakeParticle(Vector3f(0, 0, 0), Vector3f(8, 0, 0), 100.0f)});
        animator.damping = 0.5f;
        animator.sizeGrow = 1.0f;
        animator.doesAnimateColor = false;
        m_Emitter->maxEnergy = 3.0f;
        m_Emitter->maxSize = 0.25f;
        for (int i = 0; i < static_cast<int>(std::lround(1.0f / dt)); ++i)
            m_Emitter->UpdateEmitter(dt);
        const Particle& particle = m_Emitter->GetParticles()[0];
        EXPECT_NEAR(4.0f, particle.velocity.x, 1e-4f) << dt;
        EXPECT_NEAR(2.0f, particle.size, 1e-5f) << dt;
        EXPECT_NEAR(8.25f, m_Emitter->GetInfo().maxParticleSize, 1e-5f) << dt; // 2^3 + 0.25
        EXPECT_EQ(particle.position, m_Emitter->GetInfo().bounds.GetMin());
        DestroyNow(*m_Object);
    }
    // Damping 0 stops every particle at once; damping 1 keeps the speed.
    for (float damping : {0.0f, 1.0f})
    {
        ParticleAnimator& animator = MakeAnimatedSystem({MakeParticle(Vector3f(0, 0, 0), Vector3f(0, 3, 0), 100.0f)});
        animator.damping = damping;
        m_Emitter->UpdateEmitter(0.02f);
        EXPECT_EQ(damping * 3.0f, m_Emitter->GetParticles()[0].velocity.y);
        DestroyNow(*m_Object);
    }
}

// Colour keys over the life: key 0 at birth, key 2 at half life, key 4 just before death; a
// start energy of 0 shows the birth end.
TEST_F(ParticleAnimatorTest, ColorRunsThroughTheFiveKeys)
{
    struct Case
    {
        float energy, startEnergy;
        ColorRGBA32 expected;
    };
    const Case cases[] = {
        // c0 + floor((c1 − c0) × w / 256): from key 1 toward key 0 (200) with w = 255 gives 199.
        {10.0f + 0.001f, 10.0f, ColorRGBA32(199, 0, 0, 0)},
        {5.0f + 0.001f, 10.0f, ColorRGBA32(0, 0, 200, 0)},   // key 2
        {0.001f + 0.001f, 10.0f, ColorRGBA32(0, 0, 0, 200)}, // key 4
        {1.0f, 0.0f, ColorRGBA32(199, 0, 0, 0)},             // (key 1, key 0), w = 255
    };
    for (const Case& c : cases)
    {
        Particle particle = MakeParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), c.energy);
        particle.startEnergy = c.startEnergy;
        ParticleAnimator& animator = MakeAnimatedSystem({particle});
        animator.colorAnimation[0] = ColorRGBA32(200, 0, 0, 0);
        animator.colorAnimation[1] = ColorRGBA32(0, 0, 0, 0);
        animator.colorAnimation[2] = ColorRGBA32(0, 0, 200, 0);
        animator.colorAnimation[3] = ColorRGBA32(0, 200, 0, 0);
        animator.colorAnimation[4] = ColorRGBA32(0, 0, 0, 200);
        m_Emitter->UpdateEmitter(0.001f);
        const ColorRGBA32 color = m_Emitter->GetParticles()[0].color;
        const ColorRGBA32 expected = c.expected;
        EXPECT_EQ(expected.r, color.r) << c.energy;
        EXPECT_EQ(expected.g, color.g) << c.energy;
        EXPECT_EQ(expected.b, color.b) << c.energy;
        EXPECT_EQ(expected.a, color.a) << c.energy;
        DestroyNow(*m_Object);
    }
}

// Dead particles leave in the same frame: the last one takes the place of each.
TEST_F(ParticleAnimatorTest, DeadParticlesAreReplacedByTheLast)
{
    std::vector<Particle> particles;
    for (int i = 0; i < 5; ++i)
        particles.push_back(MakeParticle(Vector3f(static_cast<float>(i), 0, 0), Vector3f(0, 0, 0), 1.0f));
    particles[1].energy = 0.05f;
    particles[3].energy = 0.05f;
    particles[4].energy = 0.05f;
    particles[2].energy = std::nanf("");
    MakeAnimatedSystem(particles);
    m_Emitter->UpdateEmitter(0.1f);
    ASSERT_EQ(1, m_Emitter->GetParticleCount());
    EXPECT_EQ(0.0f, m_Emitter->GetParticles()[0].position.x);

    particles.assign({MakeParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f),
                      MakeParticle(Vector3f(1, 0, 0), Vector3f(0, 0, 0), 0.05f),
                      MakeParticle(Vector3f(2, 0, 0), Vector3f(0, 0, 0), 1.0f),
                      MakeParticle(Vector3f(3, 0, 0), Vector3f(0, 0, 0), 1.0f)});
    m_Emitter->GetParticles() = particles;
    m_Emitter->UpdateEmitter(0.1f);
    ASSERT_EQ(3, m_Emitter->GetParticleCount());
    EXPECT_EQ(3.0f, m_Emitter->GetParticles()[1].position.x); // the order of survivors changes
}

// Forces, the turn about the axis and freezing.
TEST_F(ParticleAnimatorTest, ForcesTurnAndFreeze)
{
    ParticleAnimator& animator = MakeAnimatedSystem({MakeParticle(Vector3f(0, 0, 0), Vector3f(1, 0, 0), 100.0f)});
    animator.force = Vector3f(0, -10, 0);
    m_Emitter->UpdateEmitter(0.1f);
    EXPECT_NEAR(-1.0f, m_Emitter->GetParticles()[0].velocity.y, 1e-5f);
    EXPECT_NEAR(-0.1f, m_Emitter->GetParticles()[0].position.y, 1e-5f);

    animator.force = Vector3f(0, 0, 0);
    m_Emitter->GetParticles()[0].velocity = Vector3f(1, 0, 0);
    animator.worldRotationAxis = Vector3f(0, 0, 1); // one radian a second about +z
    m_Emitter->UpdateEmitter(0.01f);
    EXPECT_NEAR(0.01f, m_Emitter->GetParticles()[0].velocity.y, 1e-6f); // first-order right-handed turn

    animator.stopSimulation = true;
    Particle frozen = m_Emitter->GetParticles()[0];
    m_Emitter->UpdateEmitter(1.0f);
    EXPECT_EQ(frozen.position, m_Emitter->GetParticles()[0].position);
    EXPECT_EQ(frozen.energy, m_Emitter->GetParticles()[0].energy);
}

// A one-shot system with autodestruct is gone in the frame after the one in which its last particle
// died, and fires no new burst in that frame.
TEST_F(ParticleAnimatorTest, OneShotAutodestructRemovesTheObjectAfterTheLastParticle)
{
    m_Emitter = &MakeEllipsoidSystem(m_Object);
    m_Emitter->oneShot = true;
    m_Emitter->minEmission = m_Emitter->maxEmission = 5.0f;
    m_Emitter->minEnergy = m_Emitter->maxEnergy = 0.25f;
    ParticleAnimator& animator = Add<ParticleAnimator>(*m_Object);
    animator.SetAutodestruct(true);
    int32_t objectID = m_Object->GetInstanceID();
    int diedFrame = -1;
    int goneFrame = -1;
    std::vector<int> counts;
    for (int frame = 0; frame < 20 && goneFrame < 0; ++frame)
    {
        m_Emitter->UpdateEmitter(0.1f);
        counts.push_back(m_Emitter->GetParticleCount());
        if (counts.back() == 0 && diedFrame < 0)
            diedFrame = frame;
        RunDelayedCalls();
        if (FindObjectByInstanceID(objectID) == nullptr)
            goneFrame = frame;
    }
    ASSERT_GE(diedFrame, 2);
    EXPECT_EQ(5, counts[0]);
    EXPECT_EQ(diedFrame + 1, goneFrame);
    EXPECT_EQ(0, counts.back()); // no burst in the frame of the destruction
}

// Without autodestruct a finished one-shot fires its next burst at once.
TEST_F(ParticleAnimatorTest, OneShotWithoutAutodestructBurstsAgain)
{
    m_Emitter = &MakeEllipsoidSystem(m_Object);
    m_Emitter->oneShot = true;
    m_Emitter->minEmission = m_Emitter->maxEmission = 3.0f;
    m_Emitter->minEnergy = m_Emitter->maxEnergy = 0.05f;
    Add<ParticleAnimator>(*m_Object);
    int bursts = 0;
    for (int frame = 0; frame < 10; ++frame)
    {
        int before = m_Emitter->GetParticleCount();
        m_Emitter->UpdateEmitter(0.1f);
        bursts += before == 0 ? 1 : 0;
        RunDelayedCalls();
    }
    EXPECT_GE(bursts, 5);
    EXPECT_NE(nullptr, FindObjectByInstanceID(m_Object->GetInstanceID()));
}
