#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/Camera/SceneTestSupport.h"

namespace cameratest
{
namespace
{
// The frame's one camera: it culls when it looks, stamping with the scene's frame count, and
// marks in the heard list where the cameras ran.
struct FrameCamera
{
    Culler culler;
    VisibleSlotList visible;
    TestView view = PerspectiveView(60, 0.3f, 100);
    bool looking = true;
};
// The camera hook is a plain function without arguments, so it reaches the fixture's camera
// through this pointer. It is set in SetUp and cleared in TearDown.
FrameCamera* s_Camera = nullptr;

void RenderFrameCamera()
{
    // Noted before the looking check, so a frame in which the camera sees nothing still marks the
    // place where cameras ran.
    Heard().push_back("cameras");
    if (!s_Camera->looking)
        return;
    s_Camera->visible.clear();
    // The stamp is the scene frame count, which lets the frame loop tell slots seen lately from
    // those to release.
    s_Camera->culler.Cull(s_Camera->view.position, s_Camera->view.worldToClip, s_Camera->view.cullingMask,
                          s_Camera->view.layerDistances, nullptr, s_Camera->visible, true,
                          GetTimeManager()->GetSceneFrameCount());
}

// A one-frame renderer queued on the scene, which must be gone when the frame ends.
class CountedIntermediateRenderer : public BaseRenderer
{
public:
    explicit CountedIntermediateRenderer(int& alive) : BaseRenderer(kRendererIntermediate), m_Alive(alive)
    {
        ++m_Alive;
    }
    ~CountedIntermediateRenderer() override { --m_Alive; }

    void Render(int, const ChannelBindings&) override {}
    void GetWorldAndWorldToLocalMatrix(Matrix4x4f& world, Matrix4x4f& worldToLocal) override {}
    void GetWorldPositionAndRotation(Vector3f&, Quaternionf&) override {}
    void GetWorldMatrix(Matrix4x4f&) override {}
    void GetWorldAABB(AABB&) override {}
    void GetLocalAABB(AABB&) override {}
    void UpdateSceneSlot(SceneSlot&, int) override {}
    int GetLayer() override { return 0; }
    int GetMaterialCount() override { return 0; }
    PPtr<Material> GetMaterial(int) override { return PPtr<Material>(); }
    int GetSubsetIndex(int index) override { return index; }

private:
    // Refers to a counter owned by the test, which has to outlive the renderer because the
    // destructor writes to it.
    int& m_Alive;
};

class ScenePlayerLoopTest : public SceneTest
{
protected:
    // The base SetUp comes first, since it registers the classes that Create needs. The camera
    // hook is set after the services are reset and installed, so neither step can replace it.
    void SetUp() override
    {
        SceneTest::SetUp();
        s_Now = 1000.0;
        SetTimeManagerRealtimeClock(&ReadClock);
        GetGameManagerTable().managers[kTimeManagerSlot] = static_cast<GameManager*>(Create(ClassID::TimeManager));
        ResetPlayerLoopServices();
        InstallScenePlayerLoopServices();
        GetPlayerLoopServices().renderCameras = &RenderFrameCamera;
        s_Camera = &m_Camera;
    }
    void TearDown() override
    {
        // The services are removed while the scene still exists; the base TearDown deletes it
        // afterwards.
        RemoveScenePlayerLoopServices();
        ResetPlayerLoopServices();
        SetTimeManagerRealtimeClock(nullptr);
        s_Camera = nullptr;
        SceneTest::TearDown();
    }

    // What the frame's scripts and cameras heard.
    Strings RunFrame()
    {
        s_Now += 1.0 / 60.0;
        EXPECT_TRUE(PlayerLoop(false, true));
        return TakeHeard();
    }

    FrameCamera m_Camera;
};

TEST_F(ScenePlayerLoopTest, FramesDeliverVisibilityMessagesInTheFramesTheyBelongTo)
{
    MakeRenderer("r", Vector3f(0, 0, -5));
    EXPECT_EQ(Strings({"cameras", "r:OnBecameVisible"}), RunFrame()) << "registered before the cameras ran";
    m_Camera.looking = false;
    EXPECT_EQ(Strings({"cameras"}), RunFrame()) << "seen in the frame before";
    // A slot outlives one frame without being seen. Seen in frame 1, it is kept in frame 2 and
    // released in frame 3, ahead of the cameras. Seen again in frame 5, it counts as newly
    // visible, and frame 6 repeats nothing.
    EXPECT_EQ(Strings({"r:OnBecameInvisible", "cameras"}), RunFrame()) << "released before the cameras run";
    EXPECT_EQ(Strings({"cameras"}), RunFrame());
    m_Camera.looking = true;
    EXPECT_EQ(Strings({"cameras", "r:OnBecameVisible"}), RunFrame());
    EXPECT_EQ(Strings({"cameras"}), RunFrame());
}

TEST_F(ScenePlayerLoopTest, IntermediateRenderersLastOneFrame)
{
    int alive = 0;
    // The scene takes over the renderer: the test never deletes it, and the counter falling to 0
    // after one frame shows that the scene did.
    m_Scene->AddIntermediateRenderer(*new CountedIntermediateRenderer(alive));
    m_Scene->AddIntermediateRenderer(*new CountedIntermediateRenderer(alive));
    ASSERT_EQ(2, alive);
    RunFrame();
    EXPECT_EQ(0, alive);
}
} // namespace
} // namespace cameratest
