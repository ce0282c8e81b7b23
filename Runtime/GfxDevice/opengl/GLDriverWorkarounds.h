#pragma once

// The table of OpenGL driver workarounds: rows chosen by vendor, renderer, GL version and the
// display driver's name and file version, each switching off what that driver gets wrong. The
// table reads only the description passed in and the caps record it changes, so every row can be
// tried on scripted strings without a driver.

#include <cstdint>
#include <string>

struct GraphicsCaps;

// A display driver's file version major.minor.build.revision (16 bits each) as two words:
// high = major << 16 | minor, low = build << 16 | revision. Versions compare as (high, low).
struct DriverVersion
{
    uint32_t high = 0;
    uint32_t low = 0;

    bool operator<(const DriverVersion& other) const
    {
        return high != other.high ? high < other.high : low < other.low;
    }
    bool operator<=(const DriverVersion& other) const { return !(other < *this); }
};
DriverVersion PackDriverVersion(int major, int minor, int build, int revision);

// What the table decides on.
struct GLDriverDescription
{
    // The GL strings as the driver gives them.
    std::string vendor;
    std::string renderer;
    std::string version;
    // The space-separated GL extension list.
    std::string extensions;
    // Major x 10 + minor, after the version workaround; 0 when the version string said nothing.
    int versionNumber = 0;

    // From the platform's display-driver query; the rows that need it do not apply when unknown.
    bool displayDriverKnown = false;
    std::string displayDriverName;
    DriverVersion displayDriverVersion;

    // Major x 10 + minor of the operating system where it has such a number (0 elsewhere).
    int windowsVersionNumber = 0;

    // "QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS" (AreGraphicsDriverWorkaroundsDisabled).
    bool workaroundsDisabled = false;
};

// "QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS" exists and is "yes", ASCII letter case ignored.
bool AreGraphicsDriverWorkaroundsDisabled();

// SiS cards that claim GL 2.0 or more on a "Compatible VGA" or "630/730" renderer are treated as
// GL 1.1 (number 11, major 1, minor 1), with "GL: Wrong GL version reported, treating as GL 1.1\n".
// Nothing when the workarounds are disabled.
void ApplyGLVersionWorkaround(const GLDriverDescription& driver, int& versionNumber, int& major, int& minor);

// Clears the workaround flags of the record, then, unless the workarounds are disabled ("GL:
// disabling graphics workarounds\n" and nothing else, not even the video-memory floor), applies
// every row whose condition holds, in order, printing each row's message.
void ApplyGLDriverWorkarounds(GraphicsCaps& caps, const GLDriverDescription& driver);
