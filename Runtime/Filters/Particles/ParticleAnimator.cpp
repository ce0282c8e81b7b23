/*
 * Ages, colours, pushes and moves the particles of an emitter, and can destroy the game object
 * once they are gone. UpdateAnimator handles autodestruct and the frozen state, then empties the
 * bounds for AnimateParticles to refit around the survivors. m_Autodestruct goes from 0 (off) to 1
 * (requested) to 2 (armed) at the first update that finds particles, so an effect that has not
 * started yet is not removed at once.
 */
#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ParticleAnimator)

namespace
{
const int kAnimatorRandomIndex = 0;
// A negative delay: the destruction runs at the next delayed-call pass, never inside this step.
const float kAutodestructDelay = -100.0f;
const char* const kColorKeyNames[ParticleAnimator::kColorKeyCount] = {
    "colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]", "colorAnimation[3]", "colorAnimation[4]"};

// c0 + floor((c1 − c0) · w / 256) per channel.
uint8_t BlendChannel(uint8_t c0, uint8_t c1, int w)
{
    // Falling from 255 to 10 with w = 128: -245 × 128 = -31360, which is -122.5 steps of 256,
    // floored to -123, giving 132. As w ends at 255, c1 may be missed by a little: 0 to 255
    // reaches 254.
    int difference = static_cast<int>(c1) - static_cast<int>(c0);
    int step = difference * w;
    // Floor, not truncation, for a falling channel.
    int offset = step >= 0 ? step / 256 : -((-step + 255) / 256);
    return static_cast<uint8_t>(c0 + offset);
}
} // namespace

ParticleAnimator::ParticleAnimator(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), doesAnimateColor(true), worldRotationAxis(0.0f, 0.0f, 0.0f),
      localRotationAxis(0.0f, 0.0f, 0.0f), sizeGrow(0.0f), rndForce(0.0f, 0.0f, 0.0f), force(0.0f, 0.0f, 0.0f),
      damping(1.0f), stopSimulation(false), m_Autodestruct(0)
{
    // Fades in at birth and out towards death; key 0 is the birth end and key 4 the death end.
    const uint8_t alphas[kColorKeyCount] = {10, 180, 255, 180, 10};
    for (int i = 0; i < kColorKeyCount; ++i)
        colorAnimation[i] = ColorRGBA32(255, 255, 255, alphas[i]);
}

ParticleAnimator::~ParticleAnimator() = default;

template<class TransferFunction>
void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(doesAnimateColor, "Does Animate Color?");
    transfer.AlignStream();
    for (int i = 0; i < kColorKeyCount; ++i)
        transfer.Transfer(colorAnimation[i], kColorKeyNames[i], kSimpleEditorMask);
    transfer.Transfer(worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(localRotationAxis, "localRotationAxis");
    transfer.Transfer(sizeGrow, "sizeGrow", kSimpleEditorMask);
    transfer.Transfer(rndForce, "rndForce", kSimpleEditorMask);
    transfer.Transfer(force, "force", kSimpleEditorMask);
    transfer.Transfer(damping, "damping", kSimpleEditorMask);
    transfer.Transfer(stopSimulation, "stopSimulation", kHideInEditorMask);
    bool autodestruct = m_Autodestruct != 0;
    transfer.Transfer(autodestruct, "autodestruct");
    // An armed request stays armed when the stored flag is read again.
    if (transfer.IsReading())
    {
        if (!autodestruct)
            m_Autodestruct = 0;
        else if (m_Autodestruct == 0)
            m_Autodestruct = 1;
    }
}

QUARN_IMPLEMENT_TRANSFER(ParticleAnimator)

bool ParticleAnimator::WillAutodestruct(const ParticleInfo& info) const
{
    // An armed request is enough by itself. Otherwise the emitter must have emitted and stopped,
    // which covers particles that came and went without this animator ever seeing them.
    return m_Autodestruct != 0 && IsPlayModeActive() &&
           (m_Autodestruct == 2 || (info.hasEmitted && !info.isEmitting));
}

