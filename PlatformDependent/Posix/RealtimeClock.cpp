#include "PlatformDependent/Posix/RealtimeClock.h"

#include <atomic>
#include <cstdint>
#include <time.h>

static int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double GetRealtimeSeconds()
{
    // The origin is fixed by whichever thread asks first; later callers see the same origin.
    static std::atomic<int64_t> origin{0};
    int64_t now = MonotonicNanoseconds();
    int64_t expected = 0;
    if (origin.load(std::memory_order_acquire) == 0)
        origin.compare_exchange_strong(expected, now, std::memory_order_acq_rel);
    return static_cast<double>(now - origin.load(std::memory_order_acquire)) * 1e-9;
}
