// A two-bone cylinder bent by turning its upper bone's Transform, deformed by the skinned mesh
// renderer and drawn through the OpenGL device on Mesa, against the same cylinder drawn as a plain
// mesh at the positions the scalar skinning oracle gives. The frame's projection is orthographic
// over its pixels, so a point lands where its world x and y say.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Filters/Deformation/SkinningOracle.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/TestSupport/EngineClassTables.h"

using rendertest::kBlack;

namespace
{
// Renders one coloured cylinder three times and compares the pictures: skinned at rest, skinned
// after a bone turns, and drawn unskinned at positions computed on the CPU. The fixture registers
// the engine classes, sets the depth state and records each object it creates so that teardown can
// delete it. The test reads bind poses at rest, turns the bone, runs the skinning update and then
// draws. The same bone matrices and bind poses feed the oracle, whose output replaces the vertices
// of a second mesh. Pixel counts at the end rule out a match between blank or unbent frames.
const int kFrameSize = 96;
const int kSegments = 16;
// Thirteen rows over a height of 60 lie 5 apart, which puts row 6 exactly on the joint at y = 40.
const int kRows = 13;
const float kRadius = 9.0f;
const float kBottom = 10.0f;
const float kHeight = 60.0f;
const float kJoint = kBottom + kHeight * 0.5f;

// A cylinder standing along y at x = 48, z = -50, coloured by row; the lower half follows bone 0,
// the upper bone 1, and the rows near the joint blend the two.
void BuildCylinder(Mesh& mesh)
{
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colors;
    std::vector<BoneInfluence> skin;
    std::vector<int32_t> triangles;
    for (int row = 0; row < kRows; ++row)
    {
        const float t = static_cast<float>(row) / (kRows - 1);
        const float y = kBottom + kHeight * t;
        // The ramp runs from t = 0.35 to 0.65 and is clamped at both ends, so the two weights stay
        // within 0 to 1 and sum to 1. Row 4 gives 0, rows 5, 6 and 7 about 0.22, 0.5 and 0.78, and
        // row 8 gives 1.
        const float upper = std::min(1.0f, std::max(0.0f, (t - 0.35f) / 0.3f));
        for (int s = 0; s < kSegments; ++s)
        {
            const float angle = 6.2831853f * s / kSegments;
            positions.push_back(Vector3f(48 + kRadius * std::cos(angle), y, -50 + kRadius * std::sin(angle)));
            // Red rises from 40 to 240 and blue falls from 220 to 40 with height, so a row drawn
            // at the wrong height shows up as a colour difference as well as a shifted outline.
            colors.push_back(ColorRGBA32(static_cast<uint8_t>(40 + 200 * t), static_cast<uint8_t>(60 + 15 * s),
                                         static_cast<uint8_t>(220 - 180 * t), 255));
            BoneInfluence influence;
            influence.weight[0] = 1.0f - upper;
            influence.weight[1] = upper;
            influence.boneIndex[0] = 0;
            influence.boneIndex[1] = 1;
            skin.push_back(influence);
        }
    }
    for (int row = 0; row + 1 < kRows; ++row)
    {
        for (int s = 0; s < kSegments; ++s)
        {
            const int32_t a = row * kSegments + s;
            // The modulo closes the ring without duplicate seam vertices: for s = 15 in row 0, a
            // is 15 and b is 0.
            const int32_t b = row * kSegments + (s + 1) % kSegments;
            triangles.insert(triangles.end(), {a, b, a + kSegments, b, b + kSegments, a + kSegments});
        }
    }
    const int count = static_cast<int>(positions.size());
    // The ASSERT macros return from the enclosing function on failure, which is why this helper
    // returns void.
    ASSERT_TRUE(mesh.SetVertices(positions.data(), count));
    ASSERT_TRUE(mesh.SetColorsPacked(colors.data(), count));
    ASSERT_TRUE(mesh.SetBoneWeights(skin.data(), count));
    ASSERT_TRUE(mesh.SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false));
}

class SkinnedMeshRenderingTest : public RenderTestSuite<kFrameSize, kFrameSize>
{
protected:
    // A failed ASSERT here keeps the test body from running. The harness check comes first because
    // later steps dereference it, and the class implementations are provided after the registry
    // reset and before the class tables are built.
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideMeshClasses());
        ASSERT_TRUE(ProvideSkinnedMeshClasses());
        engineclasses::BuildClassAndMessageTables();
        s_Harness->ResetState();
        GfxDepthState depth;
        // With depth cleared to 1 and a strict less test, the nearer wall of the cylinder hides
        // the farther one whatever order the triangles come in.
        depth.depthFunc = kFuncLess;
        depth.depthWrite = 1;
        Device().SetDepthState(Device().CreateDepthState(depth));
        m_Bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        m_Bindings.Bind(kVertexChannelColor, kDrawTargetColor);
    }

    // Deletes in reverse order of creation, so the renderer goes before the bones and the mesh it
    // was given, and each Transform goes before its GameObject. Class cleanup follows once these
    // objects have been deleted.
    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        GetMessageHandler().Cleanup();
    }

    // The class must already be registered in SetUp, as the result is dereferenced at once.
    // TearDown deletes the object, so callers do not.
    Object* Create(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        m_Created.push_back(object->GetInstanceID());
        return object;
    }

    // Gives the Transform a GameObject of its own, which callers can reach through
    // GetGameObjectPtr to attach further components.
    Transform* MakeTransform(const Vector3f& position)
    {
        GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(Create(ClassID::Transform));
        gameObject->AddComponentInternal(transform);
        gameObject->Activate();
        transform->SetPosition(position);
        return transform;
    }

    // Needed before each draw: depth left from the previous picture would make the less test
    // reject new fragments.
    void ClearFrame() { Device().Clear(kGfxClearAll, kBlack, 1.0f, 0); }

    ChannelBindings m_Bindings;
    std::vector<int32_t> m_Created;
};
} // namespace

