// Fixed-function vertex shaders on Direct3D 9: building the shader of a key the device has not
// seen (link the fragments, assemble, create on the recording layer), per key over 1,000 distinct
// keys, against answering a key from the cache. The time of one iteration divided by 1,000 is the
// cost of one key. A smoke run builds every twentieth of the keys, which still has each kind.

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionKeyD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/ShaderGeneratorD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace FixedFunctionKeyD3D9;

namespace
{
const int kKeys = 1000;
const int kSmokeStride = 20;

uint64_t VideoMemory()
{
    return 256ull * 1024 * 1024;
}

struct RecordedDevice
{
    D3D9Recording::Recorder recorder;
    std::unique_ptr<GfxDeviceD3D9> device;

    RecordedDevice()
    {
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        SetVideoMemoryQuery(&VideoMemory);
        D3D9Recording::Script& script = recorder.GetScript();
        script.modes[D3D9::kFmtX8R8G8B8] = {{640, 480, 60, D3D9::kFmtX8R8G8B8}};
        script.caps.devCaps = D3D9::kDevCapsHWTransformAndLight;
        script.caps.vertexShaderVersion = 0xFFFE0200;
        script.caps.maxSimultaneousTextures = 8;
        recorder.Install();
        device.reset(static_cast<GfxDeviceD3D9*>(CreateGfxDeviceD3D9(false)));
        static int window;
        int a, b, c, d;
        InitializeOrResetD3D9Device(&window, 640, 480, 0, false, false, 0, a, b, c, d);
        recorder.SetRecording(false);
    }
};

RecordedDevice& Device()
{
    static RecordedDevice device;
    return device;
}

// 1,000 distinct keys of the kinds a scene has: lighting with each light mix, vertex colour,
// one to three texture units with their sources and matrices.
std::vector<uint64_t> MakeKeys()
{
    std::vector<uint64_t> keys;
    std::set<uint64_t> seen;
    for (int i = 0; static_cast<int>(keys.size()) < kKeys; ++i)
    {
        uint64_t key = 0;
        if (i & 1)
            key |= kLightingBit | (static_cast<uint64_t>((i >> 1) & 7) << 50);
        if (i & 16)
            key |= kSpecularBit;
        if (i & 32)
            key |= kVertexColorBit;
        const int units = 1 + (i >> 6) % 3;
        key = SetUnitCount(key, units);
        for (int unit = 0; unit < units; ++unit)
        {
            key = SetSource(key, unit, (i / 192 + unit) % 7);
            key = SetMatrixMode(key, unit, (i / 7 + unit) % 4);
        }
        key = SetColorMaterial(key, (i >> 8) % 3);
        if (seen.insert(key).second)
            keys.push_back(key);
    }
    if (std::getenv("QUARN_BENCH_SMOKE") != nullptr)
    {
        std::vector<uint64_t> some;
        for (size_t i = 0; i < keys.size(); i += kSmokeStride)
            some.push_back(keys[i]);
        keys.swap(some);
    }
    return keys;
}

void BM_FixedFunctionShaderBuild(benchmark::State& state)
{
    (void)Device();
    D3D9::Device& d3d = *GetD3D9Device();
    const std::vector<uint64_t> keys = MakeKeys();
    uint32_t groups = 0;
    for (auto _ : state)
    {
        FixedFunctionShaderCache cache;
        for (uint64_t key : keys)
            benchmark::DoNotOptimize(cache.GetFixedFunctionShader(key, d3d, groups));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void BM_FixedFunctionShaderCacheHit(benchmark::State& state)
{
    (void)Device();
    D3D9::Device& d3d = *GetD3D9Device();
    const std::vector<uint64_t> keys = MakeKeys();
    FixedFunctionShaderCache cache;
    uint32_t groups = 0;
    for (uint64_t key : keys)
        cache.GetFixedFunctionShader(key, d3d, groups);
    for (auto _ : state)
        for (uint64_t key : keys)
            benchmark::DoNotOptimize(cache.GetFixedFunctionShader(key, d3d, groups));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
} // namespace

BENCHMARK(BM_FixedFunctionShaderBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFunctionShaderCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
