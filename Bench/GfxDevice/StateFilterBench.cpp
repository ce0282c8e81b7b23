// Render code sets the whole render state before every draw and relies on the device to drop
// what did not change. These measure 10,000 redundant state changes (blend, depth, stencil,
// raster and a texture bind, in turn) through the filtering base of the device against the
// same calls made unfiltered into the recording device, where each one reaches the backend.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
const int kStateChanges = 10000;
const int kStateKinds = 5;

struct StateSet
{
    const DeviceBlendState* blend;
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    const DeviceRasterState* raster;
};

StateSet MakeStates(GfxDevice& device)
{
    GfxBlendState blend;
    blend.srcBlend = kBlendSrcAlpha;
    blend.dstBlend = kBlendOneMinusSrcAlpha;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    StateSet states;
    states.blend = device.CreateBlendState(blend);
    states.depth = device.CreateDepthState(GfxDepthState());
    states.stencil = device.CreateStencilState(stencil);
    states.raster = device.CreateRasterState(GfxRasterState());
    return states;
}

void BM_RedundantStateChangesFiltered(benchmark::State& state)
{
    RecordingGfxDevice device;
    const StateSet states = MakeStates(device);
    for (auto _ : state)
    {
        for (int i = 0; i < kStateChanges / kStateKinds; ++i)
        {
            device.SetBlendState(states.blend, 0.5f);
            device.SetDepthState(states.depth);
            device.SetStencilState(states.stencil, 1);
            device.SetRasterState(states.raster);
            device.SetTexture(0, 7, kTexDim2D);
        }
        benchmark::ClobberMemory();
    }
    // Only the first of each kind reached the backend.
    state.counters["reached_backend"] = double(device.GetCalls().size());
    state.SetItemsProcessed(state.iterations() * kStateChanges);
}
BENCHMARK(BM_RedundantStateChangesFiltered)->Unit(benchmark::kMicrosecond);

void BM_RedundantStateChangesUnfiltered(benchmark::State& state)
{
    RecordingGfxDevice device;
    const StateSet states = MakeStates(device);
    for (auto _ : state)
    {
        // The record keeps its capacity, so the loop measures the calls, not allocation.
        device.ClearCalls();
        for (int i = 0; i < kStateChanges / kStateKinds; ++i)
        {
            device.SetBlendStateImpl(*states.blend, 0.5f);
            device.SetDepthStateImpl(*states.depth);
            device.SetStencilStateImpl(*states.stencil, 1);
            device.SetRasterStateImpl(*states.raster);
            device.SetTextureImpl(0, 7, kTexDim2D);
        }
        benchmark::ClobberMemory();
    }
    state.counters["reached_backend"] = double(device.GetCalls().size());
    state.SetItemsProcessed(state.iterations() * kStateChanges);
}
BENCHMARK(BM_RedundantStateChangesUnfiltered)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
