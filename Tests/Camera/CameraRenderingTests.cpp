#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;
using rendertest::kWhite;

// Cameras drawn by the real OpenGL device on Mesa: the device gets each camera's projection, its
// view and its pixel viewport, and what the camera's conversions say about a point is where the
// rasteriser puts it.

namespace
{
const int kFrameWidth = 64;
const int kFrameHeight = 48;

// The points the render function draws, as tiny quads around each, in the camera's pixel size.
struct MarkedPoint
{
    Vector3f world;
    float halfSize;
};
std::vector<MarkedPoint> s_Points;
GfxDeviceGL* s_Device = nullptr;
RenderTestHarness* s_ActiveHarness = nullptr;

// Stands for the camera rendering that comes later: the matrices and viewport of the camera on
// the device, then the scene (here: the marked points).
void RenderMarkedPoints(Camera& camera, int)
{
    GfxDevice& device = *s_Device;
    device.SetProjectionMatrix(camera.GetProjectionMatrix());
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    SetViewportFromRect(camera.GetScreenViewportRect());
    for (const MarkedPoint& point : s_Points)
    {
        const Vector3f& p = point.world;
        s_ActiveHarness->DrawRect(p.x - point.halfSize, p.y - point.halfSize, p.x + point.halfSize,
                                  p.y + point.halfSize, kWhite, p.z);
    }
}

class CameraRenderingTest : public RenderTestSuite<kFrameWidth, kFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_Base.reset(new Base());
        m_Base->Start();
        s_Device = &Device();
        s_ActiveHarness = s_Harness;
        s_Harness->ResetState();
        RenderManager::SetCameraRenderFunction(&RenderMarkedPoints);
    }
    void TearDown() override
    {
        if (m_Base)
            m_Base->Stop();
        m_Base.reset();
        s_Points.clear();
        s_Device = nullptr;
        s_ActiveHarness = nullptr;
    }

    // The camera fixture, made current on the harness's device instead of a recording one.
    struct Base : cameratest::CameraTestBase
    {
        void Start()
        {
            m_UseRecordingDevice = false;
            SetUp();
        }
        void Stop() { TearDown(); }
        void TestBody() override {}
        using cameratest::CameraTestBase::MakeCamera;
        using cameratest::CameraTestBase::Manager;
    };
    std::unique_ptr<Base> m_Base;
};
} // namespace

TEST_F(CameraRenderingTest, APointLightsThePixelItsScreenPointNamesAndItsRayPassesThroughIt)
{
    const Rectf viewports[] = {Rectf(0, 0, 1, 1), Rectf(0.5f, 0, 0.5f, 1), Rectf(0.25f, 0.5f, 0.5f, 0.5f),
                               Rectf(0.1f, 0.2f, 0.3f, 0.7f)};
    for (bool orthographic : {false, true})
    {
        for (const Rectf& normalized : viewports)
        {
            m_Base->Manager().SetWindowRect(Rectf(0, 0, kFrameWidth, kFrameHeight));
            Camera& camera = m_Base->MakeCamera(orthographic ? "Orthographic" : "Perspective");
            camera.SetOrthographic(orthographic);
            camera.SetOrthographicSize(3);
            camera.SetFieldOfView(60);
            camera.SetFarClipPlane(100);
            camera.SetNormalizedViewportRect(normalized);
            Transform& transform = *camera.QueryComponent<Transform>();
            transform.SetPosition(Vector3f(1, 2, -10));
            transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.35f) *
                                  AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.17f));

            // Points at the centres of chosen pixels of the viewport, at depth 7 ahead.
            int viewport[4];
            RoundRectToInt(camera.GetScreenViewportRect(), viewport);
            const float depth = 7.0f;
            const float pixelWorldSize =
                orthographic ? 2.0f * 3.0f / viewport[3]
                             : 2.0f * depth * std::tan(60.0f * 3.14159265f / 360.0f) / viewport[3];
            const int chosen[][2] = {{2, 3}, {viewport[2] - 3, viewport[3] - 2}, {viewport[2] / 2, viewport[3] / 3}};
            ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
            s_Points.clear();
            for (const auto& pixel : chosen)
            {
                const Vector3f world = camera.ScreenToWorldPoint(
                    Vector3f(viewport[0] + pixel[0] + 0.5f, viewport[1] + pixel[1] + 0.5f, depth));
                s_Points.push_back(MarkedPoint{world, pixelWorldSize * 0.3f});
                bool ok = false;
                const Vector3f screen = camera.WorldToScreenPoint(world, &ok);
                ASSERT_TRUE(ok);
                expected.SetPixel(static_cast<int>(std::floor(screen.x)), static_cast<int>(std::floor(screen.y)),
                                  kWhite);

                // The ray from that pixel passes through the point.
                const Ray ray = camera.ScreenPointToRay(Vector2f(screen.x, screen.y));
                const Vector3f toPoint = world - ray.GetOrigin();
                const Vector3f closest = ray.GetPoint(Dot(toPoint, ray.GetDirection()));
                EXPECT_LT(Magnitude(world - closest), 1e-3f);
            }

            const float clear[4] = {0, 0, 0, 1};
            Device().SetViewport(0, 0, kFrameWidth, kFrameHeight);
            Device().Clear(kGfxClearAll, clear, 1.0f, 0);
            m_Base->Manager().RenderCameras();
            const std::string name = std::string("CameraPoints_") + (orthographic ? "ortho_" : "persp_") +
                                     std::to_string(static_cast<int>(normalized.x * 100)) + "_" +
                                     std::to_string(static_cast<int>(normalized.y * 100));
            const ImageComparison result = s_Harness->CompareFrame(expected, 0, name);
            EXPECT_TRUE(result.Matches()) << name << ": " << result.Describe();

            // The device got the camera's matrices and its viewport.
            EXPECT_TRUE(CompareApproximately(camera.GetProjectionMatrix(), Device().GetProjectionMatrix()));
            EXPECT_TRUE(CompareApproximately(camera.GetWorldToCameraMatrix(), Device().GetViewMatrix()));
            int deviceViewport[4];
            Device().GetViewport(deviceViewport);
            EXPECT_EQ(std::vector<int>(viewport, viewport + 4), std::vector<int>(deviceViewport, deviceViewport + 4));
            camera.SetEnabled(false);
        }
    }
}
