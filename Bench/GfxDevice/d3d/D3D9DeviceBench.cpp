// The Direct3D 9 device's own costs over the recording layer, which only counts the calls that
// reach it. State: 10,000 redundant state changes (blend, depth, stencil, raster in turn) with the
// caches working, against the same requests with the cache invalidated before each one, so that
// every request reaches the layer; the counter gives the calls that reached the layer per change,
// and the time of one iteration divided by 10,000 the cost of one change. Streaming: 1,000 small
// chunks a frame written through the streaming buffer (lock, write, unlock, draw), against plain
// memcpy of the same bytes.

#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Drives one Direct3D 9 device, created on first use over a recorder and kept for the whole run,
// and measures how much work its state caches and streaming buffer add. Both state benchmarks go
// through RunStateChanges and differ only in whether the cache is invalidated before each request.
// The recorder's call count keeps growing across benchmarks, so each run works with the difference
// from its own start. The streaming benchmark and its memcpy counterpart report bytes per second
// for equal amounts of data.
const int kStateChanges = 10000;
const int kChunksPerFrame = 1000;
const uint32_t kChunkVertices = 24; // a few quads of GUI or particles
const uint32_t kChunkChannels = kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;

uint64_t VideoMemory()
{
    return 256ull * 1024 * 1024;
}

// The device on the recording layer, made once for every benchmark.
struct RecordedDevice
{
    // Declared before the device, so it is destroyed after it and the device can still make calls
    // while shutting down.
    D3D9Recording::Recorder recorder;
    std::unique_ptr<GfxDeviceD3D9> device;

    RecordedDevice()
    {
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        SetVideoMemoryQuery(&VideoMemory);
        // Describes the adapter the device will find: its one display mode, its capabilities and
        // eight texture units. It is filled in before the recorder is installed and the device
        // created, so that they start from these values. The mode matches the 640 by 480 asked for
        // below.
        D3D9Recording::Script& script = recorder.GetScript();
        script.modes[D3D9::kFmtX8R8G8B8] = {{640, 480, 60, D3D9::kFmtX8R8G8B8}};
        script.caps.devCaps = D3D9::kDevCapsHWTransformAndLight;
        script.caps.primitiveMiscCaps = D3D9::kMiscCapsSeparateAlphaBlend;
        script.caps.rasterCaps = D3D9::kRasterCapsDepthBias | D3D9::kRasterCapsSlopeScaleDepthBias;
        script.caps.maxSimultaneousTextures = 8;
        recorder.Install();
        device.reset(static_cast<GfxDeviceD3D9*>(CreateGfxDeviceD3D9(false)));
        // Only its address is used, as the window handle. It is static so that the address stays
        // valid after the constructor returns.
        static int window;
        int a, b, c, d;
        InitializeOrResetD3D9Device(&window, 640, 480, 0, false, false, 0, a, b, c, d);
        // Recording stops once the setup is done, so the millions of benchmark calls are not
        // stored. The call count is still read by RunStateChanges.
        recorder.SetRecording(false);
    }
};

RecordedDevice& GetRecordedDevice()
{
    static RecordedDevice s_Device;
    return s_Device;
}

struct StateSet
{
    const DeviceBlendState* blend;
    const DeviceDepthState* depth;
    const DeviceStencilState* stencil;
    const DeviceRasterState* raster;
};

// The returned list fills StateSet by position, so its order has to follow the order of the
// members.
StateSet MakeStates(GfxDevice& device)
{
    GfxBlendState blend;
    blend.srcBlend = kBlendSrcAlpha;
    blend.dstBlend = kBlendOneMinusSrcAlpha;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    GfxRasterState raster;
    raster.depthBias = 1;
    return {device.CreateBlendState(blend), device.CreateDepthState(GfxDepthState()),
            device.CreateStencilState(stencil), device.CreateRasterState(raster)};
}

