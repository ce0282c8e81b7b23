#pragma once

// A private X display for tests that need a real one: its own Xvfb on a display number the server
// chooses itself (-displayfd), one 1920 × 1080 screen of 24 bits, no TCP; never the developer's
// display. The constructor waits until the server says it is ready; the destructor stops it.
// Xvfb and xdotool, which the tests drive it with, come from Tools/install-deps.sh; without either
// the display is not running and GetError says why at once (with what the server printed, when it
// started and stopped).

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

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
// the last line break removed. Empty when it fails. A command line still running after 30 seconds
// (xdotool's "--sync" waiting for a focus or a move that never arrives) is killed with whatever it
// started, says so on the standard error, and gives what it had printed.
std::string RunWithDisplay(const std::string& display, const std::string& command);
// The same with its own time limit.
std::string RunWithDisplay(const std::string& display, const std::string& command, int milliseconds);

// Runs the command line again until it prints something, for at most `milliseconds`; what it
// printed, empty when it never did. For a window the test has just shown itself: unlike
// xdotool's own "search --sync", it gives up instead of holding the test until ctest kills it.
std::string RunWithDisplayUntilFound(const std::string& display, const std::string& command, int milliseconds);

struct VisibleWindow
{
    std::string id;    // as xdotool names it
    std::string title; // empty for a window without one (the root)
};

// Every viewable window of the display, with its title as the window carries it: _NET_WM_NAME,
// else WM_NAME, byte for byte. xdotool's "search --name" goes through Xlib's text conversion and
// never matches a WM_NAME stored as UTF8_STRING (SDL's own message box stores its title so, and
// sets no class either), so windows that the tests do not make themselves are found by title here.
std::vector<VisibleWindow> ListVisibleWindows(const std::string& display);

// The first viewable window titled exactly `title`; empty when there is none.
std::string FindVisibleWindowTitled(const std::string& display, const std::string& title);

// A rectangle of the X server's screen as the server holds it (read from the root window, so it is
// what a person in front of the display sees there, not what a program drew somewhere off it):
// 8-bit RGB, top row first.
struct ScreenArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* PixelFromTop(int column, int row) const
    {
        return &rgb[(static_cast<size_t>(row) * width + column) * 3];
    }
};

// The part of the screen the window (an X window ID) covers, over a new connection of this process
// to the display. False when the display cannot be opened, the window is not there or not on the
// screen, or the screen cannot be read; `error` then says which.
bool ReadScreenUnderWindow(const std::string& display, unsigned long window, ScreenArea& out, std::string& error);

// Paints the whole window (an X window ID) in one colour (0xRRGGBB) from outside, over a new
// connection of this process, as if something had drawn over it; the program that owns the window
// is not told. False when the display cannot be opened or the window is not there.
bool FillWindow(const std::string& display, unsigned long window, unsigned long rgb);
// Asks the server to tell the window's owner that all of it must be drawn again (an Expose event),
// as uncovering it would; what the window shows stays until the owner draws.
bool ExposeWindow(const std::string& display, unsigned long window);

// Sends an empty client message to the window (an X window ID) over a new connection of this
// process to the display, and waits for the server's answer, which goes to the process's own X
// error handler. False when the display cannot be opened.
bool SendClientMessage(const std::string& display, unsigned long window);
} // namespace testsupport
