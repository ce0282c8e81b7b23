// The cloth pass of a rendered frame with 8 skinned cloths, through the components: each cloth's
// SkinnedMeshRenderer deforms its 24 × 24 sheet (swaying with its bone) in the skinning jobs and
// hands the vertices over, each cloth scene steps as one job, each cloth writes its particles back
// into its renderer's buffer, and the pass ends. Milliseconds per frame with one worker against
// all of the machine's workers, on the null device, whose buffers keep their vertices in memory.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Dynamics/PhysicsBenchEngine.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kClothCount = 8;
const float kFrame = 1.0f / 60.0f;

void StartEngineOnce()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    // The mesh and renderer classes come from libraries above the physics ones: they are provided
    // before the shared start-up builds the class list.
    ProvideMeshClasses();
    ProvideSkinnedMeshClasses();
    StartPhysicsBenchEngineOnce();
    // The renderers make their vertex buffers on the device there is at their construction.
    SetGfxDevice(new NullGfxDevice());
}

GameObject* MakeGameObject(const Vector3f& position)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    AddComponent<Transform>(*gameObject)->SetPosition(position);
    return gameObject;
}

// A sheet of side × side vertices in the XY plane, 1 unit wide, skinned to one bone.
Mesh* MakeSheetMesh(int side)
{
    std::vector<Vector3f> vertices, normals;
    std::vector<BoneInfluence> skin;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
        {
            vertices.push_back(Vector3f(float(c) / float(side - 1), -float(r) / float(side - 1), 0.0f));
            normals.push_back(Vector3f(0.0f, 0.0f, 1.0f));
            BoneInfluence influence;
            influence.weight[0] = 1.0f;
            skin.push_back(influence);
        }
    std::vector<int32_t> triangles;
    for (int r = 0; r + 1 < side; ++r)
        for (int c = 0; c + 1 < side; ++c)
        {
            const int32_t a = r * side + c;
            triangles.insert(triangles.end(), {a, a + side, a + 1, a + 1, a + side, a + side + 1});
        }
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    mesh->SetVertices(vertices.data(), int(vertices.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    mesh->SetBoneWeights(skin.data(), int(skin.size()));
    mesh->SetBindposes(&Matrix4x4f::identity, 1);
    mesh->SetTriangles(triangles.data(), unsigned(triangles.size()), 0, false);
    mesh->GetCollisionTrianglesForWriting().assign(triangles.begin(), triangles.end());
    mesh->SetCollisionVertexCount(int(vertices.size()));
    return mesh;
}

// Eight cloths, each with its renderer and bone, side by side; released after the run.
struct SkinnedClothRow
{
    Mesh* mesh = MakeSheetMesh(kSmoke ? 5 : 24);
    std::vector<GameObject*> gameObjects;
    std::vector<Transform*> bones;

    SkinnedClothRow()
    {
        for (int i = 0; i < kClothCount; ++i)
        {
            GameObject* bone = MakeGameObject(Vector3f(2.0f * float(i), 0.0f, 0.0f));
            bone->Activate();
            bones.push_back(bone->QueryComponent<Transform>());
            GameObject* object = MakeGameObject(Vector3f(2.0f * float(i), 0.0f, 0.0f));
            SkinnedMeshRenderer* renderer = AddComponent<SkinnedMeshRenderer>(*object);
            renderer->SetBones(std::vector<PPtr<Transform>>{PPtr<Transform>(bones.back())});
            renderer->SetQuality(1);
            renderer->SetMesh(mesh);
            renderer->SetUpdateWhenOffscreen(true);
            AddComponent<SkinnedCloth>(*object)->SetUseGravity(true);
            object->Activate();
            renderer->SkinImmediate(kVertexChannelMaskVertex | kVertexChannelMaskNormal, 0);
            gameObjects.push_back(object);
            gameObjects.push_back(bone);
        }
    }
    ~SkinnedClothRow()
    {
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        DeleteObject(mesh);
    }

    void Sway(float time)
    {
        for (size_t i = 0; i < bones.size(); ++i)
            bones[i]->SetPosition(Vector3f(2.0f * float(i) + 0.2f * std::sin(time + float(i)), 0.0f, 0.0f));
    }
};

void BeginClothPass()
{
    SkinnedMeshRenderer::SkinAll(true);
}

void EndClothPass()
{
    SkinnedMeshRenderer::FinishAll(true);
}

void SkinnedClothPass(benchmark::State& state)
{
    StartEngineOnce();
    JobScheduler scheduler(int(state.range(0)), 4);
    SkinnedMeshRenderer::SetSkinningJobScheduler(&scheduler);
    SkinnedClothRow row;
    for (size_t i = 0; i < row.gameObjects.size(); i += 2)
    {
        SkinnedCloth* cloth = row.gameObjects[i]->QueryComponent<SkinnedCloth>();
        if (cloth == nullptr || cloth->GetSDKCloth() == nullptr)
        {
            state.SkipWithError("a skinned cloth was not created");
            return;
        }
    }
    ClothPassHooks hooks;
    hooks.begin = &BeginClothPass;
    hooks.end = &EndClothPass;
    const PhysicsManager& manager = *GetPhysicsManager();
    float time = 0.0f;
    for (auto _ : state)
    {
        row.Sway(time += kFrame);
        GetLateUpdateBehaviourList().Run();
        GetClothScenes().UpdateBeforeRender(kFrame, kFrame, manager.GetGravity(), &scheduler, hooks);
    }
    SkinnedMeshRenderer::SetSkinningJobScheduler(nullptr);
}
const int kAllWorkers = std::max(1, int(std::thread::hardware_concurrency()) - 1);
BENCHMARK(SkinnedClothPass)->Arg(1)->Arg(kAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
