#include "External/PhysicsSDK/PhysicsScene.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBoxBoxCollision.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsContactSolver.h"
#include "External/PhysicsSDK/PhysicsContactTracker.h"
#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsReports.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "External/PhysicsSDK/PhysicsTriggerTracker.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Pairs of actors that may meet at all: Bullet asks once when their bounds first overlap. The
// per-shape rules are asked inside the pair every step (PhysicsBulletCallbacks.cpp).
class ActorPairFilter : public btOverlapFilterCallback
{
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const PhysicsActor* actor0 = GetPhysicsActor(static_cast<const btCollisionObject*>(proxy0->m_clientObject));
        const PhysicsActor* actor1 = GetPhysicsActor(static_cast<const btCollisionObject*>(proxy1->m_clientObject));
        return actor0 != nullptr && actor1 != nullptr && PhysicsFilter::ActorsMayMeet(*actor0, *actor1);
    }
};

// Pairs of two single-shape actors meet Bullet's narrow phase only through the dispatcher: the
// per-shape rules are asked here; compounds ask them per child pair.
class FilteringDispatcher : public btCollisionDispatcher
{
public:
    explicit FilteringDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}

    bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override
    {
        if (!btCollisionDispatcher::needsCollision(body0, body1))
            return false;
        const btCollisionShape* shape0 = body0->getCollisionShape();
        const btCollisionShape* shape1 = body1->getCollisionShape();
        if (shape0->getShapeType() == COMPOUND_SHAPE_PROXYTYPE || shape1->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
            return true;
        const PhysicsShape* physicsShape0 = GetPhysicsShape(shape0);
        const PhysicsShape* physicsShape1 = GetPhysicsShape(shape1);
        if (physicsShape0 == nullptr || physicsShape1 == nullptr)
            return false;
        return PhysicsLayerAccess::Filter(physicsShape0->GetActor().GetScene()).ShapesTouch(*physicsShape0, *physicsShape1);
    }
};

void AfterBulletSubstep(btDynamicsWorld* world, btScalar timeStep)
{
    PhysicsScene& scene = *static_cast<PhysicsScene*>(world->getWorldUserInfo());
    PhysicsLayerAccess::AfterSubstep(scene, static_cast<float>(timeStep));
}

// The most Bullet iterations per iteration the SDK is asked for (joint rows, and the contact rows
// of an island small enough to solve closely: PhysicsContactSolver.h), and the largest squared
// velocity change of a row in a pass below which the solve has converged (a tenth of a millimetre
// per second).
const uint32_t kIterationsPerSDKIteration = 16;
// Contact manifolds and pair algorithms kept ready in each scene's pools.
const int kManifoldPoolSize = 1024;
const int kCollisionAlgorithmPoolSize = 1024;
const btScalar kConvergedResidual = btScalar(1e-8);

ActorPairFilter& GetActorPairFilter()
{
    static ActorPairFilter filter;
    return filter;
}
} // namespace

bool PhysicsSceneDesc::IsValid() const
{
    return IsFiniteVector(gravity) && std::isfinite(maxTimestep) && maxTimestep > 0.0f && maxIterations > 0 &&
           (timestepMethod == kPhysicsTimestepFixed || timestepMethod == kPhysicsTimestepVariable);
}

