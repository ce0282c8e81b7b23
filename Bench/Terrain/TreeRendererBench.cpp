// The tree renderer's costs, each beside a baseline run in the same binary:
// - CullTrees over 100,000 trees through the cell tree, against a pass that tests every tree's box
//   against the frustum and its distance;
// - Render for a frame of 2,000 visible mesh trees (bend, properties, one pooled renderer each),
//   against queuing the same meshes as plain intermediate renderers;
// - the imposter atlas of 8 prototypes redrawn, against one camera render of the same 8 meshes.
// Everything runs on Mesa's software rasteriser when a headless frame can be made (else on the
// null device): culling and queuing never reach the driver, while the atlas redraw and the camera
// render both really draw and finish the device inside the timing.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Utilities/MainThread.h"
#include "Bench/Terrain/TerrainMesaBenchSetup.h"
#include "Tests/Rendering/RenderTestHarness.h"

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;

const int kFrameWidth = 320;
const int kFrameHeight = 240;

// The Mesa frame, kept for the whole run; null when none could be made.
RenderTestHarness* gHarness = nullptr;

// The prefab meshes in one flat colour, seen from both sides, through a vertex program as the
// imposter asks of billboard shaders.
const char kTreeShader[] =
    "Shader \"Bench/FlatTree\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";

bool StartEngine()
{
    static const bool started = [] {
        if (!StartTerrainMesaBenchEngine(kFrameWidth, kFrameHeight, gHarness))
            return false;
        if (gHarness == nullptr)
        {
            // Billboards need imposters: the null device stands in for one with render textures.
            gGraphicsCaps.hasRenderToTexture = true;
            gGraphicsCaps.hasVertexPrograms = true;
            gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
            gGraphicsCaps.maxRenderTextureSize = 2048;
        }
        return true;
    }();
    return started;
}

// Pixels of the frame the flat tree colour covers.
int CountTreePixels()
{
    if (gHarness == nullptr)
        return 0;
    const std::vector<uint8_t> pixels = gHarness->ReadFrame();
    int count = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        count += pixels[i] < 64 && pixels[i + 1] > 192 && pixels[i + 2] < 64;
    return count;
}

// A 1024² terrain of `count` random trees of two box prototypes, and a camera looking over it.
struct Forest
{
    TerrainData* data = nullptr;
    Mesh* mesh = nullptr;
    Material* material = nullptr;
    std::vector<GameObject*> prefabs;
    GameObject* cameraObject = nullptr;
    Camera* camera = nullptr;
    std::unique_ptr<TreeRenderer> renderer;

    Forest(int count, float spread, const Vector3f& eye, int prototypeCount = 2)
    {
        data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
        data->ResetToDefaults();
        data->m_Heightmap.SetResolution(33);
        data->m_Heightmap.SetSize(Vector3f(1024, 100, 1024));
        mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        mesh->ResetToDefaults();
        mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        std::vector<Vector3f> vertices;
        for (int i = 0; i < 8; ++i)
            vertices.push_back(Vector3f((i & 1) ? 1.0f : -1.0f, (i & 2) ? 6.0f : 0.0f, (i & 4) ? 1.0f : -1.0f));
        const std::vector<int32_t> triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        mesh->SetVertices(vertices.data(), 8);
        mesh->SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false);
        mesh->RecalculateBounds();
        material = gHarness != nullptr ? Material::CreateMaterialFromText(kTreeShader, 0) : Material::CreateMaterial(nullptr, 0);
        std::vector<TreePrototype> prototypes(prototypeCount);
        for (int i = 0; i < prototypeCount; ++i)
        {
            // The prefabs stand in the scene in front of the camera too, for the camera baseline.
            GameObject* prefab = CreateGameObject("tree", {"MeshFilter", "MeshRenderer"});
            prefab->QueryComponent<Transform>()->SetPosition(eye + Vector3f(-8.0f + 2.0f * i, 0.0f, 20.0f));
            prefab->QueryComponent<MeshFilter>()->SetMesh(mesh);
            MeshRenderer* meshRenderer = prefab->QueryComponent<MeshRenderer>();
            meshRenderer->SetMaterialCount(1);
            meshRenderer->SetMaterialAt(PPtr<Material>(material), 0);
            prototypes[i].prefab = prefab;
            prefabs.push_back(prefab);
        }
        data->m_TreeDatabase.SetTreePrototypes(prototypes);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<TreeInstance>& trees = data->m_TreeDatabase.m_Instances;
        trees.resize(count);
        for (int i = 0; i < count; ++i)
        {
            trees[i].position = Vector3f(0.5f + (unit(random) - 0.5f) * spread, 0.0f, 0.5f + unit(random) * spread * 0.5f);
            trees[i].widthScale = 0.8f + 0.4f * unit(random);
            trees[i].heightScale = 0.8f + 0.4f * unit(random);
            trees[i].index = i % prototypeCount;
        }
        data->m_TreeDatabase.SetTreeInstances();
        cameraObject = CreateGameObject("camera", {"Camera"});
        camera = cameraObject->QueryComponent<Camera>();
        camera->SetFarClipPlane(2000.0f);
        camera->SetClearFlags(2);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        cameraObject->QueryComponent<Transform>()->SetPosition(eye);
        renderer.reset(new TreeRenderer(data->m_TreeDatabase, Vector3f(0, 0, 0), -1));
    }
    ~Forest()
    {
        renderer.reset();
        DestroyObjectImmediate(cameraObject);
        for (GameObject* prefab : prefabs)
            DestroyObjectImmediate(prefab);
        DeleteObject(material);
        DeleteObject(mesh);
        DeleteObject(data);
    }
};

