#pragma once

// WorldParticleCollider (class 76): makes the particles of the emitter on its game object bounce
// off the physics scene. One ray per moving particle covers its last step plus half its size; a
// hit reflects and damps the velocity, puts the particle just in front of the surface, takes
// energy off it and removes it when spent or too slow. The emitter calls it each frame.
//
// "OnParticleCollision" goes to both game objects, but only after the walk over the particles
// (SendParticleCollisionMessages), in the walk's order: a script that hears it may clear or
// replace the particles without breaking the walk.

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BitField.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

// One colliding particle: the particle system's game object and the collider's, by instance ID.
struct ParticleCollisionMessage
{
    int32_t systemGameObjectID;
    int32_t otherGameObjectID;
};

class WorldParticleCollider : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(WorldParticleCollider, Component)
    QUARN_DECLARE_TRANSFER()
public:
    WorldParticleCollider(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~WorldParticleCollider() override;
    void ResetToDefaults() override;

    // Collisions to announce are appended to messages (when m_SendCollisionMessage is set).
    void CollideParticles(ParticleArray& particles, ParticleInfo& info, float dt,
                          std::vector<ParticleCollisionMessage>* messages);

    float m_BounceFactor;
    float m_CollisionEnergyLoss;
    BitField m_CollidesWith;
    bool m_SendCollisionMessage;
    float m_MinKillVelocity;
};

// Each pair: first to the system's game object with the other as argument, then the reverse.
// Objects destroyed meanwhile are skipped.
void SendParticleCollisionMessages(const std::vector<ParticleCollisionMessage>& messages);
