// The skinned cloth on a real skinned mesh renderer, stepped through the physics manager's frame
// path (late update, then the cloth pass with the cloth scenes' jobs): the fade of the allowed
// distance as the solver sees it in where the particles end up, the acceleration from the game
// object's motion, the coefficients per particle, the stored form, what is written back into the
// renderer's deformed vertices and when nothing may be, and a bent cylinder that keeps within its
// allowed distance of the skinning. The renderer's buffer is exactly the size of its vertices, so
// the sanitizer sees any write past it or into a buffer that was replaced.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/GfxDevice/InterleavedRecordingVBO.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace clothtest;
using namespace dynamicstest;
using namespace managertransfertest;

namespace
{

// The skinned renderer's dynamic buffer: an interleaved copy of exactly its vertices, replaced at
// every upload.
using ExactVBO = InterleavedRecordingVBO;

class ExactVBODevice : public RecordingGfxDevice
{
public:
    VBO* CreateVBO() override { return new ExactVBO(*this); }
    void DeleteVBO(VBO* vbo) override { delete vbo; }
};

// Vertices, normals, UVs and skin of a test mesh; the first `particles` vertices are the cloth's.
struct SkinnedMeshData
{
    std::vector<Vector3f> vertices, normals;
    std::vector<Vector4f> tangents; // none unless a test gives them
    std::vector<Vector2f> uv;
    std::vector<BoneInfluence> skin;
    std::vector<int32_t> triangles;
    std::vector<uint32_t> collisionTriangles;
    int particles = 0;

    void Add(const Vector3f& position, const Vector3f& normal, const Vector2f& texCoord, float weightOfBone1)
    {
        vertices.push_back(position);
        normals.push_back(normal);
        uv.push_back(texCoord);
        BoneInfluence influence;
        influence.weight[0] = 1.0f - weightOfBone1;
        influence.weight[1] = weightOfBone1;
        influence.boneIndex[0] = 0;
        influence.boneIndex[1] = 1;
        skin.push_back(influence);
    }
};

// A 3 × 3 flag in the XY plane (rows downwards, 0.5 apart), facing +z, skinned to bone 0 alone,
// with two seam duplicates (of particles 4 and 8, other UVs) after its 9 particles.
SkinnedMeshData MakeFlag()
{
    SkinnedMeshData flag;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            flag.Add(Vector3f(c * 0.5f, -r * 0.5f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), Vector2f(c * 0.5f, r * 0.5f), 0.0f);
    flag.Add(flag.vertices[4], flag.normals[4], Vector2f(9.0f, 9.0f), 0.0f);
    flag.Add(flag.vertices[8], flag.normals[8], Vector2f(8.0f, 8.0f), 0.0f);
    flag.particles = 9;
    const int32_t sheet[24] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    flag.collisionTriangles.assign(sheet, sheet + 24);
    flag.triangles.assign(sheet, sheet + 24);
    flag.triangles.insert(flag.triangles.end(), {9, 10, 5});
    return flag;
}

// A cylinder of radius 0.25 along y from 0 to 2, 8 around and 9 rings, its seam column duplicated
// (the UV wraps); the lower half follows bone 0, the upper bone 1, blended around the middle.
SkinnedMeshData MakeCylinder()
{
    SkinnedMeshData cylinder;
    const int around = 8, rings = 9;
    const float pi = 3.14159265f;
    auto weightOfBone1 = [](float y) { return std::min(1.0f, std::max(0.0f, (y - 0.75f) / 0.5f)); };
    for (int r = 0; r < rings; ++r)
        for (int a = 0; a < around; ++a)
        {
            const float angle = 2.0f * pi * a / around, y = 2.0f * r / (rings - 1);
            const Vector3f normal(std::cos(angle), 0.0f, std::sin(angle));
            cylinder.Add(normal * 0.25f + Vector3f(0.0f, y, 0.0f), normal, Vector2f(float(a) / around, y * 0.5f),
                         weightOfBone1(y));
        }
    cylinder.particles = around * rings;
    for (int r = 0; r < rings; ++r)
    {
        const int p = r * around;
        cylinder.Add(cylinder.vertices[size_t(p)], cylinder.normals[size_t(p)], Vector2f(1.0f, r / 8.0f),
                     cylinder.skin[size_t(p)].weight[1]);
    }
    for (int r = 0; r + 1 < rings; ++r)
        for (int a = 0; a < around; ++a)
        {
            const uint32_t p = uint32_t(r * around + a), q = uint32_t(r * around + (a + 1) % around);
            cylinder.collisionTriangles.insert(cylinder.collisionTriangles.end(),
                                               {p, p + around, q, q, p + around, q + around});
            // The render triangles close the wrap through the seam column.
            const int32_t q2 = a + 1 == around ? cylinder.particles + r : int32_t(q);
            const int32_t q3 = a + 1 == around ? cylinder.particles + r + 1 : int32_t(q + around);
            cylinder.triangles.insert(cylinder.triangles.end(), {int32_t(p), int32_t(p + around), q2, q2,
                                                                 int32_t(p + around), q3});
        }
    return cylinder;
}

// The stored layout of the class: the Behaviour part, the cloth settings, then its own fields.
struct StoredSkinnedCloth : StoredClothFields
{
    static const char* GetTypeString() { return "SkinnedCloth"; }
    float worldVelocityScale = 0.25f, worldAccelerationScale = 2.0f;
    std::vector<ClothConstrainCoefficients> coefficients;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        StoredClothFields::Transfer(transfer);
        transfer.Transfer(worldVelocityScale, "m_WorldVelocityScale");
        transfer.Transfer(worldAccelerationScale, "m_WorldAccelerationScale");
        transfer.Transfer(coefficients, "m_Coefficients", 1);
    }
};

