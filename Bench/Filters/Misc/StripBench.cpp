// A camera-facing strip of 10,000 points (a helix seen by a perspective view) against transforming
// the same points by the view matrix alone: what the side vectors, widths, colours and vertex
// writes cost on top of the one matrix product per point. Points per millisecond in the counters.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Runtime/Filters/Misc/CameraFacingStrip.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Compares building a strip with the bare matrix product it includes, over one shared set of
// points and one shared view. HelixPoints and StripView run before the timed loops, and the output
// buffers are allocated there too, so the loops hold only the arithmetic and the writes.
const int kStripPoints = 10000;

std::vector<Vector3f> HelixPoints()
{
    std::vector<Vector3f> points(kStripPoints);
    for (int i = 0; i < kStripPoints; ++i)
    {
        // A radius of 1 and 0.01 radians a step give nearly 16 turns, while z climbs from 10 to
        // just under 20. Neighbouring points never coincide, so each segment has a direction.
        const float a = 0.01f * static_cast<float>(i);
        points[static_cast<size_t>(i)] = Vector3f(std::cos(a), std::sin(a), 10.0f + 0.001f * static_cast<float>(i));
    }
    return points;
}

Matrix4x4f StripView()
{
    Matrix4x4f view;
    // The inverse of the camera's placement takes world points into view space. The camera stands
    // at z = -3 and turns only 0.2 radians, so the whole helix stays in front of it.
    view.SetTRInverse(Vector3f(0.5f, 1.0f, -3.0f), AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.2f));
    return view;
}

void BM_StripOf10000Points(benchmark::State& state)
{
    const std::vector<Vector3f> points = HelixPoints();
    // Two vertices for each point, one on either side of the line.
    std::vector<StripVertex> vertices(points.size() * 2);
    MinMaxBounds bounds;
    LineParameters parameters;
    // The parameters hold plain pointers, so vertices and bounds must outlive every build call.
    parameters.outVertices = vertices.data();
    parameters.outBounds = &bounds;
    parameters.viewMatrix = StripView();
    parameters.startColor = ColorRGBA32(255, 0, 0, 255);
    parameters.endColor = ColorRGBA32(0, 0, 255, 255);
    parameters.startWidth = 0.2f;
    parameters.endWidth = 0.4f;
    for (auto _ : state)
    {
        BuildCameraFacingStrip(parameters, points.data(), kStripPoints, false);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    // The rate flag divides by elapsed seconds, and the division by 1,000 turns that into
    // milliseconds: 1,000 passes in 0.5 s give 10,000 / 0.5 = 20,000 points per millisecond.
    state.counters["points_per_ms"] =
        benchmark::Counter(static_cast<double>(kStripPoints) * static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate);
}

void BM_ViewTransformOfTheSamePoints(benchmark::State& state)
{
    const std::vector<Vector3f> points = HelixPoints();
    std::vector<Vector3f> out(points.size());
    const Matrix4x4f view = StripView();
    for (auto _ : state)
    {
        for (size_t i = 0; i < points.size(); ++i)
            out[i] = view.MultiplyPoint3(points[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["points_per_ms"] =
        benchmark::Counter(static_cast<double>(kStripPoints) * static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate);
}
} // namespace

// The unit changes only the printed times, not the points_per_ms counter.
BENCHMARK(BM_StripOf10000Points)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewTransformOfTheSamePoints)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
