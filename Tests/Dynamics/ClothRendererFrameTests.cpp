// A free cloth drawn on Mesa through its renderer by a camera of the real render loop: the frame
// must match the one a plain mesh built from the cloth's output lists draws with the same
// material at the identity transform.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/ImageComparison.h"

using cameratest::CameraFrameScene;

namespace
{
const int kSize = 64;
const float kBackground[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kClothColor[4] = {0.9f, 0.6f, 0.2f, 1.0f};
const int kCells = 10;
const float kSheetSize = 1.2f;
// Away from the origin, so that drawing with the Transform's matrix would miss the golden; the
// camera at the origin looks along +z and sees the sheet edge on until it drapes.
const Vector3f kClothPosition(0.2f, 0.7f, 4.0f);

class ClothRendererFrameTest : public RenderTestSuite<kSize, kSize>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.moreClasses = {&ProvideMeshClasses, &ProvideInputClasses, &ProvideDynamicsClasses};
        options.moreAssetClasses = {ClassID::Mesh};
        options.managerSlots = {kTimeManagerSlot, kPhysicsManagerSlot};
        m_Frame.Start(*s_Harness, kSize, kSize, options);
        TimeManager* time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        GetGameManagerTable().managers[kTimeManagerSlot] = time;
        m_Physics = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
        GetGameManagerTable().managers[kPhysicsManagerSlot] = m_Physics;
        m_Physics->ResetToDefaults();
        m_Physics->AwakeAfterLoad(0);
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // kCells × kCells squares in the XZ plane about the game object's origin.
    Mesh* MakeSheetMesh()
    {
        clothtest::SheetMeshOptions options;
        options.cells = kCells;
        options.size = kSheetSize;
        Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        clothtest::FillSheetMesh(*mesh, clothtest::SheetMesh(options));
        return mesh;
    }

    BoxCollider& MakePin(const Vector3f& position)
    {
        GameObject& object = m_Frame.MakeGameObject("Pin", {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        BoxCollider* box = static_cast<BoxCollider*>(CreateObjectOfClass(ClassID::BoxCollider));
        object.AddComponentInternal(box);
        box->SetSize(Vector3f(0.1f, 0.1f, 0.1f));
        return *box;
    }


    CameraFrameScene m_Frame;
    PhysicsManager* m_Physics = nullptr;
};
} // namespace

TEST_F(ClothRendererFrameTest, ADrapedClothMatchesItsOutputListsDrawnAsAPlainMesh)
{
    // Two diagonal corners pinned: the rest sags between them.
    const float half = kSheetSize * 0.5f;
    BoxCollider& first = MakePin(kClothPosition + Vector3f(-half, 0.0f, -half));
    BoxCollider& second = MakePin(kClothPosition + Vector3f(half, 0.0f, half));

    GameObject& clothObject = m_Frame.MakeGameObject("Cloth", {"Transform"});
    clothObject.QueryComponent<Transform>()->SetPosition(kClothPosition);
    InteractiveCloth* cloth = static_cast<InteractiveCloth*>(CreateObjectOfClass(ClassID::InteractiveCloth));
    clothObject.AddComponentInternal(cloth);
    for (BoxCollider* pin : {&first, &second})
    {
        ClothAttachment attachment;
        attachment.m_Collider = PPtr<Collider>(pin);
        cloth->GetAttachedColliders().push_back(attachment);
    }
    cloth->SetMesh(MakeSheetMesh()->GetInstanceID());
    ASSERT_NE(cloth->GetSDKCloth(), nullptr);

    Material* material = m_Frame.MakeMaterial(cameratest::ConstantShader("Test/Cloth", kClothColor));
    ClothRenderer* clothRenderer = static_cast<ClothRenderer*>(CreateObjectOfClass(ClassID::ClothRenderer));
    clothObject.AddComponentInternal(clothRenderer);
    clothRenderer->SetMaterialCount(1);
    clothRenderer->SetMaterialAt(PPtr<Material>(material), 0);

    for (int i = 0; i < 25; ++i)
    {
        GetFixedUpdateBehaviourList().Run();
        m_Physics->FixedStep();
    }
    ASSERT_GT(cloth->GetNumParticlesWritten(), 0u);

    Camera& camera =
        m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBackground);
    m_Frame.RenderFrame();
    EXPECT_EQ(cloth->GetNumParticlesWritten(), 0u) << "the draw consumed the step's data";
    const std::vector<uint8_t> clothFrame = s_Harness->ReadFrame();

    // The cloth is no longer flat: its free corners fell below the pinned ones.
    const std::vector<Vector3f>& positions = cloth->GetOutPositions();
    const uint32_t vertexCount = cloth->GetNumRenderVertices();
    float lowest = kClothPosition.y;
    for (uint32_t i = 0; i < vertexCount; ++i)
        lowest = std::min(lowest, positions[i].y);
    EXPECT_LT(lowest, kClothPosition.y - 0.1f);

    // The golden: the same lists as a plain mesh at the identity transform.
    clothRenderer->SetEnabled(false);
    Mesh* golden = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    ASSERT_TRUE(golden->SetVertices(positions.data(), int(vertexCount)));
    ASSERT_TRUE(golden->SetNormals(cloth->GetOutNormals().data(), int(vertexCount)));
    ASSERT_TRUE(golden->SetTriangles16(cloth->GetOutIndices().data(), cloth->GetNumRenderIndices(), 0, false));
    GameObject& plain = m_Frame.MakeGameObject("Golden", {"Transform", "MeshFilter", "MeshRenderer"});
    plain.QueryComponent<MeshFilter>()->SetMesh(golden);
    MeshRenderer& meshRenderer = *plain.QueryComponent<MeshRenderer>();
    meshRenderer.SetMaterialCount(1);
    meshRenderer.SetMaterialAt(PPtr<Material>(material), 0);
    m_Frame.RenderFrame();
    const std::vector<uint8_t> goldenFrame = s_Harness->ReadFrame();

    int covered = 0;
    for (size_t i = 0; i < goldenFrame.size(); i += 4)
        covered += goldenFrame[i] != 0 ? 1 : 0;
    // Edge on, a flat sheet would cover no pixels.
    EXPECT_GT(covered, 300) << "the golden shows the draped cloth";
    EXPECT_LT(covered, kSize * kSize) << "and not the whole frame";

    const ImageComparison result = CompareImages(clothFrame.data(), goldenFrame.data(), kSize, kSize, 2,
                                                 "RenderFailures/ClothRendererFrame");
    EXPECT_TRUE(result.Matches()) << result.Describe() << m_Frame.LogDump();
    camera.SetEnabled(false);
}

TEST_F(ClothRendererFrameTest, ATornTexturedClothShowsTheCrack)
{
    // A textured sheet (a UV seam down its middle: the seamed form, drawn through its own
    // vertices) hangs from a bar and is pulled until it tears. Beside it, unseen, the same sheet
    // without UVs tears alike: its particle lists are the golden. The picture the mesh's own
    // triangles give at the torn positions is the untorn one: the crack must show the
    // background where that picture has cloth.
    const float half = kSheetSize * 0.5f;
    BoxCollider& bar = MakePin(kClothPosition + Vector3f(0.0f, 0.0f, -half));
    bar.SetSize(Vector3f(kSheetSize + 0.4f, 0.3f, 0.3f));

    clothtest::SheetMeshOptions options;
    options.cells = kCells;
    options.size = kSheetSize;
    options.uv = true;
    clothtest::SheetMesh textured(options);
    textured.SeamAlongColumn(kCells / 2, kCells);
    Mesh* texturedMesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    clothtest::FillSheetMesh(*texturedMesh, textured);
    Mesh* plainMesh = MakeSheetMesh();

    const auto makeCloth = [&](const char* name, Mesh* mesh) -> InteractiveCloth* {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(kClothPosition);
        InteractiveCloth* cloth = static_cast<InteractiveCloth*>(CreateObjectOfClass(ClassID::InteractiveCloth));
        object.AddComponentInternal(cloth);
        ClothAttachment attachment;
        attachment.m_Collider = PPtr<Collider>(&bar);
        cloth->GetAttachedColliders().push_back(attachment);
        cloth->SetTearFactor(1.2f);
        cloth->SetMesh(mesh->GetInstanceID());
        cloth->SetExternalAcceleration(Vector3f(0.0f, -400.0f, 0.0f));
        return cloth;
    };
    InteractiveCloth* seamed = makeCloth("Textured", texturedMesh);
    InteractiveCloth* compact = makeCloth("Plain", plainMesh);
    ASSERT_NE(seamed->GetSDKCloth(), nullptr);
    ASSERT_NE(compact->GetSDKCloth(), nullptr);
    ASSERT_FALSE(seamed->GetVertexToParticle().empty()) << "the textured sheet is in the seamed form";

    Material* material = m_Frame.MakeMaterial(cameratest::ConstantShader("Test/Cloth", kClothColor));
    ClothRenderer* clothRenderer = static_cast<ClothRenderer*>(CreateObjectOfClass(ClassID::ClothRenderer));
    seamed->GetGameObjectPtr()->AddComponentInternal(clothRenderer);
    clothRenderer->SetMaterialCount(1);
    clothRenderer->SetMaterialAt(PPtr<Material>(material), 0);

    // Until it tears, then some steps more for the crack to open.
    int stepsAfterTear = 0;
    for (int i = 0; i < 100 && stepsAfterTear < 15; ++i)
    {
        GetFixedUpdateBehaviourList().Run();
        m_Physics->FixedStep();
        compact->UpdateRenderData();
        compact->ClearNumParticlesWritten();
        stepsAfterTear += seamed->IsTeared() ? 1 : 0;
    }
    ASSERT_TRUE(seamed->IsTeared());
    ASSERT_EQ(seamed->GetNumParticlesWritten(), compact->GetNumParticles()) << "both sheets tore alike";

    Camera& camera =
        m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBackground);
    m_Frame.RenderFrame();
    const std::vector<uint8_t> tornFrame = s_Harness->ReadFrame();
    EXPECT_EQ(seamed->GetNumRenderIndices(), uint32_t(textured.particleTriangles.size()))
        << "the render index count is the number of indices written";
    clothRenderer->SetEnabled(false);