void BeginPass()
{
    SkinnedMeshRenderer::SkinAll(true);
}

// The cloth pass, then a device reset before the cloth jobs.
void BeginPassThenDetach()
{
    SkinnedMeshRenderer::SkinAll(true);
    GetClothScenes().DetachClothBuffers();
}

void EndPass()
{
    SkinnedMeshRenderer::FinishAll(true);
}

class SkinnedClothTest : public DynamicsTest
{
protected:
    void ProvideMoreClasses() override { ASSERT_TRUE(ProvideSkinnedMeshClasses()); }

    Mesh& MakeMesh(const SkinnedMeshData& data)
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        EXPECT_TRUE(mesh.SetVertices(data.vertices.data(), int(data.vertices.size())));
        EXPECT_TRUE(mesh.SetNormals(data.normals.data(), int(data.normals.size())));
        if (!data.tangents.empty())
        {
            EXPECT_TRUE(mesh.SetTangents(data.tangents.data(), int(data.tangents.size())));
        }
        EXPECT_TRUE(mesh.SetUV(data.uv.data(), int(data.uv.size())));
        EXPECT_TRUE(mesh.SetBoneWeights(data.skin.data(), int(data.skin.size())));
        EXPECT_TRUE(mesh.SetTriangles(data.triangles.data(), unsigned(data.triangles.size()), 0, false));
        mesh.SetBindposes(m_BindPoses, 2);
        mesh.GetCollisionTrianglesForWriting() = data.collisionTriangles;
        mesh.SetCollisionVertexCount(data.particles);
        return mesh;
    }

    // The cloth and its renderer on a game object at the origin; two bones, also at the origin
    // until a test moves them. The renderer deforms the requested channels (of those the mesh has)
    // into its buffer.
    SkinnedCloth& MakeSkinnedCloth(const SkinnedMeshData& data, uint32_t channels = kPositionNormal)
    {
        Mesh& mesh = MakeMesh(data);
        GameObject& object = MakeGameObject("cloth", Vector3f(0.0f, 0.0f, 0.0f));
        m_Renderer = &Add<SkinnedMeshRenderer>(object);
        m_Cloth = &Add<SkinnedCloth>(object);
        std::vector<PPtr<Transform>> bones;
        for (int i = 0; i < 2; ++i)
        {
            GameObject& bone = MakeGameObject(i == 0 ? "root" : "tip", Vector3f(0.0f, 0.0f, 0.0f));
            m_Bones[i] = bone.QueryComponent<Transform>();
            bones.push_back(PPtr<Transform>(m_Bones[i]));
        }
        m_Renderer->SetBones(bones);
        m_Renderer->SetQuality(4);
        m_Renderer->SetMesh(&mesh);
        m_Renderer->SetUpdateWhenOffscreen(true);
        m_Cloth->SetUseGravity(false);
        object.Activate();
        m_Renderer->SkinImmediate(channels, 0);
        return *m_Cloth;
    }

    ExactVBO& Buffer() { return *static_cast<ExactVBO*>(m_Renderer->GetVBO()); }

    // One rendered frame of 1/50 s: late update, then the cloth pass with the cloth jobs.
    void Frame()
    {
        m_Time->SetCaptureFramerate(50);
        m_Time->Update();
        GetLateUpdateBehaviourList().Run();
        m_Manager->UpdateBeforeRender();
    }

    // Each coefficient with this maxDistance.
    void SetMaxDistance(float maxDistance)
    {
        std::vector<ClothConstrainCoefficients> records = m_Cloth->GetCoefficients();
        for (ClothConstrainCoefficients& record : records)
            record.maxDistance = maxDistance;
        m_Cloth->SetCoefficients(records.data(), records.size());
    }

    // Where the bones put each vertex (the cloth's game object stands at the origin, unrotated).
    std::vector<Vector3f> Skinned(const SkinnedMeshData& data) const
    {
        std::vector<Vector3f> skinned;
        for (size_t v = 0; v < data.vertices.size(); ++v)
        {
            Vector3f p(0.0f, 0.0f, 0.0f);
            for (int b = 0; b < 2; ++b)
            {
                Matrix4x4f m = m_Bones[b]->GetLocalToWorldMatrix();
                m *= m_BindPoses[b];
                p += m.MultiplyPoint3(data.vertices[v]) * data.skin[v].weight[b];
            }
            skinned.push_back(p);
        }
        return skinned;
    }

    // The farthest particle from its skinned position.
    float FarthestFromSkinning(const std::vector<Vector3f>& skinned) const
    {
        float farthest = 0.0f;
        for (uint32_t i = 0; i < m_Cloth->GetNumParticles(); ++i)
            farthest = std::max(farthest, Magnitude(m_Cloth->GetParticlePositions()[i] - skinned[i]));
        return farthest;
    }

    ExactVBODevice m_Device;
    ScopedCurrentGfxDevice m_CurrentDevice{m_Device};
    Matrix4x4f m_BindPoses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    SkinnedMeshRenderer* m_Renderer = nullptr;
    SkinnedCloth* m_Cloth = nullptr;
    Transform* m_Bones[2] = {nullptr, nullptr};
};
} // namespace

