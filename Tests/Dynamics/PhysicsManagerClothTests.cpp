// The physics manager's part in cloth: it sizes the cloth scenes with the SDK and releases them
// with it, steps the main scene's free cloths after the bodies of each fixed step, steps the
// cloth scenes on rendered frames, and keeps a main scene that still holds a free cloth across a
// new level. Judged by where the cloths' particles end up and which scenes still exist.

#include <cmath>
#include <memory>

#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"

using namespace dynamicstest;

namespace
{
class CountingOwner : public ClothSceneOwner
{
public:
    void BindSkinnedBuffers(const uint8_t*, const uint8_t*, const uint8_t*, int) override {}
    void WriteBackSimulation() override { ++writeBacks; }
    int writeBacks = 0;
};

// A flat 2 × 2 sheet at height 0 in a solver; released with the test's objects.
struct SolverCloth
{
    std::unique_ptr<PhysicsClothMesh> mesh;
    ClothReceiveBuffers buffers;
    PhysicsClothSolver* solver = nullptr;
    PhysicsCloth* cloth = nullptr;

    SolverCloth(PhysicsClothSolver& clothSolver, void* owner = nullptr) : solver(&clothSolver)
    {
        const ClothSheetGeometry sheet = MakeClothSheet(2, 1.0f, Vector3f());
        mesh = CookClothGeometry(sheet);
        PhysicsClothDesc desc;
        desc.clothMesh = mesh.get();
        desc.userData = owner;
        buffers.Bind(desc, mesh->GetParticleCount(), uint32_t(sheet.triangles.size()));
        cloth = solver->CreateCloth(desc);
    }
    ~SolverCloth() { Release(); }
    void Release()
    {
        if (cloth != nullptr)
            solver->ReleaseCloth(*cloth);
        cloth = nullptr;
    }
};

class PhysicsManagerClothTest : public DynamicsTest
{
protected:
    void RenderedFrame()
    {
        m_Time->SetCaptureFramerate(50);
        m_Time->Update();
        m_Manager->UpdateBeforeRender();
    }
};
} // namespace

TEST_F(PhysicsManagerClothTest, ClothScenesComeWithTheSDKAndGoWithIt)
{
    ClothScenes& scenes = GetClothScenes();
    ASSERT_EQ(scenes.GetSlotCount(), ClothScenes::SlotCountFor(GetProcessorCount()));
    PhysicsClothSolver* clothScene = scenes.GetClothPhysicsScene();
    ASSERT_NE(clothScene, nullptr);
    EXPECT_EQ(scenes.GetSlot(0), clothScene);

    PhysicsManager::CleanupPhysics();
    EXPECT_EQ(scenes.GetSlot(0), nullptr);
    EXPECT_EQ(scenes.GetMainSceneClothCount(), 0u);
}

TEST_F(PhysicsManagerClothTest, FixedStepMovesTheMainScenesFreeClothsAfterTheBodies)
{
    PhysicsClothSolver* solver = GetClothScenes().GetMainSceneSolver(GetPhysicsScene());
    ASSERT_NE(solver, nullptr);
    SolverCloth sheet(*solver);
    ASSERT_NE(sheet.cloth, nullptr);

    Step(3);
    for (uint32_t i = 0; i < sheet.mesh->GetParticleCount(); ++i)
        EXPECT_LT(sheet.buffers.positions[i].y, -0.001f) << "particle " << i;
}

TEST_F(PhysicsManagerClothTest, RenderedFramesStepTheClothScenesAndReleaseEmptiedOnes)
{
    CountingOwner owner;
    SolverCloth sheet(*GetClothScenes().GetClothPhysicsScene(), &owner);
    ASSERT_NE(sheet.cloth, nullptr);

    RenderedFrame();
    RenderedFrame();
    EXPECT_EQ(owner.writeBacks, 2);
    EXPECT_LT(sheet.buffers.positions[4].y, 0.0f);
    EXPECT_TRUE(std::isfinite(sheet.buffers.positions[4].y));

    sheet.Release();
    EXPECT_NE(GetClothScenes().GetSlot(0), nullptr);
    RenderedFrame();
    EXPECT_EQ(GetClothScenes().GetSlot(0), nullptr);
}

TEST_F(PhysicsManagerClothTest, ANewLevelKeepsAMainSceneThatStillHoldsAFreeCloth)
{
    PhysicsScene* mainScene = GetPhysicsScene();
    SolverCloth sheet(*GetClothScenes().GetMainSceneSolver(mainScene));
    ASSERT_NE(sheet.cloth, nullptr);
    SolverCloth skinned(*GetClothScenes().GetClothPhysicsScene());

    m_Manager->ResetForNewLevel();
    ASSERT_EQ(GetPhysicsScene(), mainScene);
    Step(1); // the kept cloth still collides against a live scene
    EXPECT_LT(sheet.buffers.positions[4].y, 0.0f);

    sheet.Release();
    skinned.Release();
    m_Manager->ResetForNewLevel();
    EXPECT_NE(GetPhysicsScene(), nullptr);
    // The rebuilt level starts without the old cloth scenes.
    EXPECT_EQ(GetClothScenes().GetSlot(0), nullptr);
}
