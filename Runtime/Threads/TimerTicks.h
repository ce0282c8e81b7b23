#pragma once

#include <cstdint>

// A monotonic 64-bit tick count for timing loops in statistics. Only differences of two readings
// mean anything; callers do not depend on the tick rate.
uint64_t GetTimerTicks();
// GetTimerTicks() - start, a full 64-bit (wrapping) subtraction.
uint64_t GetTimerTicksSince(uint64_t start);
