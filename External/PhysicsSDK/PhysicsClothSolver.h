#pragma once

// The cloths of one physics scene, stepped together: the main scene has one solver for its free
// cloths, and every cloth scene one for its skinned cloths. The solver takes its gravity from
// the scene and collides its cloths with the scene's shapes through Bullet's contact tests; it
// touches nothing else of the scene, so a solver may step on a worker thread while no other
// thread uses its scene.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsCloth.h"

class PhysicsScene;

class PhysicsClothSolver
{
public:
    // `scene` may be null: the cloths then fall under no gravity and collide with nothing.
    explicit PhysicsClothSolver(PhysicsScene* scene);
    ~PhysicsClothSolver();
    PhysicsClothSolver(const PhysicsClothSolver&) = delete;
    PhysicsClothSolver& operator=(const PhysicsClothSolver&) = delete;

    PhysicsScene* GetScene() const { return m_Scene; }

    // Null, with an error, for a descriptor that is not valid.
    PhysicsCloth* CreateCloth(const PhysicsClothDesc& desc);
    void ReleaseCloth(PhysicsCloth& cloth);
    uint32_t GetClothCount() const { return static_cast<uint32_t>(m_Cloths.size()); }
    PhysicsCloth* GetCloth(uint32_t index) const { return m_Cloths[index].get(); }
    // The sum of the particle counts: the work one step costs, to spread cloths over scenes.
    uint32_t GetParticleLoad() const;

    // Steps every awake cloth by `dt` (nothing for a step that is not above 0 or not finite).
    // Attachments to shapes the scene no longer holds end first.
    void Simulate(float dt);

private:
    void DropAttachmentsOfReleasedShapes();

    PhysicsScene* m_Scene;
    std::vector<std::unique_ptr<PhysicsCloth>> m_Cloths;
};