void RunStateChanges(benchmark::State& state, bool invalidateEachTime)
{
    RecordedDevice& recorded = GetRecordedDevice();
    GfxDeviceD3D9& device = *recorded.device;
    const StateSet states = MakeStates(device);
    // Makes both variants start with nothing cached. In the cached run the first request of each
    // kind therefore still reaches the layer, and the later ones repeat it.
    device.InvalidateState();
    const uint64_t callsBefore = recorded.recorder.GetCallCount();
    for (auto _ : state)
    {
        // 2,500 rounds of four kinds make the 10,000 changes. Adding a kind means changing the
        // divisor too, or the counter would be wrong.
        for (int i = 0; i < kStateChanges / 4; ++i)
        {
            // Repeated before each of the four requests, so each one pays for an invalidation. The
            // invalidated time thus holds 10,000 of these calls an iteration besides the state
            // changes themselves.
            if (invalidateEachTime)
                device.InvalidateState();
            device.SetBlendState(states.blend, 0.5f);
            if (invalidateEachTime)
                device.InvalidateState();
            device.SetDepthState(states.depth);
            if (invalidateEachTime)
                device.InvalidateState();
            device.SetStencilState(states.stencil, 1);
            if (invalidateEachTime)
                device.InvalidateState();
            device.SetRasterState(states.raster);
        }
    }
    // In the cached run the few first calls are divided by a large number, so the counter comes
    // out close to 0. In the other it can exceed 1, since one state object may need several device
    // calls.
    const double changes = static_cast<double>(state.iterations()) * kStateChanges;
    state.counters["layer_calls_per_change"] =
        static_cast<double>(recorded.recorder.GetCallCount() - callsBefore) / changes;
}

void BM_D3D9RedundantStateChangesCached(benchmark::State& state)
{
    RunStateChanges(state, false);
}
BENCHMARK(BM_D3D9RedundantStateChangesCached);

void BM_D3D9RedundantStateChangesInvalidated(benchmark::State& state)
{
    RunStateChanges(state, true);
}
BENCHMARK(BM_D3D9RedundantStateChangesInvalidated);

void BM_D3D9StreamedChunks(benchmark::State& state)
{
    RecordedDevice& recorded = GetRecordedDevice();
    DynamicVBO& stream = recorded.device->GetDynamicVBO();
    const uint32_t stride = GetVertexChannelsStride(kChunkChannels);
    std::vector<uint8_t> source(kChunkVertices * stride, 0x5A);
    ChannelBindings bindings;
    for (auto _ : state)
    {
        for (int chunk = 0; chunk < kChunksPerFrame; ++chunk)
        {
            void* vertices = nullptr;
            uint16_t* indices = nullptr;
            // Asks for 24 vertices and no indices, as quads need none from the caller. A failure
            // ends the benchmark with an error, since there would be no memory to write to.
            if (!stream.GetChunk(kChunkChannels, kChunkVertices, 0, DynamicVBO::kDrawQuads, &vertices, &indices))
            {
                state.SkipWithError("no chunk");
                return;
            }
            memcpy(vertices, source.data(), source.size());
            // The chunk has to be released before it is drawn, because releasing ends the write to
            // the locked memory. The count passed is the full amount requested.
            stream.ReleaseChunk(kChunkVertices, 0);
            // 24 vertices are 6 quads, and with two triangles each the count is 24 / 2 = 12.
            stream.DrawChunk(bindings, kChunkVertices / 2);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunksPerFrame * source.size());
}
BENCHMARK(BM_D3D9StreamedChunks);

void BM_MemcpyOfTheSameChunks(benchmark::State& state)
{
    const uint32_t stride = GetVertexChannelsStride(kChunkChannels);
    std::vector<uint8_t> source(kChunkVertices * stride, 0x5A);
    std::vector<uint8_t> destination(1048576);
    for (auto _ : state)
    {
        size_t offset = 0;
        for (int chunk = 0; chunk < kChunksPerFrame; ++chunk)
        {
            // Returns to the start when the next chunk would pass the end of the megabyte. With
            // 1,000 chunks an iteration this happens only if a chunk is larger than 1,048 bytes,
            // meaning a stride above 43.
            if (offset + source.size() > destination.size())
                offset = 0;
            memcpy(destination.data() + offset, source.data(), source.size());
            offset += source.size();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunksPerFrame * source.size());
}
BENCHMARK(BM_MemcpyOfTheSameChunks);
} // namespace

BENCHMARK_MAIN();
