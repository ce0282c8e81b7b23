// Curve evaluation is on the per-frame path of every animated property and every script or audio
// curve: these measure sampling at steadily advancing times (the cached segment answers), at
// scattered times (the segment search runs), beyond the keys by ping-pong (never cached), the
// clamped sampling of rotation curves, and reading a long curve's keys as one block.

#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"

namespace
{
const int kKeyCount = 64;
// Times per iteration; each item is one evaluation.
const int kBatch = 1024;

AnimationCurve MakeFloatCurve(int keyCount)
{
    AnimationCurve curve;
    for (int i = 0; i < keyCount; ++i)
    {
        Keyframe key(0.25f * float(i), float((i * 7) % 11));
        key.inSlope = float(i % 3) - 1.0f;
        key.outSlope = float(i % 5) - 2.0f;
        curve.AddKey(key);
    }
    return curve;
}

AnimationCurveQuat MakeRotationCurve(int keyCount)
{
    AnimationCurveQuat curve;
    for (int i = 0; i < keyCount; ++i)
        curve.AddKey(KeyframeQuat(0.25f * float(i), Quaternionf(0.1f * float(i % 4), 0.2f, -0.3f, 0.9f)));
    return curve;
}

// Times that advance by a sixtieth of a second, as frames sample a playing clip.
std::vector<float> AdvancingTimes(float span)
{
    std::vector<float> times(kBatch);
    for (int i = 0; i < kBatch; ++i)
        times[i] = float(i) * (span / float(kBatch));
    return times;
}

// Times spread over the keys out of order, so each one needs the segment search.
std::vector<float> ScatteredTimes(float span)
{
    std::vector<float> times(kBatch);
    uint32_t state = 12345;
    for (int i = 0; i < kBatch; ++i)
    {
        state = state * 1664525u + 1013904223u;
        times[i] = span * float(state >> 8) / float(1u << 24);
    }
    return times;
}

void BM_CurveEvaluate(benchmark::State& state, const std::vector<float>& times, int32_t postWrap)
{
    AnimationCurve curve = MakeFloatCurve(kKeyCount);
    curve.SetPostInfinity(postWrap);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float t : times)
            sum += curve.Evaluate(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

const float kSpan = 0.25f * float(kKeyCount - 1);

void BM_CurveEvaluateAdvancing(benchmark::State& state)
{
    BM_CurveEvaluate(state, AdvancingTimes(kSpan), kWrapModeClampForever);
}
BENCHMARK(BM_CurveEvaluateAdvancing);

void BM_CurveEvaluateScattered(benchmark::State& state)
{
    BM_CurveEvaluate(state, ScatteredTimes(kSpan), kWrapModeClampForever);
}
BENCHMARK(BM_CurveEvaluateScattered);

// Every time lies beyond the last key: loop refills the cache per wrap, ping-pong never caches.
void BM_CurveEvaluateLoopBeyond(benchmark::State& state)
{
    std::vector<float> times = AdvancingTimes(kSpan * 8.0f);
    for (float& t : times)
        t += kSpan;
    BM_CurveEvaluate(state, times, kWrapModeLoop);
}
BENCHMARK(BM_CurveEvaluateLoopBeyond);

void BM_CurveEvaluatePingPongBeyond(benchmark::State& state)
{
    std::vector<float> times = AdvancingTimes(kSpan * 8.0f);
    for (float& t : times)
        t += kSpan;
    BM_CurveEvaluate(state, times, kWrapModePingPong);
}
BENCHMARK(BM_CurveEvaluatePingPongBeyond);

void BM_RotationCurveEvaluateClampAdvancing(benchmark::State& state)
{
    AnimationCurveQuat curve = MakeRotationCurve(kKeyCount);
    const std::vector<float> times = AdvancingTimes(kSpan);
    for (auto _ : state)
    {
        Quaternionf sum;
        for (float t : times)
            sum = sum + curve.EvaluateClamp(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RotationCurveEvaluateClampAdvancing);

// A 10,000-key curve read back from its stored form; bytes per second.
void BM_CurveBinaryRead(benchmark::State& state)
{
    AnimationCurve source = MakeFloatCurve(10000);
    std::vector<uint8_t> bytes;
    {
        MemoryStreamCacher cacher(bytes);
        BinaryWriteTransfer writer(kNoTransferOptions);
        writer.GetCache().Init(cacher);
        source.Transfer(writer);
        writer.GetCache().CompleteWriting();
    }
    for (auto _ : state)
    {
        AnimationCurve read;
        MemoryStreamCacher cacher(bytes);
        BinaryReadTransfer reader(kNoTransferOptions);
        reader.GetCache().Init(cacher, 0, bytes.size());
        read.Transfer(reader);
        reader.GetCache().End();
        benchmark::DoNotOptimize(read.GetKeyCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CurveBinaryRead);
} // namespace

BENCHMARK_MAIN();
