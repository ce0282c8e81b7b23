/*
 * Simulates a triangle mesh as cloth: positions are corrected directly, and velocity is then taken
 * from how far each particle moved. Simulate splits a frame into substeps; SubStep predicts
 * positions into m_Predicted, lets the Project and Collide methods correct them in turn, then
 * commits them to m_Position. An attached particle has weight 0 in m_Weight, which the other
 * corrections treat as immovable. Tearing runs after the substeps and rebuilds the edge tables
 * that self-collision and attachment tearing read. WriteMeshData last copies the result into the
 * buffers named by the descriptor. A sleeping cloth skips all of this until WakeUp.
 */
#include "External/PhysicsSDK/PhysicsCloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One step of the solver is at most this long; longer frames take several.
const float kMaxSubStep = 1.0f / 60.0f;
// Bounds the cost of a long frame. Past this count the substeps grow longer instead: a dt of 0.2 s
// gives 8 steps of 0.025 s.
const uint32_t kMaxSubSteps = 8;
// Speed under which a cloth counts as resting, when the descriptor leaves it to the solver.
const float kDefaultSleepVelocity = 0.05f;
// The probe sphere of a particle is never thinner than this, so a thickness of 0 still collides.
const float kMinimumProbeRadius = 0.0001f;
// Floor under a particle's mass, so that a density of 0 or a particle in no triangle still has a
// finite inverse mass (at most about 1e6).
const float kMinimumParticleMass = 1e-6f;
const uint32_t kMaxSelfCollisionNeighbours = 64;

// NaN comes out as 0, because std::max keeps its first argument when the comparison fails;
// swapping the arguments would let NaN through.
float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// The part of a stiffness that one of `iterations` passes applies, so that the passes together
// give the stiffness whatever their number.
float PerIterationStiffness(float stiffness, uint32_t iterations)
{
    // Each pass leaves the share 1 - k' of the error, so n passes leave (1 - k')^n, which is set
    // equal to 1 - k. With a stiffness of 0.75 and 2 passes, k' = 1 - sqrt(0.25) = 0.5, and two
    // halvings leave the wanted 0.25.
    const float k = Clamp01(stiffness);
    if (k >= 1.0f)
        return 1.0f;
    return 1.0f - std::pow(1.0f - k, 1.0f / float(std::max(1u, iterations)));
}

// The copy goes through memcpy because a caller's stride need not keep the vectors aligned. The
// index is widened to size_t first so that index times stride does not wrap at 32 bits.
Vector3f ReadVector(const uint8_t* base, uint32_t stride, uint32_t index)
{
    Vector3f v;
    std::memcpy(&v, base + size_t(index) * stride, sizeof(Vector3f));
    return v;
}

void WriteVector(void* base, uint32_t stride, uint32_t index, const Vector3f& v)
{
    std::memcpy(static_cast<uint8_t*>(base) + size_t(index) * stride, &v, sizeof(Vector3f));
}

Vector3f TransformPoint(const PhysicsPose& pose, const Vector3f& p)
{
    return RotateVectorByQuaternion(pose.rotation, p) + pose.position;
}

// Undoes TransformPoint in reverse order: translation first, then rotation. The conjugate equals
// the inverse only for a unit quaternion, so the pose's rotation must be normalised.
Vector3f InverseTransformPoint(const PhysicsPose& pose, const Vector3f& p)
{
    return RotateVectorByQuaternion(Conjugate(pose.rotation), p - pose.position);
}

// The deepest contact of a particle's probe sphere with one shape.
struct DeepestContact : public btCollisionWorld::ContactResultCallback
{
    // Must be set before the test runs; it is how addSingleResult tells which of the two objects
    // is the particle.
    const btCollisionObject* probe = nullptr;
    float depth = 0.0f; // how far the probe is inside, > 0 when touching
    btVector3 normal{0, 0, 0}; // out of the shape
    btVector3 point{0, 0, 0};  // on the shape

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* wrapper0, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        const float distance = float(cp.getDistance());
        // Separated points, NaN distances and contacts no deeper than the one held are dropped.
        // Distances of -0.02, -0.05 and -0.03 in turn leave a depth of 0.05 with the normal and
        // point of the second.
        if (!(distance < 0.0f) || -distance <= depth)
            return 0;
        depth = -distance;
        // Bullet's normal points from the second object to the first.
        const bool probeFirst = wrapper0->getCollisionObject() == probe;
        normal = probeFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        // The contact point is wanted on the shape, which is object B when the probe came first
        // and object A otherwise.
        point = probeFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
        return 0;
    }
};

// Gathers the client object of every broadphase proxy that overlaps a box. The list belongs to the
// caller and is emptied on construction, so its capacity is reused from step to step.
struct CollectObjects : public btBroadphaseAabbCallback
{
    explicit CollectObjects(std::vector<const void*>& inObjects) : objects(inObjects) { objects.clear(); }
    std::vector<const void*>& objects;
    bool process(const btBroadphaseProxy* proxy) override
    {
        objects.push_back(proxy->m_clientObject);
        // True asks the broadphase to go on with the next overlap.
        return true;
    }
};
} // namespace

// Finiteness is tested first because the range tests below are written as "less than", which NaN
// would pass. Stiffness, damping and friction are not range-checked here, since the solver clamps
// them on use. A negative sleepLinearVelocity is accepted and selects the default speed.
bool PhysicsClothDesc::IsValid() const
{
    const float values[] = {thickness, selfCollisionThickness, density, bendingStiffness, stretchingStiffness,
                            dampingCoefficient, friction, pressure, tearFactor, collisionResponseCoefficient,
                            attachmentResponseCoefficient, attachmentTearFactor, wakeUpCounter, sleepLinearVelocity};
    for (float v : values)
        if (!IsFinite(v))
            return false;
    if (clothMesh == nullptr || !IsFiniteVector(externalAcceleration))
        return false;
    if (thickness < 0.0f || selfCollisionThickness < 0.0f || density < 0.0f || pressure < 0.0f)
        return false;
    // A factor of 1 or less would let edges tear at or below their rest length; it only matters
    // when tearing is switched on.
    if ((flags & kPhysicsClothTearable) != 0 && tearFactor <= 1.0f)
        return false;
    // A buffer's stride is checked only when the buffer is given. A stride smaller than one
    // element would make neighbouring writes overlap.
    if (meshData.positions != nullptr && meshData.positionStride < sizeof(Vector3f))
        return false;
    if (meshData.normals != nullptr && meshData.normalStride < sizeof(Vector3f))
        return false;
    const uint32_t indexSize = (meshData.flags & kPhysicsClothMeshData16BitIndices) ? 2 : 4;
    if (meshData.indices != nullptr && meshData.indexStride < indexSize)
        return false;
    if (meshData.parentIndices != nullptr && meshData.parentIndexStride < 4)
        return false;
    return true;
}

