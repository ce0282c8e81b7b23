// The frame's skinning pass: 200 visible renderers of 2,000 vertices (position, normal, first UV
// set; two bones per vertex over 16 bones), in milliseconds per frame, with the jobs on a
// scheduler of one worker against one of a worker per processor but the main thread's.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace
{
// Builds a small engine world, then times SkinnedMeshRenderer::UpdateAllSkinnedMeshes on it while
// one bone moves. The world's constructor registers the classes, sets the device and creates the
// mesh, a shared set of bones and the renderers, in that order, because each stage uses the ones
// before it. The benchmark then lends its own JobScheduler to the renderer class through a static
// setter and takes it back before the scheduler goes away. The class registry, the message tables
// and the current device are global, so the world's destructor clears up after itself and the next
// run can build them again.
const int kRendererCount = 200;
const int kVertexCount = 2000;
const int kBoneCount = 16;

// The world of one benchmark run: a device, the classes, one mesh and the renderers, deleted
// again at its end.
struct SkinningWorld
{
    // The engine holds this device by pointer from SetGfxDevice on. It outlives the destructor's
    // body, which deletes the objects first and then clears that pointer.
    NullGfxDevice device;
    std::vector<Transform*> bones;
    // Instance IDs in creation order; the destructor walks them backwards.
    std::vector<int32_t> created;

    // Objects of this world are made through here, because only what is listed in created gets
    // deleted at the end.
    Object* Create(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        created.push_back(object->GetInstanceID());
        return object;
    }

    // Makes an active GameObject with a Transform and returns the Transform; the GameObject is
    // reached from it with GetGameObjectPtr.
    Transform* MakeTransform()
    {
        GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(Create(ClassID::Transform));
        gameObject->AddComponentInternal(transform);
        gameObject->Activate();
        return transform;
    }

    ~SkinningWorld()
    {
        // In reverse order each renderer goes before its Transform and GameObject, and all
        // renderers go before the bones and the mesh they use. The classes, the message handler
        // and the device are torn down only after the last object.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        Object::RunClassCleanups();
        GetMessageHandler().Cleanup();
        SetGfxDevice(nullptr);
    }

    SkinningWorld()
    {
        SetCurrentThreadAsMainThread();
        // The benchmark library can call the benchmark function several times while it settles on
        // an iteration count, and each call builds a new world, so registration starts from an
        // empty registry.
        ResetClassRegistryForTests();
        ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
        ProvideSceneClasses();
        ProvideMeshClasses();
        ProvideSkinnedMeshClasses();
        engineclasses::BuildClassAndMessageTables();
        SetGfxDevice(&device);

        Mesh* mesh = static_cast<Mesh*>(Create(ClassID::Mesh));
        std::vector<Vector3f> positions;
        std::vector<Vector3f> normals;
        std::vector<Vector2f> uv;
        std::vector<BoneInfluence> skin;
        std::vector<int32_t> triangles;
        for (int v = 0; v < kVertexCount; ++v)
        {
            // Rows of 20 vertices: vertex 45 lies at (5, 2, 0).
            positions.push_back(Vector3f(static_cast<float>(v % 20), static_cast<float>(v / 20), 0));
            normals.push_back(Vector3f(0, 0, 1));
            uv.push_back(Vector2f(0.5f, 0.5f));
            BoneInfluence influence;
            influence.weight[0] = 0.75f;
            influence.weight[1] = 0.25f;
            // Neighbouring bones, wrapping at the end: vertex 15 follows bones 15 and 0, with
            // weights 0.75 and 0.25.
            influence.boneIndex[0] = v % kBoneCount;
            influence.boneIndex[1] = (v + 1) % kBoneCount;
            skin.push_back(influence);
        }
        // Separate triangles that share no vertices. The last one starts at 1995, which gives 666
        // triangles and leaves vertices 1998 and 1999 unused by the indices.
        for (int v = 0; v + 2 < kVertexCount; v += 3)
            triangles.insert(triangles.end(), {v, v + 1, v + 2});
        mesh->SetVertices(positions.data(), kVertexCount);
        mesh->SetNormals(normals.data(), kVertexCount);
        mesh->SetUV(uv.data(), kVertexCount);
        mesh->SetBoneWeights(skin.data(), kVertexCount);
        std::vector<Matrix4x4f> bindPoses(kBoneCount);
        for (Matrix4x4f& m : bindPoses)
            m.SetIdentity();
        mesh->SetBindposes(bindPoses.data(), kBoneCount);
        mesh->SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false);

        // All the renderers get these same bones, so moving one bone changes the pose of each of
        // them.
        std::vector<PPtr<Transform>> bonePointers;
        for (int i = 0; i < kBoneCount; ++i)
        {
            bones.push_back(MakeTransform());
            bonePointers.push_back(PPtr<Transform>(bones.back()->GetInstanceID()));
        }
        ChannelBindings bindings;
        bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        bindings.Bind(kVertexChannelNormal, kDrawTargetNormal);
        bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
        for (int r = 0; r < kRendererCount; ++r)
        {
            Transform* transform = MakeTransform();
            SkinnedMeshRenderer* renderer =
                static_cast<SkinnedMeshRenderer*>(Create(ClassID::SkinnedMeshRenderer));
            // MakeTransform has already activated the GameObject, so the renderer joins an active
            // one.
            transform->GetGameObjectPtr()->AddComponentInternal(renderer);
            renderer->SetBones(bonePointers);
            renderer->SetMesh(mesh);
            renderer->UpdateSceneRegistration();
            renderer->Render(0, bindings);
            renderer->BecameVisible();
        }
    }
};

void BM_SkinningPass(benchmark::State& state)
{
    SkinningWorld world;
    const int workers = state.range(0) == 1 ? 1 : GetProcessorCount() - 1;
    // Declared after world, so it is destroyed first, while the renderers still exist.
    JobScheduler scheduler(workers, 4);
    SkinnedMeshRenderer::SetSkinningJobScheduler(&scheduler);
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 0.01f;
        // The bone moves 0.01 further in each iteration, so no two frames have the same pose. It
        // pulls on the vertices whose v % 16 is 1, with weight 0.75, or 0, with weight 0.25.
        world.bones[1]->SetLocalPosition(Vector3f(angle, 0, 0));
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes();
    }
    // The renderer class keeps a plain pointer to a local scheduler, which would dangle after the
    // return.
    SkinnedMeshRenderer::SetSkinningJobScheduler(nullptr);
    state.counters["workers"] = workers;
    // Taken from the renderer class itself, so a run shows how many renderers its list held. The
    // item count below assumes all 200, which is 400,000 vertices a frame.
    state.counters["renderers"] = SkinnedMeshRenderer::GetSkinListCount();
    state.SetItemsProcessed(state.iterations() * kRendererCount * kVertexCount);
}
} // namespace

// Argument 1: one worker; 0: a worker per processor but the main thread's.
BENCHMARK(BM_SkinningPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
