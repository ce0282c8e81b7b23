// Render code sets the whole render state before every draw and relies on the OpenGL device to
// drop what did not change. These measure 10,000 redundant state changes (blend, depth, stencil,
// raster and a texture bind, in turn) through the device, against the OpenGL calls the same
// changes take when made directly, every time, on Mesa's software rasteriser (headless). The
// counter "gl_calls" is how many OpenGL calls one pass of 10,000 changes issued.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
const int kStateChanges = 10000;
const int kStateKinds = 5;
const TextureID kTexture = 7;

// The device on a small headless frame, made once for the whole run.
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
    blend.srcBlendAlpha = kBlendSrcAlpha;
    blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    GfxDepthState depth;
    depth.depthFunc = kFuncLEqual;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    StateSet states;
    states.blend = device.CreateBlendState(blend);
    states.depth = device.CreateDepthState(depth);
    states.stencil = device.CreateStencilState(stencil);
    states.raster = device.CreateRasterState(GfxRasterState());
    return states;
}

// Counts every OpenGL call the state changes can make, while forwarding to the driver.
int s_CallCount = 0;
template <auto Member, typename Pointer = decltype(Member)>
struct CountedEntry;
template <auto Member, typename Result, typename... Arguments>
struct CountedEntry<Member, Result (*GLEntryPoints::*)(Arguments...)>
{
    static inline Result (*real)(Arguments...) = nullptr;
    static Result Call(Arguments... arguments)
    {
        ++s_CallCount;
        return real(arguments...);
    }
    static void Install(GLEntryPoints& table)
    {
        if (table.*Member == nullptr)
            return;
        real = table.*Member;
        table.*Member = &Call;
    }
};

// One pass of the changes through the device, with the OpenGL calls it made counted.
int CountDeviceCalls(GfxDeviceGL& device, const StateSet& states)
{
    GLEntryPoints& table = GetGLEntryPoints();
    const GLEntryPoints saved = table;
    CountedEntry<&GLEntryPoints::glEnable>::Install(table);
    CountedEntry<&GLEntryPoints::glDisable>::Install(table);
    CountedEntry<&GLEntryPoints::glBlendFuncSeparateEXT>::Install(table);
    CountedEntry<&GLEntryPoints::glBlendFunc>::Install(table);
    CountedEntry<&GLEntryPoints::glColorMask>::Install(table);
    CountedEntry<&GLEntryPoints::glAlphaFunc>::Install(table);
    CountedEntry<&GLEntryPoints::glDepthFunc>::Install(table);
    CountedEntry<&GLEntryPoints::glDepthMask>::Install(table);
    CountedEntry<&GLEntryPoints::glStencilFuncSeparate>::Install(table);
    CountedEntry<&GLEntryPoints::glStencilOpSeparate>::Install(table);
    CountedEntry<&GLEntryPoints::glStencilFunc>::Install(table);
    CountedEntry<&GLEntryPoints::glStencilOp>::Install(table);
    CountedEntry<&GLEntryPoints::glStencilMask>::Install(table);
    CountedEntry<&GLEntryPoints::glCullFace>::Install(table);
    CountedEntry<&GLEntryPoints::glPolygonOffset>::Install(table);
    CountedEntry<&GLEntryPoints::glActiveTextureARB>::Install(table);
    CountedEntry<&GLEntryPoints::glBindTexture>::Install(table);
    s_CallCount = 0;
    for (int i = 0; i < kStateChanges / kStateKinds; ++i)
    {
        device.SetBlendState(states.blend, 0.5f);
        device.SetDepthState(states.depth);
        device.SetStencilState(states.stencil, 1);
        device.SetRasterState(states.raster);
        device.SetTexture(0, kTexture, kTexDim2D);
    }
    table = saved;
    return s_CallCount;
}

void BM_RedundantStateChangesThroughGLDevice(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    device->InvalidateState();
    const StateSet states = MakeStates(*device);
    // The first of each kind reaches OpenGL once; then every change is redundant.
    device->SetBlendState(states.blend, 0.5f);
    device->SetDepthState(states.depth);
    device->SetStencilState(states.stencil, 1);
    device->SetRasterState(states.raster);
    device->SetTexture(0, kTexture, kTexDim2D);
    for (auto _ : state)
    {
        for (int i = 0; i < kStateChanges / kStateKinds; ++i)
        {
            device->SetBlendState(states.blend, 0.5f);
            device->SetDepthState(states.depth);
            device->SetStencilState(states.stencil, 1);
            device->SetRasterState(states.raster);
            device->SetTexture(0, kTexture, kTexDim2D);
        }
        benchmark::ClobberMemory();
    }
    state.counters["gl_calls"] = double(CountDeviceCalls(*device, states));
    state.counters["ns_per_change"] = benchmark::Counter(double(kStateChanges) * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kStateChanges);
}
BENCHMARK(BM_RedundantStateChangesThroughGLDevice)->Unit(benchmark::kMicrosecond);

// The calls each change takes when sent in full: what the device sends the first time.
void BM_SameStateChangesAsDirectGLCalls(benchmark::State& state)
{
    GfxDeviceGL* device = GetBenchDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GLEntryPoints& gl = GetGLEntryPoints();
    const int callsPerPass = 2 + 3 + 6 + 4 + 2;
    for (auto _ : state)
    {
        for (int i = 0; i < kStateChanges / kStateKinds; ++i)
        {
            gl.glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            gl.glEnable(GL_BLEND);

            gl.glDepthFunc(GL_LEQUAL);
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDepthMask(GL_TRUE);

            gl.glEnable(GL_STENCIL_TEST);
            gl.glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 1, 255);
            gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_KEEP);
            gl.glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 1, 255);
            gl.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
            gl.glStencilMask(255);

            gl.glCullFace(GL_BACK);
            gl.glEnable(GL_CULL_FACE);
            gl.glPolygonOffset(0, 0);
            gl.glDisable(GL_POLYGON_OFFSET_FILL);

            gl.glActiveTextureARB(GL_TEXTURE0_ARB);
            gl.glBindTexture(GL_TEXTURE_2D, kTexture);
        }
        benchmark::ClobberMemory();
    }
    // The device's caches no longer know what OpenGL holds.
    device->InvalidateState();
    state.counters["gl_calls"] = double(callsPerPass * (kStateChanges / kStateKinds));
    state.counters["ns_per_change"] = benchmark::Counter(double(kStateChanges) * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kStateChanges);
}
BENCHMARK(BM_SameStateChangesAsDirectGLCalls)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