TEST_F(SkinnedClothTest, CoefficientsFollowTheCollisionVertexCountNotTheMeshs)
{
    SkinnedCloth& cloth = MakeSkinnedCloth(MakeFlag());
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(m_Renderer->GetCloth(), static_cast<SkinnedClothLink*>(&cloth));
    ASSERT_EQ(cloth.GetCoefficients().size(), 9u);
    const ClothConstrainCoefficients& record = cloth.GetCoefficients()[8];
    EXPECT_EQ(record.maxDistance, 0.05f);
    EXPECT_EQ(record.maxDistanceBias, 0.0f);
    EXPECT_EQ(record.collisionSphereRadius, 0.5f);
    EXPECT_EQ(record.collisionSphereDistance, 0.0f);
    // The cloth collides with nothing, in a cloth scene of its own.
    EXPECT_NE(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothDisableCollision, 0u);
    EXPECT_EQ(&cloth.GetSDKCloth()->GetSolver(), GetClothScenes().GetSlot(0));
}

TEST_F(SkinnedClothTest, ANewMeshOnTheRendererRebuildsTheClothAtTheNextHandOver)
{
    SkinnedCloth& cloth = MakeSkinnedCloth(MakeFlag());
    const SkinnedMeshData cylinder = MakeCylinder();
    m_Renderer->SetMesh(&MakeMesh(cylinder));
    Frame();
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(cloth.GetNumParticles(), uint32_t(cylinder.particles));
    EXPECT_EQ(cloth.GetCoefficients().size(), size_t(cylinder.particles));
    EXPECT_EQ(cloth.GetVertexToParticle().size(), cylinder.vertices.size());

    // A mesh that makes no cloth (no collision vertices) is reported once, not at every frame.
    SkinnedMeshData plain = MakeFlag();
    plain.particles = 0;
    m_Log.Clear();
    m_Renderer->SetMesh(&MakeMesh(plain));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(m_Log.CountOf("Cloth mesh has no collision vertices"), 1);
    EXPECT_FALSE(cloth.HasBoundBuffers());
}

TEST_F(SkinnedClothTest, WithoutASkinnedRendererTheStoredCoefficientsAreKept)
{
    GameObject& object = MakeGameObject("no renderer", Vector3f(0.0f, 0.0f, 0.0f));
    SkinnedCloth& cloth = Add<SkinnedCloth>(object);
    const ClothConstrainCoefficients stored[3] = {{0.1f, 0.0f, 0.5f, 0.0f}, {0.2f, 0.0f, 0.5f, 0.0f},
                                                  {0.3f, 0.0f, 0.5f, 0.0f}};
    cloth.SetCoefficients(stored, 3);
    object.Activate();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    ASSERT_EQ(cloth.GetCoefficients().size(), 3u);
    EXPECT_EQ(cloth.GetCoefficients()[2].maxDistance, 0.3f);
}

