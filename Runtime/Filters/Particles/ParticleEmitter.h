#pragma once

// ParticleEmitter (class 88, abstract): owns a particle system's particles. Once a frame it emits
// at its rate (or one burst while empty) and hands the array to the ParticleAnimator, the
// WorldParticleCollider and the ParticleRenderer of its own game object, in that order. The
// concrete emitters decide where a new particle starts (InitNewParticles).
//
// Emitters on active game objects sit in one global list, in the order they joined;
// UpdateAllParticleEmitters steps them with the frame's delta time. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class XorshiftRandom;

class ParticleEmitter : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(ParticleEmitter, Component)
    QUARN_DECLARE_TRANSFER()
public:
    ParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~ParticleEmitter() override;

    void AwakeAfterLoad(int mode) override;
    void DeactivateComponent(int mode) override;

    // One frame of this system: emission, animator, collider, renderer.
    void UpdateEmitter(float dt);
    void EmitForFrame(float dt);
    void AddParticles(unsigned count, float invDt);
    // rotation and angularVelocity in degrees.
    void EmitOne(const Vector3f& position, const Vector3f& velocity, float size, float energy, ColorRGBA32 color,
                 float rotation, float angularVelocity);
    void ClearParticles();
    // False, with an error, when [first, first + count) is not inside the particles.
    bool ReadParticles(ScriptParticle* destination, int first, int count) const;
    void WriteParticles(const ScriptParticle* source, int count);
    void ResetEmitterPositions();

    // energy = life + dt + 0.001: the animator takes dt off again in the same frame.
    void InitParticleEnergy(XorshiftRandom& random, Particle& particle, float dt) const;

    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool GetEnabled() const { return m_Enabled; }

    int GetParticleCount() const { return static_cast<int>(m_Particles.size()); }
    ParticleArray& GetParticles() { return m_Particles; }
    const ParticleArray& GetParticles() const { return m_Particles; }
    ParticleInfo& GetInfo() { return m_Info; }
    const ParticleInfo& GetInfo() const { return m_Info; }
    float GetEmissionCarry() const { return m_EmissionCarry; }
    bool IsInEmitterList() const { return m_ListNode.IsInList(); }

    // The settings, read and written by scripts without checks.
    float minSize, maxSize, minEnergy, maxEnergy, minEmission, maxEmission;
    Vector3f worldVelocity, localVelocity, rndVelocity;
    float emitterVelocityScale;
    Vector3f tangentVelocity;
    float angularVelocity, rndAngularVelocity;
    bool rndRotation;
    bool useWorldSpace;
    bool oneShot;

protected:
    // Initialises every particle from first to the end of the array and grows the bounds by each.
    // May shrink the array when it cannot place them (never leaves a particle uninitialised).
    virtual void InitNewParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                                  size_t first) = 0;
    // The common spawn steps after the spawn-point choice (offset o, normal n in particle space).
    struct SpawnContext
    {
        Vector3f baseVelocity;
        Matrix3x3f rotation;
        float dt;
    };
    SpawnContext MakeSpawnContext(const Vector3f& baseVelocity, const Matrix3x3f& rotation) const;
    void PlaceAndLaunch(XorshiftRandom& random, const SpawnContext& context, Particle& particle) const;
    void FinishSpawn(XorshiftRandom& random, const SpawnContext& context, Particle& particle) const;

    Vector3f m_EmitterPosition;
    Vector3f m_PreviousEmitterPosition;

private:
    void UpdateListMembership();
    void ComputeEmitterVelocity(float invDt, Vector3f& baseVelocity, Matrix3x3f& rotation);
    bool ShouldBeInList() const;

    bool m_Enabled;
    bool m_Emit;
    ParticleArray m_Particles;
    ParticleInfo m_Info;
    float m_EmissionCarry;
    bool m_FirstEmission;
    IntrusiveListElement<ParticleEmitter> m_ListNode;
};

// The per-frame pass: every listed emitter, with the time manager's delta time.
void UpdateAllParticleEmitters();
// Emitters in the list (tests).
size_t CountListedParticleEmitters();
