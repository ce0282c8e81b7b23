/*
 * Counts online processors; zero or an error becomes one.
 */
#include "PlatformDependent/Posix/SystemInfo.h"

#include <unistd.h>

int GetProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}
