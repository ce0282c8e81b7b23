#pragma once

// A private X display for tests that need a real one: its own Xvfb on a display number the server
// chooses itself (-displayfd), one 1920 × 1080 screen of 24 bits, no TCP; never the developer's
// display. The constructor waits until the server says it is ready; the destructor stops it.
// Without Xvfb on the machine the display is not running, and tests that need it fail.

#include <sys/types.h>

#include <string>

namespace testsupport
{
class XvfbDisplay
{
public:
    XvfbDisplay();
    // One screen of that size instead, its only display mode (a portrait one, for instance); or
    // several screens of that size, the pointer starting on the first (screen 0, the default).
    XvfbDisplay(int width, int height, int screens = 1);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool IsRunning() const { return m_Pid > 0 && !m_Name.empty(); }
    // ":<number>", for DISPLAY.
    const std::string& GetName() const { return m_Name; }
    // Why it is not running.
    const std::string& GetError() const { return m_Error; }

private:
    pid_t m_Pid = -1;
    std::string m_Name;
    std::string m_Error;
};

// Runs a command line through the shell with DISPLAY set to `display`; its standard output, with
// the last line break removed. Empty when it fails.
std::string RunWithDisplay(const std::string& display, const std::string& command);
} // namespace testsupport
