// The cloth scenes: how many there are, which one a new cloth goes to, when an emptied one is
// released, and the cloth step of a rendered frame, judged by what the cloths and their owners
// see and in which order.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"

namespace
{
std::vector<std::string> g_Events;
std::mutex g_EventsLock; // write-backs come from the workers

void RecordBeginPass()
{
    g_Events.push_back("begin");
}
void RecordEndPass()
{
    g_Events.push_back("end");
}

class RecordingOwner : public ClothSceneOwner
{
public:
    void BindSkinnedBuffers(const uint8_t* positions, const uint8_t*, const uint8_t*, int stride) override
    {
        g_Events.push_back(positions == nullptr && stride == 0 ? "detach" : "bind");
    }
    void WriteBackSimulation() override
    {
        std::lock_guard<std::mutex> lock(g_EventsLock);
        g_Events.push_back("write back");
    }
};

// A sheet of `cells` × `cells` squares (so (cells + 1)² particles) in a solver.
struct SceneCloth
{
    std::unique_ptr<PhysicsClothMesh> mesh;
    ClothReceiveBuffers buffers;
    PhysicsCloth* cloth = nullptr;

    SceneCloth(PhysicsClothSolver& solver, uint32_t cells, void* owner = nullptr)
    {
        const ClothSheetGeometry sheet = MakeClothSheet(cells, 1.0f, Vector3f());
        mesh = CookClothGeometry(sheet);
        PhysicsClothDesc desc;
        desc.clothMesh = mesh.get();
        desc.userData = owner;
        buffers.Bind(desc, mesh->GetParticleCount(), uint32_t(sheet.triangles.size()));
        cloth = solver.CreateCloth(desc);
    }
};

struct ClothScenesTest : public ::testing::Test
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    ClothScenes scenes;
    ClothPassHooks hooks;
    void SetUp() override
    {
        g_Events.clear();
        hooks.begin = &RecordBeginPass;
        hooks.end = &RecordEndPass;
    }
    int SlotOf(PhysicsClothSolver* solver) const
    {
        for (int i = 0; i < scenes.GetSlotCount(); ++i)
            if (scenes.GetSlot(i) == solver)
                return i;
        return -1;
    }
};
} // namespace

TEST_F(ClothScenesTest, SlotsFollowTheProcessorCount)
{
    const int cases[][2] = {{1, 1}, {2, 8}, {8, 32}, {16, 32}};
    for (const auto& c : cases)
    {
        scenes.Create(sdk.get(), c[0]);
        EXPECT_EQ(scenes.GetSlotCount(), c[1]) << c[0];
    }
    scenes.Create(nullptr, 8);
    EXPECT_EQ(scenes.GetSlotCount(), 0);
    EXPECT_EQ(scenes.GetClothPhysicsScene(), nullptr);
}

// The first slot without load wins (an empty slot reached first gets a new scene); with every
// slot loaded the least loaded wins, the earlier of two equal ones.
TEST_F(ClothScenesTest, ANewClothTakesTheFirstUnloadedElseTheLeastLoadedScene)
{
    scenes.Create(sdk.get(), 2); // 8 slots
    PhysicsClothSolver* first = scenes.GetClothPhysicsScene();
    EXPECT_EQ(SlotOf(first), 0);
    EXPECT_EQ(scenes.GetClothPhysicsScene(), first); // still unloaded
    EXPECT_EQ(scenes.GetSlot(1), nullptr);           // the walk stopped at slot 0
    std::vector<std::unique_ptr<SceneCloth>> cloths;
    const uint32_t cells[8] = {3, 1, 2, 1, 3, 3, 3, 3}; // loads 16, 4, 9, 4, 16 …
    for (int i = 0; i < 8; ++i)
    {
        PhysicsClothSolver* solver = scenes.GetClothPhysicsScene();
        ASSERT_EQ(SlotOf(solver), i);
        cloths.emplace_back(new SceneCloth(*solver, cells[i]));
    }
    EXPECT_EQ(SlotOf(scenes.GetClothPhysicsScene()), 1);
    EXPECT_EQ(sdk->GetSceneCount(), 8u);
}

TEST_F(ClothScenesTest, AnEmptiedSceneIsReleasedAtTheNextRenderedFrame)
{
    scenes.Create(sdk.get(), 2);
    PhysicsClothSolver* solver = scenes.GetClothPhysicsScene();
    SceneCloth cloth(*solver, 2);
    EXPECT_EQ(sdk->GetSceneCount(), 1u);
    solver->ReleaseCloth(*cloth.cloth);
    EXPECT_EQ(scenes.GetSlot(0), solver); // kept until the frame
    scenes.UpdateBeforeRender(0.02f, 0.02f, Vector3f(0, -9.81f, 0), nullptr, hooks);
    EXPECT_EQ(scenes.GetSlot(0), nullptr);
    EXPECT_EQ(sdk->GetSceneCount(), 0u);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(SlotOf(scenes.GetClothPhysicsScene()), 0); // a fresh scene in the same slot
    EXPECT_EQ(sdk->GetSceneCount(), 1u);
}

// A game that starts paused has a delta time of 0: nothing is stepped until the smoothed time
// is above 0, so no cloth ever divides by it; then every cloth moves, each job writes back
// between the start and the end of the pass, and later frames move the smoothed time by 1 %.
TEST_F(ClothScenesTest, TheClothStepWaitsForAFrameTimeAndWritesBackInsideThePass)
{
    JobScheduler scheduler(3, 4);
    scenes.Create(sdk.get(), 2);
    RecordingOwner owners[3];
    std::vector<std::unique_ptr<SceneCloth>> cloths;
    for (RecordingOwner& owner : owners)
        cloths.emplace_back(new SceneCloth(*scenes.GetClothPhysicsScene(), 2, &owner));
    const Vector3f gravity(0.0f, -9.81f, 0.0f);

    scenes.UpdateBeforeRender(0.0f, 0.02f, gravity, &scheduler, hooks);
    EXPECT_EQ(scenes.GetSmoothedFrameTime(), 0.0f);
    EXPECT_TRUE(g_Events.empty());
    EXPECT_EQ(cloths[0]->buffers.positions[4].y, 0.0f);

    scenes.UpdateBeforeRender(0.04f, 0.02f, gravity, &scheduler, hooks);
    EXPECT_EQ(scenes.GetSmoothedFrameTime(), 0.04f);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"begin", "write back", "write back", "write back", "end"}));
    // The scene's gravity carries the ratio of the fixed step to the frame.
    EXPECT_NEAR(scenes.GetSlot(0)->GetScene()->GetGravity().y, -9.81f * 0.5f, 1e-5f);
    for (const auto& cloth : cloths)
    {
        EXPECT_LT(cloth->buffers.positions[4].y, 0.0f);
        EXPECT_TRUE(std::isfinite(cloth->buffers.positions[4].y));
    }
    scenes.UpdateBeforeRender(0.02f, 0.02f, gravity, &scheduler, hooks);
    EXPECT_NEAR(scenes.GetSmoothedFrameTime(), 0.02f * 0.01f + 0.04f * 0.99f, 1e-7f);

    g_Events.clear();
    scenes.DetachClothBuffers();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"detach", "detach", "detach"}));
}