PhysicsScene::PhysicsScene(PhysicsSDK& sdk, const PhysicsSceneDesc& desc)
    : m_SDK(sdk), m_Gravity(desc.gravity), m_MaxTimestep(desc.maxTimestep), m_MaxIterations(desc.maxIterations),
      m_TimestepMethod(desc.timestepMethod)
{
    m_Filter.reset(new PhysicsFilter());
    // A scene made after another was released takes over its pools, already touched.
    m_CollisionConfiguration = sdk.TakeSpareCollisionConfiguration();
    if (m_CollisionConfiguration == nullptr)
    {
        // Bullet's default pools hold 4,096 contact manifolds and pair algorithms each, megabytes
        // that every scene touched on creation, which made each player start pay for them twice
        // over. A scene needing more than these takes the rest from the heap, as Bullet does once a
        // pool is used up, so only the up-front cost changes.
        btDefaultCollisionConstructionInfo poolSizes;
        poolSizes.m_defaultMaxPersistentManifoldPoolSize = kManifoldPoolSize;
        poolSizes.m_defaultMaxCollisionAlgorithmPoolSize = kCollisionAlgorithmPoolSize;
        m_CollisionConfiguration.reset(new btDefaultCollisionConfiguration(poolSizes));
    }
    m_Dispatcher.reset(new FilteringDispatcher(m_CollisionConfiguration.get()));
    // Triangle meshes on moving bodies are Bullet's moving-mesh shapes, which need their own pair tests.
    btGImpactCollisionAlgorithm::registerAlgorithm(m_Dispatcher.get());
    // Boxes touch on their corners, the same four from step to step (PhysicsBoxBoxCollision.h).
    m_BoxBoxCollision.reset(new PhysicsBoxBoxCollision::CreateFunc());
    m_Dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, m_BoxBoxCollision.get());
    m_Broadphase.reset(new btDbvtBroadphase());
    m_Solver.reset(new PhysicsContactSolver());
    m_World.reset(new btDiscreteDynamicsWorld(m_Dispatcher.get(), m_Broadphase.get(), m_Solver.get(),
                                              m_CollisionConfiguration.get()));
    m_World->setGravity(ToBullet(m_Gravity));
    m_World->getPairCache()->setOverlapFilterCallback(&GetActorPairFilter());
    m_World->setInternalTickCallback(AfterBulletSubstep, this);
    m_ContactTracker.reset(new PhysicsContactTracker(*this));
    m_TriggerTracker.reset(new PhysicsTriggerTracker(*this));
    // Index 0: the default material, with the descriptor's defaults until the engine loads it.
    m_Materials.push_back(new PhysicsMaterial(*this, 0, PhysicsMaterialDesc()));
}

PhysicsScene::~PhysicsScene()
{
    while (!m_Joints.empty())
        ReleaseJoint(*m_Joints.back());
    while (!m_Actors.empty())
        ReleaseActor(*m_Actors.back());
    for (PhysicsMaterial* material : m_Materials)
        delete material;
    // What draws on the collision configuration's pools goes first, in the order the members
    // would go; the pools are then empty and the configuration serves the SDK's next scene.
    m_TriggerTracker.reset();
    m_ContactTracker.reset();
    m_World.reset();
    m_Solver.reset();
    m_Broadphase.reset();
    m_BoxBoxCollision.reset();
    m_Dispatcher.reset();
    m_SDK.KeepSpareCollisionConfiguration(std::move(m_CollisionConfiguration));
}

void PhysicsScene::SetGravity(const Vector3f& gravity)
{
    if (!IsFiniteVector(gravity))
    {
        ErrorString("Physics scene gravity is not valid.");
        return;
    }
    m_Gravity = gravity;
    m_World->setGravity(ToBullet(gravity));
    // Bullet passes new gravity only to awake bodies; sleeping ones must get it too.
    for (PhysicsActor* actor : m_Actors)
    {
        if (actor->IsDynamic() && !actor->ReadBodyFlag(kPhysicsBodyDisableGravity))
            PhysicsLayerAccess::Body(*actor).setGravity(ToBullet(gravity));
    }
}

void PhysicsScene::SetTiming(float maxTimestep, uint32_t maxIterations, PhysicsTimestepMethod method)
{
    if (!std::isfinite(maxTimestep) || maxTimestep <= 0.0f || maxIterations == 0 ||
        (method != kPhysicsTimestepFixed && method != kPhysicsTimestepVariable))
    {
        ErrorString("Physics scene timing is not valid.");
        return;
    }
    m_MaxTimestep = maxTimestep;
    m_MaxIterations = maxIterations;
    m_TimestepMethod = method;
}