    // Plain meshes at the identity transform: the golden from the plain sheet's particle lists,
    // the untorn picture from the textured mesh's own triangles at the torn positions.
    const auto drawPlain = [&](const char* name, const std::vector<Vector3f>& positions, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t indexCount) {
        Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        EXPECT_TRUE(mesh->SetVertices(positions.data(), int(vertexCount)));
        EXPECT_TRUE(mesh->SetTriangles16(indices, indexCount, 0, false));
        GameObject& plain = m_Frame.MakeGameObject(name, {"Transform", "MeshFilter", "MeshRenderer"});
        plain.QueryComponent<MeshFilter>()->SetMesh(mesh);
        MeshRenderer& meshRenderer = *plain.QueryComponent<MeshRenderer>();
        meshRenderer.SetMaterialCount(1);
        meshRenderer.SetMaterialAt(PPtr<Material>(material), 0);
        m_Frame.RenderFrame();
        const std::vector<uint8_t> frame = s_Harness->ReadFrame();
        meshRenderer.SetEnabled(false);
        return frame;
    };
    const std::vector<uint8_t> goldenFrame =
        drawPlain("Golden", compact->GetOutPositions(), compact->GetNumRenderVertices(),
                  compact->GetOutIndices().data(), compact->GetNumRenderIndices());
    std::vector<int32_t> meshTriangles;
    texturedMesh->GetTriangles(meshTriangles);
    const std::vector<uint16_t> untornIndices(meshTriangles.begin(), meshTriangles.end());
    const std::vector<uint8_t> untornFrame =
        drawPlain("Untorn", seamed->GetOutPositions(), seamed->GetNumRenderVertices(), untornIndices.data(),
                  uint32_t(untornIndices.size()));

    const ImageComparison result = CompareImages(tornFrame.data(), goldenFrame.data(), kSize, kSize, 2,
                                                 "RenderFailures/TornClothFrame");
    EXPECT_TRUE(result.Matches()) << result.Describe() << m_Frame.LogDump();
    int covered = 0, crack = 0;
    for (size_t i = 0; i < tornFrame.size(); i += 4)
    {
        covered += tornFrame[i] != 0 ? 1 : 0;
        crack += untornFrame[i] != 0 && tornFrame[i] == 0 ? 1 : 0;
    }
    EXPECT_GT(covered, 300) << "the torn cloth is in the frame";
    EXPECT_GT(crack, 20) << "the torn edge shows the background where the untorn cloth would be";
    camera.SetEnabled(false);
}