// The mesh's points serve as start pose and rest shape alike. The triangles, edges and pairs must
// be copied before RebuildConstraints, which builds its tables from them, and m_Predicted must be
// filled before Volume, which reads it.
PhysicsCloth::PhysicsCloth(PhysicsClothSolver& solver, const PhysicsClothDesc& desc)
    : m_Solver(solver), m_Desc(desc), m_WakeCounter(desc.wakeUpCounter)
{
    const PhysicsClothMesh& mesh = *desc.clothMesh;
    m_Position = mesh.GetPoints();
    m_RestPosition = m_Position;
    m_Predicted = m_Position;
    m_Velocity.assign(m_Position.size(), Vector3f());
    m_Normal.assign(m_Position.size(), Vector3f());
    m_Parent.resize(m_Position.size());
    // A particle starts as its own parent; only SplitParticle adds entries that point elsewhere.
    for (uint32_t i = 0; i < m_Parent.size(); ++i)
        m_Parent[i] = i;
    m_Triangles = mesh.GetTriangles();
    m_StretchEdges = mesh.GetStretchEdges();
    m_BendingPairs = mesh.GetBendingPairs();
    m_Closed = mesh.IsClosed();
    m_AttachedFlag.assign(m_Position.size(), 0);
    RebuildConstraints();
    m_RestVolume = Volume();
    // Fills the receive buffers with the start pose, so they are valid before the first Simulate.
    WriteMeshData();
}

PhysicsCloth::~PhysicsCloth() = default;

// Brings the edge tables and masses into line with m_Triangles. It must run after any change to
// the triangles or the particle count, because m_EdgeStart and m_EdgeList are indexed by particle
// without further checks.
void PhysicsCloth::RebuildConstraints()
{
    // While the triangles still equal the mesh's, the edges copied in the constructor are kept;
    // after a tear they differ and the constraints are built anew from the rest positions.
    if (m_Triangles != m_Desc.clothMesh->GetTriangles())
        PhysicsClothMesh::BuildConstraints(m_RestPosition, m_Triangles, m_StretchEdges, m_BendingPairs, m_Closed);
    const uint32_t n = GetParticleCount();
    // The edges of each particle are packed into one array: those of particle i lie in m_EdgeList
    // from m_EdgeStart[i] up to m_EdgeStart[i + 1]. Counts go one slot late, so the running sum
    // turns them into start offsets. For edges (0,1) and (1,2), the counts 0,1,2,1 become the
    // starts 0,1,3,4.
    m_EdgeStart.assign(n + 1, 0);
    for (const PhysicsClothEdge& e : m_StretchEdges)
    {
        ++m_EdgeStart[e.a + 1];
        ++m_EdgeStart[e.b + 1];
    }
    for (uint32_t i = 0; i < n; ++i)
        m_EdgeStart[i + 1] += m_EdgeStart[i];
    m_EdgeList.assign(m_EdgeStart[n], 0);
    // A moving write position for each particle; m_EdgeStart itself has to stay unchanged. In the
    // example above the list becomes 0,0,1,1.
    std::vector<uint32_t> fill(m_EdgeStart.begin(), m_EdgeStart.end() - 1);
    for (uint32_t e = 0; e < m_StretchEdges.size(); ++e)
    {
        m_EdgeList[fill[m_StretchEdges[e].a]++] = e;
        m_EdgeList[fill[m_StretchEdges[e].b]++] = e;
    }
    ComputeMasses();
}

// Gives each triangle's mass, density times rest area, to its corners in equal thirds. Rest
// positions are used so that stretching does not change the mass. A right triangle with legs of 1
// and a density of 1.2 weighs 0.6 and adds 0.2 to each corner, an inverse mass of 5 if it is their
// only triangle.
void PhysicsCloth::ComputeMasses()
{
    const uint32_t n = GetParticleCount();
    std::vector<float> mass(n, 0.0f);
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const uint32_t a = m_Triangles[t], b = m_Triangles[t + 1], c = m_Triangles[t + 2];
        const float area = 0.5f * Magnitude(Cross(m_RestPosition[b] - m_RestPosition[a], m_RestPosition[c] - m_RestPosition[a]));
        const float share = m_Desc.density * area / 3.0f;
        mass[a] += share;
        mass[b] += share;
        mass[c] += share;
    }
    // The inverse mass comes out above 0 for every particle, which is why the collision and
    // attachment code may divide by it. Being pinned is expressed in m_Weight, not here.
    m_InverseMass.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_InverseMass[i] = 1.0f / std::max(kMinimumParticleMass, IsFinite(mass[i]) ? mass[i] : 0.0f);
}

// Sums the signed volumes of the tetrahedra between the origin and each triangle, a · (b × c) / 6.
// The total is an enclosed volume only for a closed mesh, and its sign follows the winding. The
// sum is kept in double because large terms of opposite sign cancel.
float PhysicsCloth::Volume() const
{
    double volume = 0.0;
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
        volume += Dot(m_Predicted[m_Triangles[t]], Cross(m_Predicted[m_Triangles[t + 1]], m_Predicted[m_Triangles[t + 2]]));
    return float(volume / 6.0);
}

namespace
{
const float kNoLimit = std::numeric_limits<float>::max();

// A value that is not finite would poison every particle it touches: refused; the rest clamped.
void StoreSetting(float value, float low, float high, float& setting)
{
    if (!IsFinite(value))
    {
        ErrorString("Cloth value is not finite.");
        return;
    }
    setting = std::min(high, std::max(low, value));
}
} // namespace

// Like the other setters, this writes to the cloth's own copy of the descriptor, which the next
// substep reads. Bending pairs are projected only while kPhysicsClothBending is set, so the value
// has no effect without that flag.
void PhysicsCloth::SetBendingStiffness(float value)
{
    StoreSetting(value, 0.0f, 1.0f, m_Desc.bendingStiffness);
}

void PhysicsCloth::SetStretchingStiffness(float value)
{
    StoreSetting(value, 0.0f, 1.0f, m_Desc.stretchingStiffness);
}

