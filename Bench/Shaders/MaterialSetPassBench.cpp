// What Material::SetPass costs per draw: a textured, coloured, alpha-blended fixed-function pass
// applied from a material (shader resolved, sheet found, state, colour from the sheet, combiners)
// for each of 100,000 draws on the null device, against the same device calls made directly with
// the values already at hand.

#include <benchmark/benchmark.h>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// One benchmark iteration is this many draws, so a reported time of 1 ms means 10 ns per draw.
const int kDraws = 100000;

// The _Color default is repeated as a literal array in BM_DirectDeviceCalls, so a change to it
// here has to be made there too, or the two benchmarks set different colours.
const char* const kShaderText =
    "Shader \"Bench/Textured\" {\n"
    "  Properties { _Color (\"Main\", Color) = (1, 0.5, 0.25, 0.5) _MainTex (\"Base\", 2D) = \"white\" {} }\n"
    "  SubShader { Pass {\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Color [_Color]\n"
    "    SetTexture [_MainTex] { combine texture * primary }\n"
    "  } }\n"
    "}\n";

// Sets up process-wide state (layer services, current device, class registry) along with the
// objects, so only one may be alive at a time. Each benchmark builds its own, and the destructor
// clears up for the next.
struct MaterialSetup
{
    NullGfxDevice* device;
    Shader* shader = nullptr;
    Material* material = nullptr;

    MaterialSetup()
    {
        InstallShaderLayerServices();
        device = new NullGfxDevice();
        SetGfxDevice(device);
        // The registry is emptied first because an earlier benchmark in the same process has
        // already filled it. The classes are then provided, registered and built before the shader
        // is created by its class ID.
        ResetClassRegistryForTests();
        ProvideGraphicsClasses();
        ProvideShaderClasses();
        ProvideMaterialClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
        shader->SetScript(kShaderText, false);
        material = Material::CreateMaterial(shader, 0);
    }

    ~MaterialSetup()
    {
        // Teardown runs against the order of creation: the material goes before the shader it was
        // made from, and the device is deleted only once it is no longer the current one.
        DeleteObject(material);
        DeleteObject(shader);
        CleanupDefaultShader();
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
        delete device;
        RemoveShaderLayerServices();
        CleanupPropertyNames();
    }
};

void BM_MaterialSetPass(benchmark::State& state)
{
    // Built outside the timed loop, so parsing the shader and registering classes don't count
    // towards the result.
    MaterialSetup setup;
    if (!setup.shader->IsSupported())
    {
        // SkipWithError only marks the run as failed and doesn't leave the function, hence the
        // return. The destructor of setup still runs.
        state.SkipWithError("the benchmark shader did not build");
        return;
    }
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
            benchmark::DoNotOptimize(setup.material->SetPass(0));
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_MaterialSetPass)->Unit(benchmark::kMillisecond);

// The calls ShaderState::Apply and Pass::ApplyPass make for this pass, with the pass's state
// objects, its combiners and the colour taken out beforehand.
void BM_DirectDeviceCalls(benchmark::State& state)
{
    MaterialSetup setup;
    if (!setup.shader->IsSupported())
    {
        state.SkipWithError("the benchmark shader did not build");
        return;
    }
    Pass& pass = setup.shader->GetIntShader().GetSubShader(0).GetPass(0);
    // Has to come before GetCombiners below, which would otherwise be read too early.
    setup.material->SetPass(0); // makes the combiners
    const ShaderState& passState = pass.GetState();
    const TextureCombinersHandle combiners = pass.GetCombiners();
    PropertySheet& sheet = setup.material->GetProperties();
    // Same values as the shader's _Color default, held locally so that no property lookup is
    // timed.
    const float color[4] = {1, 0.5f, 0.25f, 0.5f};
    GfxDevice& device = *setup.device;
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            device.DisableFog();
            device.SetShaders(nullptr, nullptr, &sheet);
            device.SetFFLighting(false, false, kColorMatDisabled);
            device.SetColor(color);
            device.SetBlendState(passState.blendState, 0.0f);
            device.SetDepthState(passState.depthState);
            device.SetRasterState(passState.rasterState);
            device.SetTextureCombiners(combiners, &sheet);
            // Matches the DoNotOptimize on each draw in BM_MaterialSetPass, so both loops carry a
            // similar overhead.
            benchmark::DoNotOptimize(&pass);
        }
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DirectDeviceCalls)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
