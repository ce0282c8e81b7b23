// A script's edit of a terrain on screen: a 513² terrain (1024 × 120 × 1024 units) under a camera
// low over it, drawn on Mesa's software rasteriser (320×240) with the built-in terrain shaders. One
// iteration is what a game pays from SetHeights of a 33×33 block in view near the camera to the
// next drawn frame: the heights written (the patches they touch recomputed), the patches' errors
// and bounds reloaded as the terrain component does on the change, the camera's frame with its
// three terrain render steps (the touched drawn patches refilled) finished on the device. Beside it
// the same frame without the edit. The counters give the patch meshes refilled per frame and
// whether the frame was drawn on Mesa (else on the null device).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Utilities/MainThread.h"
#include "Bench/Terrain/TerrainMesaBenchSetup.h"
#include "Tests/Rendering/RenderTestHarness.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kFrameWidth = 320;
const int kFrameHeight = 240;
const int kResolution = 513;
const int kBlock = 33;

// The Mesa frame, kept for the whole run; null when none could be made.
RenderTestHarness* gHarness = nullptr;

bool StartEngine()
{
    static const bool started = [] {
        if (!StartTerrainMesaBenchEngine(kFrameWidth, kFrameHeight, gHarness))
            return false;
        if (gHarness == nullptr)
            return true;
        RenderSettings* settings = GetRenderSettings();
        settings->SetAmbientLight(ColorRGBAf(1, 1, 1, 1));
        settings->AwakeAfterLoad(0);
        // The terrain's materials find their shaders by name, as in a game's data.
        ScriptMapper* mapper = static_cast<ScriptMapper*>(MakeBenchManager(ClassID::ScriptMapper, kScriptMapperSlot));
        for (const DefaultShaderText& entry : GetDefaultShaderTexts())
        {
            if (Material* material = Material::CreateMaterialFromText(entry.text, 0))
                mapper->AddShader(material->GetShader(), entry.shaderName);
        }
        return true;
    }();
    return started;
}

// What the terrain component does when a camera culls: the three steps, then the camera draws.
Camera* gCamera = nullptr;
TerrainRenderer* gRenderer = nullptr;

void CullBenchTerrain(uint32_t)
{
    if (gCamera == nullptr || gRenderer == nullptr)
        return;
    gRenderer->RenderStep1(gCamera, 0, 5.0f, 1000.0f);
    gRenderer->RenderStep2();
    gRenderer->RenderStep3(gCamera, 0, false);
}

// Rolling hills, so that the level of detail varies over the terrain.
struct TerrainOnScreen
{
    TerrainData* data = nullptr;
    GameObject* cameraObject = nullptr;
    std::unique_ptr<TerrainRenderer> renderer;

    TerrainOnScreen()
    {
        data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
        data->ResetToDefaults();
        Heightmap& heightmap = data->m_Heightmap;
        heightmap.SetResolution(kResolution);
        heightmap.SetSize(Vector3f(1024.0f, 120.0f, 1024.0f));
        std::vector<float> values(static_cast<size_t>(kResolution) * kResolution);
        for (int y = 0; y < kResolution; ++y)
            for (int x = 0; x < kResolution; ++x)
                values[static_cast<size_t>(y) * kResolution + x] =
                    0.3f + 0.15f * std::sin(0.021f * x) * std::cos(0.017f * y) + 0.02f * std::sin(0.3f * x + 0.2f * y);
        heightmap.SetHeights(0, 0, kResolution, kResolution, values.data(), false);
        SplatPrototype layer;
        data->m_SplatDatabase.SetBaseMapResolution(256);
        data->m_SplatDatabase.SetSplatPrototypes({layer});
        data->AwakeAfterLoad(kAwakeCreatedAtRunTime);

        cameraObject = CreateGameObject("camera", {"Camera"});
        gCamera = cameraObject->QueryComponent<Camera>();
        gCamera->SetFarClipPlane(2000.0f);
        gCamera->SetNearClipPlane(0.5f);
        gCamera->SetClearFlags(2);
        gCamera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        // Low over the middle, looking along +z and a little down at the block.
        Transform& transform = *cameraObject->QueryComponent<Transform>();
        transform.SetPosition(Vector3f(512.0f, 90.0f, 460.0f));
        transform.SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.35f));
        renderer.reset(new TerrainRenderer(PPtr<TerrainData>(data), Vector3f(0, 0, 0), -1));
        gRenderer = renderer.get();
        SetTerrainCullingFunction(&CullBenchTerrain);
    }
    ~TerrainOnScreen()
    {
        SetTerrainCullingFunction(nullptr);
        gRenderer = nullptr;
        gCamera = nullptr;
        renderer.reset();
        DestroyObjectImmediate(cameraObject);
        DeleteObject(data);
    }

    void DrawFrame()
    {
        ProcessPendingRendererUpdates();
        gCamera->RenderFromScript(0, nullptr, std::string());
        GetGfxDevice().FinishRendering();
    }
};

