/*
 * Checks how the render manager keeps its cameras and queue callbacks in order and what it tells
 * other code about the window. The fixture replaces the function that renders a camera with a
 * recorder, so a test reads back the names in the order the manager called them. A hook run from
 * the recorder lets a test change cameras in the middle of a pass. Other tests read the manager's
 * lists, current camera and rectangles directly, or ask the temporary texture pool for sizes that
 * depend on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/Camera/CameraTestFixture.h"

using namespace cameratest;

namespace
{
// The render seam records which camera rendered, and lets a test act from inside a pass.
std::vector<std::string> s_Rendered;
std::function<void(Camera&)> s_DuringRender;

// The manager is expected to pass flags 2. Any other value adds a suffix to the name, so the name
// comparisons in the tests fail too. The name is recorded before the hook runs, so it stays first
// whatever the hook does.
void RecordRender(Camera& camera, int flags)
{
    s_Rendered.push_back(std::string(camera.GetName()) + (flags == 2 ? "" : " (flags?)"));
    if (s_DuringRender)
        s_DuringRender(camera);
}

class RenderManagerTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        s_Rendered.clear();
        s_DuringRender = nullptr;
        RenderManager::SetCameraRenderFunction(&RecordRender);
    }
    void TearDown() override
    {
        // A hook may capture a test's local variables by reference, so it is dropped before the
        // base class takes the cameras down.
        s_DuringRender = nullptr;
        for (RenderTexture* texture : m_Textures)
            DeleteObject(texture);
        CameraTestBase::TearDown();
    }

    Camera& MakeCameraAt(const char* name, float depth)
    {
        Camera& camera = MakeCamera(name);
        camera.SetDepth(depth);
        return camera;
    }
    RenderTexture* MakeTexture()
    {
        RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        m_Textures.push_back(texture);
        return texture;
    }
    // Each half is a separate call, and the offscreen one comes first. Tests that call
    // RenderCameras directly leave the offscreen cameras out.
    void RenderFrame()
    {
        Manager().RenderOffscreenCameras();
        Manager().RenderCameras();
    }

    std::vector<RenderTexture*> m_Textures;
};

typedef std::vector<std::string> Names;
} // namespace

TEST_F(RenderManagerTest, CamerasRenderInDepthOrderWithTiesInTheOrderTheyWereAdded)
{
    MakeCameraAt("A", 0);
    MakeCameraAt("B", 0);
    MakeCameraAt("C", -1);
    MakeCameraAt("D", 5);
    MakeCameraAt("E", 0);
    // C has depth -1 and D has 5. A, B and E tie at 0 and keep the order they were made in.
    EXPECT_EQ((Names{"C", "A", "B", "E", "D"}), NamesOf(Manager().GetOnscreenCameras()));
    RenderFrame();
    EXPECT_EQ((Names{"C", "A", "B", "E", "D"}), s_Rendered);

    // A depth change outside a pass re-sorts at once; a camera added twice is listed once.
    Camera& d = *Manager().GetOnscreenCameras().back().ResolveChecked();
    // The last camera in the list is D. Going from depth 5 to -2 puts it ahead of C at -1.
    d.SetDepth(-2);
    Manager().AddCamera(d);
    EXPECT_EQ((Names{"D", "C", "A", "B", "E"}), NamesOf(Manager().GetOnscreenCameras()));
}

TEST_F(RenderManagerTest, OffscreenCamerasRenderFirstWhateverTheirDepth)
{
    MakeCameraAt("Window", -10);
    Camera& mirror = MakeCameraAt("Mirror", 3);
    Camera& radar = MakeCameraAt("Radar", 1);
    mirror.SetTargetTexture(MakeTexture());
    radar.SetTargetTexture(MakeTexture());
    // Mirror was given its texture first, but Radar's depth of 1 still puts it ahead of Mirror's
    // 3.
    EXPECT_EQ((Names{"Radar", "Mirror"}), NamesOf(Manager().GetOffscreenCameras()));
    EXPECT_EQ((Names{"Window"}), NamesOf(Manager().GetOnscreenCameras()));
    RenderFrame();
    EXPECT_EQ((Names{"Radar", "Mirror", "Window"}), s_Rendered);

    // Losing its target moves a camera back to the window list.
    mirror.SetTargetTexture(nullptr);
    EXPECT_EQ((Names{"Window", "Mirror"}), NamesOf(Manager().GetOnscreenCameras()));
    EXPECT_EQ((Names{"Radar"}), NamesOf(Manager().GetOffscreenCameras()));
}

TEST_F(RenderManagerTest, ChangesMadeDuringAPassWaitForItsEnd)
{
    Camera& first = MakeCameraAt("First", 0);
    Camera& second = MakeCameraAt("Second", 1);
    Camera& third = MakeCameraAt("Third", 2);
    Camera& late = MakeCameraAt("Late", -5);
    // Disabled before the pass, so Late is out of the list until the hook enables it.
    late.SetEnabled(false);
    s_DuringRender = [&](Camera& camera) {
        if (&camera != &first)
            return;
        second.SetEnabled(false); // not rendered later in this pass, leaves after it
        late.SetEnabled(true);    // joins after the pass
        third.SetDepth(-1);       // re-sorted after the pass
        // The list must not change while the manager is walking it: Second is still there, Late is
        // not, and Third has not moved in spite of its new depth.
        EXPECT_EQ((Names{"First", "Second", "Third"}), NamesOf(Manager().GetOnscreenCameras()));
    };
    Manager().RenderCameras();
    EXPECT_EQ((Names{"First", "Third"}), s_Rendered);
    // Once the pass ends the changes take effect together: Late at -5, Third at -1, First at 0,
    // and Second gone.
    EXPECT_EQ((Names{"Late", "Third", "First"}), NamesOf(Manager().GetOnscreenCameras()));
    EXPECT_FALSE(Manager().IsInsideRendering());

    // Left in place, the hook would run again for First and compare the list with the names from
    // the earlier pass.
    s_DuringRender = nullptr;
    s_Rendered.clear();
    Manager().RenderCameras();
    EXPECT_EQ((Names{"Late", "Third", "First"}), s_Rendered);
}

TEST_F(RenderManagerTest, DisabledCamerasAreSkippedAndTheCurrentCameraFallsBack)
{
    Camera& a = MakeCameraAt("A", 0);
    Camera& b = MakeCameraAt("B", 1);
    RenderFrame();
    EXPECT_EQ(&b, Manager().GetCurrentCamera()); // stays set after the frame
    b.SetEnabled(false);
    EXPECT_EQ(&a, Manager().GetCurrentCamera());
    EXPECT_EQ((Names{"A"}), NamesOf(Manager().GetOnscreenCameras()));
    // Deactivating the game object takes its camera out as disabling does, and with no camera left
    // the current one becomes null.
    a.GetGameObjectPtr()->Deactivate(0);
    EXPECT_EQ(nullptr, Manager().GetCurrentCamera());
    s_Rendered.clear();
    RenderFrame();
    EXPECT_TRUE(s_Rendered.empty());
}

TEST_F(RenderManagerTest, TheWindowRectangleReachesTexturesAndImplicitAspects)
{
    Camera& window = MakeCameraAt("Window", 0);
    Camera& fixed = MakeCameraAt("Fixed", 0);
    fixed.SetAspect(3);
    Manager().SetWindowRect(Rectf(10, 20, 400, 100));
    EXPECT_EQ(Rectf(10, 20, 400, 100), GetCurrentWindowRect());
    EXPECT_EQ(Rectf(10, 20, 400, 100), Manager().GetCameraWindowRect());
    EXPECT_EQ(Rectf(0, 0, 400, 100), Manager().GetWindowRectAtOrigin());
    // 400 / 100 gives 4 for the camera without an aspect of its own, while the one set to 3 keeps
    // it.
    EXPECT_FLOAT_EQ(4.0f, window.GetAspect());
    EXPECT_FLOAT_EQ(3.0f, fixed.GetAspect());
    // With two rectangles the window and the cameras differ: the first becomes the current window,
    // the second the area the cameras use. With one, both are the same.
    Manager().SetWindowRect(Rectf(0, 0, 300, 200), Rectf(0, 0, 150, 100));
    EXPECT_EQ(Rectf(0, 0, 150, 100), Manager().GetCameraWindowRect());
    EXPECT_EQ(Rectf(0, 0, 300, 200), GetCurrentWindowRect());
    Manager().SetWindowRect(Rectf(0, 0, 128, 128));
}

TEST_F(RenderManagerTest, QueueCallbacksRunInQueueOrderThenRegistrationOrder)
{
    struct Callback : RenderQueueCallback
    {
        void Render() override {}
    } halo, projector, flare;
    Manager().AddRenderQueueCallback(&halo, 3000);
    Manager().AddRenderQueueCallback(&projector, 2000);
    Manager().AddRenderQueueCallback(&flare, 3000);
    Manager().AddRenderQueueCallback(&halo, 1000);
    std::vector<std::pair<int, RenderQueueCallback*>> order(Manager().GetRenderQueueCallbacks().begin(),
                                                            Manager().GetRenderQueueCallbacks().end());
    // Halo is registered under two queues and is listed twice. At 3000 it comes before flare
    // because it was added first.
    EXPECT_EQ((std::vector<std::pair<int, RenderQueueCallback*>>{
                  {1000, &halo}, {2000, &projector}, {3000, &halo}, {3000, &flare}}),
              order);
    // Removal goes by callback, not by queue, so both of halo's entries go and 4 becomes 2.
    Manager().RemoveRenderQueueCallbacks(&halo);
    EXPECT_EQ(2u, Manager().GetRenderQueueCallbacks().size());
}

TEST_F(RenderManagerTest, TemporaryTexturesOfSizeMinusOneTakeTheCurrentCamerasPixelSize)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    // No current camera yet: nothing to measure.
    EXPECT_EQ(nullptr, pool.GetTempBuffer(-1, -1, 0, 0, false, false));

    Manager().SetWindowRect(Rectf(0, 0, 1281, 600));
    Camera& camera = MakeCameraAt("Half", 0);
    // Half of 1281 is 640.5, which shows the rounding; half of 600 is exactly 300. The other two
    // rows show that -1 is resolved for each axis by itself.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 0.5f));
    // No frame is rendered in this test, so the current camera has to be set by hand.
    Manager().SetCurrentCamera(&camera);
    const struct
    {
        int width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {-1, -1, 641, 300}, // a 640.5 pixel wide viewport gives 641
        {-1, 64, 641, 64},
        {32, -1, 32, 300},
    };
    for (const auto& c : cases)
    {
        RenderTexture* texture = pool.GetTempBuffer(c.width, c.height, 0, 0, false, false);
        ASSERT_NE(nullptr, texture) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedWidth, texture->GetWidth()) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedHeight, texture->GetHeight()) << c.width << " x " << c.height;
        pool.ReleaseTempBuffer(texture);
    }
    // A cube map still needs a real size.
    EXPECT_EQ(nullptr, pool.GetTempBuffer(-1, -1, 0, 0, true, false));
    pool.Cleanup();
}
