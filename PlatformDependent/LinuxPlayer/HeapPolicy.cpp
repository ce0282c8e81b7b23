#include "PlatformDependent/LinuxPlayer/HeapPolicy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

bool ApplyPlayerHeapPolicy()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr)
        return false;
    // The mapping threshold first: setting any of these ends the library's own adjustment of it,
    // which would otherwise have raised it as large blocks were freed.
    bool applied = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPlayerHeapMmapThreshold)) == 1;
    applied = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kPlayerHeapTrimThreshold)) == 1 && applied;
    applied = mallopt(M_TOP_PAD, static_cast<int>(kPlayerHeapTopPad)) == 1 && applied;
    return applied;
}
