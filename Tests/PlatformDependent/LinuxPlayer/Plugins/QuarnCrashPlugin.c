// A native plug-in that crashes: the crash game's script calls it to write through a null
// pointer, the fault the crash report must describe.

#include <stdint.h>

__attribute__((visibility("default"))) void QuarnCrashPluginWriteThroughNull(void)
{
    // Just above null, in the page no process maps: a write fault the compiler cannot see coming.
    volatile uintptr_t nowhere = 8;
    *(volatile int*)nowhere = 1;
}
