// Stripify grows one best strip per start triangle and tries three start edges for each, so its
// cost follows the number of strips as well as the triangle count. These measure terrain-patch
// sized grids up to a large mesh, and a scrambled mesh with holes that falls into many short
// strips.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Utilities/Stripify.h"

namespace
{
std::vector<uint32_t> Grid(uint32_t size)
{
    std::vector<uint32_t> list;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            uint32_t v00 = y * (size + 1) + x, v10 = v00 + 1, v01 = v00 + size + 1, v11 = v01 + 1;
            list.insert(list.end(), {v00, v10, v11, v00, v11, v01});
        }
    return list;
}

// Every fourth triangle dropped and the rest shuffled: many short strips.
std::vector<uint32_t> HoledShuffledGrid(uint32_t size)
{
    std::vector<uint32_t> grid = Grid(size);
    std::vector<uint32_t> order;
    for (uint32_t t = 0; t < grid.size() / 3; ++t)
        if (t % 4 != 3)
            order.push_back(t);
    uint32_t state = 12345;
    for (size_t i = order.size(); i > 1; --i)
    {
        state = state * 1664525u + 1013904223u;
        std::swap(order[i - 1], order[(state >> 8) % i]);
    }
    std::vector<uint32_t> list;
    for (uint32_t t : order)
        list.insert(list.end(), grid.begin() + t * 3, grid.begin() + t * 3 + 3);
    return list;
}

uint32_t LargestSize(uint32_t size)
{
    // The smoke run in test builds keeps to small meshes.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? std::min<uint32_t>(size, 16) : size;
}

void Run(benchmark::State& state, const std::vector<uint32_t>& list)
{
    std::vector<uint32_t> strip;
    for (auto _ : state)
    {
        bool ok = Stripify(list.data(), list.size(), strip);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(strip.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(list.size() / 3));
    state.counters["strip_length"] = double(strip.size());
}

void BM_StripifyGrid(benchmark::State& state)
{
    Run(state, Grid(LargestSize(uint32_t(state.range(0)))));
}
BENCHMARK(BM_StripifyGrid)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_StripifyHoledShuffledGrid(benchmark::State& state)
{
    Run(state, HoledShuffledGrid(LargestSize(uint32_t(state.range(0)))));
}
BENCHMARK(BM_StripifyHoledShuffledGrid)->Arg(16)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_StripToTriangleList(benchmark::State& state)
{
    std::vector<uint32_t> list = Grid(LargestSize(uint32_t(state.range(0))));
    std::vector<uint32_t> strip;
    Stripify(list.data(), list.size(), strip);
    std::vector<uint16_t> strip16(strip.begin(), strip.end());
    std::vector<uint32_t> triangles;
    for (auto _ : state)
    {
        triangles.clear();
        StripToTriangleList(strip16.data(), strip16.size(), triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(strip16.size()));
}
BENCHMARK(BM_StripToTriangleList)->Arg(128);
} // namespace

BENCHMARK_MAIN();
