#include "External/PhysicsSDK/PhysicsContactSolver.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"

namespace
{
// A bit of the layer's own in a contact point's flags: after the last solve its two sides moved
// past each other, so it slides. Bullet keeps a point's flags from step to step and clears them
// when the point is replaced, which makes a new point start out holding.
const int kContactSliding = 1 << 24;
// Sides that pass each other slower than this hold.
const btScalar kSlidingSpeed = btScalar(0.01);
// A body slower than this (m/s) is settling; an island is while at most half of its bodies are faster.
const btScalar kSettlingSpeed = btScalar(1);
// An island with up to this many contact rows (a tower or pyramid of a few dozen boxes, its
// corners touching) may take every pass; a larger one takes fewer in proportion.
const int kClosestSolvedContactRows = 256;
// Passes that solve the contact rows in one order before the next is drawn.
const int kPassesPerContactOrder = 4;
// The direction of anisotropy laid into the contact plane must keep this much of its length.
const btScalar kShortestDirection = btScalar(0.01);

// The frictions of two touching materials, across and along the direction of anisotropy (the
// same when neither is anisotropic), holding and sliding.
struct PairFriction
{
    btScalar staticAcross = 0;
    btScalar dynamicAcross = 0;
    btScalar staticAlong = 0;
    btScalar dynamicAlong = 0;
    bool anisotropic = false;
    btVector3 direction; // world space, when anisotropic
};

const PhysicsMaterial* MaterialOf(const PhysicsShape& shape)
{
    const PhysicsScene& scene = shape.GetActor().GetScene();
    // A shape naming a released material uses the default one.
    const PhysicsMaterial* material = scene.GetMaterialFromIndex(shape.GetMaterialIndex());
    return material != nullptr ? material : scene.GetMaterialFromIndex(0);
}

bool IsAnisotropic(const PhysicsMaterial& material)
{
    return (material.GetFlags() & kPhysicsMaterialAnisotropic) != 0 && IsFiniteVector(material.GetDirOfAnisotropy()) &&
           SqrMagnitude(material.GetDirOfAnisotropy()) > 1e-12f;
}

btScalar Combine(float a, const PhysicsMaterial& materialA, float b, const PhysicsMaterial& materialB)
{
    return btScalar(CombinePhysicsMaterialValues(std::max(0.0f, a), materialA.GetFrictionCombineMode(),
                                                 std::max(0.0f, b), materialB.GetFrictionCombineMode()));
}

bool CombinePairFriction(const PhysicsShape& shape0, const PhysicsShape& shape1, PairFriction& out)
{
    const PhysicsMaterial* material0 = MaterialOf(shape0);
    const PhysicsMaterial* material1 = MaterialOf(shape1);
    if (material0 == nullptr || material1 == nullptr)
        return false;
    const uint32_t flags = material0->GetFlags() | material1->GetFlags();
    if ((flags & kPhysicsMaterialDisableFriction) != 0)
        return true;
    const bool anisotropic0 = IsAnisotropic(*material0);
    const bool anisotropic1 = IsAnisotropic(*material1);
    out.dynamicAcross = Combine(material0->GetDynamicFriction(), *material0, material1->GetDynamicFriction(), *material1);
    out.staticAcross = Combine(material0->GetStaticFriction(), *material0, material1->GetStaticFriction(), *material1);
    // Along the direction a material without anisotropy has its one pair.
    out.dynamicAlong = Combine(anisotropic0 ? material0->GetDynamicFrictionV() : material0->GetDynamicFriction(),
                               *material0,
                               anisotropic1 ? material1->GetDynamicFrictionV() : material1->GetDynamicFriction(),
                               *material1);
    out.staticAlong = Combine(anisotropic0 ? material0->GetStaticFrictionV() : material0->GetStaticFriction(),
                              *material0,
                              anisotropic1 ? material1->GetStaticFrictionV() : material1->GetStaticFriction(),
                              *material1);
    // A surface never holds less than it drags, and without static friction it only drags.
    const bool noStatic = (flags & kPhysicsMaterialDisableStrongFriction) != 0;
    out.staticAcross = noStatic ? out.dynamicAcross : std::max(out.staticAcross, out.dynamicAcross);
    out.staticAlong = noStatic ? out.dynamicAlong : std::max(out.staticAlong, out.dynamicAlong);
    if (anisotropic0 || anisotropic1)
    {
        // The first shape's direction when both have one, turned with its shape.
        const PhysicsShape& owner = anisotropic0 ? shape0 : shape1;
        const PhysicsMaterial& material = anisotropic0 ? *material0 : *material1;
        const btVector3 local = ToBullet(material.GetDirOfAnisotropy()).normalized();
        out.direction = quatRotate(ToBullet(owner.GetGlobalPose().rotation), local);
        out.anisotropic = true;
    }
    return true;
}

// The velocity of the object's material at a world point, as the step begins (zero for a static
// object).
btVector3 VelocityAtPoint(const btCollisionObject* object, const btVector3& point)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    if (body == nullptr)
        return btVector3(0, 0, 0);
    return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition());
}

