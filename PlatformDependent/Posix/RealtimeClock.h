#pragma once

// Seconds since the first call, from the monotonic clock. Thread-safe.
double GetRealtimeSeconds();
