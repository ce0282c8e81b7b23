#include <gtest/gtest.h>

#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace particletest;
using namespace managertransfertest;

namespace
{
class WorldParticleColliderTest : public ParticleTest
{
protected:
    // A system (not emitting) with a collider, above a floor whose top is y = 0.
    WorldParticleCollider& MakeCollidingSystem(const Vector3f& position = Vector3f(0, 0, 0))
    {
        m_Floor = &MakeFloor();
        m_Emitter = &MakeEllipsoidSystem(m_Object, position);
        m_Object->SetName("spray");
        m_Emitter->SetEmit(false);
        return Add<WorldParticleCollider>(*m_Object);
    }
    // A particle that has just moved through the floor this frame (dt 0.1, falling at 10).
    static Particle Falling(float x, float size = 0.2f)
    {
        Particle particle = MakeParticle(Vector3f(x, -0.5f, 0.0f), Vector3f(0.0f, -10.0f, 0.0f), 5.0f);
        particle.size = size;
        return particle;
    }
    GameObject* m_Floor = nullptr;
    GameObject* m_Object = nullptr;
    EllipsoidParticleEmitter* m_Emitter = nullptr;
};

struct StoredCollider
{
    static const char* GetTypeString() { return "WorldParticleCollider"; }
    PPtr<GameObject> gameObject;
    float bounce = 0.75f, energyLoss = 0.5f;
    BitField collidesWith = BitField(0x5u);
    uint8_t send = 1;
    float minKill = 2.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(bounce, "m_BounceFactor");
        transfer.Transfer(energyLoss, "m_CollisionEnergyLoss");
        transfer.Transfer(collidesWith, "m_CollidesWith");
        transfer.Transfer(send, "m_SendCollisionMessage");
        transfer.AlignStream();
        transfer.Transfer(minKill, "m_MinKillVelocity");
    }
};
} // namespace

TEST_F(WorldParticleColliderTest, StoredFieldsReadThroughEveryReader)
{
    WorldParticleCollider& collider = MakeCollidingSystem();
    EXPECT_EQ(0xFFFFFFFFu, collider.m_CollidesWith.m_Bits);
    EXPECT_EQ(0.5f, collider.m_BounceFactor);
    for (StoredReader reader : kAllReaders)
    {
        StoredCollider stored;
        stored.gameObject = m_Object;
        ReadStored(reader, collider, stored);
        EXPECT_EQ(0.75f, collider.m_BounceFactor) << ReaderName(reader);
        EXPECT_EQ(0.5f, collider.m_CollisionEnergyLoss) << ReaderName(reader);
        EXPECT_EQ(0x5u, collider.m_CollidesWith.m_Bits) << ReaderName(reader);
        EXPECT_TRUE(collider.m_SendCollisionMessage) << ReaderName(reader);
        EXPECT_EQ(2.0f, collider.m_MinKillVelocity) << ReaderName(reader);
    }
}

// Bounce factor, energy loss and kill speed, each case one particle through the floor.
TEST_F(WorldParticleColliderTest, HitsReflectPlaceAndRemove)
{
    struct Case
    {
        const char* name;
        float bounce, loss, minKill;
        uint32_t layers;
        bool survives;
        float speedAfter;
        float yAfter;
    };
    const Case cases[] = {
        {"elastic", 1.0f, 0.0f, 0.0f, 0xFFFFFFFFu, true, 10.0f, 0.102f},
        {"half", 0.5f, 0.0f, 0.0f, 0xFFFFFFFFu, true, 5.0f, 0.102f},
        {"dead stop rests in front of the surface", 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, true, 0.0f, 0.102f},
        {"dead stop with a kill speed", 0.0f, 0.0f, 0.1f, 0xFFFFFFFFu, false, 0.0f, 0.0f},
        {"too slow after the bounce", 0.5f, 0.0f, 6.0f, 0xFFFFFFFFu, false, 0.0f, 0.0f},
        {"energy spent exactly", 1.0f, 5.0f, 0.0f, 0xFFFFFFFFu, false, 0.0f, 0.0f},
        {"layer mask 0", 1.0f, 0.0f, 0.0f, 0u, true, -10.0f, -0.5f},
    };
    for (const Case& c : cases)
    {
        WorldParticleCollider& collider = MakeCollidingSystem();
        collider.m_BounceFactor = c.bounce;
        collider.m_CollisionEnergyLoss = c.loss;
        collider.m_MinKillVelocity = c.minKill;
        collider.m_CollidesWith.m_Bits = c.layers;
        m_Emitter->GetParticles() = {Falling(0.0f)};
        m_Emitter->UpdateEmitter(0.1f);
        ASSERT_EQ(c.survives ? 1 : 0, m_Emitter->GetParticleCount()) << c.name;
        if (c.survives)
        {
            const Particle& particle = m_Emitter->GetParticles()[0];
            EXPECT_NEAR(c.speedAfter, particle.velocity.y, 1e-4f) << c.name;
            EXPECT_NEAR(c.yAfter, particle.position.y, 1e-4f) << c.name; // 0.51 × size 0.2
        }
        DestroyNow(*m_Object);
        DestroyNow(*m_Floor);
    }
}

