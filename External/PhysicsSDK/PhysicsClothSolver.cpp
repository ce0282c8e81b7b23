/*
 * Owns the cloths of one scene and advances them one after another in creation order. A step first
 * ends attachments whose shape has left the scene, then reads gravity once and hands it to every
 * cloth. Creation and release change the same list that the step walks, so neither may happen
 * during a step.
 */
#include "External/PhysicsSDK/PhysicsClothSolver.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "Runtime/Utilities/LogAssert.h"

PhysicsClothSolver::PhysicsClothSolver(PhysicsScene* scene) : m_Scene(scene)
{
}

PhysicsClothSolver::~PhysicsClothSolver() = default;

PhysicsCloth* PhysicsClothSolver::CreateCloth(const PhysicsClothDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics cloth descriptor is not valid.");
        return nullptr;
    }
    // The list holds pointers, so the returned address stays valid when the list grows, until the
    // cloth is released or the solver destroyed.
    m_Cloths.push_back(std::unique_ptr<PhysicsCloth>(new PhysicsCloth(*this, desc)));
    return m_Cloths.back().get();
}

void PhysicsClothSolver::ReleaseCloth(PhysicsCloth& cloth)
{
    auto it = std::find_if(m_Cloths.begin(), m_Cloths.end(),
                           [&cloth](const std::unique_ptr<PhysicsCloth>& c) { return c.get() == &cloth; });
    // Erasing destroys the cloth, leaving the caller's reference dangling; a cloth this solver
    // does not own is left alone.
    if (it != m_Cloths.end())
        m_Cloths.erase(it);
}

uint32_t PhysicsClothSolver::GetParticleLoad() const
{
    uint32_t load = 0;
    for (const auto& cloth : m_Cloths)
        load += cloth->GetParticleCount();
    return load;
}

void PhysicsClothSolver::DropAttachmentsOfReleasedShapes()
{
    // Without a shape attachment, the walk over all the scene's objects is skipped.
    bool anyShapeAttachment = false;
    for (const auto& cloth : m_Cloths)
        for (const PhysicsCloth::Attachment& a : cloth->m_Attachments)
            anyShapeAttachment |= a.shape != nullptr;
    if (!anyShapeAttachment)
        return;
    // An attachment names its shape by address; the shapes alive now are found through the
    // scene's Bullet objects, so an attachment never reads a released shape.
    std::unordered_set<const PhysicsShape*> live;
    // With no scene the set stays empty, so every shape counts as released.
    if (m_Scene != nullptr)
    {
        const btCollisionObjectArray& objects = PhysicsLayerAccess::World(*m_Scene).getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i)
            if (const PhysicsActor* actor = GetPhysicsActor(objects[i]))
                for (uint32_t s = 0; s < actor->GetShapeCount(); ++s)
                    live.insert(actor->GetShapes()[s]);
    }
    for (const auto& cloth : m_Cloths)
        for (size_t i = cloth->m_Attachments.size(); i-- > 0;)
        {
            const PhysicsShape* shape = cloth->m_Attachments[i].shape;
            if (shape != nullptr && live.count(shape) == 0)
                cloth->ShapeReleased(*shape);
        }
}

void PhysicsClothSolver::Simulate(float dt)
{
    // NaN compares false with 0, so the sign test alone would let it through.
    if (!std::isfinite(dt) || dt <= 0.0f)
        return;
    DropAttachmentsOfReleasedShapes();
    const Vector3f gravity = m_Scene != nullptr ? m_Scene->GetGravity() : Vector3f();
    for (const auto& cloth : m_Cloths)
        cloth->Simulate(dt, gravity);
}