// Read only while kPhysicsClothDamping is set.
void PhysicsCloth::SetDampingCoefficient(float value)
{
    StoreSetting(value, 0.0f, 1.0f, m_Desc.dampingCoefficient);
}

// 0 is allowed, since the users of the thickness raise it to kMinimumProbeRadius.
void PhysicsCloth::SetThickness(float value)
{
    StoreSetting(value, 0.0f, kNoLimit, m_Desc.thickness);
}

// A thickness of 0 switches self-collision off even when its flag is set.
void PhysicsCloth::SetSelfCollisionThickness(float value)
{
    StoreSetting(value, 0.0f, kNoLimit, m_Desc.selfCollisionThickness);
}

void PhysicsCloth::SetFriction(float value)
{
    StoreSetting(value, 0.0f, 1.0f, m_Desc.friction);
}

// A factor on the rest volume: 1 holds the original volume, 1.5 aims at half as much again. It
// needs kPhysicsClothPressure and a closed mesh.
void PhysicsCloth::SetPressure(float value)
{
    StoreSetting(value, 0.0f, kNoLimit, m_Desc.pressure);
}

// At the lower bound of 1, an edge becomes a candidate for tearing as soon as it is longer than
// its rest length.
void PhysicsCloth::SetTearFactor(float value)
{
    StoreSetting(value, 1.0f, kNoLimit, m_Desc.tearFactor);
}

void PhysicsCloth::SetCollisionResponseCoefficient(float value)
{
    StoreSetting(value, 0.0f, kNoLimit, m_Desc.collisionResponseCoefficient);
}

void PhysicsCloth::SetAttachmentResponseCoefficient(float value)
{
    StoreSetting(value, 0.0f, 1.0f, m_Desc.attachmentResponseCoefficient);
}

void PhysicsCloth::SetAttachmentTearFactor(float value)
{
    StoreSetting(value, 1.0f, kNoLimit, m_Desc.attachmentTearFactor);
}


void PhysicsCloth::SetExternalAcceleration(const Vector3f& acceleration)
{
    if (!IsFiniteVector(acceleration))
    {
        ErrorString("Cloth acceleration is not finite.");
        return;
    }
    m_Desc.externalAcceleration = acceleration;
}

// Velocities are cleared so that a later WakeUp starts from rest instead of resuming the old
// motion.
void PhysicsCloth::PutToSleep()
{
    m_Sleeping = true;
    m_WakeCounter = 0.0f;
    std::fill(m_Velocity.begin(), m_Velocity.end(), Vector3f());
}

// A negative time counts as 0, and a non-finite one falls back to the descriptor's. With 0, the
// cloth falls asleep again after its first slow step.
void PhysicsCloth::WakeUp(float wakeCounterValue)
{
    m_Sleeping = false;
    m_WakeCounter = IsFinite(wakeCounterValue) ? std::max(0.0f, wakeCounterValue) : m_Desc.wakeUpCounter;
}

// For a shape, `local` is in the shape's frame and the pose is read afresh, so the target follows
// a moving shape. Without a shape, `local` already is the world position.
Vector3f PhysicsCloth::AttachmentTarget(const Attachment& attachment) const
{
    return attachment.shape != nullptr ? TransformPoint(attachment.shape->GetGlobalPose(), attachment.local)
                                       : attachment.local;
}

// Pins every free particle whose probe sphere overlaps the shape and answers how many were added.
// Particles already attached are passed over, which keeps to one attachment per particle. The
// shape is held by pointer, so ShapeReleased must be called before it is destroyed.
uint32_t PhysicsCloth::AttachToShape(const PhysicsShape& shape, uint32_t attachmentFlags)
{
    const float radius = std::max(m_Desc.thickness, kMinimumProbeRadius);
    const PhysicsPose pose = shape.GetGlobalPose();
    uint32_t attached = 0;
    for (uint32_t i = 0; i < GetParticleCount(); ++i)
    {
        if (m_AttachedFlag[i] || !shape.CheckOverlapSphere(m_Position[i], radius))
            continue;
        m_Attachments.push_back(Attachment{i, &shape, InverseTransformPoint(pose, m_Position[i]), attachmentFlags});
        m_AttachedFlag[i] = 1;
        ++attached;
    }
    return attached;
}

void PhysicsCloth::DetachFromShape(const PhysicsShape& shape)
{
    ShapeReleased(shape);
}

// Drops every attachment to the shape without touching its contents. The walk goes backwards so
// that an erase shifts only entries already visited. Clearing the flag is right because a particle
// has no second attachment.
void PhysicsCloth::ShapeReleased(const PhysicsShape& shape)
{
    for (size_t i = m_Attachments.size(); i-- > 0;)
        if (m_Attachments[i].shape == &shape)
        {
            m_AttachedFlag[m_Attachments[i].particle] = 0;
            m_Attachments.erase(m_Attachments.begin() + i);
        }
}

void PhysicsCloth::AttachVertexToGlobalPosition(uint32_t particle, const Vector3f& position)
{
    if (particle >= GetParticleCount() || !IsUsableClothPoint(position))
        return;
    // Removes any earlier attachment first; two entries for one particle would have
    // ProjectAttachments pull it to whichever came last.
    FreeVertex(particle);
    m_Attachments.push_back(Attachment{particle, nullptr, position, 0});
    m_AttachedFlag[particle] = 1;
}

void PhysicsCloth::FreeVertex(uint32_t particle)
{
    if (particle >= GetParticleCount())
        return;
    for (size_t i = m_Attachments.size(); i-- > 0;)
        if (m_Attachments[i].particle == particle)
            m_Attachments.erase(m_Attachments.begin() + i);
    m_AttachedFlag[particle] = 0;
}

bool PhysicsCloth::IsAttached(uint32_t particle) const
{
    return particle < GetParticleCount() && m_AttachedFlag[particle] != 0;
}

