// The skinned mesh renderer on a device whose buffers keep an interleaved copy and log their
// mappings: which renderers each frame pass deforms, the skin list, channel unions, mesh changes,
// the cloth hand-off, and the bad inputs a file can carry (bind poses, bone indices, quality).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Deformation/SkinnedClothLink.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/GfxDevice/InterleavedRecordingVBO.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/EngineClassTables.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// One log shared by the buffers and the cloth, so a test can compare the order of calls made on
// different objects. It outlives each test, which is why SetUp empties it.
std::vector<std::string>& Events()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

// The skinned renderer's dynamic buffer, counting its uploads and maps; a map and an unmap join
// the events.
class InterleavedVBO : public InterleavedRecordingVBO
{
public:
    explicit InterleavedVBO(RecordingGfxDevice& device) : InterleavedRecordingVBO(device) {}

    // The base call comes first because uploadedChannels is read from the channel set the buffer
    // holds once the upload is done.
    void UpdateVertexData(const VertexStreamData& data) override
    {
        InterleavedRecordingVBO::UpdateVertexData(data);
        ++uploads;
        uploadedChannels = channels;
    }
    // A map the base refuses is neither counted nor logged, so maps equals the number of
    // successful mappings.
    bool MapVertexStream(VertexStreamData& outData) override
    {
        if (!InterleavedRecordingVBO::MapVertexStream(outData))
            return false;
        ++maps;
        Events().push_back("map");
        return true;
    }
    // Clears the mapped flag itself instead of calling the base, and logs the event. Tests read
    // the flag through IsVertexStreamMapped to see that a pass left nothing mapped.
    void UnmapVertexStream() override
    {
        m_IsStreamMapped = false;
        Events().push_back("unmap");
    }

    // The channels of the latest upload, kept apart from the buffer's current set so that a test
    // can check both.
    uint32_t uploadedChannels = 0;
    int uploads = 0;
    int maps = 0;
};

// Hands out InterleavedVBO objects as plain VBO pointers. The fixture's Buffer() casts back on the
// strength of this, so CreateVBO must not return another kind.
class InterleavedGfxDevice : public RecordingGfxDevice
{
public:
    VBO* CreateVBO() override { return new InterleavedVBO(*this); }
    void DeleteVBO(VBO* vbo) override { delete vbo; }
};

// Stands in for the cloth: records what it was handed and when.
class ClothReceiver : public SkinnedClothLink
{
public:
    // Copies the normals out during the call, because the source may be buffer memory that is
    // unmapped later. The old normals are cleared first: a failed assertion leaves only this
    // function, and the empty vector then fails the size check in the calling test.
    void ReceiveSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                                int vertexCount) override
    {
        Events().push_back("handoff");
        receivedNormals.clear();
        ASSERT_NE(nullptr, positions);
        ASSERT_NE(nullptr, normals);
        for (int v = 0; v < vertexCount; ++v)
        {
            Vector3f n;
            // The stride is in bytes and may be larger than a normal, as in an interleaved vertex,
            // so vertex v starts at v * stride and just the 12 bytes of its three floats are
            // copied.
            std::memcpy(&n, normals + static_cast<size_t>(v) * stride, 12);
            receivedNormals.push_back(n);
        }
        receivedStride = stride;
    }
    void RendererVisibilityChanged(bool visible) override { Events().push_back(visible ? "visible" : "invisible"); }

    std::vector<Vector3f> receivedNormals;
    int receivedStride = 0;
};

// Builds the bindings of a draw from a channel mask: bit n selects channel n, which is bound to
// targets[n]. The table must therefore stay in the order of the channel numbers.
ChannelBindings Bindings(uint32_t channels)
{
    ChannelBindings bindings;
    const int targets[kVertexChannelCount] = {kDrawTargetVertex, kDrawTargetNormal, kDrawTargetColor,
                                              kDrawTargetTexCoord0, kDrawTargetTexCoord0 + 1, kDrawTargetAttribute0};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channels & (1u << channel)) != 0)
            bindings.Bind(channel, targets[channel]);
    }
    return bindings;
}

// Position, normal and one UV take 12 + 12 + 8 = 32 bytes in an interleaved vertex, the stride the
// cloth test expects.
const uint32_t kPositionNormalUV = kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0;