void PhysicsScene::ApplySolverSettings()
{
    // Bullet has one iteration count per world: the most any body asks for.
    uint32_t iterations = 1;
    for (const PhysicsActor* actor : m_Actors)
    {
        if (actor->IsDynamic())
            iterations = std::max(iterations, actor->GetSolverIterationCount());
    }
    btContactSolverInfo& info = m_World->getSolverInfo();
    // The SDK's solver settles a stack in its few iterations; Bullet's, started cold on new
    // contacts, leaves a turn in each box that walks a stack sideways. It gets room for sixteen
    // times as many (fewer for a large island or one in motion, never fewer than asked for) and
    // stops as soon as it has converged, which a stack at rest does in a few.
    const uint32_t requested = std::min<uint32_t>(iterations, 100);
    info.m_numIterations = static_cast<int>(requested * kIterationsPerSDKIteration);
    m_Solver->SetRequestedIterations(static_cast<int>(requested));
    info.m_leastSquaresResidualThreshold = kConvergedResidual;
    // Each island is solved on its own, so it stops when it has converged: batched together, one
    // island still moving would keep every resting one iterating with it.
    info.m_minimumSolverBatchSize = 1;
    // Last step's impulses whole: a stack at rest starts each step where it ended the last.
    info.m_warmstartingFactor = 1;
    // Rows in a new order every few passes, so no corner of a box is always solved first and
    // given the most.
    info.m_solverMode = SOLVER_USE_WARMSTARTING | SOLVER_SIMD | SOLVER_RANDMIZE_ORDER;
    // One friction row a point, along the way it slides (Bullet's own way): stacks hold and
    // slopes stick with it, and a second row on every point kept resting piles jittering awake
    // at twice the cost. A material's direction of anisotropy needs the second row, the layer's
    // own directions kept from step to step.
    if (HasAnisotropicMaterial())
        info.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    // Impacts slower than the bounce threshold do not bounce.
    info.m_restitutionVelocityThreshold = std::max(0.0f, -m_SDK.GetParameter(kPhysicsBounceThreshold));
}

bool PhysicsScene::HasAnisotropicMaterial() const
{
    return std::any_of(m_Materials.begin(), m_Materials.end(), [](const PhysicsMaterial* material) {
        return material != nullptr && (material->GetFlags() & kPhysicsMaterialAnisotropic) != 0;
    });
}

void PhysicsScene::Simulate(float elapsedTime)
{
    if (!std::isfinite(elapsedTime) || elapsedTime < 0.0f)
    {
        ErrorString("Physics scene step time is not valid.");
        return;
    }
    for (PhysicsActor* actor : m_Actors)
        actor->BeforeStep(elapsedTime);
    for (PhysicsJoint* joint : m_Joints)
        joint->BeforeStep();
    ApplySolverSettings();
    RememberVelocitiesBeforeSubstep();
    if (elapsedTime > 0.0f)
    {
        if (m_TimestepMethod == kPhysicsTimestepVariable)
            m_World->stepSimulation(elapsedTime, 0);
        else
            m_World->stepSimulation(elapsedTime, static_cast<int>(m_MaxIterations), m_MaxTimestep);
    }
    else
    {
        // The zero step: what touches what, without moving anything.
        m_World->performDiscreteCollisionDetection();
    }
    for (PhysicsActor* actor : m_Actors)
        actor->AfterStep(elapsedTime);
    m_ContactTracker->Update(elapsedTime);
    m_TriggerTracker->Update();
    m_HasResultsToFetch = true;
    ++m_StepCount;
}

bool PhysicsScene::FetchResults()
{
    if (!m_HasResultsToFetch)
        return false;
    m_HasResultsToFetch = false;
    m_TriggerTracker->Deliver(m_TriggerReport);
    m_ContactTracker->Deliver(m_ContactReport);
    // Each broken joint is reported once and then goes; the report may not release it itself.
    std::vector<PhysicsJoint*> broken;
    broken.swap(m_BrokenJoints);
    for (PhysicsJoint* joint : broken)
    {
        m_Joints.erase(std::find(m_Joints.begin(), m_Joints.end(), joint));
        // Out of Bullet's world first: the report may release the joint's actors.
        joint->Detach();
        if (m_JointReport != nullptr)
            m_JointReport->OnJointBreak(joint->GetBreakingImpulse(), *joint);
        delete joint;
    }
    return true;
}

