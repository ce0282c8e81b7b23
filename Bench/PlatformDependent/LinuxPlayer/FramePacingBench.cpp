// Frame pacing of the message loop: each frame takes 2 ms of work, then the loop waits for what
// the target frame rate leaves (GetFrameWaitMilliseconds) in the window system's input-aware wait;
// against a plain SDL_Delay of the same length. Reported: the mean frame interval and its spread
// (standard deviation) in milliseconds. And the processor time of a player blocked in its message
// wait for 2 s (paused), against an idle sleep of the same length.
//
// On X (DISPLAY set) the window is a real shown one; otherwise the headless driver, whose waits
// poll every millisecond. Figures are printed, never asserted.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/Posix/RealtimeClock.h"

namespace
{
const double kFrameWorkSeconds = 0.002;

bool IsSmokeRun()
{
    return getenv("QUARN_BENCH_SMOKE") != nullptr;
}

WindowResult Procedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// Video with one shown window, for the whole run.
bool EnsureWindow()
{
    static bool s_Ready = false;
    if (s_Ready)
        return true;
    if (getenv("DISPLAY") == nullptr && getenv("SDL_VIDEODRIVER") == nullptr)
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!StartNativeVideo("QuarnBenchClass") || RegisterNativeWindowClass("Bench", &Procedure, 0) == 0)
        return false;
    NativeWindow* window = NativeWindow::Create("Bench", "Pacing", WS_CAPTION, 320, 240);
    if (window == nullptr)
        return false;
    window->Show(true);
    s_Ready = true;
    return true;
}

void DrainMessages()
{
    NativeMessage message;
    while (PeekNativeMessage(message))
        DispatchNativeMessage(message);
}

void SpinFor(double seconds)
{
    const double end = GetRealtimeSeconds() + seconds;
    while (GetRealtimeSeconds() < end)
    {
    }
}

template <bool kInputAwareWait>
void BM_FramePacing(benchmark::State& state)
{
    if (!EnsureWindow())
    {
        state.SkipWithError("no video");
        return;
    }
    const int target = static_cast<int>(state.range(0));
    const int frames = IsSmokeRun() ? 5 : target * 2;
    std::vector<double> intervals;
    for (auto _ : state)
    {
        intervals.clear();
        double previous = GetRealtimeSeconds();
        for (int frame = 0; frame < frames; ++frame)
        {
            const double start = GetRealtimeSeconds();
            DrainMessages();
            SpinFor(kFrameWorkSeconds);
            const int wait = GetFrameWaitMilliseconds(target, GetRealtimeSeconds() - start);
            if (wait > 0)
            {
                if (kInputAwareWait)
                    WaitForNativeMessage(wait);
                else
                    SDL_Delay(static_cast<Uint32>(wait));
            }
            const double now = GetRealtimeSeconds();
            intervals.push_back((now - previous) * 1000.0);
            previous = now;
        }
    }
    double sum = 0.0;
    for (double interval : intervals)
        sum += interval;
    const double mean = sum / static_cast<double>(intervals.size());
    double squares = 0.0;
    for (double interval : intervals)
        squares += (interval - mean) * (interval - mean);
    state.counters["mean_ms"] = mean;
    state.counters["spread_ms"] = std::sqrt(squares / static_cast<double>(intervals.size()));
    state.counters["target_ms"] = 1000.0 / target;
    state.SetLabel(GetNativeVideoDriverName());
}
BENCHMARK_TEMPLATE(BM_FramePacing, true)->Arg(30)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FramePacing, false)->Arg(30)->Arg(60)->Arg(144)->Iterations(1)->Unit(benchmark::kMillisecond);

double ProcessSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Blocked in the message wait, as a paused player is, until a message comes after the period.
void BM_PausedWaitProcessorTime(benchmark::State& state)
{
    if (!EnsureWindow())
    {
        state.SkipWithError("no video");
        return;
    }
    const double seconds = IsSmokeRun() ? 0.1 : 2.0;
    DrainMessages();
    double used = 0.0;
    for (auto _ : state)
    {
        std::thread waker([seconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            PostNativeQuitMessage(0);
        });
        const double before = ProcessSeconds();
        NativeMessage message;
        while (GetNativeMessage(message))
            DispatchNativeMessage(message);
        used = ProcessSeconds() - before;
        waker.join();
    }
    state.counters["cpu_ms"] = used * 1000.0;
    state.SetLabel(GetNativeVideoDriverName());
}
BENCHMARK(BM_PausedWaitProcessorTime)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleSleepProcessorTime(benchmark::State& state)
{
    const double seconds = IsSmokeRun() ? 0.1 : 2.0;
    double used = 0.0;
    for (auto _ : state)
    {
        const double before = ProcessSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        used = ProcessSeconds() - before;
    }
    state.counters["cpu_ms"] = used * 1000.0;
}
BENCHMARK(BM_IdleSleepProcessorTime)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