TEST_F(SkinnedClothTest, EnablingFadesTheAllowedDistanceInOverATenthOfASecond)
{
    const SkinnedMeshData flag = MakeFlag();
    SkinnedCloth& cloth = MakeSkinnedCloth(flag);
    SetMaxDistance(0.2f);
    // Blown hard along its normal: every particle goes as far as it is allowed to.
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
    cloth.SetEnabled(false);
    cloth.SetEnabled(true);
    const std::vector<Vector3f> skinned = Skinned(flag);
    const float allowedFraction[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (int frame = 0; frame < 6; ++frame)
    {
        Frame();
        const float allowed = 0.2f * allowedFraction[frame];
        EXPECT_NEAR(cloth.GetFadeCurrent(), allowedFraction[frame], 1e-5f) << "frame " << frame;
        EXPECT_LE(FarthestFromSkinning(skinned), allowed + 1e-3f) << "frame " << frame;
        EXPECT_GE(FarthestFromSkinning(skinned), allowed - 0.01f) << "frame " << frame;
    }
}

TEST_F(SkinnedClothTest, FadingSwitchesTheClothOnAndOff)
{
    struct Case
    {
        const char* name;
        bool startEnabled;
        int framesBefore;
        bool enable;
        float interpolationTime;
        bool enabledAfterOneFrame;
        float fadeAfterOneFrame;
    };
    const Case cases[] = {
        {"fade out at once", true, 6, false, 0.0f, false, 0.0f},
        {"fade out over a second", true, 6, false, 1.0f, true, 0.98f},
        // Nothing faded in yet: nothing to fade out, still switched off.
        {"fade out before any fade in", true, 0, false, 0.5f, false, 0.0f},
        {"fade in over two seconds", false, 1, true, 2.0f, true, 0.01f},
    };
    const SkinnedMeshData flag = MakeFlag();
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(flag);
        SetMaxDistance(0.2f);
        cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
        if (!c.startEnabled)
            cloth.SetEnabled(false);
        else
            cloth.SetEnabled(true);
        for (int i = 0; i < c.framesBefore; ++i)
            Frame();
        cloth.SetEnabledFading(c.enable, c.interpolationTime);
        EXPECT_TRUE(cloth.GetEnabled()) << c.name;
        Frame();
        EXPECT_EQ(cloth.GetEnabled(), c.enabledAfterOneFrame) << c.name;
        EXPECT_NEAR(cloth.GetFadeCurrent(), c.fadeAfterOneFrame, 1e-5f) << c.name;
        EXPECT_EQ(m_Renderer->GetCloth() != nullptr, c.enabledAfterOneFrame) << c.name;
        if (c.enable)
        {
            // Placed on the skinning at the hand-over, then allowed a hundredth of the distance.
            EXPECT_LE(FarthestFromSkinning(Skinned(flag)), 0.2f * 0.01f + 1e-3f) << c.name;
        }
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

TEST_F(SkinnedClothTest, TheGameObjectsMotionAddsDragAndInertia)
{
    struct Case
    {
        const char* name;
        float velocityScale, accelerationScale;
        // Where the game object stands at each of three frames (x only).
        float x[3];
        Vector3f expected; // after the third frame, besides the external acceleration
    };
    // 1/50 s frames: moving 0.01 a frame is 0.5 m/s, seen by the cloth as -0.5.
    const Case cases[] = {
        {"standing still", 0.5f, 1.0f, {2.0f, 2.0f, 2.0f}, Vector3f(0.0f, 0.0f, 0.0f)},
        {"constant velocity: drag only", 0.5f, 1.0f, {0.01f, 0.02f, 0.03f}, Vector3f(-0.5f * 0.5f * 0.5f, 0.0f, 0.0f)},
        // From 0.5 m/s to 1 m/s in a frame: 25 m/s² the cloth lags behind.
        {"speeding up: drag and inertia", 0.5f, 1.0f, {0.01f, 0.02f, 0.04f}, Vector3f(-0.5f - 25.0f, 0.0f, 0.0f)},
        {"both scales 0", 0.0f, 0.0f, {0.01f, 0.02f, 0.04f}, Vector3f(0.0f, 0.0f, 0.0f)},
    };
    const Vector3f external(0.0f, -1.0f, 3.0f);
    const SkinnedMeshData flag = MakeFlag();
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(flag);
        cloth.SetExternalAcceleration(external);
        cloth.SetWorldVelocityScale(c.velocityScale);
        cloth.SetWorldAccelerationScale(c.accelerationScale);
        Transform& transform = *cloth.GetGameObjectPtr()->QueryComponent<Transform>();
        Frame(); // from here on the last position is the origin
        for (float x : c.x)
        {
            transform.SetPosition(Vector3f(x, 0.0f, 0.0f));
            m_Time->Update();
            cloth.LateUpdate();
        }
        const Vector3f acceleration = cloth.GetSDKCloth()->GetExternalAcceleration();
        EXPECT_NEAR(acceleration.x, external.x + c.expected.x, 0.05f) << c.name;
        EXPECT_NEAR(acceleration.y, external.y + c.expected.y, 1e-4f) << c.name;
        EXPECT_NEAR(acceleration.z, external.z + c.expected.z, 1e-4f) << c.name;
        DestroyNow(*cloth.GetGameObjectPtr());
    }

    // Both scales 0 leave the external and the random acceleration: x within its extent only.
    SkinnedCloth& cloth = MakeSkinnedCloth(flag);
    cloth.SetExternalAcceleration(external);
    cloth.SetRandomAcceleration(Vector3f(1.0f, 0.0f, 0.0f));
    cloth.SetWorldVelocityScale(0.0f);
    cloth.SetWorldAccelerationScale(0.0f);
    for (int i = 0; i < 20; ++i)
    {
        cloth.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(i * i * 0.1f, 0.0f, 0.0f));
        m_Time->Update();
        cloth.LateUpdate();
        const Vector3f acceleration = cloth.GetSDKCloth()->GetExternalAcceleration();
        EXPECT_GE(acceleration.x, -1.0f);
        EXPECT_LE(acceleration.x, 1.0f);
        EXPECT_EQ(acceleration.y, external.y);
        EXPECT_EQ(acceleration.z, external.z);
    }
}

