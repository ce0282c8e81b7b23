#include "Runtime/Threads/TimerTicks.h"

#include <time.h>

uint64_t GetTimerTicks()
{
    // Nanoseconds of the monotonic clock: never goes back, unaffected by wall-clock changes.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetTimerTicksSince(uint64_t start)
{
    return GetTimerTicks() - start;
}
