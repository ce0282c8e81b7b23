// A screenshot is written inside the frame that asked for it, so its whole cost is one long frame.
// These measure a 1024 × 768 screenshot through the full path (read back through the device, drop
// alpha, PNG-encode, write a file in the temporary folder) against the read-back alone (one
// glReadPixels of the frame) and against copying the same 1024 × 768 × 4 bytes in memory, on
// Mesa's software rasteriser (headless). The frame is one flat colour, which PNG compresses best:
// a real frame costs the encoder more.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/TestSupport/SoftwareGL.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
const int kWidth = 1024;
const int kHeight = 768;
const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

// The device on a headless frame of the screenshot's size, with a screen of that size, made once
// for the whole run.
GfxDeviceGL* GetBenchDevice()
{
    static ScreenManager s_Screen;
    static GfxDeviceGL* s_Device = [] {
        UseSoftwareGL();
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
        GfxDeviceGL* device = static_cast<GfxDeviceGL*>(CreateGfxDeviceGL());
        if (device == nullptr)
            return device;
        SetGfxDevice(device);
        if (!CreateWindowGraphicsContext(nullptr, kWidth, kHeight, 0, nullptr).IsValid())
            return static_cast<GfxDeviceGL*>(nullptr);
        device->SetBackBufferStats(kWidth, kHeight, 4, 4, 4, 0);
        s_Screen.SetSize(kWidth, kHeight);
        SetScreenManager(&s_Screen);
        const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        device->Clear(kGfxClearAll, color, 1.0f, 0);
        return device;
    }();
    return s_Device;
}

void SetBytesProcessed(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}

void BM_CaptureScreenshot(benchmark::State& state)
{
    if (GetBenchDevice() == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::string folder = testfolder::MakeTemporaryFolder("screenshot-bench");
    if (folder.empty())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = folder + "/shot.png";
    for (auto _ : state)
    {
        RequestScreenshot(path);
        CaptureScreenshotIfPending();
    }
    SetBytesProcessed(state);
    testfolder::RemoveFolder(folder);
}
BENCHMARK(BM_CaptureScreenshot)->Unit(benchmark::kMillisecond);

void BM_ReadPixelsOnly(benchmark::State& state)
{
    if (GetBenchDevice() == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLEntryPoints& gl = GetGLEntryPoints();
    std::vector<uint8_t> pixels(kFrameBytes);
    for (auto _ : state)
    {
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    SetBytesProcessed(state);
}
BENCHMARK(BM_ReadPixelsOnly)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> source(kFrameBytes, 0x5a);
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetBytesProcessed(state);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
