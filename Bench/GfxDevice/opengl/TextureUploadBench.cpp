// What the device's texture upload costs over the OpenGL calls it ends in: a 1024 x 1024 and a
// 2048 x 2048 RGBA32 texture with their full mip chains, uploaded through the device (defined
// anew, and replaced in place), against the same levels sent with glTexImage2D directly, on
// Mesa's software rasteriser (headless). "bytes_per_second" counts the source chain.

#include <cstdint>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{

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

int MipCount(int size)
{
    return CalculateMipMapCount3D(size, size, 1);
}

const std::vector<uint8_t>& GetChain(int size)
{
    static std::map<int, std::vector<uint8_t>> s_Chains;
    std::vector<uint8_t>& chain = s_Chains[size];
    if (chain.empty())
    {
        chain.resize(static_cast<size_t>(CalculateImageMipMapSize(size, size, kTexFormatRGBA32, MipCount(size))));
        for (size_t i = 0; i < chain.size(); ++i)
            chain[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return chain;
}

// A figure is only worth reading when the chain really went up.
bool CheckUploaded(benchmark::State& state, GfxDeviceGL& device, TextureID texture, int size)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    device.BindTextureToUnit0(texture, kTexDim2D);
    GLint width = 0;
    gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    if (width == size && gl.glGetError() == GL_NO_ERROR)
        return true;
    state.SkipWithError("the texture did not reach OpenGL");
    return false;
}

void SetBytesProcessed(benchmark::State& state, int size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(GetChain(size).size()));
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
    const int size = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& chain = GetChain(size);
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, kTexDim2D, chain.data(), size, size, kTexFormatRGBA32, MipCount(size), 1, 0, 0);
    for (auto _ : state)
    {
        device->UploadTexture2D(texture, kTexDim2D, chain.data(), size, size, kTexFormatRGBA32, MipCount(size), flags,
                                0, 0);
        GetGLEntryPoints().glFinish();
    }
    CheckUploaded(state, *device, texture, size);
    device->DeleteTexture(texture);
    SetBytesProcessed(state, size);
}
// 1: defined anew every time; 0: the levels replaced in place. Then the side.
BENCHMARK(BM_DeviceUploadTexture2D)
    ->Args({1, 1024})
    ->Args({0, 1024})
    ->Args({1, 2048})
    ->Args({0, 2048})
    ->Unit(benchmark::kMillisecond);

void BM_DirectTexImage2D(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLEntryPoints& gl = GetGLEntryPoints();
    const int size = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& chain = GetChain(size);
    const TextureID texture = device->CreateTextureID();
    device->BindTextureToUnit0(texture, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto uploadChain = [&gl, &chain, size] {
        const uint8_t* level = chain.data();
        for (int l = 0, side = size; l < MipCount(size); ++l, side = side > 1 ? side / 2 : 1)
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
    CheckUploaded(state, *device, texture, size);
    device->DeleteTexture(texture);
    SetBytesProcessed(state, size);
}
BENCHMARK(BM_DirectTexImage2D)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