TEST_F(SkinnedClothTest, SimulatedVerticesReachTheRenderersBufferOnlyWhileItIsLent)
{
    struct Case
    {
        const char* name;
        bool detachBeforeTheJobs;
        Quaternionf rotation;
    };
    // The particles live in world orientation; the renderer draws in its own, turned with its
    // game object.
    const Case cases[] = {{"cloth pass", false, Quaternionf::identity()},
                          {"device reset inside the pass", true, Quaternionf::identity()},
                          {"turned game object", false, AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f)}};
    const SkinnedMeshData flag = MakeFlag();
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(flag);
        cloth.GetGameObjectPtr()->QueryComponent<Transform>()->SetRotation(c.rotation);
        SetMaxDistance(0.2f);
        cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
        for (int i = 0; i < 6; ++i)
            Frame();
        m_Time->Update();
        GetLateUpdateBehaviourList().Run();
        ClothPassHooks hooks;
        hooks.begin = c.detachBeforeTheJobs ? &BeginPassThenDetach : &BeginPass;
        hooks.end = &EndPass;
        GetClothScenes().UpdateBeforeRender(m_Time->GetDeltaTime(), m_Time->GetFixedDeltaTime(),
                                            Vector3f(0.0f, -9.81f, 0.0f), nullptr, hooks);
        EXPECT_FALSE(cloth.HasBoundBuffers()) << c.name;
        const std::vector<Vector3f> skinned = Skinned(flag);
        for (int v = 0; v < int(flag.vertices.size()); ++v)
        {
            const uint32_t particle = uint32_t(v) < 9 ? uint32_t(v) : cloth.GetVertexToParticle()[size_t(v)];
            const Vector3f expected = Conjugate(c.rotation) * (c.detachBeforeTheJobs ? skinned[size_t(v)]
                                                                                    : cloth.GetParticlePositions()[particle]);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(Buffer().Position(v)[axis], expected[axis], 1e-5f) << c.name << ", vertex " << v;
        }
        if (!c.detachBeforeTheJobs)
        {
            EXPECT_LT(cloth.GetParticlePositions()[8].z, -0.19f) << c.name;
        }
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

