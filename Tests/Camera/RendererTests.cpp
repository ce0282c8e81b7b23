/*
 * Checks a renderer's life in the scene: registration, visibility messages, cached bounds, and the
 * storage of lightmap and subset indices. Tests build a labelled renderer through the scene
 * fixture, change it or its game object, and run the pending update pass themselves where
 * registration has to happen. Messages are read through the fixture's heard list, which is emptied
 * by each reading, so every expectation covers what came since the one before.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Tests/Camera/SceneTestSupport.h"

namespace cameratest
{
namespace
{
const char* const kLightmapIndexError = "Lightmap index must be less than 256";

class RendererTest : public SceneTest
{
};

TEST_F(RendererTest, LightmapIndexStoresOneByteAndRefusesWhatDoesNotFit)
{
    // One row: the index passed in, the index read back, the number of errors logged and whether
    // the renderer then counts as lightmapped. -1 is kept as byte 255, so both read back as -1.
    // 254 is stored and read like other indices but does not count as lightmapped; 253 does.
    struct Case
    {
        int set;
        int read;
        int errors;
        bool lightmapped;
    };
    const Case cases[] = {
        {-1, -1, 0, false}, {255, -1, 0, false}, {256, -1, 1, false}, {-2, -1, 1, false},
        {0, 0, 0, true},    {253, 253, 0, true}, {254, 254, 0, false},
    };
    TestRenderer& renderer = MakeRenderer("r", Vector3f());
    for (const Case& c : cases)
    {
        // A valid index goes in first, so a refused value such as 256 is seen to reset the index
        // to -1 and not to leave the old 7 in place.
        renderer.SetLightmapIndexInt(7);
        const int errorsBefore = m_Log.CountOf(kLightmapIndexError);
        renderer.SetLightmapIndexInt(c.set);
        EXPECT_EQ(c.read, renderer.GetLightmapIndexInt()) << c.set;
        EXPECT_EQ(c.errors, m_Log.CountOf(kLightmapIndexError) - errorsBefore) << c.set;
        EXPECT_EQ(c.lightmapped, renderer.IsLightmapped()) << c.set;
    }
    for (const LogCapture::Entry& entry : m_Log.GetEntries())
        EXPECT_EQ("Runtime/Camera/BaseRenderer.cpp", entry.file) << entry.message;
}

TEST_F(RendererTest, InactiveGameObjectRegistersAtTheNextPendingPassAfterActivation)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(), 0, false);
    ProcessPendingRendererUpdates();
    EXPECT_FALSE(renderer.IsInScene()) << "enabled, but its game object is inactive";

    renderer.GetGameObjectPtr()->Activate();
    EXPECT_FALSE(renderer.IsInScene()) << "registration waits for the pending pass";
    // Activation just queues the renderer; joining the scene is left to
    // ProcessPendingRendererUpdates.
    EXPECT_TRUE(renderer.IsInUpdateList());
    ProcessPendingRendererUpdates();
    EXPECT_TRUE(renderer.IsInScene());
    EXPECT_EQ(1, m_Scene->GetDynamicRendererCount());
}

TEST_F(RendererTest, DisablingAVisibleRendererSendsOnBecameInvisibleAtOnceAndOnlyOnce)
{
    // Five units down the negative z axis, in front of the test view and between its near plane at
    // 0.3 and far plane at 100.
    TestRenderer& renderer = MakeRenderer("r", Vector3f(0, 0, -5));
    ProcessPendingRendererUpdates();
    Culler culler;
    VisibleSlotList visible;
    Cull(culler, PerspectiveView(60, 0.3f, 100), visible, 1);
    EXPECT_EQ(Strings({"r:OnBecameVisible"}), TakeHeard());
    ASSERT_TRUE(renderer.IsVisibleInScene());

    renderer.SetEnabled(false);
    EXPECT_EQ(Strings({"r:OnBecameInvisible"}), TakeHeard());
    EXPECT_FALSE(renderer.IsInScene());
    // The slot goes back in the same call that disables the renderer, so no later pass has one
    // left to release.
    EXPECT_EQ(0, GetAllocatedSceneSlotCount());

    // Neither the frame's release walk nor a later removal sends it again.
    m_Scene->ReleaseStaleSlots(1);
    m_Scene->ReleaseStaleSlots(2);
    renderer.RemoveFromScene();
    renderer.GetGameObjectPtr()->Deactivate(kNormalDeactivate);
    EXPECT_EQ(Strings(), TakeHeard());
}

TEST_F(RendererTest, ScriptSubsetCallGrowsMaterialsAndSubsets)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f());
    renderer.SetMaterialCount(2);
    // Slot 5 needs six materials, so the count grows from 2 to 6. Slots 0 to 4 get their own
    // number as subset and slot 5 gets the 2 passed in.
    renderer.SetSubsetIndexGrowingMaterials(5, 2);
    EXPECT_EQ(6, renderer.GetMaterialCount());
    const std::vector<uint32_t> subsets(renderer.GetSubsetIndices().begin(), renderer.GetSubsetIndices().end());
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 3, 4, 2}), subsets);
    EXPECT_EQ(2, renderer.GetSubsetIndex(5));
    EXPECT_EQ(4, renderer.GetSubsetIndex(4));

    // The list follows the material count from then on; new slots draw their own subset.
    renderer.SetMaterialCount(8);
    EXPECT_EQ(7, renderer.GetSubsetIndex(7));
    renderer.SetMaterialCount(3);
    EXPECT_EQ(3u, renderer.GetSubsetIndices().size());
}

TEST_F(RendererTest, BoundsChangedWhileUnregisteredAreReadAfreshOnRegistration)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(), 0, false);
    renderer.SetLocalBox(AABB(Vector3f(), Vector3f(2, 2, 2)));
    EXPECT_TRUE(renderer.IsBoundsDirty());
    // Moved while unregistered, after the box was changed: registration must pick up both, giving
    // centre (10, 0, 0) with extent (2, 2, 2).
    renderer.QueryComponent<Transform>()->SetPosition(Vector3f(10, 0, 0));
    renderer.GetGameObjectPtr()->Activate();
    ProcessPendingRendererUpdates();
    EXPECT_FALSE(renderer.IsBoundsDirty());
    const AABB& box = renderer.GetSceneNode().worldAABB;
    EXPECT_EQ(Vector3f(10, 0, 0), box.m_Center);
    EXPECT_EQ(Vector3f(2, 2, 2), box.m_Extent);

    // Registered: a move refreshes the cached box at once.
    renderer.QueryComponent<Transform>()->SetPosition(Vector3f(0, 3, 0));
    // No pending pass runs between the move and this check, so the refresh has to come from the
    // move itself.
    EXPECT_EQ(Vector3f(0, 3, 0), renderer.GetSceneNode().worldAABB.m_Center);
}

TEST_F(RendererTest, GameObjectBoundsComeFromAnActiveRenderableRendererEvenWhenDisabled)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(4, 0, 0));
    renderer.SetEnabled(false);
    AABB box;
    EXPECT_TRUE(GetGameObjectWorldAABB(*renderer.GetGameObjectPtr(), box));
    EXPECT_EQ(Vector3f(4, 0, 0), box.m_Center);

    renderer.UpdateVisibilityState(false);
    EXPECT_FALSE(GetGameObjectWorldAABB(*renderer.GetGameObjectPtr(), box));
    // The successful call above left a non-zero extent in the box, so a zero here proves that a
    // failed query clears its output.
    EXPECT_EQ(Vector3f(), box.m_Extent);
}
} // namespace
} // namespace cameratest