// Whether the two sides of the point pass each other as the step begins.
bool IsSlidingNow(const btPersistentManifold& manifold, const btManifoldPoint& point)
{
    const btVector3 relative = VelocityAtPoint(manifold.getBody0(), point.getPositionWorldOnA()) -
                               VelocityAtPoint(manifold.getBody1(), point.getPositionWorldOnB());
    const btVector3 tangential = relative - point.m_normalWorldOnB * relative.dot(point.m_normalWorldOnB);
    return tangential.length2() > kSlidingSpeed * kSlidingSpeed;
}
} // namespace

void PhysicsContactSolver::PrepareManifold(btPersistentManifold& manifold)
{
    const int pointCount = manifold.getNumContacts();
    if (pointCount == 0)
        return;
    // The points of one manifold lie between the same two shapes: a compound's child pairs each
    // have their own manifold, and a mesh's triangles are one shape.
    const btManifoldPoint& first = manifold.getContactPoint(0);
    const PhysicsShape* shape0 = GetChildPhysicsShape(manifold.getBody0(), first.m_partId0);
    const PhysicsShape* shape1 = GetChildPhysicsShape(manifold.getBody1(), first.m_partId1);
    PairFriction friction;
    if (shape0 == nullptr || shape1 == nullptr || !CombinePairFriction(*shape0, *shape1, friction))
        return;
    if (!friction.anisotropic && friction.staticAcross == friction.dynamicAcross)
    {
        // Holding or sliding, the same friction: no need to tell which. The points start the next
        // solve that has a choice as new ones do, by their sides' motion.
        for (int p = 0; p < pointCount; ++p)
        {
            btManifoldPoint& point = manifold.getContactPoint(p);
            point.m_combinedFriction = friction.staticAcross;
            point.m_contactPointFlags &= ~(BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED | kContactSliding);
        }
        return;
    }
    m_FrictionChosen = true;
    for (int p = 0; p < pointCount; ++p)
    {
        btManifoldPoint& point = manifold.getContactPoint(p);
        // Bullet replaces the points of a sliding contact as they fall behind, and a new point has
        // no record of the last solve: its sides' motion now tells that it slides, so a sliding
        // contact takes its dynamic friction alone, not the static one on every fresh point.
        const bool sliding = (point.m_contactPointFlags & kContactSliding) != 0 || IsSlidingNow(manifold, point);
        btVector3 along;
        bool directional = false;
        if (friction.anisotropic)
        {
            along = friction.direction - point.m_normalWorldOnB * friction.direction.dot(point.m_normalWorldOnB);
            directional = along.length2() > kShortestDirection * kShortestDirection;
        }
        if (directional)
        {
            const DirectionalFriction chosen{sliding ? friction.dynamicAlong : friction.staticAlong,
                                             sliding ? friction.dynamicAcross : friction.staticAcross};
            along.normalize();
            point.m_lateralFrictionDir1 = along;
            point.m_lateralFrictionDir2 = along.cross(point.m_normalWorldOnB);
            point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
            // Bullet's anchors keep a point while its friction stays inside this.
            point.m_combinedFriction = std::max(chosen.along, chosen.across);
            m_Directional[&point] = chosen;
            continue;
        }
        point.m_combinedFriction = sliding ? friction.dynamicAcross : friction.staticAcross;
        point.m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
    }
}