// Sets up the class tables, a recording device and a quality manager for each test, and builds
// strips and renderers from them. Objects made through Create are deleted in TearDown, so tests
// hold plain pointers and delete nothing themselves.
class SkinnedMeshRendererTest : public ::testing::Test
{
protected:
    // The order matters: the registry is emptied before the classes are provided, the class tables
    // are built before an object is created, and the device is current before a renderer can ask
    // for a buffer.
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideMeshClasses());
        ASSERT_TRUE(ProvideSkinnedMeshClasses());
        ASSERT_TRUE(ProvideSettingsManagerClasses());
        engineclasses::BuildClassAndMessageTables();
        m_CurrentDevice.reset(new ScopedCurrentGfxDevice(m_Device));
        // The slot is global, so its former manager is kept for TearDown to put back. The
        // replacement comes from Create and is deleted with the other objects.
        m_SavedQuality = GetGameManagerTable().managers[kQualitySettingsSlot];
        m_Quality = static_cast<QualitySettings*>(Create(ClassID::QualitySettings));
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
        Events().clear();
    }

    // The quality slot is restored before the deletions, or it would point at a deleted manager.
    // Objects go in reverse order of creation, and the device stays current until they are gone,
    // since renderers hold buffers it made.
    void TearDown() override
    {
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_SavedQuality;
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        GetMessageHandler().Cleanup();
        m_CurrentDevice.reset();
    }

    // Creates an object and notes its instance ID for TearDown. A failed creation gives null and
    // leaves no entry, and the callers here cast the result without checking it.
    Object* Create(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        if (object != nullptr)
            m_Created.push_back(object->GetInstanceID());
        return object;
    }

    // Makes a game object with a transform and no parent, so the position given is also the world
    // position. The name "Body" is the one the bone index message is expected to quote.
    Transform* MakeTransform(const Vector3f& position)
    {
        GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(Create(ClassID::Transform));
        gameObject->SetName("Body");
        gameObject->AddComponentInternal(transform);
        transform->SetPosition(position);
        return transform;
    }

    // A strip of 2 × rows vertices along y from 0 to 1, with normals +z and UVs; the lower half
    // follows bone 0, the upper bone 1, the middle row half and half. Bind poses are identities.
    Mesh* MakeSkinnedMesh(int boneCount = 2, int bindPoseCount = 2)
    {
        Mesh* mesh = static_cast<Mesh*>(Create(ClassID::Mesh));
        mesh->SetName("Strip");
        // Five rows give ten vertices at y = 0, 0.25, 0.5, 0.75 and 1. Row r holds vertices 2r and
        // 2r + 1, so tests use vertex 4 for the middle row and vertices 8 and 9 for the top one.
        const int rows = 5;
        std::vector<Vector3f> positions;
        std::vector<Vector3f> normals;
        std::vector<Vector2f> uv;
        std::vector<BoneInfluence> skin;
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float y = static_cast<float>(r) / (rows - 1);
                positions.push_back(Vector3f(static_cast<float>(c), y, 0));
                normals.push_back(Vector3f(0, 0, 1));
                uv.push_back(Vector2f(static_cast<float>(c), y));
                BoneInfluence influence;
                // The middle row has y = 2 / 4, which is exactly 0.5 in floating point, so it
                // falls through both comparisons to the even split. The second weight is the
                // remainder, which keeps the sum at 1.
                influence.weight[0] = y < 0.5f ? 1.0f : (y > 0.5f ? 0.0f : 0.5f);
                influence.weight[1] = 1.0f - influence.weight[0];
                influence.boneIndex[0] = 0;
                // With one bone both influences name bone 0. With more the upper half names bone
                // 1, whatever the count, so bones from 2 up influence nothing.
                influence.boneIndex[1] = boneCount > 1 ? 1 : 0;
                skin.push_back(influence);
            }
        }
        std::vector<int32_t> indices;
        for (int r = 0; r + 1 < rows; ++r)
        {
            // Each pair of neighbouring rows forms a quad of two triangles. For r = 0 they are 0,
            // 1, 2 and 1, 3, 2, and the four quads give 24 indices.
            const int32_t a = 2 * r;
            for (int32_t index : {a, a + 1, a + 2, a + 1, a + 3, a + 2})
                indices.push_back(index);
        }
        EXPECT_TRUE(mesh->SetVertices(positions.data(), static_cast<int>(positions.size())));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), static_cast<int>(normals.size())));
        EXPECT_TRUE(mesh->SetUV(uv.data(), static_cast<int>(uv.size())));
        EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), static_cast<int>(skin.size())));
        // The number of bind poses is independent of the bone count, so a test can build a mesh
        // whose two counts disagree.
        std::vector<Matrix4x4f> bindPoses(static_cast<size_t>(bindPoseCount));
        for (Matrix4x4f& m : bindPoses)
            m.SetIdentity();
        mesh->SetBindposes(bindPoses.data(), bindPoseCount);
        EXPECT_TRUE(mesh->SetTriangles(indices.data(), static_cast<unsigned>(indices.size()), 0, false));
        return mesh;
    }

    // A renderer at the origin with its bones at the origin too, so root space is world space.
    // A persistent one (as if loaded from a file) computes no bounds when its mesh is set.
    SkinnedMeshRenderer* MakeRenderer(Mesh* mesh, int boneCount = 2, bool persistent = false)
    {
        // The persistent flag and the bones are set before the mesh, because setting the mesh on a
        // renderer that is not persistent already computes bounds and needs the bones for it.
        Transform* transform = MakeTransform(Vector3f(0, 0, 0));
        SkinnedMeshRenderer* renderer = static_cast<SkinnedMeshRenderer*>(Create(ClassID::SkinnedMeshRenderer));
        renderer->SetIsPersistent(persistent);
        transform->GetGameObjectPtr()->AddComponentInternal(renderer);
        std::vector<PPtr<Transform>> bones;
        for (int i = 0; i < boneCount; ++i)
        {
            Transform* bone = MakeTransform(Vector3f(0, 0, 0));
            bones.push_back(PPtr<Transform>(bone->GetInstanceID()));
            // The list grows with each renderer made. The first renderer's bones stay at indices 0
            // and 1 when it has two, and the newest renderer's last bone is at the back.
            m_Bones.push_back(bone);
        }
        renderer->SetBones(bones);
        renderer->SetMesh(mesh);
        transform->GetGameObjectPtr()->Activate();
        renderer->UpdateSceneRegistration();
        return renderer;
    }

    // The renderer must already have a buffer, for instance from a draw, as the pointer is
    // dereferenced unchecked. The cast holds because the fixture's device creates no other kind of
    // buffer.
    static InterleavedVBO& Buffer(SkinnedMeshRenderer& renderer)
    {
        return *static_cast<InterleavedVBO*>(renderer.GetVBO());
    }

    // Counts log entries that contain the text, each once however often the text occurs in it. The
    // capture spans the whole test, so the cases of one table add up unless their messages differ.
    int CountLogged(const std::string& text) const
    {
        int count = 0;
        for (const LogCapture::Entry& entry : m_Log.GetEntries())
            count += entry.message.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // The zero box is what the renderer reports when its mesh cannot be deformed.
    static bool IsZeroBox(const AABB& box)
    {
        return box.m_Center == Vector3f(0, 0, 0) && box.m_Extent == Vector3f(0, 0, 0);
    }

    // Declared before m_CurrentDevice, which refers to it, so the device is destroyed after that
    // scope object.
    InterleavedGfxDevice m_Device;
    LogCapture m_Log;
    QualitySettings* m_Quality = nullptr;
    // Bones of all renderers made so far, in order of creation. The pointers do not own: the
    // transforms are deleted through m_Created.
    std::vector<Transform*> m_Bones;

private:
    // Instance IDs in order of creation, looked up again when TearDown deletes the objects.
    std::vector<int32_t> m_Created;
    std::unique_ptr<ScopedCurrentGfxDevice> m_CurrentDevice;
    GameManager* m_SavedQuality = nullptr;
};
} // namespace

