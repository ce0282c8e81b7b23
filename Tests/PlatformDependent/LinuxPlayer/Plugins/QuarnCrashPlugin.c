// A native plug-in that crashes: the crash game's scripts call it to write through a null pointer
// or to recurse until their thread runs out of stack, the faults the crash report must describe.

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

__attribute__((visibility("default"))) void QuarnCrashPluginWriteThroughNull(void)
{
    // Just above null, in the page no process maps: a write fault the compiler cannot see coming.
    volatile uintptr_t nowhere = 8;
    *(volatile int*)nowhere = 1;
}

// Each call keeps a frame of its own alive (the volatile buffer and the sum of the depths), so
// neither inlining nor a tail call can turn the recursion into a loop: it runs the thread out of
// stack, the fault a crash report must survive on any thread.
static int QuarnCrashPluginRecurse(int depth)
{
    volatile char frame[256];
    frame[0] = (char)depth;
    if (depth < 0)
        return 0;
    return QuarnCrashPluginRecurse(depth + 1) + frame[0];
}

// Prints "stack top <address>" (a local of the first frame) to standard output first, so that a
// test can tell the crash report's stack is this thread's.
__attribute__((visibility("default"))) int QuarnCrashPluginOverflowStack(void)
{
    char top = 0;
    char line[64];
    const int length = snprintf(line, sizeof(line), "stack top %p\n", (void*)&top);
    if (write(STDOUT_FILENO, line, (size_t)length) < 0)
        return -1;
    return QuarnCrashPluginRecurse(1);
}
