#pragma once

// Facts about the machine for the script interface's system information and the crash report.
// On Linux they come from uname, /etc/os-release, /proc/cpuinfo and sysinfo. None of these
// functions logs: what cannot be read gives the documented default.
//
// The processor count and the real-time clock are in PlatformDependent/Posix (SystemInfo.h,
// RealtimeClock.h): the engine core needs them below this layer.

#include <cstdint>
#include <string>

// "<name> <version> (<major>.<minor>.<patch>)<suffix>": the distribution's NAME and VERSION from
// os-release (the kernel's name and an empty version without one), the kernel release's three
// numbers, and " 64bit" on a 64-bit kernel. "unknown Linux version" when uname fails.
std::string GetOperatingSystemDescription();

// The same text from facts already read, so that any system can be described.
// osReleaseText is the content of an os-release file (may be empty); kernelName, kernelRelease
// and machine are uname's sysname, release and machine.
std::string DescribeOperatingSystem(const std::string& osReleaseText, const std::string& kernelName,
                                    const std::string& kernelRelease, const std::string& machine);

// The processor's marketing name ("model name" of /proc/cpuinfo, else its "Hardware" or
// "Processor" line), spaces tidied as TidyProcessorName does; "Unknown" when there is none.
std::string GetProcessorName();

// Leading spaces go, inner runs of spaces become one, a trailing run becomes one space.
std::string TidyProcessorName(const std::string& name);

// The processor's maximum clock in MHz (cpufreq, else "cpu MHz" of /proc/cpuinfo); 0 when unknown.
int GetProcessorFrequencyMHz();

// Total physical memory in MiB, rounded up.
int GetPhysicalMemoryMB();

// (bytes + 0xFFFFF) >> 20 in 64 bits, then truncated to 32.
int BytesToMegabytesRoundedUp(uint64_t bytes);

// The machine's network name (uname's nodename); empty when unknown.
std::string GetDeviceName();

// The user's language as a system-language code (0 Afrikaans ... 39 Vietnamese, 40 any other),
// from the locale of messages: LC_ALL, else LC_MESSAGES, else LANG.
int GetSystemLanguage();

// The code for a locale name such as "de_DE.UTF-8" or "pt_BR"; the C and POSIX locales (and no
// name at all) speak English.
int SystemLanguageFromLocaleName(const char* localeName);

// Windows' version number (major × 10 + minor), used by driver workarounds: 0, as for every
// system that is not of the NT family.
int GetWindowsVersionNumber();