void ParticleAnimator::UpdateAnimator(ParticleArray& particles, ParticleInfo& info, float dt)
{
    if (particles.empty())
    {
        if (WillAutodestruct(info))
        {
            if (GameObject* gameObject = GetGameObjectPtr())
                DestroyObjectDelayed(gameObject, kAutodestructDelay);
        }
        return;
    }
    // Comes before the stopSimulation test, so a frozen system is armed as well.
    if (m_Autodestruct == 1)
        m_Autodestruct = 2;
    // Leaves before the bounds are emptied, so frozen particles keep their last box.
    if (stopSimulation)
        return;
    info.bounds.ResetToEmpty();
    AnimateParticles(particles, info, dt);
    info.maxParticleSize = static_cast<float>(std::pow(1.0 + sizeGrow, static_cast<double>(info.maxEnergy))) +
                           info.baseMaxSize;
}

void ParticleAnimator::AnimateParticles(ParticleArray& particles, ParticleInfo& info, float dt)
{
    Vector3f pushed = force * dt;
    Vector3f randomExtent = rndForce * dt;
    Vector3f axis;
    Transform* transform = QueryComponent<Transform>();
    // Both axes are brought into the space the particles are simulated in: the local one is turned
    // into world space, or the world one into local space.
    if (info.useWorldSpace)
        axis = worldRotationAxis + (transform != nullptr ? transform->TransformDirection(localRotationAxis) : localRotationAxis);
    else
        axis = localRotationAxis +
               (transform != nullptr ? transform->InverseTransformDirection(worldRotationAxis) : worldRotationAxis);
    axis = axis * dt;
    // Raising to the power dt makes the result independent of step length: with damping 0.5, two
    // half-second steps each keep about 0.707, together the same 0.5 as a single one-second step.
    // Growth works alike, so sizeGrow 1 doubles the size every second.
    float keep = static_cast<float>(std::pow(static_cast<double>(damping), static_cast<double>(dt)));
    float grow = static_cast<float>(std::pow(1.0 + sizeGrow, static_cast<double>(dt)));
    // Stays just under 4 so that k is at most 3 and the index 3 - k never drops below 0.
    const float tMax = 4.0f - 0.00001f;
    XorshiftRandom& random = GetParticleRandomGenerator(kAnimatorRandomIndex);

    size_t i = 0;
    while (i < particles.size())
    {
        Particle& particle = particles[i];
        particle.energy -= dt;
        // NaN energies from a script or a file count as dead, so they leave too.
        if (!(particle.energy > 0.0f))
        {
            // i is not advanced, so whatever now occupies this slot gets its own step.
            KillParticle(particles, i);
            continue;
        }
        if (doesAnimateColor)
        {
            // Energy runs down, so t falls from 4 to 0 as the keys go from 0 to 4. With start
            // energy 2 and 0.75 left, t = 1.5, k = 1 and w = 128, halfway from key 3 to key 2; the
            // default alphas 180 and 255 blend to 217.
            float t = std::min(particle.energy * 4.0f / particle.startEnergy, tMax);
            // NaN (0 / 0 cannot happen: energy > 0) or a negative start energy: the birth end.
            if (!(t >= 0.0f))
                t = t < 0.0f ? 0.0f : tMax;
            int k = static_cast<int>(t);
            float f = t - static_cast<float>(k);
            int w = static_cast<int>(f * 255.0f + 0.5f);
            const ColorRGBA32& c0 = colorAnimation[4 - k];
            const ColorRGBA32& c1 = colorAnimation[3 - k];
            particle.color = ColorRGBA32(BlendChannel(c0.r, c1.r, w), BlendChannel(c0.g, c1.g, w),
                                         BlendChannel(c0.b, c1.b, w), BlendChannel(c0.a, c1.a, w));
        }
        particle.velocity = particle.velocity * keep;
        particle.velocity += pushed;
        // Separate statements fix the order of the draws as x, y, z; C++ leaves the order of
        // function arguments open.
        float rx = random.Range(-randomExtent.x, randomExtent.x);
        float ry = random.Range(-randomExtent.y, randomExtent.y);
        float rz = random.Range(-randomExtent.z, randomExtent.z);
        particle.velocity += Vector3f(rx, ry, rz);
        // Uses the velocity after damping and forces, and adds a part at right angles to it, which
        // bends the path around the axis. The position below then moves with the final velocity.
        particle.velocity += Cross(axis, particle.velocity);
        particle.position += particle.velocity * dt;
        particle.size *= grow;
        info.bounds.Encapsulate(particle.position);
        particle.rotation += particle.angularVelocity * dt;
        ++i;
    }
}