// Runs with a job scheduler, and checks that a frame pass maps each listed buffer once and has
// unmapped it on return.
TEST_F(SkinnedMeshRendererTest, VisibleRenderersDeformOncePerFrameAndInvisibleOnesLeaveTheList)
{
    CreateJobScheduler();
    Mesh* mesh = MakeSkinnedMesh();
    std::vector<SkinnedMeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        renderers.push_back(MakeRenderer(mesh));
        renderers.back()->Render(0, Bindings(kPositionNormalUV));
        renderers.back()->BecameVisible();
    }
    EXPECT_EQ(3, SkinnedMeshRenderer::GetSkinListCount());
    // The draws above may have mapped the buffer already, so the frames are counted from here.
    const int mapsBefore = Buffer(*renderers[0]).maps;
    for (int frame = 1; frame <= 3; ++frame)
    {
        m_Bones[1]->SetPosition(Vector3f(static_cast<float>(frame), 0, 0));
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        for (SkinnedMeshRenderer* renderer : renderers)
        {
            // One more map per frame: a second deformation in the same pass would put the count
            // ahead of the frame number, a skipped one behind it.
            EXPECT_EQ(mapsBefore + frame, Buffer(*renderer).maps);
            EXPECT_FALSE(Buffer(*renderer).IsVertexStreamMapped());
        }
        // The first renderer's top row follows bone 1 (the bones of all three are the first two).
        EXPECT_EQ(Vector3f(static_cast<float>(frame), 1, 0), Buffer(*renderers[0]).Position(8));
    }

    // Out of sight with clean bounds: out of the list, no more deformations.
    renderers[1]->BecameInvisible();
    EXPECT_FALSE(renderers[1]->IsInSkinList());
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // The fourth pass leaves the hidden renderer at three maps while a visible one reaches four.
    EXPECT_EQ(mapsBefore + 3, Buffer(*renderers[1]).maps);
    EXPECT_EQ(mapsBefore + 4, Buffer(*renderers[0]).maps);
    DestroyJobScheduler();
}