// Adds to the velocity of the particles within `radius`, fading linearly from the centre: at a
// distance of 0.5 in a radius of 2 the share is 0.75. A radius of 0 reaches only particles exactly
// at `position`, at full strength. Attached particles gain nothing, since SubStep zeroes their
// velocity.
void PhysicsCloth::AddDirectedForceAtPos(const Vector3f& position, const Vector3f& force, float radius, int32_t mode)
{
    if (!IsFiniteVector(position) || !IsFiniteVector(force) || !IsFinite(radius) || radius < 0.0f)
        return;
    for (uint32_t i = 0; i < GetParticleCount(); ++i)
    {
        const float distance = Magnitude(m_Position[i] - position);
        if (distance > radius)
            continue;
        const float falloff = radius > 0.0f ? 1.0f - distance / radius : 1.0f;
        Vector3f change;
        switch (mode)
        {
        // Forces and accelerations are turned into a velocity change as if they acted for one step
        // of kMaxSubStep, whatever the frame's real length. Impulses and velocity changes carry no
        // time factor.
        case kPhysicsForce: change = force * (m_InverseMass[i] * kMaxSubStep); break;
        case kPhysicsImpulse:
        case kPhysicsSmoothImpulse: change = force * m_InverseMass[i]; break;
        case kPhysicsVelocityChange:
        case kPhysicsSmoothVelocityChange: change = force; break;
        default: change = force * kMaxSubStep; break; // acceleration
        }
        m_Velocity[i] += change * falloff;
    }
}

// The buffer must hold one point for each current particle. An unusable point leaves its particle
// as it was.
void PhysicsCloth::SetPositions(const void* positions, uint32_t stride)
{
    if (positions == nullptr || stride < sizeof(Vector3f))
        return;
    for (uint32_t i = 0; i < GetParticleCount(); ++i)
    {
        const Vector3f p = ReadVector(static_cast<const uint8_t*>(positions), stride, i);
        if (!IsUsableClothPoint(p))
            continue;
        // Both position arrays are set and the velocity cleared, so the jump is not taken for
        // motion in the next substep.
        m_Position[i] = m_Predicted[i] = p;
        m_Velocity[i] = Vector3f();
    }
}

// Keeps the pointer, not a copy: ProjectSkinning reads the buffer in every substep, so it must
// stay alive and hold an entry for each particle that has coefficients. Null or too small a stride
// removes the constraint, which also lets the cloth sleep again.
void PhysicsCloth::SetConstrainPositions(const void* positions, uint32_t stride)
{
    const bool usable = positions != nullptr && stride >= sizeof(Vector3f);
    m_ConstrainPositions = usable ? static_cast<const uint8_t*>(positions) : nullptr;
    m_ConstrainPositionStride = usable ? stride : 0;
}

void PhysicsCloth::SetConstrainNormals(const void* normals, uint32_t stride)
{
    const bool usable = normals != nullptr && stride >= sizeof(Vector3f);
    m_ConstrainNormals = usable ? static_cast<const uint8_t*>(normals) : nullptr;
    m_ConstrainNormalStride = usable ? stride : 0;
}

// Unlike the positions and normals, the coefficients are copied, so the caller's array may go away
// afterwards. Null or too small a stride clears them, and ProjectSkinning then does nothing.
void PhysicsCloth::SetConstrainCoefficients(const PhysicsClothConstrainCoefficients* coefficients, uint32_t stride)
{
    m_Coefficients.clear();
    if (coefficients == nullptr || stride < sizeof(PhysicsClothConstrainCoefficients))
        return;
    m_Coefficients.resize(GetParticleCount());
    for (uint32_t i = 0; i < GetParticleCount(); ++i)
        std::memcpy(&m_Coefficients[i], reinterpret_cast<const uint8_t*>(coefficients) + size_t(i) * stride,
                    sizeof(PhysicsClothConstrainCoefficients));
}

// Advances the cloth by one frame and writes the mesh. A static cloth skips the solver but still
// refreshes its buffers; a sleeping one, or a dt that is not positive and finite, returns before
// either.
void PhysicsCloth::Simulate(float dt, const Vector3f& gravity)
{
    if (!IsFinite(dt) || dt <= 0.0f || m_Sleeping)
        return;
    if ((m_Desc.flags & kPhysicsClothStatic) == 0)
    {
        Vector3f acceleration = m_Desc.externalAcceleration;
        if ((m_Desc.flags & kPhysicsClothGravity) != 0 && IsFiniteVector(gravity))
            acceleration += gravity;
        // Counted in floats first: a huge step must not overflow the conversion.
        const uint32_t steps = uint32_t(std::min(float(kMaxSubSteps), std::ceil(dt / kMaxSubStep)));
        // Equal substeps that together cover dt exactly: 0.04 s is 2.4 maximum steps, hence 3
        // steps of about 0.0133 s.
        const float h = dt / float(std::max(1u, steps));
        for (uint32_t s = 0; s < steps; ++s)
            SubStep(h, acceleration);
        // A tear rebuilds the edge tables before TearAttachments looks up stretch ratios in them.
        if ((m_Desc.flags & kPhysicsClothTearable) != 0)
            TearOverstretched();
        TearAttachments();

        // Sleep once the fastest particle stays slow for the wake counter's time; a cloth held
        // by skinned constraints never sleeps, since its constraints move under it.
        const float threshold = m_Desc.sleepLinearVelocity >= 0.0f ? m_Desc.sleepLinearVelocity : kDefaultSleepVelocity;
        // Holds the largest squared speed, so that only one square root is needed after the loop.
        float fastest = 0.0f;
        for (const Vector3f& v : m_Velocity)
            fastest = std::max(fastest, SqrMagnitude(v));
        // With a threshold of 0 the strict comparison fails and the cloth stays awake. A wake
        // counter of 0.4 s lasts about 20 slow frames of 0.02 s. One fast frame raises it back to
        // at least the descriptor's time, while a larger value given to WakeUp is kept.
        if (std::sqrt(fastest) < threshold && m_ConstrainPositions == nullptr)
        {
            m_WakeCounter -= dt;
            if (m_WakeCounter <= 0.0f)
                PutToSleep();
        }
        else
            m_WakeCounter = std::max(m_WakeCounter, m_Desc.wakeUpCounter);
    }
    WriteMeshData();
}

