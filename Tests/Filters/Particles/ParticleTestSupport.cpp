/*
 * Sets up the world the particle tests run in and records the collision messages they cause. SetUp
 * hooks the listener class into the message tables and installs a delayed-call manager; TearDown
 * undoes the latter. The record is one list shared by all tests, so both ends clear it.
 */
#include "Tests/Filters/Particles/ParticleTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Misc/Player.h"

namespace particletest
{
QUARN_IMPLEMENT_OBJECT_CLASS(CollisionListener)

std::vector<std::string>& HeardCollisions()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

namespace
{
void HearParticleCollision(Object* receiver, int, const MessageArgument& argument)
{
    CollisionListener& listener = *static_cast<CollisionListener*>(receiver);
    Object* other = argument.GetObject();
    GameObject* self = listener.GetGameObjectPtr();
    // Reads as "spray<-floor". A listener without an object gives "?", a message without an
    // argument "null".
    HeardCollisions().push_back(std::string(self != nullptr ? self->GetName() : "?") + "<-" +
                                (other != nullptr ? static_cast<GameObject*>(other)->GetName() : "null"));
    // Comes last because the callback may destroy objects; the names are already copied and the
    // listener is not used afterwards.
    if (listener.onHeard != nullptr)
        listener.onHeard(listener);
}
} // namespace

void ParticleTest::ProvideMoreClasses()
{
    ASSERT_TRUE(ProvideParticleClasses());
    ASSERT_TRUE(ProvideDelayedCallManagerClass());
}

void ParticleTest::RegisterTestClasses()
{
    Object::RegisterClassLifecycleCallbacks(CollisionListener::kClassID, &CollisionListener::RegisterClass, nullptr,
                                            nullptr);
}

void ParticleTest::SetUp()
{
    DynamicsTest::SetUp();
    // Registered before BuildMessageTables, so the tables are built with this handler known.
    GameObject::RegisterMessageCallback(CollisionListener::kClassID, kParticleCollision, &HearParticleCollision,
                                        ClassID::GameObject);
    GetMessageHandler().BuildMessageTables();
    m_Delayed = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = m_Delayed;
    HeardCollisions().clear();
    ResetRandomGenerators();
}

void ParticleTest::TearDown()
{
    DynamicsTest::TearDown();
    // The slot is emptied before the manager is deleted, so it never points at a deleted object.
    // The base teardown runs earlier, while the manager is still in place.
    GetGameManagerTable().managers[kDelayedCallManagerSlot] = nullptr;
    DeleteObject(m_Delayed);
    HeardCollisions().clear();
}

// Activates the object only after the emitter is added. Components a test adds later join an
// object that is already active.
EllipsoidParticleEmitter& ParticleTest::MakeEllipsoidSystem(GameObject*& object, const Vector3f& position)
{
    object = &MakeGameObject("system", position);
    EllipsoidParticleEmitter& emitter = Add<EllipsoidParticleEmitter>(*object);
    object->Activate();
    return emitter;
}

void ParticleTest::RunDelayedCalls()
{
    m_Delayed->Update(kRunDynamicFrameRate);
}

// Tests that need another size or rotation change the returned particle.
Particle MakeParticle(const Vector3f& position, const Vector3f& velocity, float energy)
{
    Particle particle;
    particle.position = position;
    particle.velocity = velocity;
    particle.size = 1.0f;
    particle.rotation = 0.0f;
    particle.angularVelocity = 0.0f;
    particle.energy = energy;
    particle.startEnergy = energy;
    particle.color = ColorRGBA32(255, 255, 255, 255);
    return particle;
}
} // namespace particletest
