// The 4x4 product is the hot path of culling, shadows, transforms and skinning: these measure the
// SSE and scalar forms side by side, and the array forms over a skinning-sized batch.

#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/ProcessorSSE.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace
{
Matrix4x4f MakeMatrix(float seed)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(seed, -2.0f * seed, 3.0f),
             NormalizeQuaternion(Quaternionf(0.3f * seed, -0.2f, 0.5f, 0.8f)), Vector3f(1.0f, 2.0f, 0.5f + seed));
    return m;
}

std::vector<Matrix4x4f> MakeMatrices(int count, float offset)
{
    std::vector<Matrix4x4f> matrices;
    matrices.reserve(count);
    for (int i = 0; i < count; ++i)
        matrices.push_back(MakeMatrix(offset + 0.01f * float(i)));
    return matrices;
}

// Independent products over a small batch that stays in the L1 cache: the figure per item is the
// throughput cost of one product.
const int kProductBatch = 256;

template <void (*Product)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&)>
void BM_MatrixProduct(benchmark::State& state)
{
    std::vector<Matrix4x4f> a = MakeMatrices(kProductBatch, 0.1f), b = MakeMatrices(kProductBatch, 0.2f);
    std::vector<Matrix4x4f> out(kProductBatch);
    for (auto _ : state)
    {
        for (int i = 0; i < kProductBatch; ++i)
            Product(a[i], b[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kProductBatch);
}
BENCHMARK_TEMPLATE(BM_MatrixProduct, MultiplyMatrices4x4SSE)->Name("BM_MatrixProduct4x4/SSE");
BENCHMARK_TEMPLATE(BM_MatrixProduct, MatrixProduct4x4Scalar)->Name("BM_MatrixProduct4x4/Scalar");
// The entry point engine code calls, flag check included.
BENCHMARK_TEMPLATE(BM_MatrixProduct, MatrixProduct4x4)->Name("BM_MatrixProduct4x4/Dispatched");

// Each product feeds the next, so they cannot overlap: the figure is the latency of one product.
template <void (*Product)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&)>
void BM_MatrixProductChain(benchmark::State& state)
{
    Matrix4x4f a = MakeMatrix(0.1f), b = MakeMatrix(0.2f);
    for (auto _ : state)
    {
        Product(a, b, a);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_MatrixProductChain, MultiplyMatrices4x4SSE)->Name("BM_MatrixProduct4x4Chain/SSE");
BENCHMARK_TEMPLATE(BM_MatrixProductChain, MatrixProduct4x4Scalar)->Name("BM_MatrixProduct4x4Chain/Scalar");

// out[i] = (base * a[i]) * b[i]; state.range(1) selects SSE (1) or scalar (0).
void BM_MultiplyMatrixArrayWithBase4x4(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int savedFlag = GetProcessorSSEFlag();
    SetProcessorSSEFlag(state.range(1) ? savedFlag : 0);
    Matrix4x4f base = MakeMatrix(0.5f);
    std::vector<Matrix4x4f> a = MakeMatrices(count, 0.1f), b = MakeMatrices(count, 0.3f), out(count);
    for (auto _ : state)
    {
        MultiplyMatrixArrayWithBase4x4(base, a.data(), b.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetProcessorSSEFlag(savedFlag);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MultiplyMatrixArrayWithBase4x4)->ArgNames({"count", "sse"})->Args({64, 1})->Args({64, 0});

void BM_TransformPointArray3x4(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Matrix4x4f m = MakeMatrix(0.7f);
    std::vector<Vector3f> in(count), out(count);
    for (int i = 0; i < count; ++i)
        in[i] = Vector3f(float(i), float(i % 7) - 3.0f, 0.5f * float(i % 13));
    for (auto _ : state)
    {
        TransformPointArray3x4(m, in.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformPointArray3x4)->Arg(1024);

void BM_TransformDirectionArray3x3(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Matrix4x4f m = MakeMatrix(0.7f);
    std::vector<Vector3f> in(count), out(count);
    for (int i = 0; i < count; ++i)
        in[i] = Vector3f(float(i), float(i % 7) - 3.0f, 0.5f * float(i % 13));
    for (auto _ : state)
    {
        TransformDirectionArray3x3(m, in.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformDirectionArray3x3)->Arg(1024);
}

BENCHMARK_MAIN();
