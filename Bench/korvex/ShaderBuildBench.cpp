// What turning shader text into a runtime shader costs per byte: the generated shader of
// GeneratedShaderText.h (its fixed-function subshaders) scanned, parsed and built on the null
// device, against the byte-classifying floor over the same text. Both report bytes per second.

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Bench/korvex/GeneratedShaderText.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderBuilder.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
struct ShaderTextSetup
{
    std::string text;
    benchshadertext::CharacterClasses classes;

    // The thread is marked as the main one and the services, device and globals are in place
    // before a benchmark builds a shader. The text is generated last and then stays the same for
    // both benchmarks.
    ShaderTextSetup()
    {
        SetCurrentThreadAsMainThread();
        InstallShaderLayerServices();
        SetGfxDevice(new NullGfxDevice());
        InitShaderGlobals();
        text = benchshadertext::GenerateShaderText(benchshadertext::TargetTextSize(),
                                                   benchshadertext::kWithoutProgramPasses);
    }
};

// The static is constructed on the first call. Both benchmarks call this ahead of their timed
// loop, so generating the text is never measured.
ShaderTextSetup& Setup()
{
    static ShaderTextSetup s_Setup;
    return s_Setup;
}

void BM_ParseAndBuildShader(benchmark::State& state)
{
    const std::string& text = Setup().text;
    for (auto _ : state)
    {
        // Errors, tree and shader are new in each iteration, and freeing them is timed too. They
        // are destroyed in reverse order: the shader goes before the tree it was built with.
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree;
        std::unique_ptr<IntShader> shader = CreateIntShaderFromText(text.data(), text.size(), tree, errors);
        if (shader == nullptr)
        {
            // SkipWithError doesn't leave the loop by itself, so the break has to follow it.
            state.SkipWithError("the generated shader did not build");
            break;
        }
        benchmark::DoNotOptimize(shader.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndBuildShader)->Unit(benchmark::kMillisecond);

void BM_ClassifyShaderTextBytes(benchmark::State& state)
{
    const ShaderTextSetup& setup = Setup();
    const std::string& text = setup.text;
    for (auto _ : state)
    {
        uint32_t counts[benchshadertext::kCharacterClassCount] = {};
        // Reading the bytes as unsigned char keeps the index in 0 to 255; a plain char can be
        // negative for bytes from 0x80 up.
        for (unsigned char c : text)
            ++counts[setup.classes.classOf[c]];
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ClassifyShaderTextBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
