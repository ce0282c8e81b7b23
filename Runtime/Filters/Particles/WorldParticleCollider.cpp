/*
 * Bounces particles off colliders by casting a ray along the step each has just made.
 * CollideParticles does the physics in world space, converting local particles there and back, and
 * edits the particle array and the info's bounds in place. Hits to announce are collected as pairs
 * of instance IDs in the caller's list. SendParticleCollisionMessages turns these back into
 * objects and must run after the walk, as handlers may change the particles.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(WorldParticleCollider)

namespace
{
Vector3f ReflectVector(const Vector3f& v, const Vector3f& n)
{
    // Expects n to have unit length. (1, -1, 0) against (0, 1, 0) has a dot product of -1 and
    // becomes (1, 1, 0).
    return v - n * (2.0f * Dot(v, n));
}

// The transpose of the rotation part of m applied to v.
Vector3f InverseRotate(const Matrix4x4f& m, const Vector3f& v)
{
    // This undoes the rotation only while the matrix has no scale, which is why CollideParticles
    // takes the matrix without it.
    return Vector3f(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                    m[8] * v.x + m[9] * v.y + m[10] * v.z);
}

// Gives null both for an ID whose object is gone and for one that belongs to another class.
GameObject* ResolveGameObject(int32_t instanceID)
{
    Object* object = FindObjectByInstanceID(instanceID);
    return object != nullptr && object->GetClassIDOfInstance() == ClassID::GameObject ? static_cast<GameObject*>(object)
                                                                                        : nullptr;
}
} // namespace

WorldParticleCollider::WorldParticleCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_BounceFactor(0.5f), m_CollisionEnergyLoss(0.0f), m_CollidesWith(0xFFFFFFFFu),
      m_SendCollisionMessage(false), m_MinKillVelocity(0.0f)
{
}

WorldParticleCollider::~WorldParticleCollider() = default;

void WorldParticleCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    m_CollidesWith.m_Bits = 0xFFFFFFFFu;
    m_SendCollisionMessage = false;
    m_MinKillVelocity = 0.0f;
}

template<class TransferFunction>
void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    // Pads after the bool so that the float behind it starts aligned.
    transfer.AlignStream();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}

QUARN_IMPLEMENT_TRANSFER(WorldParticleCollider)

void WorldParticleCollider::CollideParticles(ParticleArray& particles, ParticleInfo& info, float dt,
                                             std::vector<ParticleCollisionMessage>* messages)
{
    PhysicsManager* physics = GetPhysicsManager();
    GameObject* self = GetGameObjectPtr();
    if (physics == nullptr || self == nullptr)
        return;
    // Compared with squared speeds, which saves a square root per hit. At 0 no particle is removed
    // for being slow.
    float killSpeedSquared = m_MinKillVelocity * m_MinKillVelocity;
    bool local = !info.useWorldSpace;
    Matrix4x4f toWorld;
    toWorld.SetIdentity();
    if (local)
    {
        if (Transform* transform = QueryComponent<Transform>())
            toWorld = transform->GetLocalToWorldMatrixNoScale();
    }
    int layerMask = static_cast<int>(m_CollidesWith.m_Bits);

    size_t i = 0;
    while (i < particles.size())
    {
        Particle& particle = particles[i];
        Vector3f step = particle.velocity * dt;
        Vector3f position = particle.position;
        if (local)
        {
            step = toWorld.MultiplyVector3(step);
            position = toWorld.MultiplyPoint3(position);
        }
        float length = Magnitude(step);
        // Also keeps NaN steps out of the physics queries.
        if (!(length >= 0.00001f) || !std::isfinite(length))
        {
            ++i;
            continue;
        }
        RaycastHit hit;
        // The particle has already moved, so the ray starts where it was before the step. At speed
        // 10, dt 0.02 and size 0.2 the step is 0.2 long and the ray 0.2 + 0.1 = 0.3.
        Ray ray(position - step, step / length);
        if (!physics->Raycast(ray, length + 0.5f * particle.size, hit, layerMask))
        {
            ++i;
            continue;
        }
        Vector3f velocity = local ? toWorld.MultiplyVector3(particle.velocity) : particle.velocity;
        // The bounce factor damps the whole velocity, sliding part included: (2, -4, 0) with
        // factor 0.5 on a floor becomes (1, 2, 0).
        velocity = ReflectVector(velocity * m_BounceFactor, hit.normal);
        // Slightly more than half the size leaves a small gap: a particle of size 1 ends with its
        // centre 0.51 from the surface.
        Vector3f placed = hit.point + hit.normal * (0.51f * particle.size);
        if (local)
        {
            // The position has the translation taken off before it is rotated back; the velocity
            // is a direction and is just rotated.
            particle.position = InverseRotate(toWorld, placed - toWorld.GetPosition());
            particle.velocity = InverseRotate(toWorld, velocity);
        }
        else
        {
            particle.position = placed;
            particle.velocity = velocity;
        }
        // Recorded before the removal test, so a particle that dies from this hit is still
        // announced.
        if (m_SendCollisionMessage && messages != nullptr && hit.collider != nullptr)
        {
            GameObject* other = hit.collider->GetGameObjectPtr();
            messages->push_back(
                ParticleCollisionMessage{self->GetInstanceID(), other != nullptr ? other->GetInstanceID() : 0});
        }
        particle.energy -= m_CollisionEnergyLoss;
        // The negated test also removes a particle whose energy is NaN.
        if (!(particle.energy > 0.0f) || SqrMagnitude(particle.velocity) < killSpeedSquared)
        {
            // The last particle now sits at i, so i must not advance or that one would be skipped.
            // The particle reference no longer means the one that hit.
            KillParticle(particles, i);
            continue;
        }
        // The bounce moved the particle, perhaps out of the box computed before the walk.
        info.bounds.Encapsulate(particle.position);
        ++i;
    }
}

void SendParticleCollisionMessages(const std::vector<ParticleCollisionMessage>& messages)
{
    for (const ParticleCollisionMessage& message : messages)
    {
        GameObject* system = ResolveGameObject(message.systemGameObjectID);
        GameObject* other = ResolveGameObject(message.otherGameObjectID);
        // The other object may be null here, when the collider had no game object or it has been
        // destroyed; the system still hears of the hit.
        if (system != nullptr)
            system->DispatchMessage(kParticleCollision,
                                                MessageArgument::ObjectOfClass(ClassID::GameObject, other));
        // Resolved again: the first handler may have destroyed either object.
        system = ResolveGameObject(message.systemGameObjectID);
        other = ResolveGameObject(message.otherGameObjectID);
        if (other != nullptr)
            other->DispatchMessage(kParticleCollision,
                                               MessageArgument::ObjectOfClass(ClassID::GameObject, system));
    }
}
