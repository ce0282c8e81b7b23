// One-frame renderers on the recording device: who draws them and for how long, and what they
// make of a bad layer, a missing subset and a mesh that went away.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"

using cameratest::ArraysMesh;

namespace
{
const char kPlainShaderText[] = "Shader \"Test/Plain\" { SubShader { Pass { Lighting Off } } }";

// Every test starts with its own scene, material and quad mesh, so nothing queued in one test can
// still be drawn in the next.
class IntermediateRendererTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = static_cast<Scene*>(CreateObjectOfClass(ClassID::Scene));
        // The scene sits in the manager table because renderers queued without a camera are
        // expected to end up on it.
        GetGameManagerTable().managers[kSceneSlot] = m_Scene;
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        m_Material = Material::CreateMaterialFromText(kPlainShaderText, 0);
        m_Mesh.reset(new ArraysMesh());
        // The corners at ±0.5 match the box that MakeQuadDraw passes to Init; change both
        // together.
        ArraysMesh::MakeQuad(*m_Mesh, -0.5f, -0.5f, 0.5f, 0.5f, 0xffffffffu);
    }
    void TearDown() override
    {
        for (int32_t classID : {ClassID::Material, ClassID::Shader})
        {
            // The objects are gathered into a list of their own before any is deleted, so the loop
            // doesn't walk something that the deletion changes.
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        m_Mesh.reset();
        CameraTestBase::TearDown();
        FlushAllCullers();
        // The slot is emptied before the scene is deleted, so the manager table doesn't keep a
        // pointer to a deleted object.
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(m_Scene);
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    // A quad 5 units ahead of the cameras (which look along +z).
    IntermediateRenderer& MakeQuadDraw(int layer = 0, int subset = 0)
    {
        Matrix4x4f matrix;
        matrix.SetTranslate(Vector3f(0, 0, 5));
        // The tests hand the renderer to AddIntermediateRenderer and don't delete it themselves.
        IntermediateRenderer* renderer = new IntermediateRenderer();
        // The box is in the mesh's own space: half a unit each way in x and y, and nearly flat in
        // z. The matrix is what moves the quad to z = 5.
        renderer->Init(matrix, m_Mesh.get(), AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.01f)), PPtr<Material>(m_Material),
                       layer, false, false, subset);
        return *renderer;
    }

    // The mesh draws each camera made while rendering its frame.
    int DrawsOf(Camera& camera)
    {
        // The device's count keeps growing over a test, so the result is a difference: after the
        // first camera drew once, the second one's draw gives 2 - 1 = 1. Rendering also empties
        // the camera's own queue, so two calls in a row need not agree.
        const int before = m_Device.Count(GfxCall::DrawVBO);
        camera.StandardCull();
        camera.Render(0, nullptr, std::string());
        return m_Device.Count(GfxCall::DrawVBO) - before;
    }

    Scene* m_Scene = nullptr;
    Material* m_Material = nullptr;
    // Deleted while the recording device is still current: it frees its buffer through it.
    std::unique_ptr<ArraysMesh> m_Mesh;
};

TEST_F(IntermediateRendererTest, QueuedOnTheSceneEveryCameraOfTheFrameDrawsItAndNoneOfTheNext)
{
    Camera& first = MakeCamera("First");
    Camera& second = MakeCamera("Second");
    // A null camera queues the renderer on the scene instead of on one camera.
    AddIntermediateRenderer(MakeQuadDraw(), nullptr);
    EXPECT_EQ(DrawsOf(first), 1);
    // The second camera still finds the renderer, so the first camera's render didn't use up the
    // scene's list.
    EXPECT_EQ(DrawsOf(second), 1);
    // The player loop clears the scene's list after the frame's rendering.
    m_Scene->ClearIntermediateRenderers();
    EXPECT_EQ(DrawsOf(first), 0);
    EXPECT_EQ(DrawsOf(second), 0);
}

TEST_F(IntermediateRendererTest, QueuedOnACameraOnlyThatCamerasNextRenderDrawsIt)
{
    Camera& first = MakeCamera("First");
    Camera& second = MakeCamera("Second");
    AddIntermediateRenderer(MakeQuadDraw(), &first);
    // The other camera renders first, while the renderer is still waiting, so 0 here can't come
    // from an emptied queue.
    EXPECT_EQ(DrawsOf(second), 0);
    EXPECT_EQ(DrawsOf(first), 1);
    EXPECT_TRUE(first.GetIntermediateRenderers().empty());
    // Here no list is cleared by hand: the render before this one already emptied the camera's
    // queue.
    EXPECT_EQ(DrawsOf(first), 0);
}

TEST_F(IntermediateRendererTest, BadLayersAndSubsetsFallBackAndALostMeshDrawsNothing)
{
    // Each row gives what goes into Init and what must come out: layers 40 and -1 both become 0,
    // and so do subsets 3 and -2, while the quad is still drawn once.
    struct Row
    {
        const char* name;
        int layer, subset;
        bool meshDestroyed;
        int expectedLayer, expectedSubset, expectedDraws;
    } rows[] = {
        {"layer 40", 40, 0, false, 0, 0, 1},
        {"layer -1", -1, 0, false, 0, 0, 1},
        {"subset past the end", 0, 3, false, 0, 0, 1},
        {"negative subset", 0, -2, false, 0, 0, 1},
        {"mesh destroyed before the render", 0, 0, true, 0, 0, 0},
    };
    Camera& camera = MakeCamera();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntermediateRenderer& renderer = MakeQuadDraw(row.layer, row.subset);
        EXPECT_EQ(renderer.GetLayer(), row.expectedLayer);
        EXPECT_EQ(renderer.GetDrawnSubset(), row.expectedSubset);
        AddIntermediateRenderer(renderer, &camera);
        if (row.meshDestroyed)
        {
            // The notice arrives when the renderer is already queued, so the camera meets a
            // renderer without a mesh. Only the notice is simulated; m_Mesh stays alive for the
            // other rows.
            renderer.OnMeshDestroyed();
            AABB box;
            renderer.GetLocalAABB(box);
            EXPECT_EQ(box.m_Extent, Vector3f(0, 0, 0));
        }
        // Rendering also empties the queue for the next row; a renderer left behind would make
        // that row count 2 draws instead of 1.
        EXPECT_EQ(DrawsOf(camera), row.expectedDraws);
    }
}
} // namespace