void PhysicsContactSolver::NoteSlidingPoints()
{
    for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i)
    {
        const btSolverConstraint& row = m_tmpSolverContactConstraintPool[i];
        btManifoldPoint* point = static_cast<btManifoldPoint*>(row.m_originalContactPoint);
        if (point == nullptr)
            continue;
        const btSolverBody& bodyA = m_tmpSolverBodyPool[row.m_solverBodyIdA];
        const btSolverBody& bodyB = m_tmpSolverBodyPool[row.m_solverBodyIdB];
        btVector3 velocityA, velocityB;
        bodyA.getVelocityInLocalPointObsolete(point->getPositionWorldOnA() - bodyA.getWorldTransform().getOrigin(),
                                              velocityA);
        bodyB.getVelocityInLocalPointObsolete(point->getPositionWorldOnB() - bodyB.getWorldTransform().getOrigin(),
                                              velocityB);
        const btVector3 relative = velocityA - velocityB;
        const btVector3 tangential = relative - point->m_normalWorldOnB * relative.dot(point->m_normalWorldOnB);
        if (tangential.length2() > kSlidingSpeed * kSlidingSpeed)
            point->m_contactPointFlags |= kContactSliding;
        else
            point->m_contactPointFlags &= ~kContactSliding;
    }
}

btScalar PhysicsContactSolver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int count,
                                                             const btContactSolverInfo& info)
{
    // The solved velocities are still the solver's own here.
    if (m_FrictionChosen)
        NoteSlidingPoints();
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, count, info);
}

void PhysicsContactSolver::convertContacts(btPersistentManifold** manifolds, int count,
                                           const btContactSolverInfo& info)
{
    m_Directional.clear();
    m_FrictionChosen = false;
    for (int m = 0; m < count; ++m)
        PrepareManifold(*manifolds[m]);
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
    if (m_Directional.empty())
        return;
    // Bullet gives a point's rows one friction: the rows of directional points get theirs.
    for (int i = 0; i < m_tmpSolverContactFrictionConstraintPool.size(); ++i)
    {
        btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[i];
        // A friction row names the point through its contact row.
        const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[row.m_frictionIndex];
        const btManifoldPoint* point = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
        const auto found = m_Directional.find(point);
        if (found == m_Directional.end())
            continue;
        // A row keeps its direction on the side of each body that moves (zero for a static one).
        const btVector3& direction = point->m_lateralFrictionDir1;
        const bool isAlong = btFabs(row.m_contactNormal1.dot(direction)) > btScalar(0.5) ||
                             btFabs(row.m_contactNormal2.dot(direction)) > btScalar(0.5);
        row.m_friction = isAlong ? found->second.along : found->second.across;
    }
}

void PhysicsContactSolver::Shuffle(btAlignedObjectArray<int>& order, int count)
{
    for (int i = count - 1; i > 0; --i)
    {
        // xorshift, and a multiply for the range: uniform enough for an order of rows.
        m_ShuffleState ^= m_ShuffleState << 13;
        m_ShuffleState ^= m_ShuffleState >> 17;
        m_ShuffleState ^= m_ShuffleState << 5;
        const int j = static_cast<int>((static_cast<uint64_t>(m_ShuffleState) * static_cast<uint64_t>(i + 1)) >> 32);
        std::swap(order[i], order[j]);
    }
}