// With the flag set, a renderer that went out of sight keeps being deformed and its bounds follow
// the bones. Once the flag is cleared, a visible renderer is still deformed but keeps its old
// bounds.
TEST_F(SkinnedMeshRendererTest, UpdateWhenOffscreenStaysInTheListAndRecomputesBoundsEachTime)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->SetUpdateWhenOffscreen(true);
    renderer->BecameVisible();
    renderer->BecameInvisible();
    EXPECT_TRUE(renderer->IsInSkinList());
    for (float x : {2.0f, 5.0f})
    {
        m_Bones[1]->SetPosition(Vector3f(x, 0, 0));
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        EXPECT_TRUE(renderer->IsInSkinList());
        // The top row at x .. x + 1, the bottom at 0 .. 1.
        EXPECT_FLOAT_EQ(x + 1.0f, renderer->GetSkinnedBounds().GetMax().x);
    }

    // Without the flag the bounds stay those of the last computation.
    renderer->SetUpdateWhenOffscreen(false);
    renderer->BecameVisible();
    m_Bones[1]->SetPosition(Vector3f(9, 0, 0));
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // The last computation had the bone at 5, so the maximum is 5 + 1 = 6. Recomputing with the
    // bone at 9 would give 10.
    EXPECT_FLOAT_EQ(6.0f, renderer->GetSkinnedBounds().GetMax().x);
}

// A draw that asks for a channel the buffer lacks cannot wait for the next frame pass: the buffer
// is uploaded and deformed inside Render, with the old and new channels together.
TEST_F(SkinnedMeshRendererTest, APassThatNeedsTangentsDeformsAtOnceWithTheChannelUnion)
{
    Mesh* mesh = MakeSkinnedMesh();
    const std::vector<Vector4f> tangents(static_cast<size_t>(mesh->GetVertexCount()), Vector4f(1, 0, 0, -1));
    ASSERT_TRUE(mesh->SetTangents(tangents.data(), mesh->GetVertexCount()));
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    EXPECT_EQ(kPositionNormalUV, Buffer(*renderer).uploadedChannels);
    const int maps = Buffer(*renderer).maps;

    // This pass names neither normals nor UVs. They must stay in the buffer all the same, or
    // alternating passes would each force another upload.
    renderer->Render(0, Bindings(kVertexChannelMaskVertex | kVertexChannelMaskTangent));
    EXPECT_EQ(maps + 1, Buffer(*renderer).maps);
    EXPECT_EQ(kPositionNormalUV | kVertexChannelMaskTangent, Buffer(*renderer).uploadedChannels);
    EXPECT_EQ(kPositionNormalUV | kVertexChannelMaskTangent, renderer->GetChannelsInVBO());

    // Later frames keep the union, and a pass of fewer channels deforms nothing more.
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    renderer->Render(0, Bindings(kPositionNormalUV));
    // One map came from the tangent draw and one from the frame pass. The last draw finds its
    // channels present and adds none.
    EXPECT_EQ(maps + 2, Buffer(*renderer).maps);
    EXPECT_EQ(kPositionNormalUV | kVertexChannelMaskTangent, Buffer(*renderer).channels);
}

