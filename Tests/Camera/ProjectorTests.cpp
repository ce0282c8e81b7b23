// Projectors on the recording device: the queue each material puts them at, the matrices they
// hand their material, which renderers receive; and the one-frame renderers a camera owns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/SceneTestSupport.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using cameratest::StoredReference;
using cameratest::TestRenderer;

namespace
{
// The text names no queue, so a test that depends on the queue has to set it through MakeMaterial.
const char kProjectorShaderText[] = "Shader \"Test/Projector\" { SubShader { Pass { Lighting Off } } }";

// Adds the scene, shader, material, projector and occlusion area classes to the camera fixture and
// sets up shared global state by hand: the scene slot of the manager table, the shader layer
// services, the shader globals and the global keywords. TearDown takes these down again, so one
// test does not leak its state into the next.
class ProjectorTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideProjectorClass());
        ASSERT_TRUE(ProvideOcclusionAreaClass());
    }
    void RegisterMoreClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        // The table holds a plain pointer, so TearDown clears the slot before it deletes the
        // scene.
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
    }
    void TearDown() override
    {
        // Materials are deleted before the shaders they were made from, and both before the
        // default shader is cleaned up.
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            std::vector<Object*> objects;
            // The objects are gathered into a list of their own first, so deleting them does not
            // disturb what the loop walks over.
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        // The scene stays in its slot while the base fixture tears down, so anything destroyed
        // there can still reach it. It is deleted only after the cullers are flushed and the slot
        // is cleared.
        CameraTestBase::TearDown();
        FlushAllCullers();
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(m_Scene);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    // A negative queue leaves the material's queue as it was created; 0 and above override it.
    // Callers need not delete the result, since TearDown deletes the materials it finds.
    Material* MakeMaterial(int queue)
    {
        Material* material = Material::CreateMaterialFromText(kProjectorShaderText, 0);
        if (queue >= 0)
            material->SetRenderQueue(queue);
        return material;
    }

    // A projector at the origin looking along +z, near 1 and far 11.
    Projector& MakeProjector(Material* material)
    {
        GameObject& object = MakeGameObject("Projector", {"Transform"});
        Projector* projector = static_cast<Projector*>(CreateObjectOfClass(ClassID::Projector));
        // The material and clip planes are set before the component joins the game object, so
        // whatever attaching it triggers already sees the final values.
        projector->SetMaterial(material);
        projector->SetNearClipPlane(1.0f);
        projector->SetFarClipPlane(11.0f);
        object.AddComponentInternal(static_cast<Component*>(static_cast<Behaviour*>(projector)));
        return *projector;
    }

    // The single material gives the renderer one subset, index 0, which is the entry the tests
    // look for in renderedSubsets. The layer and position are set before the renderer is attached.
    TestRenderer& MakeReceiver(const char* name, const Vector3f& position, int layer = 0)
    {
        GameObject& object = MakeGameObject(name, {"Transform"});
        object.SetLayer(layer);
        object.QueryComponent<Transform>()->SetPosition(position);
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        renderer->SetMaterialCount(1);
        object.AddComponentInternal(renderer);
        renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
        return *renderer;
    }

    Object* m_Scene = nullptr;
};

// Of the rows with a material, only 2000 is moved, to 2501. 2450 also lies below 2501 but is kept,
// so the move is not applied to everything under that limit. A projector without a material is
// placed like one at 2000.
TEST_F(ProjectorTest, RegistersAtItsMaterialsQueueWithTheDefaultQueueMovedPastTheOpaqueList)
{
    struct Row
    {
        int materialQueue; // -1: no material
        int expected;
    } rows[] = {{2000, 2501}, {3000, 3000}, {2450, 2450}, {-1, 2501}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.materialQueue);
        // The row without a material passes null; MakeMaterial(-1) would instead give a material
        // whose queue is left alone.
        Projector& projector = MakeProjector(row.materialQueue < 0 ? nullptr : MakeMaterial(row.materialQueue));
        EXPECT_EQ(projector.GetRegisteredQueue(), row.expected);
        EXPECT_EQ(Manager().GetRenderQueueCallbacks().count(row.expected), 1u);
        // Disabling must remove the callback at once. It also empties the map for the next row,
        // because the projectors of earlier rows are not deleted inside the loop.
        projector.SetEnabled(false);
        EXPECT_TRUE(Manager().GetRenderQueueCallbacks().empty());
    }
}