btScalar PhysicsContactSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int bodyCount,
                                                            btPersistentManifold** manifolds, int manifoldCount,
                                                            btTypedConstraint** constraints, int constraintCount,
                                                            const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, bodyCount, manifolds, manifoldCount, constraints, constraintCount, info, debugDrawer);
    // A settling island (the solver's bodies hold the velocities the step began with) gets every
    // pass: a pile solved closely comes to rest and sleeps in a fraction of the steps, which costs
    // far less than the passes. An island in motion (most of its bodies falling, struck or
    // swinging) gains little from them and stops at half. By the majority, so that one box
    // toppling off a pile does not leave the rest of it jittering awake on half the passes.
    int moving = 0;
    int fast = 0;
    for (int i = 0; i < m_tmpSolverBodyPool.size(); ++i)
    {
        const btSolverBody& body = m_tmpSolverBodyPool[i];
        if (body.m_invMass.isZero())
            continue;
        ++moving;
        if (body.m_linearVelocity.length2() >= kSettlingSpeed * kSettlingSpeed)
            ++fast;
    }
    int limit = 2 * fast <= moving ? info.m_numIterations : info.m_numIterations / 2;
    // Past a stack's size the passes shrink as the rows grow, so the work of one island's solve
    // stays within what the closest solve of that many rows costs: a heap of a thousand boxes that
    // never converges would otherwise take every pass every step. Never fewer than asked for.
    const int rows = m_tmpSolverContactConstraintPool.size();
    if (rows > kClosestSolvedContactRows)
        limit = std::min(limit, static_cast<int>(static_cast<int64_t>(info.m_numIterations) * kClosestSolvedContactRows / rows));
    m_ContactPassLimit = std::max(limit, std::min(info.m_numIterations, m_RequestedIterations));
    // Joint rows are few and cheap, and a locked joint holds only when solved closely: they keep
    // every pass, after the contact rows have had theirs.
    m_maxOverrideNumSolverIterations = m_tmpSolverNonContactConstraintPool.size() > 0
                                           ? std::max(m_maxOverrideNumSolverIterations, info.m_numIterations)
                                           : 0;
    return result;
}

btScalar PhysicsContactSolver::solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int bodyCount,
                                                                 btPersistentManifold** manifolds, int manifoldCount,
                                                                 btTypedConstraint** constraints, int constraintCount,
                                                                 const btContactSolverInfo& info,
                                                                 btIDebugDraw* debugDrawer)
{
    // Bullet solves contact rows (and the split-impulse passes that push deep points out) only
    // within the info's iteration count, joint rows up to their own count: the contact limit goes
    // in as that count.
    btContactSolverInfo limited = info;
    limited.m_numIterations = m_ContactPassLimit;
    return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
        bodies, bodyCount, manifolds, manifoldCount, constraints, constraintCount, limited, debugDrawer);
}

btScalar PhysicsContactSolver::solveSingleIteration(int iteration, btCollisionObject** bodies, int bodyCount,
                                                    btPersistentManifold** manifolds, int manifoldCount,
                                                    btTypedConstraint** constraints, int constraintCount,
                                                    const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    btScalar residual = 0;
    if ((info.m_solverMode & SOLVER_RANDMIZE_ORDER) == 0)
    {
        residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, bodyCount, manifolds, manifoldCount, constraints, constraintCount, info, debugDrawer);
    }
    else
    {
        // Joint rows in a new order each pass, as Bullet orders them; contact and friction rows
        // (only within the iteration count, as Bullet's) every few passes: a shuffle costs a good
        // part of a pass, and stacks stand and settle the same with an order kept for a few.
        Shuffle(m_orderNonContactConstraintPool, m_tmpSolverNonContactConstraintPool.size());
        if (iteration < info.m_numIterations && iteration % kPassesPerContactOrder == 0)
        {
            Shuffle(m_orderTmpConstraintPool, m_tmpSolverContactConstraintPool.size());
            Shuffle(m_orderFrictionConstraintPool, m_tmpSolverContactFrictionConstraintPool.size());
        }
        btContactSolverInfo ordered = info;
        ordered.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, bodyCount, manifolds, manifoldCount, constraints, constraintCount, ordered, debugDrawer);
    }
    return residual;
}
