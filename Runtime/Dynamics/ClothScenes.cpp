/*
 * Spreads cloths over an array of slots, each a scene with its solver, and steps them in parallel.
 * GetClothPhysicsScene fills a slot on demand; UpdateBeforeRender empties it once it has no cloths
 * and turns the others into entries of m_Jobs, which ClothJob reads by pointer. The main scene's
 * solver takes another path: GetMainSceneSolver makes it and StepMainScene runs it on the calling
 * thread. Create has to run before any slot can be handed out, and a solver pointer is good only
 * until its slot is released.
 */
#include "Runtime/Dynamics/ClothScenes.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
const int kMaxClothSlots = 32;
} // namespace

// With 4 processors this gives 16 slots; from 8 processors on the cap of 32 holds.
int ClothScenes::SlotCountFor(int processorCount)
{
    if (processorCount <= 1)
        return 1;
    return std::min(kMaxClothSlots, 4 * processorCount);
}

ClothScenes::~ClothScenes()
{
    Release();
}

void ClothScenes::Create(PhysicsSDK* sdk, int processorCount)
{
    // Runs before m_SDK is replaced, since the old scenes go back to the SDK that made them.
    Release();
    m_SDK = sdk;
    m_Slots.clear();
    if (sdk != nullptr)
        m_Slots.resize(SlotCountFor(processorCount));
}

void ClothScenes::ReleaseSlot(Slot& slot)
{
    // The solver was built on the scene, so it goes first.
    slot.solver.reset();
    if (slot.scene != nullptr && m_SDK != nullptr)
        m_SDK->ReleaseScene(*slot.scene);
    slot.scene = nullptr;
}

// The slots stay in the array, only emptied, so a later cloth can fill them again.
void ClothScenes::Release()
{
    for (Slot& slot : m_Slots)
        ReleaseSlot(slot);
    m_MainSolver.reset();
}

PhysicsClothSolver* ClothScenes::GetSlot(int slot) const
{
    return slot >= 0 && slot < GetSlotCount() ? m_Slots[slot].solver.get() : nullptr;
}

// The solver must get its cloth before the next UpdateBeforeRender, which deletes a solver without
// cloths. With loads 300, 120 and 120 the second slot is chosen.
PhysicsClothSolver* ClothScenes::GetClothPhysicsScene()
{
    int chosen = -1;
    uint32_t chosenLoad = 0;
    for (int i = 0; i < GetSlotCount(); ++i)
    {
        Slot& slot = m_Slots[i];
        if (slot.solver == nullptr)
        {
            PhysicsSceneDesc desc;
            // Only a starting value: the scaled gravity replaces it before each step.
            desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
            desc.maxTimestep = 1.0f;
            desc.maxIterations = 8;
            desc.timestepMethod = kPhysicsTimestepVariable;
            desc.flags = 0x40;
            slot.scene = m_SDK->CreateScene(desc);
            // A slot whose scene can't be made is passed over; a later one may still serve.
            if (slot.scene == nullptr)
                continue;
            slot.solver.reset(new PhysicsClothSolver(slot.scene));
        }
        const uint32_t load = slot.solver->GetParticleLoad();
        if (chosen < 0 || load < chosenLoad)
        {
            chosen = i;
            chosenLoad = load;
        }
        if (load == 0)
            break;
    }
    return chosen >= 0 ? m_Slots[chosen].solver.get() : nullptr;
}

// Asking with another scene deletes the previous solver, and pointers to it with it.
PhysicsClothSolver* ClothScenes::GetMainSceneSolver(PhysicsScene* mainScene)
{
    if (mainScene == nullptr)
        return nullptr;
    if (m_MainSolver == nullptr || m_MainSolver->GetScene() != mainScene)
        m_MainSolver.reset(new PhysicsClothSolver(mainScene));
    return m_MainSolver.get();
}

void ClothScenes::StepMainScene(float dt)
{
    if (m_MainSolver != nullptr)
        m_MainSolver->Simulate(dt);
}

int32_t ClothScenes::ClothJob(void* data)
{
    const JobData& job = *static_cast<const JobData*>(data);
    PhysicsClothSolver& solver = *job.solver;
    for (uint32_t i = 0; i < solver.GetClothCount(); ++i)
    {
        PhysicsCloth& cloth = *solver.GetCloth(i);
        cloth.SetExternalAcceleration(cloth.GetExternalAcceleration() * job.ratio);
    }
    solver.Simulate(job.smoothedFrameTime);
    for (uint32_t i = 0; i < solver.GetClothCount(); ++i)
        if (ClothSceneOwner* owner = static_cast<ClothSceneOwner*>(solver.GetCloth(i)->GetUserData()))
            owner->WriteBackSimulation();
    return 0;
}

void ClothScenes::UpdateBeforeRender(float deltaTime, float fixedDeltaTime, const Vector3f& gravity,
                                     JobScheduler* scheduler, const ClothPassHooks& hooks)
{
    // The first sample is taken whole, later ones weigh 1%: 0.02 followed by 0.03 gives 0.0201.
    // This runs even without slots, so the average is ready when they appear.
    if (std::isfinite(deltaTime))
        m_SmoothedFrameTime = m_SmoothedFrameTime == 0.0f ? deltaTime : deltaTime * 0.01f + m_SmoothedFrameTime * 0.99f;
    if (m_Slots.empty())
        return;
    // The jobs divide by the smoothed time: a paused first frame would give every cloth an
    // infinite gravity, and NaN particles from then on.
    if (!(m_SmoothedFrameTime > 0.0f) || !std::isfinite(m_SmoothedFrameTime))
        return;
    // Acceleration times step then matches one fixed step: with 0.02 fixed and 0.01 smoothed the
    // ratio is 2, and 2g over 0.01 equals g over 0.02.
    const float ratio = fixedDeltaTime / m_SmoothedFrameTime;
    if (hooks.begin != nullptr)
        hooks.begin();
    m_Jobs.clear();
    m_Jobs.reserve(m_Slots.size());
    for (Slot& slot : m_Slots)
    {
        if (slot.solver == nullptr)
            continue;
        if (slot.solver->GetClothCount() == 0)
        {
            ReleaseSlot(slot);
            continue;
        }
        slot.scene->SetGravity(gravity * ratio);
        m_Jobs.push_back(JobData{slot.solver.get(), ratio, m_SmoothedFrameTime});
    }
    if (scheduler != nullptr)
    {
        const int group = scheduler->CreateJobGroup();
        // The jobs keep pointers into m_Jobs, so it is filled completely before this loop and must
        // not change until the wait is over.
        for (JobData& job : m_Jobs)
            if (group < 0 || !scheduler->AddJobToGroup(group, &ClothScenes::ClothJob, &job, nullptr))
                ClothJob(&job); // a scheduler that refuses the job: run it here
        if (group >= 0)
            scheduler->WaitForJobGroup(group);
    }
    else
        for (JobData& job : m_Jobs)
            ClothJob(&job);
    if (hooks.end != nullptr)
        hooks.end();
}

void ClothScenes::DetachClothBuffers()
{
    for (Slot& slot : m_Slots)
        if (slot.solver != nullptr)
            for (uint32_t i = 0; i < slot.solver->GetClothCount(); ++i)
                if (ClothSceneOwner* owner = static_cast<ClothSceneOwner*>(slot.solver->GetCloth(i)->GetUserData()))
                    owner->BindSkinnedBuffers(nullptr, nullptr, nullptr, 0);
}

ClothScenes& GetClothScenes()
{
    static ClothScenes scenes;
    return scenes;
}
