// One HID report of 8 axes, 2 hats and 20 buttons processed into a joystick's state, against the
// floor of merely copying such a state.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "PlatformDependent/InputBackends/HidJoystick.h"

namespace
{
// Feeds a joystick, opened from hand-made capabilities, two prepared reports in turn, and times a
// bare state copy beside it. Capabilities and reports number their data items alike: buttons 0 to
// 19, axes 20 to 27, hats 28 and 29. The two sets of loops must keep the same order and counts, or
// a report's items would no longer match the declared controls.
HidDeviceCaps EightAxesTwoHatsTwentyButtons()
{
    HidDeviceCaps caps{1, 4, {}, {}};
    uint16_t dataIndex = 0;
    for (int button = 0; button < 20; ++button)
        caps.buttonDataIndices.push_back(dataIndex++);
    // The first six axes take usages 0x30 to 0x35; the last two share 0x36 and differ only in data
    // index.
    for (int axis = 0; axis < 8; ++axis)
        caps.values.push_back({1, static_cast<uint16_t>(axis < 6 ? 0x30 + axis : 0x36), dataIndex++, 0, 65535});
    for (int hat = 0; hat < 2; ++hat)
        caps.values.push_back({1, 0x39, dataIndex++, 0, 7});
    return caps;
}

void BM_ProcessHidReport(benchmark::State& state)
{
    HidJoystick joystick(0);
    joystick.OpenWithCaps(EightAxesTwoHatsTwentyButtons(), "bench");
    std::vector<HidDataItem> reports[2];
    for (int which = 0; which < 2; ++which)
    {
        uint16_t dataIndex = 0;
        // Report 0 presses the odd buttons and report 1 the even ones.
        for (int button = 0; button < 20; ++button)
            reports[which].push_back({dataIndex++, 0, ((button + which) & 1) != 0});
        for (int axis = 0; axis < 8; ++axis)
            reports[which].push_back({dataIndex++, static_cast<uint32_t>(1000 * axis + which), false});
        // The hats read 0 and 1 in the first report, 2 and 3 in the second, all within the
        // declared 0 to 7.
        for (int hat = 0; hat < 2; ++hat)
            reports[which].push_back({dataIndex++, static_cast<uint32_t>(hat + which * 2), false});
    }
    size_t which = 0;
    for (auto _ : state)
    {
        // Alternating reports, so that every button and hat changes each time.
        joystick.ProcessReport(reports[which].data(), reports[which].size());
        // Emptied on each pass, so events do not pile up over the iterations and slow later ones.
        joystick.GetState()->buttonEvents.clear();
        which ^= 1;
        benchmark::DoNotOptimize(joystick.GetState()->axes);
    }
}
BENCHMARK(BM_ProcessHidReport);

void BM_CopyJoystickState(benchmark::State& state)
{
    JoystickState source(0);
    JoystickState target(0);
    for (auto _ : state)
    {
        std::memcpy(target.axes, source.axes, sizeof(source.axes));
        target.buttonEvents = source.buttonEvents;
        benchmark::DoNotOptimize(target.axes);
        // Changes the source so that successive copies differ.
        source.axes[0] += 1.0f;
    }
}
BENCHMARK(BM_CopyJoystickState);
} // namespace

BENCHMARK_MAIN();