void BM_CullTrees100k(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    const Vector3f eye(512, 20, 500);
    Forest forest(kSmoke ? 5000 : 100000, 1.0f, eye);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(forest.camera->GetWorldToClipMatrix(), planes);
    forest.renderer->SetDistances(60.0f, 400.0f, 20.0f);
    for (auto _ : state)
    {
        forest.renderer->CullTrees(eye, planes);
        benchmark::DoNotOptimize(forest.renderer->GetMeshTrees().data());
    }
    state.counters["mesh"] = forest.renderer->GetMeshTrees().size();
    state.counters["loose"] = forest.renderer->GetBillboardTrees().size();
    state.counters["cells"] = forest.renderer->GetBillboardCells().size();
}
BENCHMARK(BM_CullTrees100k)->Unit(benchmark::kMicrosecond);

void BM_BruteForceCull100k(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    const Vector3f eye(512, 20, 500);
    Forest forest(kSmoke ? 5000 : 100000, 1.0f, eye);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(forest.camera->GetWorldToClipMatrix(), planes);
    const float fadeEnd = 80.0f * 80.0f;
    const float treeDistance = 400.0f * 400.0f;
    const std::vector<TreeInstance>& trees = forest.data->m_TreeDatabase.m_Instances;
    std::vector<TreeInstance> mesh;
    std::vector<TreeInstance> billboards;
    for (auto _ : state)
    {
        mesh.clear();
        billboards.clear();
        for (const TreeInstance& tree : trees)
        {
            AABB box;
            bool first = true;
            forest.renderer->GetTreeWorldBounds(tree, box, first);
            if (!IsAABBInsidePlanes(box, planes))
                continue;
            const Vector3f p = forest.renderer->GetTreeWorldPosition(tree);
            const float d = (p.x - eye.x) * (p.x - eye.x) + (p.z - eye.z) * (p.z - eye.z);
            if (d < fadeEnd)
                mesh.push_back(tree);
            else if (d < treeDistance)
                billboards.push_back(tree);
        }
        benchmark::DoNotOptimize(mesh.data());
    }
    state.counters["mesh"] = mesh.size();
    state.counters["billboards"] = billboards.size();
}
BENCHMARK(BM_BruteForceCull100k)->Unit(benchmark::kMicrosecond);

// 2,000 trees spread in front of the camera, all within the mesh distance.
const int kVisibleTrees = 2000;
const float kNearSpread = 0.08f;
const Vector3f kNearEye(512, 20, 430);

