// What scanning and parsing shader text costs per byte, without building: the generated shader of
// GeneratedShaderText.h, with its passes of per-platform programs, parsed into its tree, against
// the byte-classifying floor over the same text. Both report bytes per second.

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Bench/korvex/GeneratedShaderText.h"
#include "External/korvex/Library/ShaderParser.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
const int kRendererOpenGL = 0;

struct ShaderTextSetup
{
    std::string text;
    benchshadertext::CharacterClasses classes;

    ShaderTextSetup()
        : text(benchshadertext::GenerateShaderText(benchshadertext::TargetTextSize(),
                                                   benchshadertext::kWithProgramPasses))
    {
    }
};

const ShaderTextSetup& Setup()
{
    static const ShaderTextSetup s_Setup;
    return s_Setup;
}

void BM_ParseShaderText(benchmark::State& state)
{
    const std::string& text = Setup().text;
    for (auto _ : state)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree = ParseShader(text.data(), text.size(), kRendererOpenGL, errors);
        if (tree == nullptr || errors.HasErrors())
        {
            state.SkipWithError("the generated shader did not parse");
            break;
        }
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseShaderText)->Unit(benchmark::kMillisecond);

void BM_ClassifyParsedTextBytes(benchmark::State& state)
{
    const ShaderTextSetup& setup = Setup();
    for (auto _ : state)
    {
        uint32_t counts[benchshadertext::kCharacterClassCount] = {};
        for (unsigned char c : setup.text)
            ++counts[setup.classes.classOf[c]];
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.text.size()));
}
BENCHMARK(BM_ClassifyParsedTextBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
