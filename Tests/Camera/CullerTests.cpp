/*
 * Culls small scenes of recording renderers and compares the labels in the visible list, the
 * messages heard and the number of scene slots still allocated. MakeRenderer only queues a
 * renderer, so each test runs ProcessPendingRendererUpdates before its first Cull, and the last
 * one queued is walked first. A cull walks the scene and sends "OnBecameVisible", then sends
 * "OnWillRenderObject" to the renderers it found; the later tests change the scene from inside
 * those messages. TakeHeard empties the log it returns, so a second call reports only what came in
 * between.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Tests/Camera/SceneTestSupport.h"

namespace cameratest
{
namespace
{
class CullerTest : public SceneTest
{
};

TEST_F(CullerTest, ReleaseWalkSendsOnBecameInvisibleAtTheStartOfTheSecondFrameUnseen)
{
    MakeRenderer("r", Vector3f(0, 0, -5));
    ProcessPendingRendererUpdates();
    Culler culler;
    VisibleSlotList visible;
    const TestView view = PerspectiveView(60, 0.3f, 100);

    // Frame 1 sees it; frame 2 does not; the release at the start of frame 3 takes its slot.
    m_Scene->ReleaseStaleSlots(0);
    Cull(culler, view, visible, 1);
    EXPECT_EQ(Strings({"r:OnBecameVisible"}), TakeHeard());
    // The argument is the frame that just ended. The slot was last seen in frame 1, so it survives
    // this call; no cull runs as frame 2, so the call with 2 releases it.
    m_Scene->ReleaseStaleSlots(1);
    EXPECT_EQ(Strings(), TakeHeard()) << "seen in the frame that just ended";
    m_Scene->ReleaseStaleSlots(2);
    EXPECT_EQ(Strings({"r:OnBecameInvisible"}), TakeHeard());
    EXPECT_EQ(0, GetAllocatedSceneSlotCount());
}

TEST_F(CullerTest, TwoCamerasInOneFrameMakeOneVisibleAndTwoWillRenderMessages)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(0, 0, -5));
    RecorderOf(renderer).handlesWillRenderObject = true;
    renderer.GetGameObjectPtr()->SetSupportedMessagesDirty();
    ProcessPendingRendererUpdates();
    Culler first, second;
    VisibleSlotList firstList, secondList;
    // Both culls carry frame number 4, so the second finds the renderer already visible and sends
    // no second "OnBecameVisible", while "OnWillRenderObject" goes out once per camera.
    Cull(first, PerspectiveView(60, 0.3f, 100), firstList, 4);
    Cull(second, OrthographicView(10, 0.3f, 100), secondList, 4);
    EXPECT_EQ(Strings({"r:OnBecameVisible", "r:OnWillRenderObject", "r:OnWillRenderObject"}), TakeHeard());
    EXPECT_EQ(Strings({"r"}), Labels(firstList));
    EXPECT_EQ(firstList, secondList) << "both lists share the one slot";
    EXPECT_EQ(1, GetAllocatedSceneSlotCount());
}

TEST_F(CullerTest, CullingMaskZeroCullsNothingAndLeavesTheListAlone)
{
    MakeRenderer("r", Vector3f(0, 0, -5));
    ProcessPendingRendererUpdates();
    Culler culler;
    VisibleSlotList visible;
    TestView view = PerspectiveView(60, 0.3f, 100);
    view.cullingMask = 0;
    Cull(culler, view, visible, 1);
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(Strings(), TakeHeard());
    EXPECT_EQ(0, GetAllocatedSceneSlotCount());
}

TEST_F(CullerTest, LayerCullDistanceMovesTheFarPlaneForItsLayerOnly)
{
    // Layer 8 sees 50 of the camera's 1000; layer 0 keeps 1000.
    MakeRenderer("near8", Vector3f(0, 0, -40), 8);
    MakeRenderer("far8", Vector3f(0, 0, -60), 8);
    MakeRenderer("far0", Vector3f(0, 0, -600), 0);
    MakeRenderer("masked", Vector3f(0, 0, -10), 9);
    ProcessPendingRendererUpdates();
    TestView view = PerspectiveView(60, 0.3f, 1000);
    // The entry is an offset added to the far plane, not a distance: 50 - 1000 = -950 moves it to
    // 50 for layer 8, which keeps near8 at 40 and drops far8 at 60.
    view.layerDistances[8] = 50.0f - 1000.0f;
    // Clears bit 9 alone, so "masked" is left out by its layer although it is the nearest of the
    // four.
    view.cullingMask = ~(1u << 9);
    Culler culler;
    VisibleSlotList visible;
    Cull(culler, view, visible, 1);
    // The pending pass registers the most recently queued renderer first.
    EXPECT_EQ(Strings({"far0", "near8"}), Labels(visible));
}

TEST_F(CullerTest, CullStartedFromItsOwnWillRenderObjectIsRefused)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(0, 0, -5));
    MakeRenderer("other", Vector3f(0, 0, -6));
    ProcessPendingRendererUpdates();
    Culler culler;
    VisibleSlotList visible;
    const TestView view = PerspectiveView(60, 0.3f, 100);
    VisibilityRecorder& recorder = RecorderOf(renderer);
    recorder.handlesWillRenderObject = true;
    renderer.GetGameObjectPtr()->SetSupportedMessagesDirty();
    int innerCulls = 0;
    recorder.onMessage = [&](const std::string& message) {
        if (message != "OnWillRenderObject")
            return;
        ++innerCulls;
        VisibleSlotList inner;
        // Uses the culler that is still sending this message. Were the call not refused, it would
        // send "OnWillRenderObject" again and the handler would recurse; innerCulls staying at 1
        // shows that it does not.
        Cull(culler, view, inner, 1);
        EXPECT_TRUE(inner.empty());
    };
    Cull(culler, view, visible, 1);
    EXPECT_EQ(1, innerCulls);
    EXPECT_EQ(1, m_Log.CountOf("Recursive culling with the same camera is not possible"));
    EXPECT_EQ(Strings({"other", "r"}), Labels(visible)) << "the outer cull completes";
    // The refused call returns early, so these check that the busy state and the render depth are
    // back to rest once the outer cull ends.
    EXPECT_FALSE(culler.IsCulling());
    EXPECT_EQ(0, GetRenderDepth());

    // A later level change finds nothing in progress to complain about.
    FlushAllCullers();
    EXPECT_FALSE(m_Log.Contains(
        "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?"));
}

TEST_F(CullerTest, FlushWhileRenderingIsReportedAndStillEmptiesTheList)
{
    MakeRenderer("r", Vector3f(0, 0, -5));
    ProcessPendingRendererUpdates();
    Culler culler;
    VisibleSlotList visible;
    Cull(culler, PerspectiveView(60, 0.3f, 100), visible, 1);
    // Stops the test if nothing was listed, since an empty list after the flush would then prove
    // nothing.
    ASSERT_EQ(1u, visible.size());
    SetInsideRendering(true);
    // Flush takes no list: the culler still refers to the one its last Cull filled, so that list
    // must be alive here.
    culler.Flush();
    SetInsideRendering(false);
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(1, m_Log.CountOf("Flushing Culler but we havent completed rendering. Are you setting material.shader "
                               "inside of a Render call?"));
}

// An "OnWillRenderObject" handler takes a later renderer of the same list out of sight, and a
// cull it starts makes another renderer visible: neither is asked afterwards, the one taken out
// of sight leaves the list, and its slot is not handed to the other one meanwhile.
TEST_F(CullerTest, WillRenderObjectGoesOnlyToRenderersStillInSight)
{
    TestRenderer& later = MakeRenderer("later", Vector3f(1, 0, -5));
    TestRenderer& first = MakeRenderer("first", Vector3f(0, 0, -5));
    // At 5 units the 60 degree view reaches about 2.9 up (5 * tan 30), so y = 50 is outside it,
    // but inside the orthographic view of size 100.
    MakeRenderer("elsewhere", Vector3f(0, 50, -5));
    for (Renderer* renderer : {&later, &first})
    {
        RecorderOf(*renderer).handlesWillRenderObject = true;
        renderer->GetGameObjectPtr()->SetSupportedMessagesDirty();
    }
    ProcessPendingRendererUpdates();
    Culler camera, other;
    VisibleSlotList cameraList, otherList;
    // The inner cull sends "OnWillRenderObject" to first again, for the other camera. The flag,
    // set before that cull starts, keeps the handler from starting yet another.
    bool handled = false;
    RecorderOf(first).onMessage = [&](const std::string& message) {
        if (message != "OnWillRenderObject" || handled)
            return;
        handled = true;
        // The outer list still refers to later's slot here. If the inner cull could reuse it for
        // elsewhere, the outer cull would go on to take elsewhere for a renderer of its own.
        later.SetEnabled(false);
        Cull(other, OrthographicView(100, 0.3f, 100), otherList, 1);
    };
    Cull(camera, PerspectiveView(60, 0.3f, 100), cameraList, 1);
    // Both "OnBecameVisible" messages precede the first "OnWillRenderObject" because the walk ends
    // before anyone is asked. The last three entries come from within first's handler: the
    // disabling, then the inner cull.
    EXPECT_EQ(Strings({"first:OnBecameVisible", "later:OnBecameVisible", "first:OnWillRenderObject",
                       "later:OnBecameInvisible", "elsewhere:OnBecameVisible", "first:OnWillRenderObject"}),
              TakeHeard());
    EXPECT_EQ(Strings({"first"}), Labels(cameraList));
    EXPECT_EQ(Strings({"elsewhere", "first"}), Labels(otherList));
}

// "OnBecameVisible" runs inside the walk: a handler that takes the next renderer out of the scene,
// or destroys it, must neither stop the walk nor leave that renderer holding a slot.
TEST_F(CullerTest, AnOnBecameVisibleHandlerMayRemoveTheRenderersStillToBeWalked)
{
    struct Case
    {
        const char* name;
        bool destroy;
    };
    for (const Case& c : {Case{"disable", false}, Case{"destroy", true}})
    {
        SCOPED_TRACE(c.name);
        // Registered latest first: the walk meets x, y, z.
        TestRenderer& z = MakeRenderer("z", Vector3f(0, 1, -5));
        TestRenderer& y = MakeRenderer("y", Vector3f(0, 0, -5));
        TestRenderer& x = MakeRenderer("x", Vector3f(0, -1, -5));
        ProcessPendingRendererUpdates();
        // The filter matters when destroying: y is deleted on the message let through, and a
        // second run would use it after that.
        RecorderOf(x).onMessage = [&](const std::string& message) {
            if (message != "OnBecameVisible")
                return;
            if (c.destroy)
            {
                y.GetGameObjectPtr()->Deactivate(kWillDestroyGameObjectDeactivate);
                DeleteObject(&y);
            }
            else
                y.SetEnabled(false);
        };
        Culler culler;
        VisibleSlotList visible;
        Cull(culler, PerspectiveView(60, 0.3f, 100), visible, 1);
        EXPECT_EQ(Strings({"x", "z"}), Labels(visible));
        EXPECT_EQ(2, GetAllocatedSceneSlotCount());
        TakeHeard();
        // The cases share one scene, so x and z must leave it before the next pass; y is already
        // out and, in the destroy case, no longer exists.
        for (Renderer* renderer : {&x, &z})
            renderer->GetGameObjectPtr()->Deactivate(kNormalDeactivate);
        EXPECT_EQ(0, GetAllocatedSceneSlotCount());
    }
}

TEST_F(CullerTest, RemovingARendererFromItsOnBecameVisibleLeavesNoSlotBehind)
{
    TestRenderer& renderer = MakeRenderer("r", Vector3f(0, 0, -5));
    ProcessPendingRendererUpdates();
    // Here the renderer removed is the one being walked, so the cull has to notice, once the
    // message returns, that it must not be listed.
    RecorderOf(renderer).onMessage = [&](const std::string& message) {
        if (message == "OnBecameVisible")
            renderer.SetEnabled(false);
    };
    Culler culler;
    VisibleSlotList visible;
    Cull(culler, PerspectiveView(60, 0.3f, 100), visible, 1);
    EXPECT_TRUE(visible.empty());
    EXPECT_EQ(Strings({"r:OnBecameVisible", "r:OnBecameInvisible"}), TakeHeard());
    EXPECT_EQ(0, GetAllocatedSceneSlotCount());
}
} // namespace
} // namespace cameratest
