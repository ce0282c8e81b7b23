#pragma once

// Shared by the particle tests: the physics test world (time manager, physics manager, game
// objects with a Transform) with the particle classes provided, a delayed-call manager for
// autodestruction, and a component that hears "OnParticleCollision".

#include <string>
#include <vector>

#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

namespace particletest
{
// "receiver<-argument" names of every "OnParticleCollision" heard, in order.
std::vector<std::string>& HeardCollisions();

class CollisionListener : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(CollisionListener, Component, 197)
public:
    CollisionListener(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Run on hearing the message (after recording it).
    void (*onHeard)(CollisionListener& self) = nullptr;
};

class ParticleTest : public dynamicstest::DynamicsTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void ProvideMoreClasses() override;
    void RegisterTestClasses() override;

    // An active particle system with an ellipsoid emitter at the position.
    EllipsoidParticleEmitter& MakeEllipsoidSystem(GameObject*& object, const Vector3f& position = Vector3f(0, 0, 0));
    // The delayed calls of an Update phase.
    void RunDelayedCalls();

    DelayedCallManager* m_Delayed = nullptr;
};

// A particle with the given position, velocity and energy (start energy equal), size 1, white.
Particle MakeParticle(const Vector3f& position, const Vector3f& velocity, float energy);
} // namespace particletest