// The block: samples 240..272 along x, 280..312 along z (world 480..544, 560..624), ahead of the
// camera; each edit raises or lowers it by 0.24 units, a real change that leaves the level of
// detail as it was, so the frames compared draw the same patches.
void EditBlock(TerrainOnScreen& scene, int edit)
{
    static std::vector<float> block(kBlock * kBlock);
    const float bump = (edit & 1) != 0 ? 0.002f : -0.002f;
    scene.data->m_Heightmap.GetHeights(240, 280, kBlock, kBlock, block.data());
    for (float& value : block)
        value += bump;
    scene.data->m_Heightmap.SetHeights(240, 280, kBlock, kBlock, block.data(), false);
    // The component's answer to the heights' change flag.
    scene.renderer->ReloadPrecomputedError();
    scene.renderer->ReloadBounds();
}

void BM_SetHeights33OnA513TerrainToTheNextFrame(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    TerrainOnScreen scene;
    scene.DrawFrame();
    scene.DrawFrame();
    int edit = 0;
    const uint64_t refillsBefore = scene.renderer->GetVertexRefillCount();
    for (auto _ : state)
    {
        EditBlock(scene, ++edit);
        scene.DrawFrame();
    }
    state.counters["refillsPerFrame"] =
        static_cast<double>(scene.renderer->GetVertexRefillCount() - refillsBefore) / std::max(edit, 1);
    state.counters["draws"] = scene.renderer->GetQueuedRendererCount();
    state.counters["mesa"] = gHarness != nullptr;
}
BENCHMARK(BM_SetHeights33OnA513TerrainToTheNextFrame)->Unit(benchmark::kMillisecond);

void BM_TheSameFrameWithoutTheEdit(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    TerrainOnScreen scene;
    scene.DrawFrame();
    scene.DrawFrame();
    int frames = 0;
    const uint64_t refillsBefore = scene.renderer->GetVertexRefillCount();
    for (auto _ : state)
    {
        scene.DrawFrame();
        ++frames;
    }
    state.counters["refillsPerFrame"] =
        static_cast<double>(scene.renderer->GetVertexRefillCount() - refillsBefore) / std::max(frames, 1);
    state.counters["draws"] = scene.renderer->GetQueuedRendererCount();
    state.counters["mesa"] = gHarness != nullptr;
}
BENCHMARK(BM_TheSameFrameWithoutTheEdit)->Unit(benchmark::kMillisecond);

// The edit alone, the heights and the reloads, without a frame.
void BM_SetHeights33OnA513TerrainAlone(benchmark::State& state)
{
    if (!StartEngine())
        return state.SkipWithError("the engine's classes could not be registered");
    TerrainOnScreen scene;
    int edit = 0;
    for (auto _ : state)
        EditBlock(scene, ++edit);
}
BENCHMARK(BM_SetHeights33OnA513TerrainAlone)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
