// Packing the state of one view as the built-in serializers do: a Transform (position, rotation,
// scale) and a Rigidbody (position, rotation, velocity, angular velocity), against the last sent
// state while it stands still and while it moves, without delta, and a plain copy of the state's
// bytes for scale. The "bits" counter is the message size per view.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/StateDeltaPacker.h"

namespace
{
struct BenchViewState
{
    Vector3f position{1.0f, 2.0f, 3.0f};
    Quaternionf rotation{0.0f, 0.6f, 0.0f, 0.8f};
    Vector3f third{1.0f, 1.0f, 1.0f};  // scale, or velocity
    Vector3f fourth{0.0f, 0.5f, 0.0f}; // angular velocity (bodies only)
};

void PackBenchState(StateDeltaPacker& packer, BenchViewState& state, bool body)
{
    packer.Serialize(state.position, 0.00001f);
    packer.Serialize(state.rotation, 0.0001f);
    packer.Serialize(state.third, 0.00001f);
    if (body)
        packer.Serialize(state.fourth, 0.00001f);
}

// mode 0: delta, still; 1: delta, moving; 2: without delta.
void BM_PackViewState(benchmark::State& benchState, bool body, int mode)
{
    BenchViewState state;
    NetworkBitStream first;
    StateDeltaPacker initial(first, false, nullptr, 0);
    PackBenchState(initial, state, body);
    std::vector<uint8_t> baseline = initial.GetNewState();
    NetworkBitStream stream;
    size_t bits = 0;
    for (auto _ : benchState)
    {
        if (mode == 1)
            state.position.x += 0.001f;
        stream.Reset();
        if (mode == 2)
        {
            StateDeltaPacker packer(stream, false);
            PackBenchState(packer, state, body);
            benchmark::DoNotOptimize(packer.HasChanged());
        }
        else
        {
            StateDeltaPacker packer(stream, false, baseline.data(), baseline.size());
            PackBenchState(packer, state, body);
            benchmark::DoNotOptimize(packer.HasChanged());
            if (mode == 1)
                baseline = packer.GetNewState();
        }
        bits = stream.GetNumberOfBitsUsed();
    }
    benchState.counters["bits"] = (double)bits;
}

void BM_CopyViewState(benchmark::State& benchState, bool body)
{
    BenchViewState state, copy;
    size_t size = body ? sizeof(BenchViewState) : sizeof(BenchViewState) - sizeof(Vector3f);
    for (auto _ : benchState)
    {
        state.position.x += 0.001f;
        std::memcpy(&copy, &state, size);
        benchmark::DoNotOptimize(copy);
    }
    benchState.counters["bits"] = (double)(size * 8);
}
} // namespace

BENCHMARK_CAPTURE(BM_PackViewState, TransformDeltaStill, false, 0);
BENCHMARK_CAPTURE(BM_PackViewState, TransformDeltaMoving, false, 1);
BENCHMARK_CAPTURE(BM_PackViewState, TransformWithoutDelta, false, 2);
BENCHMARK_CAPTURE(BM_CopyViewState, TransformMemcpy, false);
BENCHMARK_CAPTURE(BM_PackViewState, RigidbodyDeltaStill, true, 0);
BENCHMARK_CAPTURE(BM_PackViewState, RigidbodyDeltaMoving, true, 1);
BENCHMARK_CAPTURE(BM_PackViewState, RigidbodyWithoutDelta, true, 2);
BENCHMARK_CAPTURE(BM_CopyViewState, RigidbodyMemcpy, true);

BENCHMARK_MAIN();
