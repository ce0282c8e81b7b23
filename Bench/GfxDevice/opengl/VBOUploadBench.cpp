// A frame of 1,000 small meshes (24 vertices each: position, normal, one texture coordinate; the
// size of a skinned prop or a rebuilt text line) whose vertices are rewritten every frame. Each
// mesh goes into its OpenGL buffer object the way the device uploads it: the buffer re-specified,
// mapped, the streams interleaved into it, unmapped, on Mesa's software rasteriser (headless).
// Against it: the same bytes interleaved into system memory (the CPU's part alone), and a plain
// memcpy of the interleaved bytes (the floor). Bytes per second are the interleaved vertex bytes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
const int kMeshes = 1000;
const uint32_t kVerticesPerMesh = 24;
const uint32_t kStride = 12 + 12 + 8;
const size_t kMeshBytes = static_cast<size_t>(kVerticesPerMesh) * kStride;

GfxDeviceGL* GetBenchDevice()
{
    static GfxDeviceGL* s_Device = [] {
        UseSoftwareGL();
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
        GfxDeviceGL* device = static_cast<GfxDeviceGL*>(CreateGfxDeviceGL());
        if (device == nullptr)
            return device;
        SetGfxDevice(device);
        if (!CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid())
            return static_cast<GfxDeviceGL*>(nullptr);
        return device;
    }();
    return s_Device;
}

// The separate streams of every mesh of the frame, as meshes keep them.
struct FrameStreams
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;

    FrameStreams()
        : positions(kMeshes * kVerticesPerMesh * 3), normals(kMeshes * kVerticesPerMesh * 3),
          uvs(kMeshes * kVerticesPerMesh * 2)
    {
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = normals[i] = static_cast<float>(i % 97) * 0.5f;
        for (size_t i = 0; i < uvs.size(); ++i)
            uvs[i] = static_cast<float>(i % 13) * 0.25f;
    }

    VertexStreamData Mesh(int mesh)
    {
        VertexStreamData streams;
        const size_t first = static_cast<size_t>(mesh) * kVerticesPerMesh;
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(&positions[first * 3]);
        streams.channels[kVertexChannelNormal] = reinterpret_cast<uint8_t*>(&normals[first * 3]);
        streams.channels[kVertexChannelTexCoord0] = reinterpret_cast<uint8_t*>(&uvs[first * 2]);
        streams.vertexCount = kVerticesPerMesh;
        return streams;
    }
};

void SetFrameCounters(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMeshes * static_cast<int64_t>(kMeshBytes));
    state.counters["meshes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMeshes, benchmark::Counter::kIsRate);
}

void BM_UploadIntoMappedBufferObjects(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    FrameStreams frame;
    std::vector<std::unique_ptr<VBO>> meshes;
    for (int mesh = 0; mesh < kMeshes; ++mesh)
    {
        meshes.emplace_back(device->CreateVBO());
        meshes.back()->SetUsageHint(kVBOUsageDynamic);
        meshes.back()->UpdateVertexData(frame.Mesh(mesh));
    }
    for (auto _ : state)
    {
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            meshes[mesh]->UpdateVertexData(frame.Mesh(mesh));
    }
    device->FinishRendering();
    SetFrameCounters(state);
}
BENCHMARK(BM_UploadIntoMappedBufferObjects)->Unit(benchmark::kMillisecond);

void BM_InterleaveIntoSystemMemory(benchmark::State& state)
{
    FrameStreams frame;
    std::vector<uint8_t> destination(kMeshes * kMeshBytes);
    for (auto _ : state)
    {
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            InterleaveVertexStreams(frame.Mesh(mesh), destination.data() + mesh * kMeshBytes);
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}
BENCHMARK(BM_InterleaveIntoSystemMemory)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheInterleavedBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(kMeshes * kMeshBytes, 7);
    std::vector<uint8_t> destination(kMeshes * kMeshBytes);
    for (auto _ : state)
    {
        for (int mesh = 0; mesh < kMeshes; ++mesh)
            std::memcpy(destination.data() + mesh * kMeshBytes, source.data() + mesh * kMeshBytes, kMeshBytes);
        benchmark::ClobberMemory();
    }
    SetFrameCounters(state);
}
BENCHMARK(BM_MemcpyOfTheInterleavedBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