// One predict, correct and commit cycle. The corrections move m_Predicted only, and m_Position
// keeps the start of the step until the end, because both friction and the new velocity are
// measured from it.
void PhysicsCloth::SubStep(float h, const Vector3f& acceleration)
{
    const uint32_t n = GetParticleCount();
    m_Weight.resize(n);
    const float damping = (m_Desc.flags & kPhysicsClothDamping) != 0 ? Clamp01(m_Desc.dampingCoefficient) : 0.0f;
    // Dividing instead of subtracting keeps the factor between 0 and 1 for any step length, so
    // damping cannot reverse a velocity. A damping of 0.5 with a step of 0.01 s gives 1 / 1.05,
    // about 0.952.
    const float keep = 1.0f / (1.0f + 10.0f * damping * h);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Weight 0 acts as infinite mass. The weights are rebuilt each substep, so particles
        // attached, freed or added since the last one are taken up here.
        m_Weight[i] = m_AttachedFlag[i] ? 0.0f : m_InverseMass[i];
        if (m_Weight[i] > 0.0f)
            m_Velocity[i] = (m_Velocity[i] + acceleration * h) * keep;
        else
            m_Velocity[i] = Vector3f();
        m_Predicted[i] = m_Position[i] + m_Velocity[i] * h;
    }
    const uint32_t iterations = std::max(1u, m_Desc.solverIterations);
    const float stretch = PerIterationStiffness(m_Desc.stretchingStiffness, iterations);
    const float bending = PerIterationStiffness(m_Desc.bendingStiffness, iterations);
    const bool pressure = (m_Desc.flags & kPhysicsClothPressure) != 0 && m_Closed && std::fabs(m_RestVolume) > 0.0f;
    // Each constraint sees the moves of those before it, and repeating the passes spreads a
    // correction through the mesh. Attachments come last in a pass so that pinned particles end
    // exactly on their targets.
    for (uint32_t it = 0; it < iterations; ++it)
    {
        ProjectEdges(m_StretchEdges, stretch);
        if ((m_Desc.flags & kPhysicsClothBending) != 0)
            ProjectEdges(m_BendingPairs, bending);
        if (pressure)
            ProjectPressure();
        ProjectSkinning();
        ProjectAttachments();
    }
    if ((m_Desc.flags & kPhysicsClothDisableCollision) == 0)
    {
        CollideWithScene(h);
        if ((m_Desc.flags & kPhysicsClothSelfCollision) != 0)
            CollideWithSelf();
    }
    ProjectSkinning(); // skinned limits win over collisions
    for (uint32_t i = 0; i < n; ++i)
    {
        // A particle flung out of range (a force of 1e38, a shape's answer gone wrong) stops
        // where it was rather than spreading NaN through its edges.
        if (!IsUsableClothPoint(m_Predicted[i]))
            m_Predicted[i] = m_Position[i];
        // The velocity must be taken before m_Position is overwritten. This is how every
        // correction, friction included, reaches the next substep.
        m_Velocity[i] = (m_Predicted[i] - m_Position[i]) / h;
        m_Position[i] = m_Predicted[i];
    }
}

// Moves the two ends of each edge along it towards the rest length, shared by weight. With a rest
// length of 1, a length of 1.2, weights of 1 and a stiffness of 1, each end moves 0.1. If one end
// has weight 0, the other takes the whole 0.2.
void PhysicsCloth::ProjectEdges(const std::vector<PhysicsClothEdge>& edges, float stiffness)
{
    if (stiffness <= 0.0f)
        return;
    for (const PhysicsClothEdge& e : edges)
    {
        const float wa = m_Weight[e.a], wb = m_Weight[e.b];
        const float w = wa + wb;
        if (w <= 0.0f)
            continue;
        const Vector3f d = m_Predicted[e.b] - m_Predicted[e.a];
        const float length = Magnitude(d);
        // Two particles on one spot give no direction to push them along.
        if (!(length > 1e-9f))
            continue;
        const Vector3f correction = d * ((length - e.restLength) / (length * w) * stiffness);
        m_Predicted[e.a] += correction * wa;
        m_Predicted[e.b] -= correction * wb;
    }
}

void PhysicsCloth::ProjectAttachments()
{
    for (const Attachment& attachment : m_Attachments)
        m_Predicted[attachment.particle] = AttachmentTarget(attachment);
}

// Keeps each free particle within a sphere around its skinned position, then outside a second
// sphere behind it. Particles beyond the coefficient count, such as those added by tearing, are
// not limited.
void PhysicsCloth::ProjectSkinning()
{
    if (m_ConstrainPositions == nullptr || m_Coefficients.empty())
        return;
    const uint32_t n = std::min(GetParticleCount(), uint32_t(m_Coefficients.size()));
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_Weight.size() > i && m_Weight[i] <= 0.0f)
            continue;
        const Vector3f c = ReadVector(m_ConstrainPositions, m_ConstrainPositionStride, i);
        // Without normals a zero vector is used, so the bias has no effect and the second sphere
        // is centred on the skinned position.
        const Vector3f normal =
            m_ConstrainNormals != nullptr ? ReadVector(m_ConstrainNormals, m_ConstrainNormalStride, i) : Vector3f();
        const PhysicsClothConstrainCoefficients& k = m_Coefficients[i];
        if (!IsUsableClothPoint(c) || !IsUsableClothPoint(normal) || !IsFinite(k.maxDistance) ||
            !IsFinite(k.maxDistanceBias))
            continue;
        Vector3f& p = m_Predicted[i];
        const float maxDistance = std::min(kPhysicsClothMaxCoordinate, std::max(0.0f, k.maxDistance));
        // The bias shifts the allowed sphere along the normal. With a maxDistance of 0.2, a bias
        // of 0.5 and a unit normal, the centre lies 0.1 out, so the particle may go 0.3 outwards
        // but only 0.1 inwards. A maxDistance of 0 puts it right on the skinned position.
        const Vector3f centre = c + normal * (std::min(1.0f, std::max(-1.0f, k.maxDistanceBias)) * maxDistance);
        const Vector3f offset = p - centre;
        const float distance = Magnitude(offset);
        if (distance > maxDistance)
            p = distance > 0.0f ? centre + offset * (maxDistance / distance) : centre;
        if (k.collisionSphereDistance > 0.0f && k.collisionSphereRadius > 0.0f &&
            k.collisionSphereDistance <= kPhysicsClothMaxCoordinate && k.collisionSphereRadius <= kPhysicsClothMaxCoordinate)
        {
            // The sphere lies behind the skinned surface, and a particle inside it is moved
            // radially onto its surface. This runs after the distance limit, so where the two
            // conflict the sphere wins.
            const Vector3f sphere = c - normal * k.collisionSphereDistance;
            const Vector3f out = p - sphere;
            const float d = Magnitude(out);
            if (d < k.collisionSphereRadius && d > 1e-9f)
                p = sphere + out * (k.collisionSphereRadius / d);
        }
    }
}

