#pragma once

// Makes and owns the capsule controllers of any scene, and smooths their step climbing once a
// frame (UpdateControllers). Releasing a controller releases its kinematic actor. The manager
// must go before the scenes of its controllers, or hold none by then. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

class PhysicsActor;
class PhysicsCapsuleController;
class PhysicsScene;
struct PhysicsCapsuleControllerDesc;

class PhysicsControllerManager
{
public:
    PhysicsControllerManager();
    ~PhysicsControllerManager();
    PhysicsControllerManager(const PhysicsControllerManager&) = delete;
    PhysicsControllerManager& operator=(const PhysicsControllerManager&) = delete;

    // Null, with an error, for a descriptor that is not valid or an actor the scene refuses.
    PhysicsCapsuleController* CreateController(PhysicsScene& scene, const PhysicsCapsuleControllerDesc& desc);
    void ReleaseController(PhysicsCapsuleController& controller);
    uint32_t GetControllerCount() const { return static_cast<uint32_t>(m_Controllers.size()); }
    PhysicsCapsuleController* GetController(uint32_t index) const { return m_Controllers[index].get(); }
    // The controller that owns the actor, or null.
    PhysicsCapsuleController* FindControllerOfActor(const PhysicsActor& actor) const;

    // Moves every filtered position a step towards its controller's position.
    void UpdateControllers();
    // After the controllers' scenes were released (their actors with them): the controllers let go
    // of their actors, so releasing them later touches no scene.
    void AbandonActors();

private:
    std::vector<std::unique_ptr<PhysicsCapsuleController>> m_Controllers;
};
