// What the device's texture upload costs over the OpenGL calls it ends in: a 1024 x 1024 RGBA32
// texture with its eleven mip levels, uploaded through the device (defined anew, and replaced in
// place), against the same levels sent with glTexImage2D directly, on Mesa's software rasteriser
// (headless). "bytes_per_second" counts the source chain.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
const int kSize = 1024;
const int kMipCount = 11;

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

const std::vector<uint8_t>& GetChain()
{
    static const std::vector<uint8_t> s_Chain = [] {
        const int bytes = CalculateImageMipMapSize(kSize, kSize, kTexFormatRGBA32, kMipCount);
        std::vector<uint8_t> chain(static_cast<size_t>(bytes));
        for (size_t i = 0; i < chain.size(); ++i)
            chain[i] = static_cast<uint8_t>(i * 131 + 7);
        return chain;
    }();
    return s_Chain;
}

// A figure is only worth reading when the chain really went up.
bool CheckUploaded(benchmark::State& state, GfxDeviceGL& device, TextureID texture)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    device.BindTextureToUnit0(texture, kTexDim2D);
    GLint width = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    if (width == kSize && gl.glGetError() == GL_NO_ERROR)
        return true;
    state.SkipWithError("the texture did not reach OpenGL");
    return false;
}

void SetBytesProcessed(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GetChain().size()));
}

void BM_DeviceUploadTexture2D(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t>& chain = GetChain();
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, kTexDim2D, chain.data(), kSize, kSize, kTexFormatRGBA32, kMipCount, 1, 0, 0);
    for (auto _ : state)
    {
        device->UploadTexture2D(texture, kTexDim2D, chain.data(), kSize, kSize, kTexFormatRGBA32, kMipCount, flags, 0,
                                0);
        GetGLEntryPoints().glFinish();
    }
    CheckUploaded(state, *device, texture);
    device->DeleteTexture(texture);
    SetBytesProcessed(state);
}
// 1: defined anew every time; 0: the levels replaced in place.
BENCHMARK(BM_DeviceUploadTexture2D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DirectTexImage2D(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLEntryPoints& gl = GetGLEntryPoints();
    const std::vector<uint8_t>& chain = GetChain();
    const TextureID texture = device->CreateTextureID();
    device->BindTextureToUnit0(texture, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto uploadChain = [&gl, &chain] {
        const uint8_t* level = chain.data();
        for (int l = 0, side = kSize; l < kMipCount; ++l, side = side > 1 ? side / 2 : 1)
        {
            gl.glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
            level += CalculateImageSize(side, side, kTexFormatRGBA32);
        }
        gl.glFinish();
    };
    // As for the device: the texture's storage exists before the timing starts.
    uploadChain();
    for (auto _ : state)
        uploadChain();
    CheckUploaded(state, *device, texture);
    device->DeleteTexture(texture);
    SetBytesProcessed(state);
}
BENCHMARK(BM_DirectTexImage2D)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
