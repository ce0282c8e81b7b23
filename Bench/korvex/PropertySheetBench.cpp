// What a pass costs in property work per draw. Gathering: 8 values (3 floats, 3 vectors, 2 texture
// environments; some in the material's sheet, some in the global sheet) for each of 100,000
// draws, against a plain std::map<int, float> find of the same 8 keys. Binding: one texture stage
// prepared from its environment and applied on the null device for each of 100,000 draws,
// against copying the stage's 20 floats (matrix and tiling-offset).

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"

namespace
{
// Each pass of a timed loop runs this many draws, so the reported time is for 100,000 draws and
// the item rate has to multiply the count back in.
const int kDraws = 100000;
// The sum of the three array lengths in DrawSetup, 3 + 3 + 2. It serves just as a factor in the
// item rate, so a change to those arrays must change it too or the rate per value comes out wrong.
const int kValuesPerDraw = 8;

// The shader layer, a null device and a material that uses eight properties.
struct DrawSetup
{
    NullGfxDevice* device;
    PropertySheet material;
    FastPropertyName floats[3];
    FastPropertyName vectors[3];
    FastPropertyName textures[2];

    // Services, device and shader globals come up in that order, before the first name is
    // initialised and the first property is set. The destructor takes them down in reverse.
    DrawSetup()
    {
        InstallShaderLayerServices();
        device = new NullGfxDevice();
        SetGfxDevice(device);
        InitShaderGlobals();
        const char* floatNames[3] = {"_Shininess", "_Cutoff", "_Parallax"};
        const char* vectorNames[3] = {"_Color", "_SpecColor", "_Emission"};
        const char* textureNames[2] = {"_MainTex", "_BumpMap"};
        for (int i = 0; i < 3; ++i)
        {
            floats[i].Init(floatNames[i]);
            vectors[i].Init(vectorNames[i]);
        }
        for (int i = 0; i < 2; ++i)
            textures[i].Init(textureNames[i]);
        // Two of each kind in the material, the rest in the global sheet; other properties around
        // them so the maps are not trivially small.
        for (int i = 0; i < 20; ++i)
        {
            // One filler name serves a float and a vector, so the material gets 20 entries of
            // either kind besides the two that are looked up.
            FastPropertyName filler(("_Filler" + std::to_string(i)).c_str());
            material.SetFloat(filler, 1.0f);
            material.SetVector(filler, Vector4f(1, 1, 1, 1));
        }
        material.SetFloat(floats[0], 0.5f);
        material.SetFloat(floats[1], 0.25f);
        GetGlobalProperties()->SetFloat(floats[2], 0.02f);
        material.SetVector(vectors[0], Vector4f(1, 0, 0, 1));
        material.SetVector(vectors[1], Vector4f(0.5f, 0.5f, 0.5f, 1));
        GetGlobalProperties()->SetVector(vectors[2], Vector4f(0, 0, 0, 0));
        ShaderTexture texture;
        texture.textureID = device->CreateTextureID();
        texture.dimension = kTexDim2D;
        texture.deviceWidth = texture.deviceHeight = 256;
        material.SetTextureWithPlacement(textures[0], &texture, 2, 2, 0.5f, 0, 0, 0, 0);
        // With two textures, one goes into each sheet. The binding benchmarks use the first, which
        // is in the material.
        GetGlobalProperties()->SetTexture(textures[1], &texture);
    }

    // The current device is set to null before the object is deleted, so it doesn't refer to freed
    // memory while the services and names are removed.
    ~DrawSetup()
    {
        CleanupShaderGlobals();
        SetGfxDevice(nullptr);
        delete device;
        RemoveShaderLayerServices();
        CleanupPropertyNames();
    }
};

void BM_GatherPropertyValues(benchmark::State& state)
{
    // Built ahead of the loop over state, so the setup isn't part of the measured time.
    DrawSetup setup;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int draw = 0; draw < kDraws; ++draw)
        {
            for (const FastPropertyName& name : setup.floats)
                sum += GetShaderFloat(&setup.material, name);
            for (const FastPropertyName& name : setup.vectors)
                sum += GetShaderVector(&setup.material, name).x;
            // The result is dereferenced with no null check, so both names must find an
            // environment in one of the two sheets. The ID is added as a float just to make the
            // lookup count towards the sum.
            for (const FastPropertyName& name : setup.textures)
                sum += static_cast<float>(GetShaderTexEnv(&setup.material, name, kTexDim2D)->GetTextureID());
        }
        benchmark::DoNotOptimize(sum);
    }
    // One iteration counts 100,000 x 8 = 800,000 items, so the rate is per value and not per draw.
    state.SetItemsProcessed(state.iterations() * kDraws * kValuesPerDraw);
}
BENCHMARK(BM_GatherPropertyValues)->Unit(benchmark::kMillisecond);

void BM_PlainMapFindOfTheSameKeys(benchmark::State& state)
{
    DrawSetup setup;
    std::map<int, float> values;
    for (const auto& entry : setup.material.GetFloats())
        values[entry.first] = entry.second;
    std::vector<int> keys;
    for (const FastPropertyName& name : setup.floats)
        keys.push_back(name.index);
    for (const FastPropertyName& name : setup.vectors)
        keys.push_back(name.index);
    for (const FastPropertyName& name : setup.textures)
        keys.push_back(name.index);
    // emplace leaves a key that is already present alone, so floats copied from the material keep
    // their values and missing keys get 1. After this each find in the timed loop hits.
    for (int key : keys)
        values.emplace(key, 1.0f);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int draw = 0; draw < kDraws; ++draw)
        {
            for (int key : keys)
            {
                auto found = values.find(key);
                sum += found != values.end() ? found->second : 0.0f;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws * kValuesPerDraw);
}
BENCHMARK(BM_PlainMapFindOfTheSameKeys)->Unit(benchmark::kMillisecond);

void BM_PrepareAndApplyTextureStage(benchmark::State& state)
{
    DrawSetup setup;
    TexEnv* texEnv = setup.material.FindTexEnv(setup.textures[0]);
    TextureStageData data;
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            texEnv->PrepareData(setup.textures[0], &setup.material, data);
            // The mask cycles through units 0 to 3: draws 0, 1, 2, 3, 4 go to units 0, 1, 2, 3, 0.
            ApplyTexEnvData(draw & 3, data);
        }
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PrepareAndApplyTextureStage)->Unit(benchmark::kMillisecond);

void BM_CopyTwentyStageFloats(benchmark::State& state)
{
    DrawSetup setup;
    TexEnv* texEnv = setup.material.FindTexEnv(setup.textures[0]);
    TextureStageData source;
    // Prepared once before timing starts, so the loop measures the copies and none of the
    // preparation.
    texEnv->PrepareData(setup.textures[0], &setup.material, source);
    float destination[20];
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            std::memcpy(destination, source.matrix, sizeof(source.matrix));
            // The matrix fills floats 0 to 15 and scaleOffset follows at 16 to 19, which uses up
            // destination's 20 floats exactly.
            std::memcpy(destination + 16, source.scaleOffset, sizeof(source.scaleOffset));
            // Makes the compiler treat memory as read after each draw; without it the repeated
            // copies of an unchanged source could be merged into one.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(destination);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_CopyTwentyStageFloats)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