PhysicsActor* PhysicsScene::CreateActor(const PhysicsActorDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics actor descriptor is not valid.");
        return nullptr;
    }
    PhysicsActor* actor = new PhysicsActor(*this, desc);
    m_Actors.push_back(actor);
    return actor;
}

void PhysicsScene::ReleaseActor(PhysicsActor& actor)
{
    const auto found = std::find(m_Actors.begin(), m_Actors.end(), &actor);
    if (found == m_Actors.end())
        return;
    ReleaseJointsOf(actor);
    m_ContactTracker->ForgetActor(actor);
    for (uint32_t i = 0; i < actor.GetShapeCount(); ++i)
    {
        m_Filter->ForgetShape(*actor.GetShapes()[i]);
        m_TriggerTracker->ForgetShape(*actor.GetShapes()[i]);
    }
    m_Actors.erase(found);
    delete &actor;
}

uint32_t PhysicsScene::GetStaticShapeCount() const
{
    uint32_t count = 0;
    for (const PhysicsActor* actor : m_Actors)
    {
        if (!actor->IsDynamic())
            count += actor->GetShapeCount();
    }
    return count;
}

PhysicsMaterial* PhysicsScene::CreateMaterial(const PhysicsMaterialDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics material descriptor is not valid.");
        return nullptr;
    }
    uint16_t index = 1;
    while (index < m_Materials.size() && m_Materials[index] != nullptr)
        ++index;
    if (index == 0xFFFF)
    {
        ErrorString("Physics scene has no material index left.");
        return nullptr;
    }
    PhysicsMaterial* material = new PhysicsMaterial(*this, index, desc);
    if (index == m_Materials.size())
        m_Materials.push_back(material);
    else
        m_Materials[index] = material;
    return material;
}

void PhysicsScene::ReleaseMaterial(PhysicsMaterial& material)
{
    const uint16_t index = material.GetMaterialIndex();
    if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
        return;
    m_Materials[index] = nullptr;
    while (m_Materials.size() > 1 && m_Materials.back() == nullptr)
        m_Materials.pop_back();
    delete &material;
}

PhysicsMaterial* PhysicsScene::GetMaterialFromIndex(uint16_t index) const
{
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

void PhysicsScene::SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags)
{
    m_Filter->SetActorGroupPairFlags(group1, group2, flags);
}

uint32_t PhysicsScene::GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
    return m_Filter->GetActorGroupPairFlags(group1, group2);
}

void PhysicsScene::SetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2, uint32_t flags)
{
    if (m_Filter->GetShapePairFlags(shape1, shape2) == flags)
        return;
    m_Filter->SetShapePairFlags(shape1, shape2, flags);
    ForgetContacts(shape1.GetActor());
}

uint32_t PhysicsScene::GetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2) const
{
    return m_Filter->GetShapePairFlags(shape1, shape2);
}

void PhysicsScene::SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable)
{
    if (group1 >= kPhysicsGroupCount || group2 >= kPhysicsGroupCount)
    {
        ErrorString("Physics collision groups must be below 32.");
        return;
    }
    if (m_Filter->GetGroupCollisionFlag(group1, group2) == enable)
        return;
    m_Filter->SetGroupCollisionFlag(group1, group2, enable);
    ForgetAllContacts();
}

bool PhysicsScene::GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const
{
    return m_Filter->GetGroupCollisionFlag(group1, group2);
}

void PhysicsScene::ForgetContacts(PhysicsActor& actor)
{
    // Bullet keeps each pair's contacts from step to step; after a rule change they must be made
    // again, or a pair that may no longer touch would keep pushing.
    btRigidBody& body = PhysicsLayerAccess::Body(actor);
    if (body.getBroadphaseHandle() != nullptr)
        m_World->getPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(), m_Dispatcher.get());
}

