// MemoryPool against the general heap for small fixed-size records: a steady state of one
// allocation and one release per step, and bursts of N allocations followed by N releases.
#include "Runtime/Utilities/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{
const uint32_t kBubbleSize = 32768;

// Escapes a block through the read-only DoNotOptimize: gcc with ASan and UBSan miscompiles the
// read-write form on a pointer (the smoke run of the test build crashes inside the sanitizer).
void Escape(void* block)
{
    benchmark::DoNotOptimize(static_cast<const void*>(block));
}

void PoolAllocFreePair(benchmark::State& state)
{
    const uint32_t blockSize = static_cast<uint32_t>(state.range(0));
    MemoryPool pool(false, "bench", blockSize, kBubbleSize);
    for (auto _ : state)
    {
        void* block = pool.Allocate(blockSize);
        Escape(block);
        pool.Deallocate(block);
    }
}

void MallocFreePair(benchmark::State& state)
{
    const size_t blockSize = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = std::malloc(blockSize);
        Escape(block);
        std::free(block);
    }
}

void PoolBatch(benchmark::State& state)
{
    const uint32_t blockSize = static_cast<uint32_t>(state.range(0));
    const size_t count = static_cast<size_t>(state.range(1));
    MemoryPool pool(false, "bench", blockSize, kBubbleSize);
    std::vector<void*> blocks(count);
    for (auto _ : state)
    {
        for (size_t i = 0; i < count; ++i)
            blocks[i] = pool.Allocate(blockSize);
        benchmark::DoNotOptimize(blocks.data());
        for (size_t i = 0; i < count; ++i)
            pool.Deallocate(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}

void MallocBatch(benchmark::State& state)
{
    const size_t blockSize = static_cast<size_t>(state.range(0));
    const size_t count = static_cast<size_t>(state.range(1));
    std::vector<void*> blocks(count);
    for (auto _ : state)
    {
        for (size_t i = 0; i < count; ++i)
            blocks[i] = std::malloc(blockSize);
        benchmark::DoNotOptimize(blocks.data());
        for (size_t i = 0; i < count; ++i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
}

// Block sizes of the engine's pools on this build: list, set and map nodes, delayed-call nodes.
BENCHMARK(PoolAllocFreePair)->Arg(24)->Arg(48)->Arg(96);
BENCHMARK(MallocFreePair)->Arg(24)->Arg(48)->Arg(96);
BENCHMARK(PoolBatch)->Args({24, 1024})->Args({24, 65536})->Args({96, 1024})->Args({96, 65536});
BENCHMARK(MallocBatch)->Args({24, 1024})->Args({24, 65536})->Args({96, 1024})->Args({96, 65536});

BENCHMARK_MAIN();
