#include "Runtime/Math/ProcessorSSE.h"

#include <atomic>
#include <cpuid.h>

namespace
{
// Constant-initialised, so it holds -1 before any constructor runs. Two threads probing at once
// compute the same answer, so the race on first use is harmless.
std::atomic<int> s_SSEFlag{-1};

int ProbeSSE()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax < 1)
        return 0;
    __cpuid(1, eax, ebx, ecx, edx);
    return static_cast<int>(edx & (1u << 25));
}
}

int GetProcessorSSEFlag()
{
    int flag = s_SSEFlag.load(std::memory_order_relaxed);
    if (flag == -1)
    {
        flag = ProbeSSE();
        s_SSEFlag.store(flag, std::memory_order_relaxed);
    }
    return flag;
}

void SetProcessorSSEFlag(int flag)
{
    s_SSEFlag.store(flag, std::memory_order_relaxed);
}
