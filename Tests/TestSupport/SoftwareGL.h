#pragma once

// Tests render with Mesa's software rasteriser, so that results are the same on every machine
// (and CI has no GPU). Must run before the process's first EGL or GL call.

#include <cstdlib>

inline void UseSoftwareGL()
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
}