TEST_F(SkinnedMeshRendererTest, AModifiedMeshIsUploadedAgainWithoutNewBounds)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    // A copy, so the later comparison is with the box as it was before the bone moved.
    const AABB bounds = renderer->GetSkinnedBounds();
    const int uploads = Buffer(*renderer).uploads;

    m_Bones[1]->SetPosition(Vector3f(3, 0, 0));
    const std::vector<Vector2f> uv(static_cast<size_t>(mesh->GetVertexCount()), Vector2f(0.25f, 0.75f));
    ASSERT_TRUE(mesh->SetUV(uv.data(), mesh->GetVertexCount()));
    renderer->Render(0, Bindings(kPositionNormalUV));
    EXPECT_EQ(uploads + 1, Buffer(*renderer).uploads);
    // The mesh has vertex 8 at (0, 1, 0). Finding it at x = 3 shows that the new upload was also
    // deformed with the current bones, and not left in its bind pose.
    EXPECT_EQ(Vector3f(3, 1, 0), Buffer(*renderer).Position(8));
    EXPECT_FALSE(renderer->IsBoundsDirty());
    // The box keeps its maximum x of 1 although the moved top row now reaches 4: a changed mesh
    // alone does not renew the bounds.
    EXPECT_EQ(bounds.GetMax(), renderer->GetSkinnedBounds().GetMax());
}

TEST_F(SkinnedMeshRendererTest, BadSkinDataEndsInOneMessageAndTheZeroBox)
{
    // Each case breaks one rule and keeps the other. Four mesh bones still use only indices 0 and
    // 1, so the first case fails on the counts alone. In the second, one bind pose matches one
    // bone, and index 1 is out of range.
    struct Case
    {
        const char* name;
        int meshBones;
        int bindPoses;
        int rendererBones;
        const char* message;
        int messagesLogged; // after the mesh was set, one draw and one frame
    };
    const Case cases[] = {
        {"3 bind poses for 4 bones", 4, 3, 4, "Number of bind poses doesn't match number of bones in skinned mesh.", 3},
        // Bone index 1 with a single bone: found once per mesh change, named after the renderer.
        {"bone index at the bone count", 2, 1, 1, "Skinned mesh renderer \"Body\" is not deformed", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeSkinnedMesh(c.meshBones, c.bindPoses);
        SkinnedMeshRenderer* renderer = MakeRenderer(mesh, c.rendererBones);
        renderer->BecameVisible();
        renderer->Render(0, Bindings(kPositionNormalUV));
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        // The count mismatch is reported at each of the three steps, the bad index once for the
        // three. The two messages differ, so entries of the first case do not count in the second.
        EXPECT_EQ(c.messagesLogged, CountLogged(c.message));
        EXPECT_TRUE(IsZeroBox(renderer->GetSkinnedBounds()));
        // The buffer exists after the draw but must not have been mapped, as bad skin data has to
        // be caught before deforming starts.
        EXPECT_EQ(0, Buffer(*renderer).maps);
        AABB local;
        renderer->GetLocalAABB(local);
        EXPECT_TRUE(IsZeroBox(local));
        renderer->BecameInvisible();
    }
}

// A quality of 1, 2 or 4 overrides the level, while 0 takes the bone count from the level: one
// bone at level 0, more at level 1.
TEST_F(SkinnedMeshRendererTest, QualityChoosesTheBonesPerVertexAndZeroFollowsTheQualityLevel)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    m_Bones[1]->SetPosition(Vector3f(2, 0, 0));
    // The middle row (vertex 4) is half on each bone: one bone per vertex leaves it on bone 0.
    struct Case
    {
        int quality;
        int level;
        float expectedX;
    };
    // Vertex 4 starts at x = 0 and bone 1 stands at x = 2, so two bones give 0.5 * 0 + 0.5 * 2 = 1
    // and one bone gives 0. Quality 3 at level 0 expects 0, which tells following the level apart
    // from rounding 3 to a kernel of two or four bones.
    const Case cases[] = {{1, 3, 0.0f}, {2, 3, 1.0f}, {4, 3, 1.0f}, {0, 0, 0.0f}, {0, 1, 1.0f},
                          // Values no kernel knows deform as 0 does.
                          {3, 0, 0.0f}, {-5, 4, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.quality) + " at level " + std::to_string(c.level));
        m_Quality->SetCurrentLevel(c.level, false);
        renderer->SetQuality(c.quality);
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
        // The value is kept as it was set, also when no kernel exists for it. The fallback is
        // chosen during deformation and does not overwrite the field.
        EXPECT_EQ(c.quality, renderer->GetQuality());
        EXPECT_FLOAT_EQ(c.expectedX, Buffer(*renderer).Position(4).x);
    }
}