TEST_F(SkinnedMeshRenderingTest, ABentTwoBoneCylinderMatchesTheOraclesPositionsDrawnPlain)
{
    Mesh* mesh = static_cast<Mesh*>(Create(ClassID::Mesh));
    BuildCylinder(*mesh);
    // Bone 0 at the base, bone 1 at the joint; each bind pose undoes its bone's rest pose.
    Transform* lower = MakeTransform(Vector3f(48, kBottom, -50));
    Transform* upper = MakeTransform(Vector3f(48, kJoint, -50));
    // These must be read before the upper bone turns. Taken afterwards, they would cancel the bend
    // too, and the cylinder would stay straight.
    std::vector<Matrix4x4f> bindPoses(2);
    bindPoses[0] = lower->GetWorldToLocalMatrix();
    bindPoses[1] = upper->GetWorldToLocalMatrix();
    mesh->SetBindposes(bindPoses.data(), 2);

    // A root at the origin has an identity matrix, so skinned positions are also world positions
    // and the plain mesh needs no transform to line up with them.
    Transform* root = MakeTransform(Vector3f(0, 0, 0));
    SkinnedMeshRenderer* renderer = static_cast<SkinnedMeshRenderer*>(Create(ClassID::SkinnedMeshRenderer));
    root->GetGameObjectPtr()->AddComponentInternal(renderer);
    // The order must follow the boneIndex values in BuildCylinder: 0 is the lower bone, 1 the
    // upper.
    renderer->SetBones({PPtr<Transform>(lower->GetInstanceID()), PPtr<Transform>(upper->GetInstanceID())});
    renderer->SetQuality(2);
    renderer->SetMesh(mesh);

    // Unbent first, for the comparison that shows the bend.
    ClearFrame();
    renderer->Render(0, m_Bindings);
    const std::vector<uint8_t> straight = s_Harness->ReadFrame();

    // Bend: the upper bone turns 35 degrees about z at the joint.
    upper->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.61f));
    renderer->BecameVisible();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    ClearFrame();
    renderer->Render(0, m_Bindings);
    const std::vector<uint8_t> bent = s_Harness->ReadFrame();

    // The golden: the oracle's positions of the same bones, drawn as a plain mesh.
    const std::vector<Matrix4x4f> boneMatrices = {lower->GetLocalToWorldMatrix(), upper->GetLocalToWorldMatrix()};
    SkinMeshInfo info;
    info.rootMatrix = root->GetWorldToLocalMatrixNoScale();
    info.boneWorldMatrices = boneMatrices.data();
    info.bindPoses = bindPoses.data();
    info.boneCount = 2;
    info.bonesPerVertex = 2;
    // The influence pointer is untyped, so the count asked for here must equal bonesPerVertex. Two
    // lose nothing, since BuildCylinder puts all the weight in the first two slots.
    info.influences = mesh->GetBoneInfluences(2);
    info.vertexCount = mesh->GetVertexCount();
    std::vector<Matrix4x4f> skinMatrices(2);
    // Each skin matrix is root times bone times bind pose. The lower one comes out as identity up
    // to rounding, the upper as a turn about the joint.
    MultiplyMatrixArrayWithBase4x4(info.rootMatrix, boneMatrices.data(), bindPoses.data(), skinMatrices.data(), 2);
    info.skinMatrices = skinMatrices.data();
    std::vector<Vector3f> deformed(static_cast<size_t>(info.vertexCount));
    info.inVertices = reinterpret_cast<const uint8_t*>(mesh->GetVertices().data());
    info.outVertices = reinterpret_cast<uint8_t*>(deformed.data());
    // Twelve bytes is one tightly packed Vector3f, the element type of both position arrays.
    info.inStride = info.outStride = 12;
    skintest::OracleSkin(info);

    Mesh* golden = static_cast<Mesh*>(Create(ClassID::Mesh));
    BuildCylinder(*golden);
    // Replaces the positions alone; colours and triangles stay those of the skinned mesh, so a
    // difference in the pictures points to the vertex positions.
    ASSERT_TRUE(golden->SetVertices(deformed.data(), info.vertexCount));
    ClearFrame();
    DrawMeshSubset(m_Bindings, *golden, 0);

    ExpectedPicture expected(kFrameSize, kFrameSize, kBlack);
    const std::vector<uint8_t> goldenFrame = s_Harness->ReadFrame();
    for (int y = 0; y < kFrameSize; ++y)
    {
        for (int x = 0; x < kFrameSize; ++x)
        {
            // Four bytes a pixel, row by row: x = 3, y = 2 starts at byte (2 * 96 + 3) * 4 = 780.
            const uint8_t* p = &goldenFrame[static_cast<size_t>((y * kFrameSize + x) * 4)];
            const float color[4] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
            expected.SetPixel(x, y, color);
        }
    }
    const ImageComparison result = CompareImages(bent.data(), expected.GetPixels(), kFrameSize, kFrameSize, 1,
                                                 "RenderFailures/ABentTwoBoneCylinder");
    EXPECT_TRUE(result.Matches()) << result.Describe();

    // The bend moved a good part of the upper half.
    int changed = 0;
    int covered = 0;
    for (size_t i = 0; i < bent.size(); i += 4)
    {
        changed += bent[i] != straight[i] || bent[i + 1] != straight[i + 1] || bent[i + 2] != straight[i + 2];
        covered += bent[i] != 0 || bent[i + 1] != 0 || bent[i + 2] != 0;
    }
    EXPECT_GT(covered, 800);
    EXPECT_GT(changed, 300);
}