void PhysicsScene::ForgetAllContacts()
{
    for (PhysicsActor* actor : m_Actors)
        ForgetContacts(*actor);
}

void PhysicsScene::ShapeReleased(PhysicsShape& shape)
{
    m_Filter->ForgetShape(shape);
    m_TriggerTracker->ForgetShape(shape);
    m_ContactTracker->ForgetShape(shape);
}

PhysicsJoint* PhysicsScene::CreateJoint(const PhysicsJointDesc& desc)
{
    for (PhysicsActor* actor : desc.actor)
    {
        if (actor != nullptr && std::find(m_Actors.begin(), m_Actors.end(), actor) == m_Actors.end())
        {
            ErrorString("Physics joint descriptor names an actor of another scene.");
            return nullptr;
        }
    }
    PhysicsJoint* joint = nullptr;
    bool loaded = false;
    switch (desc.GetType())
    {
    case kPhysicsJointRevolute:
    {
        PhysicsRevoluteJoint* revolute = new PhysicsRevoluteJoint(*this);
        joint = revolute;
        loaded = revolute->LoadFromDesc(static_cast<const PhysicsRevoluteJointDesc&>(desc));
        break;
    }
    case kPhysicsJointD6:
    {
        PhysicsD6Joint* d6 = new PhysicsD6Joint(*this);
        joint = d6;
        loaded = d6->LoadFromDesc(static_cast<const PhysicsD6JointDesc&>(desc));
        break;
    }
    case kPhysicsJointDistance:
    {
        PhysicsDistanceJoint* distance = new PhysicsDistanceJoint(*this);
        joint = distance;
        loaded = distance->LoadFromDesc(static_cast<const PhysicsDistanceJointDesc&>(desc));
        break;
    }
    }
    if (!loaded)
    {
        delete joint;
        return nullptr;
    }
    m_Joints.push_back(joint);
    return joint;
}

void PhysicsScene::ReleaseJoint(PhysicsJoint& joint)
{
    const auto found = std::find(m_Joints.begin(), m_Joints.end(), &joint);
    if (found == m_Joints.end())
        return;
    m_Joints.erase(found);
    m_BrokenJoints.erase(std::remove(m_BrokenJoints.begin(), m_BrokenJoints.end(), &joint), m_BrokenJoints.end());
    delete &joint;
}

void PhysicsScene::ReleaseJointsOf(PhysicsActor& actor)
{
    // A joint must never outlive a body it holds: Bullet's constraint would read freed memory.
    std::vector<PhysicsJoint*> attached;
    for (PhysicsJoint* joint : m_Joints)
    {
        if (joint->GetActor(0) == &actor || joint->GetActor(1) == &actor)
            attached.push_back(joint);
    }
    for (PhysicsJoint* joint : attached)
    {
        if (m_JointReport != nullptr)
            m_JointReport->OnJointReleased(*joint);
        ReleaseJoint(*joint);
    }
}

void PhysicsScene::AfterSubstep(float dt)
{
    CheckJointBreaks(dt);
    ProjectJoints();
    m_ContactTracker->NoteNewContacts();
    for (PhysicsActor* actor : m_Actors)
        actor->UpdateSleepCountdown(dt);
    // Nothing moves a body between two sub-steps: its velocity now is the one the next begins with.
    RememberVelocitiesBeforeSubstep();
}

void PhysicsScene::RememberVelocitiesBeforeSubstep()
{
    for (PhysicsActor* actor : m_Actors)
        actor->RememberVelocityBeforeSubstep();
}

void PhysicsScene::ProjectJoints()
{
    // A chain pulled apart comes back link by link: a link moved back may pull its neighbour's
    // anchor away, which the next pass mends.
    const int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        bool moved = false;
        for (PhysicsJoint* joint : m_Joints)
            moved = joint->Project() || moved;
        if (!moved)
            break;
    }
}

void PhysicsScene::CheckJointBreaks(float dt)
{
    for (PhysicsJoint* joint : m_Joints)
    {
        if (joint->CheckBreak(dt))
            m_BrokenJoints.push_back(joint);
    }
}