// The cloth must receive its vertices before it simulates, and the buffer must stay mapped until
// FinishAll, because the pointers handed over may lead into it.
TEST_F(SkinnedMeshRendererTest, TheClothPassMapsHandsOverAndUnmapsInOrder)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    ClothReceiver cloth;
    renderer->SetCloth(&cloth);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    // Drops the events of the draw. A map made by the ordinary frame pass below would then show up
    // as an extra entry at the front.
    Events().clear();

    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(); // renderers with a cloth wait for the cloth pass
    SkinnedMeshRenderer::SkinAll(true);
    Events().push_back("simulate");
    SkinnedMeshRenderer::FinishAll(true);
    EXPECT_EQ((std::vector<std::string>{"map", "handoff", "simulate", "unmap"}), Events());
    EXPECT_EQ(32, cloth.receivedStride);
    ASSERT_EQ(10u, cloth.receivedNormals.size());
    EXPECT_NEAR(1.0f, cloth.receivedNormals[0].z, 2e-3f);
    // The cloth is a local and dies before TearDown deletes the renderer, so the link has to be
    // cut here.
    renderer->SetCloth(nullptr);
}

// A cloth always gets deformed normals, also when the buffer has no normal slot or no draw asked
// for channels yet; the buffer's own bytes are never overwritten by them.
TEST_F(SkinnedMeshRendererTest, AClothWithoutANormalSlotGetsNormalsOfItsOwn)
{
    struct Case
    {
        const char* name;
        uint32_t drawChannels; // 0: no draw yet, the positions-only path
    };
    const Case cases[] = {{"position and UV", kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0},
                          {"positions only", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeSkinnedMesh();
        // In the positions-only case the renderer is made persistent, so that setting the mesh
        // does not compute bounds before the cloth pass runs.
        SkinnedMeshRenderer* renderer = MakeRenderer(mesh, 2, c.drawChannels == 0);
        ClothReceiver cloth;
        renderer->SetCloth(&cloth);
        renderer->BecameVisible();
        if (c.drawChannels != 0)
            renderer->SkinImmediate(c.drawChannels, 0);
        // A quarter turn of the upper bone about y turns the upper normals towards +x.
        Transform* upperBone = m_Bones.back();
        // The angle is half of pi. Vertex 0 follows the unturned bone and keeps its normal at +z,
        // while vertex 9 follows the turned one and ends at +x.
        upperBone->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
        SkinnedMeshRenderer::SkinAll(true);
        SkinnedMeshRenderer::FinishAll(true);
        ASSERT_EQ(10u, cloth.receivedNormals.size());
        EXPECT_NEAR(1.0f, cloth.receivedNormals[0].z, 2e-3f);
        EXPECT_NEAR(1.0f, cloth.receivedNormals[9].x, 2e-3f);
        if (c.drawChannels != 0)
        {
            // The UVs after each position are the mesh's still.
            float uv[2];
            // Without normals a vertex is 12 + 8 = 20 bytes, so the UV of vertex 9 lies at 9 * 20
            // + 12 = 192. The mesh has (1, 1) there. A turned normal written over it would leave
            // about (1, 0), so the second component is the one that tells.
            std::memcpy(uv, Buffer(*renderer).storage.get() + 9 * 20 + 12, 8);
            EXPECT_EQ(1.0f, uv[0]);
            EXPECT_EQ(1.0f, uv[1]);
        }
        renderer->SetCloth(nullptr);
    }
}

// Bounds deformed in the cloth's space are turned back by the world rotation once; bounds an
// immediate deformation computed in root space are left alone.
TEST_F(SkinnedMeshRendererTest, ClothBoundsAreTurnedBackOnlyWhenDeformedInTheClothSpace)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* plain = MakeRenderer(mesh);
    SkinnedMeshRenderer* withCloth = MakeRenderer(mesh);
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f);
    ClothReceiver cloth;
    withCloth->SetCloth(&cloth);
    for (SkinnedMeshRenderer* renderer : {plain, withCloth})
    {
        // The bones have no parent and do not turn with the root, so root space and world
        // orientation now differ by a quarter turn.
        renderer->QueryComponent<Transform>()->SetRotation(turn);
        // The flag makes each deformation recompute the bounds. Otherwise the boxes compared below
        // could be those computed when the mesh was set.
        renderer->SetUpdateWhenOffscreen(true);
    }

    // Immediate: root space for both, and left there.
    for (SkinnedMeshRenderer* renderer : {plain, withCloth})
        renderer->SkinImmediate(kPositionNormalUV, 0);
    AABB plainBox;
    AABB clothBox;
    plain->GetLocalAABB(plainBox);
    withCloth->GetLocalAABB(clothBox);
    EXPECT_EQ(plainBox.m_Center, clothBox.m_Center);
    EXPECT_EQ(plainBox.m_Extent, clothBox.m_Extent);

    // The cloth pass: world orientation, turned back into root space once.
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    SkinnedMeshRenderer::SkinAll(true);
    SkinnedMeshRenderer::FinishAll(true);
    const AABB& turned = withCloth->GetSkinnedBounds();
    const AABB& root = plain->GetSkinnedBounds();
    EXPECT_NEAR(root.m_Center.x, turned.m_Center.x, 1e-5f);
    // In world orientation the box is centred at (0.5, 0.5), in root space at (0.5, -0.5). Leaving
    // out the turn would give y = 0.5, and turning twice would give x = -0.5. The extents are 0.5
    // in both spaces, so the centre is what shows a mistake.
    EXPECT_NEAR(root.m_Center.y, turned.m_Center.y, 1e-5f);
    EXPECT_NEAR(root.m_Extent.x, turned.m_Extent.x, 1e-5f);
    EXPECT_NEAR(root.m_Extent.y, turned.m_Extent.y, 1e-5f);
    withCloth->SetCloth(nullptr);
}

