#pragma once

// How much memory the graphics card has, and which display driver is installed, for the
// graphics devices' capability records and their driver workarounds. No single source answers
// everywhere, so the kernel's graphics driver is asked first, then the machine's registry
// description of its display devices, with a fixed fallback. Nothing here logs.

#include <cstdint>
#include <string>

// The card's memory in bytes as the system reports it; 0 when it does not.
typedef uint64_t (*VideoMemoryQuery)();

// The query GetVideoMemoryMB asks first; null restores the kernel's (QueryKernelVideoMemoryBytes
// over /sys/class/drm). Answers the query it replaces.
VideoMemoryQuery SetVideoMemoryQuery(VideoMemoryQuery query);

// The video memory of the first card below `drmFolder` (entries "card<n>" in number order) whose
// kernel driver reports it (device/mem_info_vram_total); 0 when none does.
uint64_t QueryKernelVideoMemoryBytes(const std::string& drmFolder);

// Whole megabytes, always positive: the query's answer when it is at least 1 MB, else the
// registry's, else 64. Also stored in `outMegabytes` when given.
int GetVideoMemoryMB(int* outMegabytes = nullptr);

// The memory size of the first of the display devices 0 to 7 listed under
// "HARDWARE\DEVICEMAP\VIDEO" that names one and whose driver is not the generic "vga", in whole
// megabytes; 0 when no device qualifies.
int GetVideoMemoryFromRegistry();

// The driver's file version as two words: major × 65536 + minor, and build × 65536 + revision.
struct DisplayDriverVersion
{
    uint32_t high;
    uint32_t low;
};

// The first display device's registry key, driver name and the driver's file version. False when
// the device, its driver or a version whose first two parts are both non-zero is missing; what was
// found up to then is stored all the same. Each out-argument may be null.
bool GetDisplayDriverInfo(std::string* keyPath, std::string* driverName, DisplayDriverVersion* version);
