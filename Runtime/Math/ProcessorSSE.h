#pragma once

// Whether the 4x4 products take their SSE path. The processor is probed once per process, on
// first use.

// -1 until probed; then 0 (no SSE) or the SSE feature bit (1 << 25) of CPUID leaf 1, EDX.
int GetProcessorSSEFlag();

// Tests only: 0 forces the scalar paths, -1 makes the next use probe again.
void SetProcessorSSEFlag(int flag);