// Moves all free particles along the gradient of the volume so that, to first order, the volume
// reaches its target in one step. With a rest volume of 2 and a pressure of 1.5 the target is 3.
void PhysicsCloth::ProjectPressure()
{
    const float target = m_Desc.pressure * m_RestVolume;
    const float error = Volume() - target;
    const uint32_t n = GetParticleCount();
    std::vector<Vector3f>& gradient = m_PressureGradient;
    gradient.assign(n, Vector3f());
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const uint32_t a = m_Triangles[t], b = m_Triangles[t + 1], c = m_Triangles[t + 2];
        // Each corner's gradient is the cross product of the other two, taken in winding order;
        // reversing a pair would flip that corner's push.
        gradient[a] += Cross(m_Predicted[b], m_Predicted[c]) / 6.0f;
        gradient[b] += Cross(m_Predicted[c], m_Predicted[a]) / 6.0f;
        gradient[c] += Cross(m_Predicted[a], m_Predicted[b]) / 6.0f;
    }
    double denominator = 0.0;
    for (uint32_t i = 0; i < n; ++i)
        denominator += m_Weight[i] * SqrMagnitude(gradient[i]);
    // Nothing can be moved when all particles are pinned or the mesh has collapsed, and dividing
    // would blow up.
    if (!(denominator > 1e-12))
        return;
    const float s = float(-error / denominator);
    if (!IsFinite(s))
        return;
    for (uint32_t i = 0; i < n; ++i)
        m_Predicted[i] += gradient[i] * (s * m_Weight[i]);
}

// Pushes particles out of the scene's shapes. The broadphase yields objects near the whole cloth,
// each shape's bounds then rule out most particles, and only the rest reach Bullet's contact test.
void PhysicsCloth::CollideWithScene(float h)
{
    PhysicsScene* scene = m_Solver.GetScene();
    const uint32_t n = GetParticleCount();
    if (scene == nullptr || n == 0)
        return;
    btDiscreteDynamicsWorld& world = PhysicsLayerAccess::World(*scene);
    const PhysicsFilter& filter = PhysicsLayerAccess::Filter(*scene);
    const float radius = std::max(m_Desc.thickness, kMinimumProbeRadius);
    Vector3f low = m_Predicted[0], high = m_Predicted[0];
    for (const Vector3f& p : m_Predicted)
    {
        low = Min(low, p);
        high = Max(high, p);
    }
    const Vector3f margin(radius, radius, radius);
    CollectObjects candidates(m_Candidates);
    world.getBroadphase()->aabbTest(ToBullet(low - margin), ToBullet(high + margin), candidates);

    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    btCollisionObject stand; // stands for one shape of an actor, outside the actor's compound
    const bool twoWay = (m_Desc.flags & kPhysicsClothCollisionTwoWay) != 0 && m_Desc.collisionResponseCoefficient > 0.0f;
    const float friction = Clamp01(m_Desc.friction);
    for (const void* candidate : candidates.objects)
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(candidate);
        const PhysicsActor* actor = GetPhysicsActor(object);
        if (actor == nullptr || actor->ReadActorFlag(kPhysicsActorDisableCollision))
            continue;
        // Null for a collision object that is not a rigid body. The const is cast away because a
        // two-way contact applies an impulse to the body.
        btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(object));
        for (uint32_t s = 0; s < actor->GetShapeCount(); ++s)
        {
            const PhysicsShape& shape = *actor->GetShapes()[s];
            // Triggers do not push the cloth. A cloth collision group of 32 or more bypasses the
            // group filter and meets every group.
            btCollisionShape* bulletShape = PhysicsLayerAccess::BulletShape(shape);
            // The cloth's group meets the shape's group as two shapes' groups would.
            if (shape.IsTrigger() || bulletShape == nullptr ||
                (m_Desc.collisionGroup < 32 && !filter.GetGroupCollisionFlag(m_Desc.collisionGroup, shape.GetGroup())))
                continue;
            Vector3f shapeLow, shapeHigh;
            shape.GetWorldBounds(shapeLow, shapeHigh);
            shapeLow -= margin;
            shapeHigh += margin;
            stand.setCollisionShape(bulletShape);
            stand.setWorldTransform(ToBullet(shape.GetGlobalPose()));
            for (uint32_t i = 0; i < n; ++i)
            {
                // A reference, so a push from one shape is already in place when the next shape is
                // tested.
                Vector3f& p = m_Predicted[i];
                if (m_Weight[i] <= 0.0f || p.x < shapeLow.x || p.y < shapeLow.y || p.z < shapeLow.z || p.x > shapeHigh.x ||
                    p.y > shapeHigh.y || p.z > shapeHigh.z)
                    continue;
                btTransform at;
                at.setIdentity();
                at.setOrigin(ToBullet(p));
                probe.setWorldTransform(at);
                // Made anew for each particle, since the depth has to start at 0.
                DeepestContact contact;
                contact.probe = &probe;
                world.contactPairTest(&probe, &stand, contact);
                if (contact.depth <= 0.0f)
                    continue;
                const Vector3f normal = FromBullet(contact.normal);
                if (!IsFiniteVector(normal) || !IsFinite(contact.depth))
                    continue;
                p += normal * contact.depth;
                // Friction takes away part of the sliding along the surface in this step.
                const Vector3f moved = p - m_Position[i];
                // Only the part of the motion across the normal is reduced. With the normal up, a
                // move of (0.1, -0.01, 0) and a friction of 0.3, 0.03 is taken off x and y stays
                // as it is.
                p -= (moved - normal * Dot(moved, normal)) * friction;
                if (twoWay && body != nullptr && body->getInvMass() > 0.0f)
                {
                    const float mass = 1.0f / m_InverseMass[i];
                    // The push over the step time is a speed, and times the mass an impulse,
                    // directed into the shape. A depth of 0.01, a step of 0.01 s and a mass of 0.2
                    // give 0.2 before the response coefficient. Static and kinematic bodies, with
                    // an inverse mass of 0, are left out above.
                    const Vector3f impulse = normal * (-contact.depth * mass / h * m_Desc.collisionResponseCoefficient);
                    body->applyImpulse(ToBullet(impulse), contact.point - body->getCenterOfMassPosition());
                    body->activate(true);
                }
            }
        }
    }
}