// With every job group in use the pass deforms on the main thread; nothing is finished early.
TEST_F(SkinnedMeshRendererTest, WithoutAFreeJobGroupTheRecordsAreDeformedOnTheMainThread)
{
    CreateJobScheduler();
    JobScheduler* scheduler = GetJobScheduler();
    ASSERT_NE(nullptr, scheduler);
    std::vector<int> groups;
    // Takes as many groups as the scheduler has, so that the frame pass finds none left for its
    // own jobs.
    for (int i = 0; i < scheduler->GetGroupCount(); ++i)
        groups.push_back(scheduler->CreateJobGroup());
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    m_Bones[1]->SetPosition(Vector3f(4, 0, 0));
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    EXPECT_EQ(Vector3f(4, 1, 0), Buffer(*renderer).Position(8));
    EXPECT_FALSE(Buffer(*renderer).IsVertexStreamMapped());
    // The groups are waited for only after the checks, so they stay taken throughout the pass, and
    // before the scheduler is destroyed.
    for (int group : groups)
        scheduler->WaitForJobGroup(group);
    DestroyJobScheduler();
}

TEST_F(SkinnedMeshRendererTest, AMeshWithoutBoneInfluencesIsNeitherUploadedNorDeformed)
{
    Mesh* mesh = MakeSkinnedMesh();
    // Cleared before the renderer is made, so the mesh has no influences from the moment it is
    // set.
    mesh->GetSkinForWriting().clear();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->BecameVisible();
    renderer->Render(0, Bindings(kPositionNormalUV));
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    // Either no buffer was made or it received nothing. The null test must come first, as Buffer()
    // dereferences the pointer.
    EXPECT_TRUE(renderer->GetVBO() == nullptr || Buffer(*renderer).uploads == 0);
    EXPECT_TRUE(IsZeroBox(renderer->GetSkinnedBounds()));
}

