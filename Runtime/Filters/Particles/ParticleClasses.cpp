/*
 * Hands the engine class list the registration functions of the particle components, one call per
 * class, and folds the answers into a single success flag.
 */
#include "Runtime/Filters/Particles/ParticleClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

bool ProvideParticleClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::ParticleEmitter, &ParticleEmitter::RegisterClass, nullptr,
                                                     nullptr);
    // The &= operator evaluates its right side even when provided is already false, so one refusal
    // does not keep the later classes from being handed over.
    provided &= ProvideEngineClassImplementation(ClassID::EllipsoidParticleEmitter,
                                                 &EllipsoidParticleEmitter::RegisterClass, nullptr, nullptr);
    // Of the classes handed over directly here, the mesh emitter alone also passes an
    // InitializeClass function.
    provided &= ProvideEngineClassImplementation(ClassID::MeshParticleEmitter, &MeshParticleEmitter::RegisterClass,
                                                 &MeshParticleEmitter::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::ParticleAnimator, &ParticleAnimator::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::WorldParticleCollider,
                                                 &WorldParticleCollider::RegisterClass, nullptr, nullptr);
    provided &= ProvideParticleRendererClass();
    return provided;
}