void PhysicsCloth::CollideWithSelf()
{
    // Particles closer than the self-collision thickness that share no edge are pushed apart. A
    // thickness of 0 means no self-collision (and no grid of cells without size).
    const float thickness = m_Desc.selfCollisionThickness;
    const uint32_t n = GetParticleCount();
    if (!(thickness > 0.0f) || n < 2)
        return;
    // Cells are as wide as the thickness, so particles closer than that lie in the same or
    // adjoining cells, and the 27 cells around a particle cover them. With a thickness of 0.1, a
    // coordinate of 0.25 falls in cell 2 and cells 1 to 3 are searched.
    const float inverseCell = 1.0f / thickness;
    // Cell coordinates are clamped before conversion and hashed in unsigned arithmetic, so
    // no position or thickness can overflow them.
    const auto cellOf = [inverseCell](float v, int offset) {
        const double cell = std::floor(double(v) * inverseCell) + offset;
        // The value goes through a signed integer because converting a negative double straight to
        // an unsigned type is undefined.
        return uint64_t(int64_t(std::min(1.0e15, std::max(-1.0e15, cell))));
    };
    const auto keyOf = [&cellOf](const Vector3f& p, int dx, int dy, int dz) {
        // Different cells may share a key; such strangers are sorted out by the distance test
        // below.
        return int64_t((cellOf(p.x, dx) * 73856093u) ^ (cellOf(p.y, dy) * 19349663u) ^ (cellOf(p.z, dz) * 83492791u));
    };
    std::vector<SelfCollisionCell>& cells = m_Cells;
    cells.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        cells[i] = SelfCollisionCell{keyOf(m_Predicted[i], 0, 0, 0), i};
    // Puts the particles of one cell side by side, which the binary search below relies on.
    std::sort(cells.begin(), cells.end(), [](const SelfCollisionCell& a, const SelfCollisionCell& b) { return a.key < b.key; });
    // Joined particles are left to their edge: its rest length may be shorter than the thickness,
    // and the two corrections would fight each other.
    const auto neighbours = [this](uint32_t a, uint32_t b) {
        for (uint32_t k = m_EdgeStart[a]; k < m_EdgeStart[a + 1]; ++k)
        {
            const PhysicsClothEdge& e = m_StretchEdges[m_EdgeList[k]];
            if (e.a == b || e.b == b)
                return true;
        }
        return false;
    };
    for (uint32_t i = 0; i < n; ++i)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz)
                {
                    const int64_t key = keyOf(m_Predicted[i], dx, dy, dz);
                    auto it = std::lower_bound(cells.begin(), cells.end(), key,
                                               [](const SelfCollisionCell& c, int64_t k) { return c.key < k; });
                    // A pile of particles on one spot would make this quadratic; a particle
                    // meets at most kMaxSelfCollisionNeighbours of a cell's others per step.
                    for (uint32_t met = 0; it != cells.end() && it->key == key && met < kMaxSelfCollisionNeighbours;
                         ++it, ++met)
                    {
                        const uint32_t j = it->particle;
                        // Taking only higher indices keeps a pair from being handled from both of
                        // its ends, and a particle from meeting itself.
                        if (j <= i || neighbours(i, j))
                            continue;
                        const float w = m_Weight[i] + m_Weight[j];
                        const Vector3f d = m_Predicted[j] - m_Predicted[i];
                        const float distance = Magnitude(d);
                        if (w <= 0.0f || !(distance > 1e-9f) || distance >= thickness)
                            continue;
                        // The factor is negative, so the pair moves apart. With a thickness of
                        // 0.1, a distance of 0.06 and equal weights, each particle moves 0.02.
                        const Vector3f correction = d * ((distance - thickness) / (distance * w));
                        m_Predicted[i] += correction * m_Weight[i];
                        m_Predicted[j] -= correction * m_Weight[j];
                    }
                }
}

// The largest ratio of present to rest length among the particle's stretch edges: 0.75 on a rest
// length of 0.5 gives 1.5. Edges of almost no rest length are ignored, and a particle without
// edges gives 0. The index must be in range and the edge tables up to date.
float PhysicsCloth::MaxStretchRatio(uint32_t particle) const
{
    float ratio = 0.0f;
    for (uint32_t k = m_EdgeStart[particle]; k < m_EdgeStart[particle + 1]; ++k)
    {
        const PhysicsClothEdge& e = m_StretchEdges[m_EdgeList[k]];
        if (e.restLength > 1e-6f)
            ratio = std::max(ratio, Magnitude(m_Position[e.a] - m_Position[e.b]) / e.restLength);
    }
    return ratio;
}

// Lets stretched attachments pull on their bodies, then releases those past the tear factor. An
// attachment that tears in this call still gives its last pull.
void PhysicsCloth::TearAttachments()
{
    for (size_t i = m_Attachments.size(); i-- > 0;)
    {
        const Attachment& attachment = m_Attachments[i];
        const float ratio = MaxStretchRatio(attachment.particle);
        // A two-way attachment pulls its body towards the cloth by what its edges are stretched.
        if ((attachment.flags & kPhysicsClothAttachmentTwoWay) != 0 && attachment.shape != nullptr && ratio > 1.0f)
        {
            btRigidBody& body = PhysicsLayerAccess::Body(attachment.shape->GetActor());
            if (body.getInvMass() > 0.0f)
            {
                // The sum of each stretched edge's excess length, pointing from the pinned
                // particle to its neighbours; slack edges add nothing.
                Vector3f pull;
                const uint32_t p = attachment.particle;
                for (uint32_t k = m_EdgeStart[p]; k < m_EdgeStart[p + 1]; ++k)
                {
                    const PhysicsClothEdge& e = m_StretchEdges[m_EdgeList[k]];
                    const uint32_t other = e.a == p ? e.b : e.a;
                    const Vector3f d = m_Position[other] - m_Position[p];
                    const float length = Magnitude(d);
                    if (length > e.restLength && length > 1e-9f)
                        pull += d * ((length - e.restLength) / length);
                }
                const float mass = 1.0f / m_InverseMass[p];
                // Excess length times mass over time is an impulse. An excess of 0.01, a mass of
                // 0.1 and a coefficient of 1 give 0.01 * 0.1 * 60 = 0.06, applied at the particle
                // so that it can also turn the body.
                body.applyImpulse(ToBullet(pull * (mass * m_Desc.attachmentResponseCoefficient / kMaxSubStep)),
                                  ToBullet(m_Position[p]) - body.getCenterOfMassPosition());
                body.activate(true);
            }
        }
        if ((attachment.flags & kPhysicsClothAttachmentTearable) != 0 && ratio > m_Desc.attachmentTearFactor)
        {
            // The flag is cleared first because `attachment` refers into the vector and is no
            // longer valid after the erase.
            m_AttachedFlag[attachment.particle] = 0;
            m_Attachments.erase(m_Attachments.begin() + i);
        }
    }
}