TEST_F(SkinnedMeshRendererTest, TheStoredFormFollowsTheRendererFieldsAndSurvivesARoundTrip)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->SetQuality(4);
    renderer->SetUpdateWhenOffscreen(true);

    // The class's own fields follow the renderer's, version 2.
    const TypeTree tree = managertransfertest::TypeTreeOf(*renderer);
    EXPECT_EQ(2, tree.m_Version);
    const std::vector<std::string> lines = managertransfertest::Outline(tree);
    std::vector<std::string> fields;
    for (const std::string& line : lines)
    {
        // The outline indents by two spaces per level, so this prefix keeps direct children of the
        // root and drops deeper nodes, whose lines have more spaces before the name.
        if (line.compare(0, 4, "  m_") == 0)
            fields.push_back(line);
    }
    const std::vector<std::string> ownFields = {"  m_Quality int 800", "  m_UpdateWhenOffscreen bool 4800",
                                                "  m_Mesh PPtr<Mesh> 0", "  m_Bones vector 1"};
    // Guards the iterator arithmetic below, which would step before the beginning if there were
    // fewer fields.
    ASSERT_GE(fields.size(), ownFields.size());
    // Compares just the tail, since the fields of the base class come first. The order counts as
    // well as the names, because it is the order of the stored data.
    EXPECT_EQ(ownFields, std::vector<std::string>(fields.end() - static_cast<long>(ownFields.size()), fields.end()));
    // Searched in the full outline, as the element type of the bone list sits too deep to be among
    // the filtered fields.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "      data PPtr<Transform> 1"));

    SkinnedMeshRenderer* copy = static_cast<SkinnedMeshRenderer*>(Create(ClassID::SkinnedMeshRenderer));
    managertransfertest::Read(*copy, managertransfertest::Write(*renderer));
    EXPECT_EQ(4, copy->GetQuality());
    EXPECT_TRUE(copy->GetUpdateWhenOffscreen());
    // References are stored by identity, and the mesh is still alive, so the copy must resolve to
    // the very same object.
    EXPECT_EQ(mesh, copy->GetMesh());
    ASSERT_EQ(2u, copy->GetBones().size());
    EXPECT_EQ(m_Bones[1]->GetInstanceID(), copy->GetBones()[1].GetInstanceID());
}

namespace
{
// Renames the node of the tree (at any depth) from `name` to `storedName` of type `storedType`.
bool RenameStoredField(TypeTree& tree, const char* name, const char* storedName, const char* storedType)
{
    // Goes depth first, trying a child before its descendants, and stops at the first match. The
    // root's own name is not compared. False means that nothing was renamed, which the caller
    // asserts against.
    for (TypeTree& child : tree.m_Children)
    {
        if (child.m_Name == name)
        {
            child.m_Name = storedName;
            child.m_TypeName = storedType;
            return true;
        }
        if (RenameStoredField(child, name, storedName, storedType))
            return true;
    }
    return false;
}
} // namespace

// Older files named the reference "m_LodMesh", of type "PPtr<LodMesh>": the converting reader
// still finds the mesh, and the fields after it.
TEST_F(SkinnedMeshRendererTest, OlderFilesStoringTheMeshAsLodMeshLoadTheMesh)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh);
    renderer->SetQuality(2);
    TypeTree stored = managertransfertest::TypeTreeOf(*renderer);
    ASSERT_TRUE(RenameStoredField(stored, "m_Mesh", "m_LodMesh", "PPtr<LodMesh>"));

    SkinnedMeshRenderer* copy = static_cast<SkinnedMeshRenderer*>(Create(ClassID::SkinnedMeshRenderer));
    // The bytes are those of the present writer, and only two strings in the tree differ. The
    // reader therefore has to match the mesh by its older name and type, while the layout of the
    // data stays the same.
    managertransfertest::SafeRead(*copy, stored, managertransfertest::Write(*renderer));
    EXPECT_EQ(mesh, copy->GetMesh());
    EXPECT_EQ(2, copy->GetQuality());
    ASSERT_EQ(2u, copy->GetBones().size());
    // The bones are stored after the mesh, so reading them correctly shows that the reader went on
    // at the right position behind the renamed field.
    EXPECT_EQ(m_Bones[1]->GetInstanceID(), copy->GetBones()[1].GetInstanceID());
}