void BM_RenderFrame2000MeshTrees(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    Forest forest(kVisibleTrees, kNearSpread, kNearEye);
    for (auto _ : state)
    {
        forest.renderer->Render(*forest.camera, nullptr, 0, 1000.0f, 1000.0f, 0.0f, 1000000, 0);
        forest.camera->ClearIntermediateRenderers();
    }
    state.counters["trees"] = forest.renderer->GetMeshTrees().size();
    state.counters["draws"] = forest.renderer->GetQueuedCount();
}
BENCHMARK(BM_RenderFrame2000MeshTrees)->Unit(benchmark::kMicrosecond);

void BM_PlainIntermediateRenderers2000(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    Forest forest(kVisibleTrees, kNearSpread, kNearEye);
    forest.renderer->Render(*forest.camera, nullptr, 0, 1000.0f, 1000.0f, 0.0f, 1000000, 0);
    forest.camera->ClearIntermediateRenderers();
    const std::vector<TreeInstance> trees = forest.renderer->GetMeshTrees();
    for (auto _ : state)
    {
        for (const TreeInstance& tree : trees)
        {
            Matrix4x4f matrix;
            matrix.SetTranslate(forest.renderer->GetTreeWorldPosition(tree));
            IntermediateRenderer* renderer = new IntermediateRenderer();
            renderer->Init(matrix, forest.mesh, forest.mesh->GetBounds(), PPtr<Material>(forest.material), 0, true, true, 0);
            AddIntermediateRenderer(*renderer, forest.camera);
        }
        forest.camera->ClearIntermediateRenderers();
    }
    state.counters["draws"] = trees.size();
}
BENCHMARK(BM_PlainIntermediateRenderers2000)->Unit(benchmark::kMicrosecond);
// The imposter atlas of 8 prototypes redrawn (the view turned), against one render of a camera
// that sees the same 8 meshes in the scene; each finished on the device inside the timing.
void BM_ImposterRedraw8Prototypes(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    Forest forest(8, 0.05f, kNearEye, 8);
    TreeImposter imposter(&forest.data->m_TreeDatabase);
    if (!imposter.IsEnabled())
        return state.SkipWithError("no imposter");
    // The first redraw makes the render texture and compiles the programs: not the cost measured.
    imposter.Update(*forest.camera);
    GetGfxDevice().FinishRendering();
    for (auto _ : state)
    {
        imposter.Invalidate();
        imposter.Update(*forest.camera);
        GetGfxDevice().FinishRendering();
    }
    state.counters["redraws"] = imposter.GetRedrawCount();
    state.counters["mesa"] = gHarness != nullptr;
    // What the atlas holds: its texels of the tree colour, read back once after the timing.
    RenderTexture* atlas = imposter.GetTexture();
    int texels = 0;
    if (gHarness != nullptr && atlas != nullptr && atlas->IsCreated())
    {
        RenderTexture* previous = RenderTexture::GetActive();
        RenderTexture::SetActive(atlas);
        std::vector<uint8_t> pixels(static_cast<size_t>(atlas->GetWidth()) * atlas->GetHeight() * 4);
        GetGfxDevice().CaptureScreenshot(0, 0, atlas->GetWidth(), atlas->GetHeight(), pixels.data());
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            texels += pixels[i] < 64 && pixels[i + 1] > 192 && pixels[i + 2] < 64;
        RenderTexture::SetActive(previous);
    }
    state.counters["atlasTreeTexels"] = texels;
    state.counters["atlasWidth"] = atlas != nullptr ? atlas->GetWidth() : 0;
    state.counters["atlasHeight"] = atlas != nullptr ? atlas->GetHeight() : 0;
}
BENCHMARK(BM_ImposterRedraw8Prototypes)->Unit(benchmark::kMicrosecond);

void BM_CameraRenderOf8Meshes(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    Forest forest(8, 0.05f, kNearEye, 8);
    ProcessPendingRendererUpdates();
    // As for the atlas, the programs are compiled before the timing.
    forest.camera->RenderFromScript(0, nullptr, std::string());
    GetGfxDevice().FinishRendering();
    for (auto _ : state)
    {
        forest.camera->RenderFromScript(0, nullptr, std::string());
        GetGfxDevice().FinishRendering();
    }
    state.counters["mesa"] = gHarness != nullptr;
    state.counters["framePixels"] = CountTreePixels();
}
BENCHMARK(BM_CameraRenderOf8Meshes)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