// Both matrices put their result in x, but on different scales. Clip runs from 0 at the near plane
// to 1 at the far plane, while distance is measured from the projector itself and reaches 1 at the
// far plane. At depth 6 clip gives 5 / 10 = 0.5 and distance gives 6 / 11, about 0.545.
TEST_F(ProjectorTest, DistanceAndClipMatricesMeasureDepthAlongTheAxis)
{
    Projector& projector = MakeProjector(MakeMaterial(-1));
    Matrix4x4f texture, distance, clip;
    projector.GetProjectorMatrices(texture, distance, clip);
    // The samples are the near plane, two depths between and the far plane, so a wrong offset
    // shows as well as a wrong scale.
    for (float d : {1.0f, 3.5f, 6.0f, 11.0f})
    {
        SCOPED_TRACE(d);
        const Vector3f point(0, 0, d);
        EXPECT_NEAR(clip.MultiplyPoint3(point).x, (d - 1.0f) / 10.0f, 1e-5f);
        EXPECT_NEAR(distance.MultiplyPoint3(point).x, d / 11.0f, 1e-5f);
        // The axis projects to the middle of the texture.
        Vector3f uv;
        // The texture matrix needs the perspective divide, unlike the two above. The assertion
        // stops the test before uv is read if the divide fails.
        ASSERT_TRUE(texture.PerspectiveMultiplyPoint3(point, uv));
        EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
        EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    }
}

TEST_F(ProjectorTest, DrawsTheReceiversInsideBothFrustumsExceptIgnoredLayers)
{
    Camera& camera = MakeCamera();
    Projector& projector = MakeProjector(MakeMaterial(3000));
    // The mask has one bit per layer, so bit 4 matches the receiver made below on layer 4. That
    // receiver shares its position with the inside one, which leaves the layer as the only reason
    // to skip it.
    projector.SetIgnoreLayers(1u << 4);
    TestRenderer& inside = MakeReceiver("Inside", Vector3f(0, 0, 6));
    TestRenderer& outside = MakeReceiver("Outside", Vector3f(40, 0, 6));
    TestRenderer& ignored = MakeReceiver("Ignored", Vector3f(0, 0, 6), 4);
    TestRenderer& beyondFar = MakeReceiver("Beyond", Vector3f(0, 0, 30));
    // Starts at a value the check cannot accept, so the test fails if the callback never runs.
    float clipX = -1.0f;
    inside.onRender = [&](int) {
        const Matrix4x4f& clip = m_Device.GetBuiltinParamValues().GetMatrixParam(kShaderMatProjectorClip);
        // The origin is in the receiver's object space, so at depth 6 the result is (6 - 1) / 10 =
        // 0.5. A matrix that took world space would see depth 0 and give -0.1.
        clipX = clip.MultiplyPoint3(Vector3f(0, 0, 0)).x;
    };
    // The projector is rendered directly and not through Camera::Render, so the test applies the
    // pending renderer updates itself before the receivers are looked up.
    ProcessPendingRendererUpdates();
    projector.RenderProjector(camera);
    EXPECT_EQ(inside.renderedSubsets, (std::vector<int>{0}));
    EXPECT_TRUE(outside.renderedSubsets.empty());
    EXPECT_TRUE(ignored.renderedSubsets.empty());
    EXPECT_TRUE(beyondFar.renderedSubsets.empty());
    // The matrix maps the receiver's object space: its origin lies at depth 6.
    EXPECT_NEAR(clipX, 0.5f, 1e-5f);

    // A camera that does not render the projector's layer gets nothing from it.
    inside.renderedSubsets.clear();
    // Clears bit 0, which is layer 0, and leaves the other bits set.
    camera.SetCullingMask(~1u);
    projector.RenderProjector(camera);
    EXPECT_TRUE(inside.renderedSubsets.empty());
}

// A one-frame renderer that counts its destruction.
class CountedRenderer : public BaseRenderer
{
public:
    // Keeps a reference to the caller's counter, which therefore has to outlive the renderer.
    explicit CountedRenderer(int& destroyed) : BaseRenderer(kRendererIntermediate), m_Destroyed(destroyed) {}
    ~CountedRenderer() override { ++m_Destroyed; }
    void Render(int, const ChannelBindings&) override {}
    void GetWorldAndWorldToLocalMatrix(Matrix4x4f& world, Matrix4x4f& worldToLocal) override
    {
        world.SetIdentity();
        worldToLocal.SetIdentity();
    }
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf&) override { position = Vector3f(); }
    void GetWorldMatrix(Matrix4x4f& matrix) override { matrix.SetIdentity(); }
    void GetWorldAABB(AABB& box) override { box = AABB(); }
    void GetLocalAABB(AABB& box) override { box = AABB(); }
    void UpdateSceneSlot(SceneSlot&, int) override {}
    int GetLayer() override { return 0; }
    // With no materials there is no subset to draw, so only the renderer's lifetime matters to the
    // test.
    int GetMaterialCount() override { return 0; }
    PPtr<Material> GetMaterial(int) override { return PPtr<Material>(); }
    int GetSubsetIndex(int index) override { return index; }

