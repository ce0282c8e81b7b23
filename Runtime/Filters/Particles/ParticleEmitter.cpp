/*
 * Steps a particle system through its frame: settings are copied into m_Info, new particles are
 * appended to m_Particles, and then sibling components on the game object work on that same array.
 * Emission runs from EmitForFrame, which turns a rate into a whole number and tracks the emitter's
 * position, to AddParticles, which computes a base velocity and has the concrete class fill the
 * new entries. Scripts can also add, read or replace particles directly. A global intrusive list,
 * kept in step with the game object's active state, decides which emitters the per-frame pass
 * visits.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(ParticleEmitter)

namespace
{
const int kEmitterRandomIndex = 3;
const float kMaxParticleEnergy = 1e20f;

// The list is built on first use, so it does not depend on the order in which static objects of
// different source files are constructed.
IntrusiveList& EmitterList()
{
    static IntrusiveList s_List;
    return s_List;
}

float ClampEnergy(float energy)
{
    // NaN from a file counts as no life.
    if (!(energy > 0.0f))
        return 0.0f;
    // An infinite life comes out as kMaxParticleEnergy, which keeps the product with an ordinary
    // emission rate in EmitForFrame finite.
    return std::min(energy, kMaxParticleEnergy);
}

float CurrentDeltaTime()
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}
} // namespace

ParticleEmitter::ParticleEmitter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), minSize(0.1f), maxSize(0.1f), minEnergy(3.0f), maxEnergy(3.0f), minEmission(50.0f),
      maxEmission(50.0f), worldVelocity(0.0f, 0.0f, 0.0f), localVelocity(0.0f, 0.0f, 0.0f), rndVelocity(0.0f, 0.0f, 0.0f),
      emitterVelocityScale(0.05f), tangentVelocity(0.0f, 0.0f, 0.0f), angularVelocity(0.0f), rndAngularVelocity(0.0f),
      rndRotation(false), useWorldSpace(true), oneShot(false), m_EmitterPosition(0.0f, 0.0f, 0.0f),
      m_PreviousEmitterPosition(0.0f, 0.0f, 0.0f), m_Enabled(true), m_Emit(true), m_EmissionCarry(0.0f),
      m_FirstEmission(true), m_ListNode(this)
{
}

ParticleEmitter::~ParticleEmitter()
{
    // The node is a member of this object, so it has to leave the global list before its memory
    // goes away.
    m_ListNode.Unlink();
}

template<class TransferFunction>
void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
    transfer.Transfer(m_Emit, "m_Emit", kSimpleEditorMask);
    transfer.AlignStream();
    transfer.Transfer(minSize, "minSize", kSimpleEditorMask);
    transfer.Transfer(maxSize, "maxSize", kSimpleEditorMask);
    transfer.Transfer(minEnergy, "minEnergy", kSimpleEditorMask);
    transfer.Transfer(maxEnergy, "maxEnergy", kSimpleEditorMask);
    transfer.Transfer(minEmission, "minEmission", kSimpleEditorMask);
    transfer.Transfer(maxEmission, "maxEmission", kSimpleEditorMask);
    transfer.Transfer(worldVelocity, "worldVelocity", kSimpleEditorMask);
    transfer.Transfer(localVelocity, "localVelocity", kSimpleEditorMask);
    transfer.Transfer(rndVelocity, "rndVelocity", kSimpleEditorMask);
    // Read before the version test below, which rescales the value in place: an old 2.0 becomes
    // 0.05, the constructor's default.
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    // Version 1 stored the emitter's share of its own speed 40 times larger.
    if (transfer.IsStoredVersion(1))
        emitterVelocityScale /= 40.0f;
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(angularVelocity, "angularVelocity", kSimpleEditorMask);
    transfer.Transfer(rndAngularVelocity, "rndAngularVelocity", kSimpleEditorMask);
    transfer.Transfer(rndRotation, "rndRotation", kSimpleEditorMask);
    // The stored names of this field and of oneShot differ from the member names, so renaming a
    // member must not change these strings.
    transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(oneShot, "m_OneShot");
}

QUARN_IMPLEMENT_TRANSFER(ParticleEmitter)

void ParticleEmitter::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
        ResetEmitterPositions();
    // A one-shot emitter fires while its array is empty, so particles left in the array would hold
    // back the burst after loading.
    if (oneShot)
        ClearParticles();
    UpdateListMembership();
}

void ParticleEmitter::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    // Cleared here and set again by the next UpdateEmitter that runs with m_Emit on. The particles
    // themselves stay in the array.
    m_Info.hasEmitted = false;
    m_ListNode.Unlink();
}

// Membership ignores m_Emit, m_Enabled and the particle count. An emitter that has stopped
// emitting stays listed, so its remaining particles are still stepped; a disabled one stays listed
// too, but UpdateEmitter returns early for it.
bool ParticleEmitter::ShouldBeInList() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

void ParticleEmitter::UpdateListMembership()
{
    // Both branches test the present state first, so repeated calls change nothing and an emitter
    // keeps its place in the list. One that leaves and rejoins goes to the back.
    bool should = ShouldBeInList();
    if (should && !m_ListNode.IsInList())
        EmitterList().PushBack(m_ListNode);
    else if (!should && m_ListNode.IsInList())
        m_ListNode.Unlink();
}

void ParticleEmitter::SetEmit(bool emit)
{
    if (m_Emit == emit)
        return;
    m_Emit = emit;
    UpdateListMembership();
    // EmitForFrame does not run while m_Emit is off, so the stored position goes stale. Without
    // this reset, the first new particles would be spread along the whole path moved since then
    // and take on a huge emitter speed.
    if (emit)
        ResetEmitterPositions();
}

void ParticleEmitter::ResetEmitterPositions()
{
    Transform* transform = QueryComponent<Transform>();
    if (useWorldSpace && transform != nullptr)
        m_EmitterPosition = transform->GetPosition();
    else
        m_EmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    // Equal positions mean no movement, so neither the spawn spread nor the inherited velocity
    // sees a jump.
    m_PreviousEmitterPosition = m_EmitterPosition;
}

void ParticleEmitter::UpdateEmitter(float dt)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive() || !m_Enabled)
        return;

    // The public settings can change at any time, so the copies the other components read through
    // m_Info are refreshed each frame before any of them runs.
    m_Info.baseMaxSize = maxSize;
    m_Info.maxParticleSize = maxSize;
    m_Info.maxEnergy = ClampEnergy(maxEnergy);
    m_Info.useWorldSpace = useWorldSpace;
    // Stays true after emission is switched off, while isEmitting follows the current setting.
    if (m_Emit)
        m_Info.hasEmitted = true;
    m_Info.isEmitting = m_Emit;

    ParticleAnimator* animator = gameObject->QueryComponent<ParticleAnimator>();
    // A finished one-shot system that is about to be destroyed fires no new burst.
    if (m_Emit && !(animator != nullptr && oneShot && m_Particles.empty() && animator->WillAutodestruct(m_Info)))
        EmitForFrame(dt);
    // Has to follow the emission: new particles carry an extra dt of energy, which this step takes
    // off again.
    if (animator != nullptr)
        animator->UpdateAnimator(m_Particles, m_Info, dt);

    std::vector<ParticleCollisionMessage> messages;
    if (WorldParticleCollider* collider = gameObject->QueryComponent<WorldParticleCollider>())
        collider->CollideParticles(m_Particles, m_Info, dt, &messages);
    if (ParticleRenderer* renderer = gameObject->QueryComponent<ParticleRenderer>())
        renderer->ParticlesChanged();
    // Last: a script that hears the message may clear, refill or destroy this system.
    SendParticleCollisionMessages(messages);
}

void ParticleEmitter::EmitForFrame(float dt)
{
    int reserve;
    float energy = ClampEnergy(maxEnergy);
    if (!oneShot)
    {
        // Room for the particles alive at once in a steady state, life times rate, rounded up by
        // adding just under one: 3 seconds at 50 per second gives 150, and a product of 150.2
        // gives 151.
        float product = std::min(energy * maxEmission, static_cast<float>(kMaxParticleCount));
        reserve = TruncateParticleCount(static_cast<double>(product) + 0.99999994);
    }
    else
    {
        float burst = std::min(maxEmission, static_cast<float>(kMaxParticleCount));
        reserve = TruncateParticleCount(static_cast<float>(burst + 0.5f));
    }
    // std::min keeps a NaN first argument; the count helper has made it 0.
    reserve = std::max(0, std::min(reserve, kMaxParticleCount));
    m_Particles.reserve(static_cast<size_t>(reserve));

    float rate = GetParticleRandomGenerator(kEmitterRandomIndex).Range(minEmission, maxEmission);
    rate = std::min(rate, static_cast<float>(reserve));

    int count = 0;
    if (!oneShot)
    {
        // The fraction that does not make a whole particle is carried to the next frame. At 50 per
        // second and a dt of 0.05 the total is 2.5, so 2 are emitted and 0.5 is kept; the next
        // total is 3.0 and emits 3.
        float total = rate * dt + m_EmissionCarry;
        count = TruncateParticleCount(total);
        m_EmissionCarry = std::isfinite(total) ? total - static_cast<float>(count) : 0.0f;
        // A carry past the int range would otherwise never shrink.
        if (!(std::fabs(m_EmissionCarry) < 1.0f))
            m_EmissionCarry = 0.0f;
    }
    else if (m_Particles.empty())
    {
        // A burst takes the rate as a particle count, not per second, and rounds to nearest: 12.6
        // gives 13.
        count = TruncateParticleCount(rate + 0.5f);
    }
    // Room is measured against the capacity, which can exceed this frame's reserve because reserve
    // never shrinks a vector. Whatever does not fit is dropped, not added to the carry.
    int room = static_cast<int>(m_Particles.capacity()) - static_cast<int>(m_Particles.size());
    count = std::min(count, room);

    Transform* transform = QueryComponent<Transform>();
    if (useWorldSpace && transform != nullptr)
    {
        // The positions move on even when no particle is due, so a later spawn is spread over one
        // frame of movement and not over several.
        m_PreviousEmitterPosition = m_EmitterPosition;
        m_EmitterPosition = transform->GetPosition();
    }
    else
    {
        m_PreviousEmitterPosition = m_EmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    }
    // A dt at or near zero, as when time is stopped, uses 1 in place of its inverse, so the
    // emitter's speed does not blow up or divide by zero.
    if (count >= 1)
        AddParticles(static_cast<unsigned>(count), dt > 0.00001f ? 1.0f / dt : 1.0f);
}

void ParticleEmitter::AddParticles(unsigned count, float invDt)
{
    if (count == 0)
        return;
    // The transform may have moved since the positions were last set. Making them equal here gives
    // the first batch no inherited speed and no trail.
    if (m_FirstEmission)
    {
        ResetEmitterPositions();
        m_FirstEmission = false;
    }
    size_t oldCount = m_Particles.size();
    size_t newCount = std::min(oldCount + static_cast<size_t>(std::min(count, static_cast<unsigned>(kMaxParticleCount))),
                               static_cast<size_t>(kMaxParticleCount));
    if (newCount <= oldCount)
        return;
    // The added entries must be filled before anything reads them. InitNewParticles starts at
    // oldCount and may shrink the array again, so newCount need not be the final size.
    m_Particles.resize(newCount);
    Vector3f baseVelocity;
    Matrix3x3f rotation;
    ComputeEmitterVelocity(invDt, baseVelocity, rotation);
    InitNewParticles(m_Particles, baseVelocity, rotation, oldCount);
}

void ParticleEmitter::ComputeEmitterVelocity(float invDt, Vector3f& baseVelocity, Matrix3x3f& rotation)
{
    Transform* transform = QueryComponent<Transform>();
    if (transform == nullptr)
    {
        rotation.SetIdentity();
        baseVelocity = localVelocity + worldVelocity;
        return;
    }
    if (useWorldSpace)
    {
        m_EmitterPosition = transform->GetPosition();
        QuaternionToMatrix3x3(transform->GetRotation(), rotation);
        // Movement times invDt is the emitter's own speed, of which a share is passed on: 1 unit
        // in 0.02 seconds is a speed of 50, and a scale of 0.05 adds 2.5.
        baseVelocity = rotation.MultiplyVector3(localVelocity) + worldVelocity +
                       (m_EmitterPosition - m_PreviousEmitterPosition) * invDt * emitterVelocityScale;
    }
    else
    {
        rotation.SetIdentity();
        // Particles are simulated in the emitter's space here, so the world velocity is turned
        // into that space, localVelocity is used as it is, and the emitter's own movement adds
        // nothing.
        baseVelocity = localVelocity + transform->InverseTransformDirection(worldVelocity);
    }
}

void ParticleEmitter::InitParticleEnergy(XorshiftRandom& random, Particle& particle, float dt) const
{
    float energy = ClampEnergy(random.Range(minEnergy, maxEnergy));
    // startEnergy holds the plain life without the extra dt, so energy starts slightly above it.
    // With a life of 3 and a dt of 0.02, energy is 3.021.
    particle.startEnergy = energy;
    particle.energy = energy + dt + 0.001f;
}

ParticleEmitter::SpawnContext ParticleEmitter::MakeSpawnContext(const Vector3f& baseVelocity,
                                                                const Matrix3x3f& rotation) const
{
    return SpawnContext{baseVelocity, rotation, CurrentDeltaTime()};
}

void ParticleEmitter::PlaceAndLaunch(XorshiftRandom& random, const SpawnContext& context, Particle& particle) const
{
    // Spreads births over the frame: up to dt of travel at the base velocity, plus a random share
    // of the emitter's movement. Without it, each frame's particles would start in a clump. The
    // velocity is not set here. Swapping the two draws would change the sequence taken from the
    // generator.
    particle.position = m_PreviousEmitterPosition;
    float t = random.Range(0.0f, context.dt);
    particle.position += context.baseVelocity * t;
    float u = random.GetFloat();
    particle.position += (m_EmitterPosition - m_PreviousEmitterPosition) * u;
}

void ParticleEmitter::FinishSpawn(XorshiftRandom& random, const SpawnContext& context, Particle& particle) const
{
    Vector3f s = RandomInsideUnitSphere(random);
    // The random vector is scaled per axis before the rotation, so rndVelocity is measured along
    // the emitter's axes. It is added to the velocity, so the caller must have set that
    // beforehand.
    particle.velocity += context.rotation.MultiplyVector3(
        Vector3f(s.x * rndVelocity.x, s.y * rndVelocity.y, s.z * rndVelocity.z));
    particle.rotation = rndRotation ? random.Range(0.0f, 6.2831855f) : 0.0f;
    particle.angularVelocity =
        ParticleDegreesToRadians(random.Range(-rndAngularVelocity, rndAngularVelocity) + angularVelocity);
}

void ParticleEmitter::EmitOne(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                              ColorRGBA32 color, float rotation, float angularVelocityDegrees)
{
    // A full array drops the particle silently. Unlike InitParticleEnergy, the code below adds no
    // dt to the energy and does not clamp it.
    if (m_Particles.size() >= static_cast<size_t>(kMaxParticleCount))
        return;
    Particle particle;
    particle.position = position;
    particle.velocity = velocity;
    particle.size = size;
    particle.energy = energy;
    particle.startEnergy = energy;
    particle.color = color;
    particle.rotation = ParticleDegreesToRadians(rotation);
    particle.angularVelocity = ParticleDegreesToRadians(angularVelocityDegrees);
    m_Particles.push_back(particle);
    m_Info.bounds.Encapsulate(position);
    UpdateListMembership();
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.clear();
    UpdateListMembership();
}

bool ParticleEmitter::ReadParticles(ScriptParticle* destination, int first, int count) const
{
    // The sum is taken in 64 bits because two large ints, such as 2000000000 each, would overflow
    // and could pass the test.
    if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > static_cast<int64_t>(m_Particles.size()))
    {
        ErrorStringObject("Reading out of bounds particles", GetInstanceID());
        return false;
    }
    for (int i = 0; i < count; ++i)
    {
        const Particle& in = m_Particles[static_cast<size_t>(first + i)];
        ScriptParticle& out = destination[i];
        out.position = in.position;
        out.velocity = in.velocity;
        out.size = in.size;
        out.rotation = ParticleRadiansToDegrees(in.rotation);
        out.angularVelocity = ParticleRadiansToDegrees(in.angularVelocity);
        out.energy = in.energy;
        out.startEnergy = in.startEnergy;
        out.color[0] = in.color.r / 255.0f;
        out.color[1] = in.color.g / 255.0f;
        out.color[2] = in.color.b / 255.0f;
        out.color[3] = in.color.a / 255.0f;
    }
    return true;
}

void ParticleEmitter::WriteParticles(const ScriptParticle* source, int count)
{
    if (count > kMaxParticleCount)
    {
        ErrorStringObject(FormatString("You are assigning more than %d particles", kMaxParticleCount), GetInstanceID());
        count = kMaxParticleCount;
    }
    count = std::max(count, 0);
    m_Info.bounds.ResetToEmpty();
    m_Particles.resize(static_cast<size_t>(count));
    size_t used = 0;
    for (int i = 0; i < count; ++i)
    {
        const ScriptParticle& in = source[i];
        // The slot moves on only past live particles, so the next one overwrites a dead entry:
        // energies 2, 0, 1 leave the first and third in slots 0 and 1, and the final resize cuts
        // the array to 2.
        Particle& out = m_Particles[used];
        out.position = in.position;
        m_Info.bounds.Encapsulate(in.position);
        out.velocity = in.velocity;
        out.size = in.size;
        out.rotation = ParticleDegreesToRadians(in.rotation);
        out.angularVelocity = ParticleDegreesToRadians(in.angularVelocity);
        out.energy = in.energy;
        // Keeps the remaining life from exceeding the whole: an energy of 5 with a start of 3
        // stores a start of 5. ParticleFrame divides by this value.
        out.startEnergy = std::max(in.startEnergy, in.energy);
        out.color = ColorRGBA32(NormalizedFloatToByte(in.color[0]), NormalizedFloatToByte(in.color[1]),
                                NormalizedFloatToByte(in.color[2]), NormalizedFloatToByte(in.color[3]));
        if (in.energy > 0.0f)
            ++used;
    }
    m_Particles.resize(used);
}

void UpdateAllParticleEmitters()
{
    float dt = CurrentDeltaTime();
    // A script that hears "OnParticleCollision" may destroy any system at once, including the
    // ones still to be stepped: the pass walks the emitters by instance ID, in list order, and
    // steps each one that still exists and is still listed.
    static std::vector<int32_t> s_Pass;
    std::vector<int32_t> pass;
    pass.swap(s_Pass);
    pass.clear();
    // IDs are collected before any emitter is stepped, so changes to the list cannot upset the
    // iteration. An emitter that joins during this pass is not stepped by it.
    for (ParticleEmitter& emitter : EmitterList().Elements<ParticleEmitter>())
        pass.push_back(emitter.GetInstanceID());
    for (int32_t instanceID : pass)
    {
        ParticleEmitter* emitter = DynamicObjectCast<ParticleEmitter>(FindObjectByInstanceID(instanceID));
        if (emitter != nullptr && emitter->IsInEmitterList())
            emitter->UpdateEmitter(dt);
    }
    // The storage is kept for the next frame (a nested pass from a script gets its own).
    pass.swap(s_Pass);
}

size_t CountListedParticleEmitters()
{
    return EmitterList().Count();
}
