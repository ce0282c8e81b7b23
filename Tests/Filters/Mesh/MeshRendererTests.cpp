/*
 * Runs real mesh renderers, filters and transforms against a recording graphics device and counts
 * the draws that come out. A renderer takes its mesh directly or from the filter on its game
 * object, then draws alone, merged with others on the processor, or as part of a statically
 * combined mesh. Meshes, renderers and filters tell each other about changes through engine
 * messages, so the class and message tables must be built before the first object is created. The
 * tests also follow the scaled copy made for non-uniform scale and what is left when a mesh is
 * destroyed. Because much of this setup is global, each test builds it up and takes it down again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"
#include "Tests/TestSupport/EngineClassTables.h"

using namespace meshtest;

namespace
{
// The engine's class list with the mesh classes provided as the player provides them, so the
// renderer hears the real mesh and transform messages; draws go to a recording device.
class MeshRendererTest : public ::testing::Test
{
protected:
    // The order is fixed: the registry is emptied, the class implementations are provided, and
    // only then are the tables built from them. The recording device becomes current last, before
    // any test body can draw.
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideMeshClasses());
        engineclasses::BuildClassAndMessageTables();
        m_CurrentDevice.reset(new ScopedCurrentGfxDevice(m_Device));
    }

    // Objects go in reverse order of creation, so a renderer is deleted before its transform, game
    // object and mesh. The global hooks are cleared afterwards, since they would otherwise outlast
    // the test.
    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        SetMeshFilterLocalBoundsFunction(nullptr);
        GetMessageHandler().Cleanup();
        m_CurrentDevice.reset();
    }

    Object* Create(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        // The ID is kept and not the pointer, because some tests delete a mesh themselves; a
        // stored pointer would then dangle when TearDown reaches it.
        if (object != nullptr)
            m_Created.push_back(object->GetInstanceID());
        return object;
    }

    // vertexCount vertices with normals and UVs, every one used by a list of triangles.
    Mesh* MakeSmallMesh(int vertexCount, bool tangents = false)
    {
        Mesh* mesh = static_cast<Mesh*>(Create(ClassID::Mesh));
        // Rounds up to whole triangles: 300 vertices give 300 indices, 301 give (303 / 3) * 3 =
        // 303.
        std::vector<int32_t> indices(static_cast<size_t>((vertexCount + 2) / 3 * 3));
        // The remainder wraps the surplus indices back to the start. With 301 vertices, positions
        // 301 and 302 hold 0 and 1, so every vertex is used and no index is out of range.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<int32_t>(i % static_cast<size_t>(vertexCount));
        FillMesh(*mesh, vertexCount, indices);
        const std::vector<Vector3f> normals(static_cast<size_t>(vertexCount), Vector3f(0, 0, 1));
        const std::vector<Vector2f> uv(static_cast<size_t>(vertexCount), Vector2f(0.5f, 0.5f));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), vertexCount));
        EXPECT_TRUE(mesh->SetUV(uv.data(), vertexCount));
        if (tangents)
        {
            const std::vector<Vector4f> values(static_cast<size_t>(vertexCount), Vector4f(1, 0, 0, 1));
            EXPECT_TRUE(mesh->SetTangents(values.data(), vertexCount));
        }
        return mesh;
    }

    GameObject* MakeGameObject(const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(Create(ClassID::Transform));
        // The transform has to be attached to the game object, as the renderer's scale comes from
        // there.
        gameObject->AddComponentInternal(transform);
        transform->SetLocalScale(scale);
        return gameObject;
    }

    MeshRenderer* AddRenderer(GameObject& gameObject)
    {
        MeshRenderer* renderer = static_cast<MeshRenderer*>(Create(ClassID::MeshRenderer));
        gameObject.AddComponentInternal(renderer);
        return renderer;
    }

    MeshRenderer* MakeRenderer(Mesh* mesh, const Vector3f& scale = Vector3f(1, 1, 1))
    {
        MeshRenderer* renderer = AddRenderer(*MakeGameObject(scale));
        // A null mesh is passed on as ID 0, which stands for no mesh.
        renderer->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
        return renderer;
    }

    // Binds three channels, or four with tangents. The number matters for dynamic batching, whose
    // limit counts vertices times channels.
    static ChannelBindings Bindings(bool tangent = false)
    {
        ChannelBindings bindings;
        bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        bindings.Bind(kVertexChannelNormal, kDrawTargetNormal);
        bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
        if (tangent)
            bindings.Bind(kVertexChannelTangent, kDrawTargetAttribute0);
        return bindings;
    }

    // The entry the draw batcher makes for a renderer at x.
    static DrawBatchEntry Entry(MeshRenderer* renderer, float x, int subMesh = 0)
    {
        DrawBatchEntry entry;
        entry.matrix.SetTranslate(Vector3f(x, 0, 0));
        entry.renderer = renderer;
        entry.subMeshIndex = subMesh;
        entry.transformType = 1;
        return entry;
    }

    void RenderMultiple(const std::vector<DrawBatchEntry>& entries, const ChannelBindings& bindings)
    {
        // Forgets the calls made so far, so the counts read afterwards cover this run alone.
        m_Device.ClearCalls();
        MeshRenderer::RenderMultiple(entries.data(), static_cast<int>(entries.size()), bindings);
    }

    CountingGfxDevice m_Device;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
    // Declared after m_Device and so destroyed before it: the scope never outlives the device it
    // refers to, even if TearDown does not get that far.
    std::unique_ptr<ScopedCurrentGfxDevice> m_CurrentDevice;
};
} // namespace

TEST_F(MeshRendererTest, RenderersOfSmallMeshesBatchDynamicallyUpTo900ChannelVertices)
{
    struct Case
    {
        int vertices;
        bool tangents;
        int chunks;
        int singleDraws;
    };
    // One vertex more makes 301 * 3 = 903, past the limit of 900, and both meshes are drawn
    // singly. The tangent case has only 30 * 4 = 120, so its refusal comes from the tangents and
    // not from the size.
    const Case cases[] = {
        // 3 channels × 300 = 900 channel-vertices each; 301 + 303 indices.
        {300, false, 1, 0},
        {301, false, 0, 2},
        // Tangents are never batched on the processor.
        {30, true, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.vertices << " vertices" << (c.tangents ? ", tangents" : ""));
        MeshRenderer* a = MakeRenderer(MakeSmallMesh(c.vertices, c.tangents));
        MeshRenderer* b = MakeRenderer(MakeSmallMesh(c.vertices, c.tangents));
        RenderMultiple({Entry(a, 0), Entry(b, 10)}, Bindings(c.tangents));
        EXPECT_EQ(c.chunks, m_Device.Count(GfxCall::DrawChunk));
        EXPECT_EQ(c.singleDraws, m_Device.Count(GfxCall::DrawVBO));
        if (c.chunks == 1)
        {
            const RecordedGfxCall& chunk = m_Device.Last(GfxCall::DrawChunk);
            // The merged chunk holds both meshes: 2 * 300 = 600 vertices and, as 300 divides
            // evenly by 3, also 600 indices.
            EXPECT_EQ(2 * c.vertices, chunk.ints[1]);
            EXPECT_EQ(2 * (c.vertices / 3 * 3), chunk.ints[2]);
        }
        if (c.singleDraws == 2)
        {
            // Element (0, 3) is the x translation. The last matrix set must be that of the second
            // entry, placed at x = 10.
            EXPECT_EQ(10.0f, m_Device.Last(GfxCall::SetWorldMatrix).matrix.Get(0, 3)) << "each with its own matrix";
        }
    }
}

// The render loops' batcher hands a run of mesh renderers of one pass to the mesh batching: two
// small meshes become one merged draw with the pass's bindings, as RenderMultiple draws them.
TEST_F(MeshRendererTest, TheRenderLoopsBatcherHandsMeshRendererRunsToTheMeshBatching)
{
    InstallRenderLoopDrawServices();
    const ChannelBindings bindings = Bindings();
    // The batcher's Add takes no bindings; the draw finds them through this global pointer. It
    // points at a local variable, so it must be set back to null before the test returns.
    SetCurrentPassChannels(&bindings);
    MeshRenderer* a = MakeRenderer(MakeSmallMesh(30));
    MeshRenderer* b = MakeRenderer(MakeSmallMesh(30));
    m_Device.ClearCalls();
    DrawBatcher batcher;
    batcher.Add(a, 0, nullptr, Entry(a, 0).matrix, 1);
    batcher.Add(b, 0, nullptr, Entry(b, 10).matrix, 1);
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk)) << "nothing is drawn before the run ends";
    // Add only collects entries. The flush ends the run and makes the two renderers come out as
    // one merged draw.
    batcher.Flush();
    EXPECT_EQ(1, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawVBO));
    SetCurrentPassChannels(nullptr);
    // Undoes the installation at the top, so later tests do not draw through these services.
    ResetDrawBatcherServices();
}

TEST_F(MeshRendererTest, StaticallyBatchedRenderersDrawTheirCombinedMeshOnceAndReportTheirOwnPart)
{
    Mesh* part = MakeSmallMesh(3);
    Matrix4x4f shifted;
    shifted.SetTranslate(Vector3f(10, 0, 0));
    Mesh* combined = static_cast<Mesh*>(Create(ClassID::Mesh));
    // The same part goes in twice, the second time moved 10 along x, so that the two sub-meshes
    // have bounds that can be told apart.
    CombineMeshes({CombineEntry{part, 0, Matrix4x4f().SetIdentity()}, CombineEntry{part, 0, shifted}}, *combined, false,
                  true);
    // A second combined mesh with the same content but another ID: batching must go by the mesh
    // itself, not by equal geometry.
    Mesh* other = static_cast<Mesh*>(Create(ClassID::Mesh));
    CombineMeshes({CombineEntry{part, 0, Matrix4x4f().SetIdentity()}, CombineEntry{part, 0, shifted}}, *other, false,
                  true);
    // Each entry keeps a sub-mesh of its own, and the subset indices set below rely on that.
    ASSERT_EQ(2, combined->GetSubMeshCount());

    std::vector<MeshRenderer*> renderers;
    for (Mesh* mesh : {combined, combined, other, other})
    {
        MeshRenderer* renderer = MakeRenderer(mesh);
        renderer->SetMaterialCount(1);
        // The size is read before the push, so the four renderers get the subsets 0, 1, 0, 1: both
        // parts of each combined mesh.
        renderer->SetSubsetIndex(0, static_cast<int>(renderers.size() % 2));
        renderers.push_back(renderer);
    }
    // The batch info is the ID of the combined mesh, so renderers with equal info can share a
    // draw.
    EXPECT_EQ(combined->GetInstanceID(), renderers[0]->GetStaticBatchInfo());
    EXPECT_EQ(combined->GetInstanceID(), renderers[1]->GetStaticBatchInfo());
    EXPECT_EQ(other->GetInstanceID(), renderers[2]->GetStaticBatchInfo());
    AABB first, second;
    renderers[0]->GetLocalAABB(first);
    renderers[1]->GetLocalAABB(second);
    // A statically batched renderer reports the box of its own sub-mesh. With the box of the whole
    // mesh, both would be equal and the last comparison here would fail.
    EXPECT_EQ(combined->GetSubMeshData(0).localAABB.GetMin(), first.GetMin());
    EXPECT_EQ(combined->GetSubMeshData(1).localAABB.GetMax(), second.GetMax());
    EXPECT_LT(first.GetMax().x, second.GetMin().x);

    // The entries are ordered by mesh, and each names the sub-mesh its renderer was given. The
    // change from the first combined mesh to the other splits the run into two draws.
    RenderMultiple({Entry(renderers[0], 0, 0), Entry(renderers[1], 0, 1), Entry(renderers[2], 0, 0),
                    Entry(renderers[3], 0, 1)},
                   Bindings());
    // One draw per combined mesh, each over its concatenated indices.
    ASSERT_EQ(2, m_Device.Count(GfxCall::DrawCustomIndexed));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawVBO));
    // Two sub-meshes of one triangle each: 3 + 3 = 6 indices in one draw.
    EXPECT_EQ(6, m_Device.Last(GfxCall::DrawCustomIndexed).ints[0]);

    // A renderer that is not statically batched reports the whole mesh and no batch.
    MeshRenderer* plain = MakeRenderer(combined);
    AABB whole;
    plain->GetLocalAABB(whole);
    EXPECT_EQ(0, plain->GetStaticBatchInfo());
    EXPECT_EQ(combined->GetBounds().GetMax(), whole.GetMax());
}

TEST_F(MeshRendererTest, NonUniformScaleDrawsAScaledCopyUntilTheScaleIsUniform)
{
    Mesh* mesh = MakeSmallMesh(3);
    const size_t liveBefore = GetInstanceIDMap().GetLiveCount();
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(1, 2, 1));
    const size_t liveWithRenderer = GetInstanceIDMap().GetLiveCount();
    // The three new objects are the game object, its transform and the renderer. The scaled copy
    // is not among them, as it is made only when the mesh is asked for.
    ASSERT_EQ(liveBefore + 3, liveWithRenderer);

    Mesh* copy = renderer->GetMeshForRendering();
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(mesh, copy);
    EXPECT_EQ(13, copy->GetHideFlags());
    // The scale (1, 2, 1) is worked into the copy's vertices, so y is doubled there while the
    // source mesh keeps its values.
    EXPECT_EQ(2 * mesh->GetVertices()[2].y, copy->GetVertices()[2].y);
    // Exactly one object more: the copy is a live mesh of its own, and the count falls back once
    // it is dropped.
    EXPECT_EQ(liveWithRenderer + 1, GetInstanceIDMap().GetLiveCount());
    m_Device.ClearCalls();
    renderer->Render(0, Bindings());
    EXPECT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
    EXPECT_EQ(copy, renderer->GetMeshForRendering()) << "the same scale draws the same copy";

    // Editing the mesh rebuilds the copy at the next draw although the scale stayed.
    std::vector<Vector3f> moved = mesh->GetVertices();
    moved[2].y += 1;
    ASSERT_TRUE(mesh->SetVertices(moved.data(), static_cast<int>(moved.size())));
    // The copy is refreshed in place: the pointer stays the same and only the contents follow the
    // edit, so the new y is again twice the source value.
    ASSERT_EQ(copy, renderer->GetMeshForRendering());
    EXPECT_EQ(2 * moved[2].y, copy->GetVertices()[2].y);

    // Uniform scale: the copy goes and the mesh itself is drawn.
    static_cast<Transform*>(renderer->GetGameObjectPtr()->GetTransformComponent())->SetLocalScale(Vector3f(2, 2, 2));
    // With the scale (2, 2, 2) the matrix alone is enough. Asking for the mesh is what releases
    // the copy, so the count of live objects returns to its value from before it was made.
    EXPECT_EQ(mesh, renderer->GetMeshForRendering());
    EXPECT_EQ(nullptr, renderer->GetScaledMeshCopy());
    EXPECT_EQ(liveWithRenderer, GetInstanceIDMap().GetLiveCount());
}

TEST_F(MeshRendererTest, ARendererWhoseMeshIsDestroyedDrawsNothingUntilItGetsAMeshAgain)
{
    Mesh* mesh = MakeSmallMesh(3);
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(1, 2, 1));
    // Asking once makes the scaled copy, so the deletion below meets a renderer that holds both a
    // source mesh and a copy of it.
    ASSERT_NE(nullptr, renderer->GetMeshForRendering());
    DeleteObject(mesh);

    // The renderer must have dropped its cached pointer when the mesh went; the copy must not be
    // offered for drawing in its place either.
    EXPECT_EQ(nullptr, renderer->GetCachedMesh());
    EXPECT_EQ(nullptr, renderer->GetMeshForRendering());
    AABB box;
    renderer->GetLocalAABB(box);
    // Without a mesh the local box has no size, so callers still get defined values.
    EXPECT_EQ(Vector3f(0, 0, 0), box.m_Extent);
    m_Device.ClearCalls();
    renderer->Render(0, Bindings());
    RenderMultiple({Entry(renderer, 0), Entry(renderer, 1)}, Bindings());
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawVBO));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));

    Mesh* replacement = MakeSmallMesh(3);
    // Losing a mesh is not final: giving a new ID fills the cache again, and the next Render draws
    // once.
    renderer->SetSharedMesh(replacement->GetInstanceID());
    m_Device.ClearCalls();
    renderer->Render(0, Bindings());
    EXPECT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
}

TEST_F(MeshRendererTest, TheMeshFilterHandsItsMeshToTheRendererOfItsGameObject)
{
    Mesh* mesh = MakeSmallMesh(3);
    GameObject* gameObject = MakeGameObject();
    MeshFilter* filter = static_cast<MeshFilter*>(Create(ClassID::MeshFilter));
    gameObject->AddComponentInternal(filter);
    // Set while there is no renderer yet, so the bounds asked for next can only come from the
    // filter.
    filter->SetMesh(mesh);
    AABB filterBox;
    ASSERT_TRUE(GetGameObjectLocalAABB(*gameObject, filterBox)) << "the filter's mesh gives the bounds";
    EXPECT_EQ(mesh->GetBounds().GetMax(), filterBox.GetMax());

    // Nothing is set on the renderer itself. Adding it to the game object is enough for it to
    // receive the filter's current mesh.
    MeshRenderer* renderer = AddRenderer(*gameObject);
    EXPECT_EQ(mesh, renderer->GetCachedMesh());

    Mesh* other = MakeSmallMesh(6);
    // Here the renderer already exists, so the new mesh must reach it through SetMesh, replacing
    // the one it cached.
    filter->SetMesh(other);
    EXPECT_EQ(other, renderer->GetCachedMesh());
    // The renderer left the first mesh's users: destroying that mesh leaves it alone.
    DeleteObject(mesh);
    EXPECT_EQ(other, renderer->GetCachedMesh());
}
