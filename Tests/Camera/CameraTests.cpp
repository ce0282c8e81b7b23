/*
 * Tests single cameras without drawing: where viewports land, how matrices follow or ignore the
 * settings, how points convert, which cameras may render, and how stored cameras are read.
 * Expected values are worked out by hand, mostly from the fixture's 800 x 600 window, so changing
 * that size changes many of them. The Stored structs write a camera's data in two layouts through
 * the same Transfer calls that the engine uses, and the last test reads them back into a real
 * camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace cameratest;
using namespace managertransfertest;

namespace
{
class CameraTest : public CameraTestBase
{
};

void ExpectRect(const Rectf& expected, const Rectf& actual, const char* what)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x) << what;
    EXPECT_FLOAT_EQ(expected.y, actual.y) << what;
    EXPECT_FLOAT_EQ(expected.width, actual.width) << what;
    EXPECT_FLOAT_EQ(expected.height, actual.height) << what;
}

// Takes an absolute tolerance per component, for results that have been through rotations or
// inverted matrices and carry rounding errors.
void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return CompareApproximately(a, b, 1e-5f);
}

// The stored layout of version 1: the projection settings in a "Viewport" record.
struct StoredViewportV1
{
    static const char* GetTypeString() { return "Viewport"; }
    float nearClip, farClip, fov, aspect;
    bool ortho;
    float orthoSize;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        // The names are part of the stored layout, and version 2 spells them differently, so they
        // must stay exactly as they are here.
        transfer.Transfer(ortho, "is ortho graphic");
        // Pads the stream after the one-byte bool, so that the next float starts aligned.
        transfer.AlignStream();
        transfer.Transfer(orthoSize, "orthgraphic size");
    }
};

// Differs from the version 2 record in its version number, which is what makes the camera widen
// some old masks when it reads them.
struct StoredBitFieldV1
{
    static const char* GetTypeString() { return "BitField"; }
    uint32_t bits;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(bits, "m_Bits");
    }
};

// Unlike version 2, it stores the rectangle before the background and nests the projection
// settings in their own record, and it has neither a rendering path nor a target texture.
struct StoredCameraV1
{
    static const char* GetTypeString() { return "Camera"; }
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    uint32_t clearFlags;
    Rectf rect;
    ColorRGBAf background;
    StoredViewportV1 viewport;
    float depth;
    StoredBitFieldV1 cullingMask;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.AlignStream();
        transfer.TransferWithTypeString(clearFlags, "m_ClearFlags", "unsigned int");
        transfer.Transfer(rect, "m_NormalizedViewPortRect");
        transfer.Transfer(background, "m_BackGroundColor");
        transfer.Transfer(viewport, "m_Viewport");
        transfer.Transfer(depth, "m_Depth");
        transfer.Transfer(cullingMask, "m_CullingMask");
    }
};

struct StoredBitFieldV2
{
    static const char* GetTypeString() { return "BitField"; }
    uint32_t bits;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // With this version the camera takes the bits unchanged.
        transfer.SetFieldVersion(2);
        transfer.Transfer(bits, "m_Bits", kHideInEditorMask);
    }
};

// The documented layout of version 2, field by field.
struct StoredCameraV2
{
    static const char* GetTypeString() { return "Camera"; }
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    uint32_t clearFlags;
    ColorRGBAf background;
    Rectf rect;
    float nearClip, farClip, fov;
    bool ortho;
    float orthoSize, depth;
    StoredBitFieldV2 cullingMask;
    int32_t renderingPath;
    PPtr<RenderTexture> target;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The test compares the type tree built from this function with the camera's own, so a
        // change to the order, names or types of the camera's fields has to be made here as well.
        transfer.SetFieldVersion(2);
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>", kHierarchyReferenceMetaFlags);
        transfer.Transfer(enabled, "m_Enabled", 0x101);
        transfer.AlignStream();
        transfer.TransferWithTypeString(clearFlags, "m_ClearFlags", "unsigned int", 2048);
        transfer.Transfer(background, "m_BackGroundColor", 2048);
        transfer.Transfer(rect, "m_NormalizedViewPortRect");
        transfer.Transfer(nearClip, "near clip plane");
        transfer.Transfer(farClip, "far clip plane");
        transfer.Transfer(fov, "field of view", 2048);
        transfer.Transfer(ortho, "orthographic");
        // The bool takes one byte, so the stream is padded here as it is after m_Enabled.
        transfer.AlignStream();
        transfer.Transfer(orthoSize, "orthographic size");
        transfer.Transfer(depth, "m_Depth");
        transfer.Transfer(cullingMask, "m_CullingMask");
        transfer.TransferWithTypeString(renderingPath, "m_RenderingPath", "int");
        transfer.Transfer(target, "m_TargetTexture");
    }
};
} // namespace

TEST_F(CameraTest, ViewportRectanglesArePlacedInTheWindowOrTheTargetAndClipped)
{
    Camera& camera = MakeCamera();
    RenderTexture* target = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
    target->SetWidth(256);
    target->SetHeight(128);
    const struct
    {
        Rectf normalized;
        bool intoTexture;
        // The normalized rectangle is scaled by the target's size and then clipped. In the first
        // case x runs from 0.5 * 800 = 400 to 1.25 * 800 = 1000, is cut at 800 and leaves a width
        // of 400. In the third it runs from -200 to 200, so it starts at 0 with a width of 200.
        // For the 256 x 128 texture, 0.25 and 0.5 give the corner (64, 64).
        Rectf pixels;
    } cases[] = {
        // Clipped at the window's right edge.
        {Rectf(0.5f, 0, 0.75f, 1), false, Rectf(400, 0, 400, 600)},
        {Rectf(0, 0, 1, 1), false, Rectf(0, 0, 800, 600)},
        {Rectf(-0.25f, 0.5f, 0.5f, 0.25f), false, Rectf(0, 300, 200, 150)},
        {Rectf(0.25f, 0.5f, 0.5f, 0.5f), true, Rectf(64, 64, 128, 64)},
        // Wholly off the window: nothing left of it.
        {Rectf(2, 0, 1, 1), false, Rectf(1600, 0, 0, 600)},
    };
    for (const auto& c : cases)
    {
        camera.SetTargetTexture(c.intoTexture ? target : nullptr);
        camera.SetNormalizedViewportRect(c.normalized);
        ExpectRect(c.pixels, camera.GetScreenViewportRect(), c.intoTexture ? "texture" : "window");
    }
    // The camera goes back to the window, which the next checks need, and lets go of the texture
    // before it is deleted at the end.
    camera.SetTargetTexture(nullptr);

    // Window cameras place their viewports in the camera rectangle, origin included, for the
    // camera rectangle; the pixel rectangle stays measured at the origin.
    Manager().SetWindowRect(Rectf(10, 20, 800, 600), Rectf(100, 50, 400, 300));
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    // x is 100 + 0.5 * 400 = 300 and y is the rectangle's own 50; half of its width is 200.
    ExpectRect(Rectf(300, 50, 200, 300), camera.GetCameraRect(), "camera rectangle");
    // The same normalized rectangle over the window's 800 x 600 gives x = 400, with nothing added
    // for the window's origin of (10, 20).
    ExpectRect(Rectf(400, 0, 400, 600), camera.GetScreenViewportRect(), "pixel rectangle");

    // A pixel rectangle goes back to the same normalized one.
    camera.SetPixelRect(Rectf(200, 150, 400, 300));
    // Divided by the window's size: 200 / 800 and 150 / 600 are both 0.25, and 400 / 800 and 300 /
    // 600 are both 0.5.
    ExpectRect(Rectf(0.25f, 0.25f, 0.5f, 0.5f), camera.GetNormalizedViewportRect(), "from pixels");
    DeleteObject(target);
}

TEST_F(CameraTest, OldClearFlagsAreConvertedOnceAndKept)
{
    // One camera serves all the cases, so each stored value also has to replace the converted
    // result of the one before.
    Camera& camera = MakeCamera();
    const struct
    {
        uint32_t stored;
        int converted;
    } cases[] = {{16640, kCameraClearSolidColor}, {16384, kCameraClearSolidColor}, {256, kCameraClearDepthOnly},
                 {0, kCameraClearNothing},        {7, kCameraClearSkybox},          {3, kCameraClearDepthOnly},
                 {4, kCameraClearNothing}};
    for (const auto& c : cases)
    {
        camera.SetClearFlags(c.stored);
        EXPECT_EQ(c.converted, camera.GetClearFlags()) << c.stored;
        // Converting the result a second time could change it, so a second read must give the same
        // answer.
        EXPECT_EQ(c.converted, camera.GetClearFlags()) << c.stored << " asked again";
    }
}

TEST_F(CameraTest, AScriptedProjectionOrAspectStaysUntilReset)
{
    Camera& camera = MakeCamera();
    EXPECT_FLOAT_EQ(800.0f / 600.0f, camera.GetAspect()); // follows the viewport while implicit

    Matrix4x4f scripted;
    // Chosen to differ from anything the camera would compute from its own settings.
    scripted.SetOrtho(-1, 1, -2, 2, 0.5f, 20);
    camera.SetProjectionMatrix(scripted);
    // These setters must not disturb the scripted matrix, yet their values are kept and take
    // effect after the reset.
    camera.SetFieldOfView(30);
    camera.SetNearClipPlane(1);
    camera.SetOrthographic(true);
    EXPECT_TRUE(SameMatrix(scripted, camera.GetProjectionMatrix()));
    camera.SetOrthographic(false);
    camera.ResetProjectionMatrix();
    Matrix4x4f expected;
    // The field of view of 30 and near plane of 1 were set while the scripted matrix was in force;
    // the far plane is still the default 1000.
    expected.SetPerspective(30, 800.0f / 600.0f, 1, 1000);
    EXPECT_TRUE(SameMatrix(expected, camera.GetProjectionMatrix()));

    // An aspect set by hand has to survive both a new viewport and a new window size.
    camera.SetAspect(2);
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    Manager().SetWindowRect(Rectf(0, 0, 640, 480));
    EXPECT_FLOAT_EQ(2.0f, camera.GetAspect());
    expected.SetPerspective(30, 2, 1, 1000);
    EXPECT_TRUE(SameMatrix(expected, camera.GetProjectionMatrix()));
    camera.ResetAspect();
    // Half of the 640 wide window is 320, over its full height of 480.
    EXPECT_FLOAT_EQ(320.0f / 480.0f, camera.GetAspect());
    // Implicit again: the next window change is followed.
    Manager().SetWindowRect(Rectf(0, 0, 800, 400));
    // The viewport still covers half the width: 800 / 2 = 400 over a height of 400.
    EXPECT_FLOAT_EQ(1.0f, camera.GetAspect());

    // The view likewise stays scripted while the transform moves.
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    camera.SetWorldToCameraMatrix(view);
    camera.QueryComponent<Transform>()->SetPosition(Vector3f(5, 5, 5));
    EXPECT_TRUE(SameMatrix(view, camera.GetWorldToCameraMatrix()));
    camera.ResetWorldToCameraMatrix();
    // The transform's x of 5 shows up again, where the scripted view would have given another
    // position.
    EXPECT_NEAR(5.0f, camera.GetCameraToWorldMatrix().GetPosition().x, 1e-5f);
}

TEST_F(CameraTest, TheViewFollowsTheTransformAndLooksAlongMinusZ)
{
    Camera& camera = MakeCamera();
    Transform& transform = *camera.QueryComponent<Transform>();
    transform.SetPosition(Vector3f(1, 2, 3));
    // Read before the rotation so that the clip matrix is already cached when the transform
    // changes.
    const Matrix4x4f first = camera.GetWorldToClipMatrix();
    // A point straight ahead of the camera (along its +z) is in front of it: negative view z.
    const Vector3f ahead = camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(1, 2, 13));
    // The point is at z = 13 and the camera at z = 3, so it is 10 ahead, which view space writes
    // as -10.
    ExpectNear(Vector3f(0, 0, -10), ahead, 1e-5f, "ahead");

    // A transform change reaches the cached clip matrix.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f / 2));
    EXPECT_FALSE(SameMatrix(first, camera.GetWorldToClipMatrix()));
    Matrix4x4f expected;
    // Clip space is the projection applied after the view; the cached matrix must equal the
    // product of the current two.
    MatrixProduct4x4(camera.GetProjectionMatrix(), camera.GetWorldToCameraMatrix(), expected);
    EXPECT_TRUE(SameMatrix(expected, camera.GetWorldToClipMatrix()));
    // A quarter turn about y carries the view direction from +z to +x, so the point 10 further
    // along x is now straight ahead.
    ExpectNear(Vector3f(0, 0, -10), camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(11, 2, 3)), 1e-4f,
               "turned right");
}

TEST_F(CameraTest, ScreenAndWorldPointsConvertBothWays)
{
    for (bool orthographic : {false, true})
    {
        Camera& camera = MakeCamera(orthographic ? "Ortho" : "Perspective");
        camera.SetOrthographic(orthographic);
        camera.SetOrthographicSize(5);
        camera.QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, -10));
        // The viewport covers x from 200 to 600, so the window's centre (400, 300) is its centre
        // too.
        camera.SetNormalizedViewportRect(Rectf(0.25f, 0, 0.5f, 1));
        const char* what = orthographic ? "orthographic" : "perspective";

        // The screen centre at z = 10 lies 10 units ahead along the view direction.
        ExpectNear(Vector3f(0, 1, 0), camera.ScreenToWorldPoint(Vector3f(400, 300, 10)), 1e-3f, what);
        const Vector3f world(1.5f, -0.5f, 4);
        bool ok = false;
        const Vector3f screen = camera.WorldToScreenPoint(world, &ok);
        EXPECT_TRUE(ok) << what;
        // Screen z is the distance along the view direction: the point's 4 less the camera's -10.
        EXPECT_NEAR(14.0f, screen.z, 1e-4f) << what;
        ExpectNear(world, camera.ScreenToWorldPoint(screen), 1e-3f, what);
        ExpectNear(world, camera.ViewportToWorldPoint(camera.WorldToViewportPoint(world)), 1e-3f, what);
        const Vector3f viewport = camera.ScreenToViewportPoint(Vector3f(200, 150, 3));
        // x is (200 - 200) / 400 = 0 and y is 150 / 600 = 0.25; the depth passes through
        // unchanged.
        ExpectNear(Vector3f(0, 0.25f, 3), viewport, 1e-6f, what);

        // The ray through a point's pixel passes through the point.
        const Ray ray = camera.ScreenPointToRay(Vector2f(screen.x, screen.y));
        const Vector3f toPoint = world - ray.GetOrigin();
        // Since the direction has unit length, this dot product is the distance along the ray to
        // the spot nearest the point. If the ray passes through the point, that spot is the point
        // itself.
        const float along = Dot(toPoint, ray.GetDirection());
        ExpectNear(world, ray.GetPoint(along), 1e-3f, what);
        EXPECT_NEAR(1.0f, Magnitude(ray.GetDirection()), 1e-5f) << what;
    }
}

TEST_F(CameraTest, AnEmptyViewportGivesFiniteMatricesAndConversions)
{
    Camera& camera = MakeCamera();
    // The first two rectangles have no height or no width; the third has a size but lies wholly
    // off the window, so clipping leaves nothing of it.
    for (const Rectf& empty : {Rectf(0, 0, 1, 0), Rectf(0, 0, 0, 1), Rectf(2, 2, 1, 1)})
    {
        camera.SetNormalizedViewportRect(empty);
        // A pixel aspect of width / 0 would make every matrix of the camera NaN.
        EXPECT_TRUE(std::isfinite(camera.GetAspect()));
        // The clip matrix combines projection and view, so a NaN in either would be likely to
        // surface here.
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(camera.GetWorldToClipMatrix()[i])) << i;
        const Vector3f world = camera.ScreenToWorldPoint(Vector3f(10, 10, 5));
        // This conversion is relative to the viewport's size, which is 0 in at least one direction
        // here.
        const Vector3f viewport = camera.ScreenToViewportPoint(Vector3f(10, 10, 5));
        EXPECT_TRUE(std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z));
        EXPECT_TRUE(std::isfinite(viewport.x) && std::isfinite(viewport.y));
    }
    // Here the viewport is the full 0..1 and the emptiness comes from the window itself.
    Manager().SetWindowRect(Rectf(0, 0, 800, 0)); // a window minimised to nothing
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    EXPECT_TRUE(std::isfinite(camera.GetAspect()));
}

TEST_F(CameraTest, OnlyCamerasWithAViewportAndSoundPlanesAreValidToRender)
{
    Camera& camera = MakeCamera();
    const struct
    {
        const char* what;
        Rectf rect;
        bool orthographic;
        float nearPlane, farPlane, fieldOfView, size;
        // Each invalid row spoils one thing about an otherwise sound camera. The rectangle at y =
        // -2 with height 1 ends at -1, below the target's edge at 0. A near plane of 0 is refused
        // for a perspective camera and accepted for an orthographic one, and the size of 0 matters
        // because that row is orthographic.
        bool valid;
    } cases[] = {
        {"defaults", Rectf(0, 0, 1, 1), false, 0.3f, 1000, 60, 100, true},
        {"empty width", Rectf(0, 0, 0, 1), false, 0.3f, 1000, 60, 100, false},
        {"right of the target", Rectf(1.01f, 0, 1, 1), false, 0.3f, 1000, 60, 100, false},
        {"below the target", Rectf(0, -2, 1, 1), false, 0.3f, 1000, 60, 100, false},
        {"near beyond far", Rectf(0, 0, 1, 1), false, 10, 5, 60, 100, false},
        {"perspective near 0", Rectf(0, 0, 1, 1), false, 0, 1000, 60, 100, false},
        {"no field of view", Rectf(0, 0, 1, 1), false, 0.3f, 1000, 0, 100, false},
        {"orthographic near 0", Rectf(0, 0, 1, 1), true, 0, 1000, 60, 100, true},
        {"no orthographic size", Rectf(0, 0, 1, 1), true, 0.3f, 1000, 60, 0, false},
    };
    for (const auto& c : cases)
    {
        // Every setting is written for every row, so no row depends on what the one before it
        // left.
        camera.SetNormalizedViewportRect(c.rect);
        camera.SetOrthographic(c.orthographic);
        camera.SetNearClipPlane(c.nearPlane);
        camera.SetFarClipPlane(c.farPlane);
        camera.SetFieldOfView(c.fieldOfView);
        camera.SetOrthographicSize(c.size);
        EXPECT_EQ(c.valid, camera.IsValidToRender()) << c.what;
    }
    // After a load, a perspective near plane of 0 becomes 0.01.
    camera.SetOrthographic(false);
    camera.SetNearClipPlane(0);
    camera.SetFarClipPlane(0);
    camera.CheckConsistency();
    EXPECT_FLOAT_EQ(0.01f, camera.GetNear());
    // The far plane was 0 as well and ends up beyond the raised near plane, so the two stay in
    // order.
    EXPECT_FLOAT_EQ(0.02f, camera.GetFar());
}

TEST_F(CameraTest, StoredCamerasOfBothVersionsRead)
{
    Camera& camera = MakeCamera();
    StoredCameraV2 stored;
    stored.clearFlags = 2;
    stored.background = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    stored.rect = Rectf(0.1f, 0.2f, 0.3f, 0.4f);
    stored.nearClip = 0.5f;
    stored.farClip = 500;
    stored.fov = 45;
    stored.ortho = true;
    stored.orthoSize = 7;
    stored.depth = -3;
    // Bits 0 and 5. The old camera below stores the same mask, so the two results show what the
    // version changes.
    stored.cullingMask.bits = 0x21;
    stored.renderingPath = 1;
    // Written by this layout and by the camera, the data and the tree are the same.
    EXPECT_EQ(Outline(transfertest::BuildTypeTree(stored)), Outline(TypeTreeOf(camera)));
    // The same data goes through each reader, and the reader's name in the message tells which one
    // failed.
    for (StoredReader reader : kAllReaders)
    {
        ReadStored(reader, camera, stored);
        EXPECT_EQ(2, camera.GetClearFlags()) << ReaderName(reader);
        EXPECT_EQ(stored.background, camera.GetBackgroundColor()) << ReaderName(reader);
        ExpectRect(stored.rect, camera.GetNormalizedViewportRect(), ReaderName(reader));
        EXPECT_FLOAT_EQ(0.5f, camera.GetNear()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(500.0f, camera.GetFar()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(45.0f, camera.GetFieldOfView()) << ReaderName(reader);
        EXPECT_TRUE(camera.GetOrthographic()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(7.0f, camera.GetOrthographicSize()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(-3.0f, camera.GetDepth()) << ReaderName(reader);
        // Version 2 masks are read as they are.
        EXPECT_EQ(0x21u, camera.GetCullingMask()) << ReaderName(reader);
        EXPECT_EQ(1, camera.GetRenderingPath()) << ReaderName(reader);
    }

    StoredCameraV1 old;
    old.clearFlags = 16640;
    old.rect = Rectf(0, 0, 0.5f, 1);
    old.background = ColorRGBAf(1, 0, 0, 1);
    // The values follow the order of the members: near 2, far 300, field of view 50, aspect 9, not
    // orthographic, size 12.
    old.viewport = StoredViewportV1{2, 300, 50, 9, false, 12};
    old.depth = 4;
    old.cullingMask.bits = 0x21; // saw layer 5: layers 16-31 are seen too
    // This layout differs from the camera's in order and nesting, so it is not put through the
    // loop over all readers.
    SafeReadStored(camera, old);
    CompleteLoad(camera);
    // The stored 16640 is one of the old values and comes out converted, as in the clear flags
    // test.
    EXPECT_EQ(kCameraClearSolidColor, camera.GetClearFlags());
    EXPECT_FLOAT_EQ(2.0f, camera.GetNear());
    EXPECT_FLOAT_EQ(300.0f, camera.GetFar());
    EXPECT_FLOAT_EQ(50.0f, camera.GetFieldOfView());
    EXPECT_FALSE(camera.GetOrthographic());
    EXPECT_FLOAT_EQ(12.0f, camera.GetOrthographicSize());
    EXPECT_FLOAT_EQ(4.0f, camera.GetDepth());
    // 0x21 has bit 5 set, so the upper sixteen bits 0xFFFF0000 are added to it.
    EXPECT_EQ(0xFFFF0021u, camera.GetCullingMask());
    old.cullingMask.bits = 0x3;
    SafeReadStored(camera, old);
    // 0x3 has bits 0 and 1 but not bit 5, so nothing is added. The mask is checked straight after
    // the read, without CompleteLoad.
    EXPECT_EQ(0x3u, camera.GetCullingMask());
}
