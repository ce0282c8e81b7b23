// Decoding a 64 KB Direct3D 11 program text (the kind, then letter pairs in lines of 64) into its
// bytecode, against a plain copy of the same 64 KB: what a shader's program costs to read beyond
// touching its bytes once. Both report bytes of text per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/d3d11/ProgramTextD3D11.h"

namespace
{
const size_t kTextBytes = 64 * 1024;

std::string MakeProgramText()
{
    std::string text = "vs_dx11";
    uint32_t state = 12345;
    size_t letters = 0;
    while (text.size() + 3 <= kTextBytes)
    {
        if (letters % 64 == 0)
            text += '\n';
        state = state * 1664525u + 1013904223u;
        text += static_cast<char>('a' + ((state >> 24) & 0xF));
        text += static_cast<char>('a' + ((state >> 16) & 0xF));
        letters += 2;
    }
    text.resize(kTextBytes, '\n');
    return text;
}

void BM_DecodeProgramText(benchmark::State& state)
{
    const std::string text = MakeProgramText();
    std::vector<uint8_t> bytecode;
    for (auto _ : state)
    {
        DecodeD3D11ProgramBytecode(text.data(), text.size(), bytecode);
        benchmark::DoNotOptimize(bytecode.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeProgramText);

void BM_CopyProgramText(benchmark::State& state)
{
    const std::string text = MakeProgramText();
    std::vector<char> copy(text.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyProgramText);
} // namespace

BENCHMARK_MAIN();
