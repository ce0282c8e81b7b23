#pragma once

// The cloth scenes beside the main physics scene: skinned cloths share them, spread by particle
// load, and each scene is stepped once per rendered frame as one job on the job scheduler's
// workers. Also the main scene's own cloth solver, which the fixed step runs after the rigid
// bodies. The scenes are the physics manager's, made and released with it.
//
// Main thread only, except the cloth jobs, which touch only their own scene, its cloths and what
// the owners of those cloths write back.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "Runtime/Math/Vector3.h"

class JobScheduler;
class PhysicsSDK;
class PhysicsScene;

// What a cloth's owner does for the cloth step; a cloth's user data is its owner.
class ClothSceneOwner
{
public:
    virtual ~ClothSceneOwner() = default;
    // Positions, normals and tangents of the skinned vertices (null and 0 to forget them).
    virtual void BindSkinnedBuffers(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                    int stride) = 0;
    // On the cloth job's thread, after the scene's step: the results into the skinned vertices.
    virtual void WriteBackSimulation() = 0;
};

// The frame's skinning around the cloth step: the cloth pass starts before the jobs and ends
// after them (the skinned vertex buffers stay mapped in between).
struct ClothPassHooks
{
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};

class ClothScenes
{
public:
    // 1 slot with one processor, else 4 per processor, at most 32.
    static int SlotCountFor(int processorCount);

    ClothScenes() = default;
    ~ClothScenes();
    ClothScenes(const ClothScenes&) = delete;
    ClothScenes& operator=(const ClothScenes&) = delete;

    // Sizes the slot array (all empty) for an SDK; without one there is no slot and no step.
    void Create(PhysicsSDK* sdk, int processorCount);
    // Releases every cloth scene and the main scene's solver (a new level, or shut-down).
    void Release();

    int GetSlotCount() const { return static_cast<int>(m_Slots.size()); }
    // The slot's solver, null while the slot is empty.
    PhysicsClothSolver* GetSlot(int slot) const;

    // The cloth scene for a new skinned cloth: the first slot with no load (an empty slot gets
    // a new scene), else the least loaded, the earlier of two equal ones. Null without slots.
    PhysicsClothSolver* GetClothPhysicsScene();

    // The solver of the main scene's free cloths, made on first use; null without a main scene.
    PhysicsClothSolver* GetMainSceneSolver(PhysicsScene* mainScene);
    // The main scene's cloths, after the rigid bodies of a fixed step.
    void StepMainScene(float dt);
    uint32_t GetMainSceneClothCount() const { return m_MainSolver != nullptr ? m_MainSolver->GetClothCount() : 0; }

    // Once per rendered frame: smooths the frame time, releases cloth scenes left without
    // cloths, and steps the others as jobs between the hooks. A frame whose smoothed time is 0
    // (a game that starts paused) steps nothing, so no ratio ever divides by it.
    void UpdateBeforeRender(float deltaTime, float fixedDeltaTime, const Vector3f& gravity,
                            JobScheduler* scheduler, const ClothPassHooks& hooks);
    float GetSmoothedFrameTime() const { return m_SmoothedFrameTime; }

    // The device was reset: every skinned cloth forgets its vertex buffers until the next pass.
    void DetachClothBuffers();

private:
    struct Slot
    {
        PhysicsScene* scene = nullptr;
        std::unique_ptr<PhysicsClothSolver> solver;
    };
    struct JobData
    {
        PhysicsClothSolver* solver;
        float ratio;
        float smoothedFrameTime;
    };
    static int32_t ClothJob(void* data);
    void ReleaseSlot(Slot& slot);

    PhysicsSDK* m_SDK = nullptr;
    std::vector<Slot> m_Slots;
    std::unique_ptr<PhysicsClothSolver> m_MainSolver;
    float m_SmoothedFrameTime = 0.0f;
    std::vector<JobData> m_Jobs;
};

// The process's cloth scenes, beside the physics manager's SDK and scenes.
ClothScenes& GetClothScenes();