// Looks for the first edge stretched past the tear factor whose ends can be split. With a factor
// of 1.5, an edge with a rest length of 0.2 qualifies above 0.3.
void PhysicsCloth::TearOverstretched()
{
    // Particles past either the receive buffers or the 16-bit indices cannot be told to the
    // engine, so the cloth stops tearing there.
    const uint32_t capacity = std::min(kPhysicsClothMaxParticles, m_Desc.meshData.positions != nullptr
                                                                      ? m_Desc.meshData.maxVertices
                                                                      : kPhysicsClothMaxParticles);
    bool torn = false;
    const size_t edgeCount = m_StretchEdges.size();
    for (size_t k = 0; k < edgeCount && GetParticleCount() < capacity; ++k)
    {
        const PhysicsClothEdge e = m_StretchEdges[k];
        if (!(e.restLength > 1e-6f))
            continue;
        const Vector3f d = m_Position[e.b] - m_Position[e.a];
        if (Magnitude(d) <= m_Desc.tearFactor * e.restLength)
            continue;
        // Each end is tried with the pull pointing towards the other end. If neither can be split,
        // the search goes on with the next edge.
        if (SplitParticle(e.a, d) || SplitParticle(e.b, -d))
        {
            torn = true;
            break; // one tear a step: the rest of the cloth answers before the next
        }
    }
    // Until this runs, the edges still describe the mesh before the split and the new particle has
    // no entry in m_EdgeStart.
    if (torn)
        RebuildConstraints();
}

// Answers false, with nothing changed, when the particle's triangles do not lie on both sides.
bool PhysicsCloth::SplitParticle(uint32_t particle, const Vector3f& pullDirection)
{
    // The particle's triangles on the side the pull comes from go to a new particle, so the
    // crack opens across the pull.
    const Vector3f at = m_Position[particle];
    std::vector<size_t> moving;
    size_t staying = 0;
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        int corner = -1;
        for (int c = 0; c < 3; ++c)
            if (m_Triangles[t + c] == particle)
                corner = c;
        if (corner < 0)
            continue;
        const Vector3f centre = (m_Position[m_Triangles[t]] + m_Position[m_Triangles[t + 1]] + m_Position[m_Triangles[t + 2]]) / 3.0f;
        // Stores the place of the corner within m_Triangles, so it can be redirected to the new
        // particle directly.
        if (Dot(centre - at, pullDirection) > 0.0f)
            moving.push_back(t + corner);
        else
            ++staying;
    }
    // With all triangles on one side the split would only rename the particle and leave an orphan
    // behind.
    if (moving.empty() || staying == 0)
        return false;
    // Every array indexed by particle must grow here together; m_Weight is resized by the next
    // SubStep. The new particle shares the rest position, so its edges keep their rest lengths.
    const uint32_t added = GetParticleCount();
    m_Position.push_back(m_Position[particle]);
    m_Predicted.push_back(m_Position[particle]);
    m_RestPosition.push_back(m_RestPosition[particle]);
    m_Velocity.push_back(m_Velocity[particle]);
    m_Normal.push_back(m_Normal[particle]);
    // Names the particle that was split, which may itself come from a tear: splitting 7 of 100
    // gives particle 100 with parent 7, and splitting 100 later gives 101 with parent 100.
    m_Parent.push_back(particle);
    // The attachment, if there is one, stays with the old particle and the new one hangs free.
    m_AttachedFlag.push_back(0);
    m_InverseMass.push_back(m_InverseMass[particle]);
    for (size_t index : moving)
        m_Triangles[index] = added;
    return true;
}

// Recomputes the normals and copies positions, normals, indices and parents into the descriptor's
// buffers. Each copy is cut at the buffer's capacity, and the counts written tell the receiver how
// much is valid.
void PhysicsCloth::WriteMeshData()
{
    const uint32_t n = GetParticleCount();
    // Normals from the triangles around each particle, weighted by their areas.
    std::fill(m_Normal.begin(), m_Normal.end(), Vector3f());
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const uint32_t a = m_Triangles[t], b = m_Triangles[t + 1], c = m_Triangles[t + 2];
        // Left unnormalised on purpose: its length is twice the triangle's area, which gives the
        // weighting.
        const Vector3f face = Cross(m_Position[b] - m_Position[a], m_Position[c] - m_Position[a]);
        m_Normal[a] += face;
        m_Normal[b] += face;
        m_Normal[c] += face;
    }
    for (Vector3f& normal : m_Normal)
    {
        const float length = Magnitude(normal);
        // Particles without a usable normal, in no triangle or only in flattened ones, get
        // straight up instead of a division by zero.
        normal = length > 1e-20f && IsFinite(length) ? normal / length : Vector3f(0.0f, 1.0f, 0.0f);
    }
    const PhysicsClothMeshData& data = m_Desc.meshData;
    const uint32_t vertices = std::min(n, data.maxVertices);
    if (data.positions != nullptr)
        for (uint32_t i = 0; i < vertices; ++i)
            WriteVector(data.positions, data.positionStride, i, m_Position[i]);
    if (data.normals != nullptr)
        for (uint32_t i = 0; i < vertices; ++i)
            WriteVector(data.normals, data.normalStride, i, m_Normal[i]);
    if (data.numVerticesWritten != nullptr)
        *data.numVerticesWritten = vertices;
    const uint32_t indexCount = std::min(uint32_t(m_Triangles.size()), data.maxIndices);
    if (data.indices != nullptr)
    {
        // Indices are placed by stride and copied bytewise, so they may be interleaved with other
        // data or unaligned.
        uint8_t* out = static_cast<uint8_t*>(data.indices);
        const bool narrow = (data.flags & kPhysicsClothMeshData16BitIndices) != 0;
        for (uint32_t i = 0; i < indexCount; ++i)
        {
            if (narrow)
            {
                const uint16_t value = uint16_t(m_Triangles[i]);
                std::memcpy(out + size_t(i) * data.indexStride, &value, 2);
            }
            else
                std::memcpy(out + size_t(i) * data.indexStride, &m_Triangles[i], 4);
        }
    }
    if (data.numIndicesWritten != nullptr)
        *data.numIndicesWritten = data.indices != nullptr ? indexCount : 0;
    // An entry that differs from its own index marks a particle made by a tear.
    const uint32_t parents = std::min(n, data.maxParentIndices);
    if (data.parentIndices != nullptr)
        for (uint32_t i = 0; i < parents; ++i)
            std::memcpy(static_cast<uint8_t*>(data.parentIndices) + size_t(i) * data.parentIndexStride, &m_Parent[i], 4);
    if (data.numParentIndicesWritten != nullptr)
        *data.numParentIndicesWritten = data.parentIndices != nullptr ? parents : 0;
}