// The renderer's buffer has no normal slot, so the cloth is handed a position-and-normal buffer of
// the renderer's own; what the cloth writes there is what must be drawn.
TEST_F(SkinnedClothTest, AMeshWithoutNormalsDrawsTheSimulatedPositions)
{
    struct Case
    {
        const char* name;
        Quaternionf rotation;
    };
    const Case cases[] = {{"game object unturned", Quaternionf::identity()},
                          {"turned game object", AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f)}};
    SkinnedMeshData flag = MakeFlag();
    flag.normals.clear();
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(flag);
        ASSERT_EQ(Buffer().channels & kVertexChannelMaskNormal, 0u) << c.name;
        cloth.GetGameObjectPtr()->QueryComponent<Transform>()->SetRotation(c.rotation);
        SetMaxDistance(0.2f);
        cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
        for (int i = 0; i < 6; ++i)
            Frame();
        // The cloth left the skinning (the flag stands in the XY plane)...
        ASSERT_LT(cloth.GetParticlePositions()[8].z, -0.19f) << c.name;
        // ...and the drawn buffer holds its particles, in the renderer's own orientation.
        for (int v = 0; v < int(flag.vertices.size()); ++v)
        {
            const uint32_t particle = cloth.GetVertexToParticle()[size_t(v)];
            const Vector3f expected = Conjugate(c.rotation) * cloth.GetParticlePositions()[particle];
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(Buffer().Position(v)[axis], expected[axis], 1e-5f) << c.name << ", vertex " << v;
        }
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

// Without a normal slot the cloth never sees the drawn tangents, yet they must be drawn in the
// renderer's own orientation as the positions are, their sign (w) as the mesh gives it.
TEST_F(SkinnedClothTest, AMeshWithTangentsButNoNormalsDrawsItsTangentsInTheRenderersOrientation)
{
    struct Case
    {
        const char* name;
        Quaternionf rotation;
    };
    const Case cases[] = {{"game object unturned", Quaternionf::identity()},
                          {"turned game object", AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f)}};
    SkinnedMeshData flag = MakeFlag();
    flag.normals.clear();
    for (size_t v = 0; v < flag.vertices.size(); ++v)
        flag.tangents.push_back(Vector4f(1.0f, 0.0f, 0.0f, v % 2 == 0 ? 1.0f : -1.0f));
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(flag, kVertexChannelMaskVertex | kVertexChannelMaskTangent);
        ASSERT_EQ(Buffer().channels & (kVertexChannelMaskNormal | kVertexChannelMaskTangent), kVertexChannelMaskTangent)
            << c.name;
        cloth.GetGameObjectPtr()->QueryComponent<Transform>()->SetRotation(c.rotation);
        for (int i = 0; i < 3; ++i)
            Frame();
        // The bones stand at the origin unturned, so the cloth pass skins each tangent to the
        // mesh's, in world orientation (renormalised with the kernels' estimate, within 1.8e-3).
        const InterleavedChannelLayout layout = GetInterleavedChannelLayout(Buffer().channels);
        for (int v = 0; v < int(flag.vertices.size()); ++v)
        {
            const size_t at = size_t(v) * layout.stride + layout.offsets[kVertexChannelTangent];
            float drawn[4];
            std::memcpy(drawn, Buffer().storage.get() + at, sizeof(drawn));
            const Vector4f& meshTangent = flag.tangents[size_t(v)];
            const Vector3f expected = Conjugate(c.rotation) * Vector3f(meshTangent.x, meshTangent.y, meshTangent.z);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(drawn[axis], expected[axis], 3e-3f) << c.name << ", vertex " << v;
            EXPECT_EQ(drawn[3], meshTangent.w) << c.name << ", vertex " << v;
        }
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