// A particle whose step this frame is shorter than 0.00001 is never tested: it stays where it
// is, however close to a surface. One a little faster, at the same place, is tested and bounces,
// so what keeps the first where it is is the skip, not a ray that misses.
TEST_F(WorldParticleColliderTest, RestingParticlesAreSkipped)
{
    struct Case
    {
        const char* name;
        float fallSpeed; // over a step of 0.1 s
        bool tested;
    };
    const Case cases[] = {
        {"at rest", 0.0f, false},
        {"step of 0.000009", 0.00009f, false},
        {"step of 0.00002", 0.0002f, true},
    };
    for (const Case& c : cases)
    {
        WorldParticleCollider& collider = MakeCollidingSystem();
        collider.m_SendCollisionMessage = true;
        // Half its size above the floor: a ray of its step plus half its size reaches the floor.
        Particle particle = MakeParticle(Vector3f(0, 0.05f, 0), Vector3f(0, -c.fallSpeed, 0), 1.0f);
        particle.size = 0.2f;
        m_Emitter->GetParticles() = {particle};
        m_Emitter->UpdateEmitter(0.1f);
        ASSERT_EQ(1, m_Emitter->GetParticleCount()) << c.name;
        const Particle& after = m_Emitter->GetParticles()[0];
        if (c.tested)
        {
            EXPECT_NEAR(0.102f, after.position.y, 1e-5f) << c.name; // 0.51 × size in front of the floor
            EXPECT_NEAR(0.5f * c.fallSpeed, after.velocity.y, 1e-7f) << c.name;
        }
        else
        {
            EXPECT_EQ(particle.position, after.position) << c.name;
            EXPECT_EQ(particle.velocity, after.velocity) << c.name;
        }
        DestroyNow(*m_Object);
        DestroyNow(*m_Floor);
    }
}

// The message goes to the system's object with the other, then to the other with the system's;
// the messages come after the walk, so a listener that clears the particles breaks nothing.
TEST_F(WorldParticleColliderTest, CollisionMessagesFollowTheWalkInOrder)
{
    WorldParticleCollider& collider = MakeCollidingSystem();
    m_Floor->SetName("floor");
    collider.m_SendCollisionMessage = true;
    CollisionListener& listener = Add<CollisionListener>(*m_Object);
    Add<CollisionListener>(*m_Floor);
    m_Object->SetSupportedMessagesDirty();
    m_Floor->SetSupportedMessagesDirty();
    listener.onHeard = [](CollisionListener& self) {
        self.GetGameObjectPtr()->QueryComponent<EllipsoidParticleEmitter>()->ClearParticles();
    };
    m_Emitter->GetParticles() = {Falling(0.0f), Falling(1.0f), MakeParticle(Vector3f(5, 3, 0), Vector3f(1, 0, 0), 1.0f)};
    m_Emitter->UpdateEmitter(0.1f);
    EXPECT_EQ((std::vector<std::string>{"spray<-floor", "floor<-spray", "spray<-floor", "floor<-spray"}),
              HeardCollisions());
    EXPECT_EQ(0, m_Emitter->GetParticleCount());
}

// A local-space system casts its rays in world space through its position and rotation (not its
// scale) and maps the bounce back into its own frame.
TEST_F(WorldParticleColliderTest, LocalSpaceParticlesBounceInTheWorld)
{
    WorldParticleCollider& collider = MakeCollidingSystem(Vector3f(2.0f, 1.0f, 0.0f));
    collider.m_BounceFactor = 1.0f;
    Transform& transform = *m_Object->QueryComponent<Transform>();
    // Turned half a turn about z: local +y is world −y.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 3.1415927f));
    transform.SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
    m_Emitter->useWorldSpace = false;
    // Local (0, 1.5) is world (2, −0.5): moving local +y at 10 is falling in the world.
    m_Emitter->GetParticles() = {MakeParticle(Vector3f(0, 1.5f, 0), Vector3f(0, 10, 0), 5.0f)};
    m_Emitter->GetParticles()[0].size = 0.2f;
    m_Emitter->UpdateEmitter(0.1f);
    ASSERT_EQ(1, m_Emitter->GetParticleCount());
    const Particle& particle = m_Emitter->GetParticles()[0];
    EXPECT_NEAR(-10.0f, particle.velocity.y, 1e-3f);
    EXPECT_NEAR(1.0f - 0.102f, particle.position.y, 1e-3f); // world y 0.102 is local 1 − 0.102
    EXPECT_NEAR(0.0f, particle.position.x, 1e-3f);
}

namespace
{
int32_t s_DoomedSystemID = 0;
}

// A script that hears the collision may destroy another system at once, one the frame's pass has
// still to step: the pass goes on without it.
TEST_F(WorldParticleColliderTest, AScriptMayDestroyASystemTheFramesPassHasStillToStep)
{
    WorldParticleCollider& collider = MakeCollidingSystem();
    collider.m_SendCollisionMessage = true;
    CollisionListener& listener = Add<CollisionListener>(*m_Object);
    m_Object->SetSupportedMessagesDirty();
    listener.onHeard = [](CollisionListener&) {
        if (Object* doomed = FindObjectByInstanceID(s_DoomedSystemID))
            DestroyObjectImmediate(doomed);
    };
    GameObject* other = nullptr;
    MakeEllipsoidSystem(other, Vector3f(5, 5, 5));
    s_DoomedSystemID = other->GetInstanceID();
    m_Emitter->GetParticles() = {Falling(0.0f)};
    m_Time->SetCaptureFramerate(10);
    m_Time->Update();
    m_Time->Update();
    ASSERT_GT(m_Time->GetDeltaTime(), 0.0f);
    UpdateAllParticleEmitters();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(s_DoomedSystemID));
    EXPECT_EQ(1u, HeardCollisions().size());
}