private:
    int& m_Destroyed;
};

TEST_F(ProjectorTest, ACamerasOneFrameRenderersGoWhenItsRenderReturnsEvenWhenItCannotRender)
{
    struct Row
    {
        const char* name;
        bool validToRender;
    } rows[] = {{"renders", true}, {"cannot render: zero-width viewport", false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Camera& camera = MakeCamera(row.name);
        // Only the width is zero; the height stays full.
        if (!row.validToRender)
            camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
        int destroyed = 0;
        // Ownership passes to the camera: nothing here deletes the renderers, and the camera is
        // expected to destroy them by the time Render returns.
        camera.AddIntermediateRenderer(*new CountedRenderer(destroyed));
        camera.AddIntermediateRenderer(*new CountedRenderer(destroyed));
        camera.Render(0, nullptr, std::string());
        EXPECT_EQ(destroyed, 2);
        // The list has to be emptied too, or it would keep pointers to destroyed renderers.
        EXPECT_TRUE(camera.GetIntermediateRenderers().empty());
    }
}

// The frustum record of version-1 projectors, without its field of view.
struct StoredViewportWithoutFov
{
    // The data carries the type name Viewport and not this struct's own name; the other stored
    // structs do the same with theirs.
    static const char* GetTypeString() { return "Viewport"; }
    float nearClip = 0.5f;
    float farClip = 20.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
    }
};

struct StoredProjectorVersion1
{
    static const char* GetTypeString() { return "Projector"; }
    StoredReference gameObject;
    bool enabled = true;
    StoredViewportWithoutFov viewport;
    StoredReference material;
    BitField ignoreLayers = BitField(0x10);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version number marks the data as the older layout, with the clip planes nested in
        // m_Viewport.
        transfer.SetFieldVersion(1);
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(enabled, "m_Enabled");
        // The bool takes one byte, so the stream is padded before the floats that follow.
        transfer.AlignStream();
        transfer.Transfer(viewport, "m_Viewport");
        transfer.TransferWithTypeString(material, "m_Material", "PPtr<Material>");
        transfer.Transfer(ignoreLayers, "m_IgnoreLayers");
    }
};

struct StoredOcclusionAreaWithOldResolution
{
    static const char* GetTypeString() { return "OcclusionArea"; }
    StoredReference gameObject;
    // The negative width checks that the size is read back unchanged, with no clamping or sign
    // change.
    Vector3f size = Vector3f(-2, 1, 1);
    Vector3f center = Vector3f(0, 1, 0);
    bool isViewVolume = false;
    bool isTargetVolume = true;
    int32_t resolution = 5;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(size, "m_Size");
        transfer.Transfer(center, "m_Center");
        transfer.Transfer(isViewVolume, "m_IsViewVolume");
        transfer.Transfer(isTargetVolume, "m_IsTargetVolume");
        transfer.AlignStream();
        transfer.Transfer(resolution, "m_Resolution");
    }
};

TEST_F(ProjectorTest, OlderStoredFormsReadIntoTheCurrentFields)
{
    Projector* projector = static_cast<Projector*>(CreateObjectOfClass(ClassID::Projector));
    StoredProjectorVersion1 projectorData;
    managertransfertest::SafeReadStored(*projector, projectorData);
    EXPECT_FLOAT_EQ(projector->GetNearClipPlane(), 0.5f);
    EXPECT_FLOAT_EQ(projector->GetFarClipPlane(), 20.0f);
    // Missing from the stored frustum: the old defaults, not the current ones.
    EXPECT_FLOAT_EQ(projector->GetFieldOfView(), 47.0f);
    EXPECT_FLOAT_EQ(projector->GetOrthographicSize(), 100.0f);
    EXPECT_EQ(projector->GetIgnoreLayers(), 0x10u);
    DeleteObject(projector);

    OcclusionArea* area = static_cast<OcclusionArea*>(CreateObjectOfClass(ClassID::OcclusionArea));
    // The defaults are checked before the read, so the later checks prove that the stored values
    // replaced them: the size goes from (1, 1, 1) to (-2, 1, 1) and the view volume flag from true
    // to false.
    EXPECT_EQ(area->GetSize(), Vector3f(1, 1, 1));
    EXPECT_TRUE(area->IsViewVolume());
    StoredOcclusionAreaWithOldResolution areaData;
    managertransfertest::SafeReadStored(*area, areaData);
    // The value stored as m_Resolution comes back through the target resolution.
    EXPECT_EQ(area->GetTargetResolution(), 5);
    EXPECT_EQ(area->GetSize(), Vector3f(-2, 1, 1));
    EXPECT_FALSE(area->IsViewVolume());
    DeleteObject(area);
}
} // namespace