// A renderer that deforms offscreen counts as seen and reports no visibility, so switching that on
// wakes a cloth that slept while the renderer was unseen; the renderer's later reports count again
// once it is switched off.
TEST_F(SkinnedClothTest, DeformingOffscreenWakesAClothPutToSleepByAnUnseenRenderer)
{
    struct Case
    {
        const char* name;
        bool seen;
        int pauseCountWhenNotDeformedOffscreen;
    };
    // A seen renderer's cloth is awake already, and stays so.
    const Case cases[] = {{"unseen", false, 1}, {"seen", true, 0}};
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(MakeFlag());
        ASSERT_NE(cloth.GetSDKCloth(), nullptr);
        m_Renderer->SetUpdateWhenOffscreen(false);
        m_Renderer->BecameVisible();
        if (!c.seen)
            m_Renderer->BecameInvisible();
        ASSERT_EQ(cloth.GetPauseCount(), c.pauseCountWhenNotDeformedOffscreen) << c.name;
        m_Renderer->SetUpdateWhenOffscreen(true);
        m_Renderer->SetUpdateWhenOffscreen(true);
        EXPECT_EQ(cloth.GetPauseCount(), 0) << c.name;
        EXPECT_FALSE(cloth.IsPaused()) << c.name;
        EXPECT_FALSE(cloth.GetSDKCloth()->IsSleeping()) << c.name;
        // Back on the renderer's reports: a lost sight puts the cloth to sleep again, once.
        m_Renderer->SetUpdateWhenOffscreen(false);
        m_Renderer->BecameVisible();
        m_Renderer->BecameInvisible();
        m_Renderer->BecameInvisible();
        EXPECT_EQ(cloth.GetPauseCount(), 1) << c.name;
        EXPECT_TRUE(cloth.GetSDKCloth()->IsSleeping()) << c.name;
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

// A disabled cloth is unlinked from its renderer and hears nothing of its visibility; enabling it
// takes up the renderer's visibility as it is then.
TEST_F(SkinnedClothTest, EnablingTakesUpTheRenderersVisibilityOfThatMoment)
{
    struct Case
    {
        const char* name;
        bool seenBefore;
        bool seenWhileDisabled;
        int pauseCountWhenEnabled;
    };
    const Case cases[] = {{"seen again while disabled", false, true, 0},
                          {"lost from sight while disabled", true, false, 1},
                          {"unseen throughout", false, false, 1},
                          {"seen throughout", true, true, 0}};
    auto show = [this](bool seen) {
        if (seen)
            m_Renderer->BecameVisible();
        else
            m_Renderer->BecameInvisible();
    };
    for (const Case& c : cases)
    {
        SkinnedCloth& cloth = MakeSkinnedCloth(MakeFlag());
        ASSERT_NE(cloth.GetSDKCloth(), nullptr);
        m_Renderer->SetUpdateWhenOffscreen(false);
        show(true);
        show(c.seenBefore);
        cloth.SetEnabled(false);
        show(c.seenWhileDisabled);
        cloth.SetEnabled(true);
        EXPECT_EQ(cloth.GetPauseCount(), c.pauseCountWhenEnabled) << c.name;
        if (c.pauseCountWhenEnabled != 0)
            EXPECT_TRUE(cloth.GetSDKCloth()->IsSleeping()) << c.name;
        else
            EXPECT_FALSE(cloth.IsPaused()) << c.name;
        // Later visibility changes move the count from there, and never below 0.
        show(false);
        EXPECT_EQ(cloth.GetPauseCount(), 1) << c.name;
        show(true);
        show(true);
        EXPECT_EQ(cloth.GetPauseCount(), 0) << c.name;
        EXPECT_FALSE(cloth.IsPaused()) << c.name;
        DestroyNow(*cloth.GetGameObjectPtr());
    }
}

TEST_F(SkinnedClothTest, ABufferFromAnEarlierPassIsNeverWrittenAgain)
{
    SkinnedCloth& cloth = MakeSkinnedCloth(MakeFlag());
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
    Frame();
    // The renderer leaves the cloth pass (offscreen) and its buffer is replaced by a draw with
    // more channels; the cloth, awake, is stepped all the same.
    m_Renderer->SetUpdateWhenOffscreen(false);
    m_Renderer->SkinImmediate(kPositionNormal | kVertexChannelMaskTexCoord0, 0);
    ASSERT_EQ(SkinnedMeshRenderer::GetSkinListCount(), 0);
    const Vector3f drawn = Buffer().Position(4);
    Frame();
    Frame();
    EXPECT_EQ(Buffer().Position(4).z, drawn.z);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsSleeping());
}

TEST_F(SkinnedClothTest, WriteBackStaysInsideABufferOfFewerVerticesThanTheClothsMesh)
{
    const SkinnedMeshData flag = MakeFlag();
    SkinnedCloth& cloth = MakeSkinnedCloth(flag);
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -500.0f));
    // The renderer hands over the 9 vertices of the mesh it deformed, which has lost its seam
    // duplicates since; the cloth still maps 11.
    const int stride = 24, handed = 9;
    std::unique_ptr<uint8_t[]> vertices(new uint8_t[size_t(stride * handed)]);
    for (int v = 0; v < handed; ++v)
    {
        std::memcpy(&vertices[size_t(v * stride)], &flag.vertices[size_t(v)], 12);
        std::memcpy(&vertices[size_t(v * stride + 12)], &flag.normals[size_t(v)], 12);
    }
    cloth.ReceiveSkinnedVertices(vertices.get(), vertices.get() + 12, nullptr, stride, handed);
    ASSERT_EQ(cloth.GetVertexToParticle().size(), 11u);
    m_Time->Update();
    GetLateUpdateBehaviourList().Run();
    GetClothScenes().UpdateBeforeRender(0.02f, 0.02f, Vector3f(0.0f, 0.0f, 0.0f), nullptr, ClothPassHooks());
    for (int v = 0; v < handed; ++v)
    {
        Vector3f written;
        std::memcpy(&written, &vertices[size_t(v * stride)], 12);
        EXPECT_EQ(written.z, cloth.GetParticlePositions()[size_t(v)].z) << "vertex " << v;
    }
    EXPECT_LT(cloth.GetParticlePositions()[4].z, 0.0f);
}

