/*
 * Builds a capsule-shaped kinematic actor for each controller and keeps the controllers in one
 * list, which owns them. Creation checks the descriptor, makes the actor in the scene and then
 * wraps it; the other methods search or walk the list. Callers get plain pointers, which last
 * until the controller is released or the manager goes.
 */
#include "External/PhysicsSDK/PhysicsControllerManager.h"

#include <algorithm>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCapsuleController.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Utilities/LogAssert.h"

PhysicsControllerManager::PhysicsControllerManager() = default;

// Defined here, where PhysicsCapsuleController is a complete type: the unique_ptr members need
// that to delete, and the header only declares the class.
PhysicsControllerManager::~PhysicsControllerManager() = default;

PhysicsCapsuleController* PhysicsControllerManager::CreateController(PhysicsScene& scene,
                                                                     const PhysicsCapsuleControllerDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("PhysicsControllerManager::CreateController: the controller descriptor is not valid");
        return nullptr;
    }
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeCapsule;
    shape.radius = desc.radius;
    shape.height = desc.height;
    // A kinematic body: the controller moves it, bodies it meets are pushed, nothing pushes it.
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.flags |= kPhysicsBodyKinematic;
    PhysicsActorDesc actorDesc;
    actorDesc.globalPose = PhysicsPose(desc.position, Quaternionf::identity());
    actorDesc.body = &body;
    // The descriptor holds pointers to the local shape and body, so both must live until
    // CreateActor returns.
    actorDesc.shapes.push_back(&shape);
    PhysicsActor* actor = scene.CreateActor(actorDesc);
    if (actor == nullptr)
        return nullptr;
    std::unique_ptr<PhysicsCapsuleController> controller(new PhysicsCapsuleController(*this, scene, *actor, desc));
    m_Controllers.push_back(std::move(controller));
    // The list holds pointers, so this address stays good when the vector grows and moves its
    // elements.
    return m_Controllers.back().get();
}

// Finds the controller by address and destroys it, so the caller's reference is dead afterwards.
// One that is not in the list is ignored.
void PhysicsControllerManager::ReleaseController(PhysicsCapsuleController& controller)
{
    auto found = std::find_if(m_Controllers.begin(), m_Controllers.end(),
                              [&](const std::unique_ptr<PhysicsCapsuleController>& owned)
                              {
                                  return owned.get() == &controller;
                              });
    if (found != m_Controllers.end())
        m_Controllers.erase(found);
}

PhysicsCapsuleController* PhysicsControllerManager::FindControllerOfActor(const PhysicsActor& actor) const
{
    for (const std::unique_ptr<PhysicsCapsuleController>& controller : m_Controllers)
    {
        if (controller->GetActor() == &actor)
            return controller.get();
    }
    return nullptr;
}

void PhysicsControllerManager::UpdateControllers()
{
    for (const std::unique_ptr<PhysicsCapsuleController>& controller : m_Controllers)
        controller->UpdateFilter();
}

// The controllers stay in the list and still have to be released; they merely lose their actor
// pointer.
void PhysicsControllerManager::AbandonActors()
{
    for (const std::unique_ptr<PhysicsCapsuleController>& controller : m_Controllers)
        controller->m_Actor = nullptr;
}
