#pragma once

// ParticleAnimator (class 12): ages the particles of the emitter on its game object, removes the
// dead ones, blends their colour through five keys over their life, damps and pushes them, turns
// their velocity about an axis, moves, grows and spins them, and recomputes the bounds. It can
// destroy its game object once the system has finished. It has no frame step of its own: the
// emitter calls it. Random forces come from the particle generator seeded 2.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class ParticleAnimator : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(ParticleAnimator, Component)
    QUARN_DECLARE_TRANSFER()
public:
    enum { kColorKeyCount = 5 };
    ParticleAnimator(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~ParticleAnimator() override;

    void UpdateAnimator(ParticleArray& particles, ParticleInfo& info, float dt);
    bool WillAutodestruct(const ParticleInfo& info) const;

    bool GetAutodestruct() const { return m_Autodestruct != 0; }
    void SetAutodestruct(bool value) { m_Autodestruct = value ? 1 : 0; }
    // 0 off, 1 requested, 2 armed (the system has had particles since the request).
    int GetAutodestructState() const { return m_Autodestruct; }

    bool doesAnimateColor;
    ColorRGBA32 colorAnimation[kColorKeyCount];
    Vector3f worldRotationAxis;
    Vector3f localRotationAxis;
    float sizeGrow;
    Vector3f rndForce;
    Vector3f force;
    float damping;
    bool stopSimulation;

private:
    void AnimateParticles(ParticleArray& particles, ParticleInfo& info, float dt);

    int m_Autodestruct;
};