TEST_F(SkinnedClothTest, ABentCylinderStaysWithinItsAllowedDistanceOfTheSkinning)
{
    const SkinnedMeshData cylinder = MakeCylinder();
    // Bone 1 starts at the middle of the cylinder; bending it by 60° about z bends the top half.
    m_BindPoses[1].SetTranslate(Vector3f(0.0f, -1.0f, 0.0f));
    SkinnedCloth& cloth = MakeSkinnedCloth(cylinder);
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    m_Bones[1]->SetPositionAndRotation(Vector3f(0.0f, 1.0f, 0.0f),
                                       AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 60.0f * 3.14159265f / 180.0f));
    cloth.SetUseGravity(true);
    cloth.SetExternalAcceleration(Vector3f(20.0f, 0.0f, 0.0f));
    const float maxDistance = 0.1f;
    SetMaxDistance(maxDistance);
    for (int i = 0; i < 20; ++i)
        Frame();

    const std::vector<Vector3f> skinned = Skinned(cylinder);
    EXPECT_LE(FarthestFromSkinning(skinned), maxDistance + 0.005f);
    EXPECT_GE(FarthestFromSkinning(skinned), maxDistance * 0.5f) << "the cloth does not move on its own";
    // The tip follows the bend: far from where the straight cylinder had it.
    EXPECT_LT(cloth.GetParticlePositions()[size_t(cylinder.particles - 1)].y, 1.8f);
    // The renderer draws the cloth's vertices, the seam column with its particles.
    for (int v = 0; v < int(cylinder.vertices.size()); ++v)
    {
        const uint32_t particle = cloth.GetVertexToParticle()[size_t(v)];
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(Buffer().Position(v)[axis], cloth.GetParticlePositions()[particle][axis], 1e-5f)
                << "vertex " << v << ", axis " << axis;
    }
}

TEST_F(SkinnedClothTest, StoredFieldsReadThroughEveryReader)
{
    for (StoredReader reader : kAllReaders)
    {
        SkinnedCloth& cloth = *static_cast<SkinnedCloth*>(Create(ClassID::SkinnedCloth));
        StoredSkinnedCloth stored;
        stored.coefficients.resize(2);
        stored.coefficients[1] = ClothConstrainCoefficients{0.25f, -0.5f, 0.75f, 1.5f};
        ReadStored(reader, cloth, stored);
        EXPECT_EQ(cloth.GetWorldVelocityScale(), 0.25f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetWorldAccelerationScale(), 2.0f) << ReaderName(reader);
        ASSERT_EQ(cloth.GetCoefficients().size(), 2u) << ReaderName(reader);
        EXPECT_EQ(cloth.GetCoefficients()[0].collisionSphereRadius, 0.5f) << ReaderName(reader);
        const ClothConstrainCoefficients& record = cloth.GetCoefficients()[1];
        EXPECT_EQ(record.maxDistance, 0.25f) << ReaderName(reader);
        EXPECT_EQ(record.maxDistanceBias, -0.5f) << ReaderName(reader);
        EXPECT_EQ(record.collisionSphereRadius, 0.75f) << ReaderName(reader);
        EXPECT_EQ(record.collisionSphereDistance, 1.5f) << ReaderName(reader);
    }
    SkinnedCloth& cloth = *static_cast<SkinnedCloth*>(Create(ClassID::SkinnedCloth));
    cloth.ResetToDefaults();
    EXPECT_EQ(cloth.GetWorldVelocityScale(), 0.5f);
    EXPECT_EQ(cloth.GetWorldAccelerationScale(), 1.0f);
    const std::vector<std::string> outline = Outline(TypeTreeOf(cloth));
    const std::vector<std::string> tail(outline.end() - 10, outline.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"  m_WorldVelocityScale float 0", "  m_WorldAccelerationScale float 0",
                                              "  m_Coefficients vector 1", "    Array Array 1",
                                              "      size SInt32 1", "      data ClothConstrainCoefficients 1",
                                              "        maxDistance float 1", "        maxDistanceBias float 1",
                                              "        collisionSphereRadius float 1",
                                              "        collisionSphereDistance float 1"}));
}
