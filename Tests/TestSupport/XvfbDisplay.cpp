#include "Tests/TestSupport/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace testsupport
{
namespace
{
// A sanitized test run on a busy machine starts a server in well under this.
const int kStartMilliseconds = 20000;
const int kStopMilliseconds = 5000;
// One command run on the display (an xdotool call, a short loop of them) takes well under a second;
// one that waits for something that never happens (a focus, a pointer move) is ended at this.
const int kCommandMilliseconds = 30000;

bool WaitForExit(pid_t pid, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// What the server wrote to its standard error: why it stopped, when it did.
std::string ReadServerOutput(int file)
{
    std::string text;
    char buffer[512];
    ssize_t got;
    off_t at = 0;
    while ((got = pread(file, buffer, sizeof(buffer), at)) > 0 && text.size() < 4096)
    {
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? std::string() : "; it printed:\n" + text;
}

bool IsOnPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
    {
        if (access(((folder.empty() ? std::string(".") : folder) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}
} // namespace

XvfbDisplay::XvfbDisplay() : XvfbDisplay(1920, 1080)
{
}

XvfbDisplay::XvfbDisplay(int width, int height, int screens)
{
    // The tests find, type into and click the display's windows through xdotool: without it they
    // would wait for windows they can never see.
    if (!IsOnPath("xdotool"))
    {
        m_Error = "xdotool is not installed (Tools/install-deps.sh installs it)";
        return;
    }
    int descriptors[2];
    if (pipe2(descriptors, O_CLOEXEC) != 0)
    {
        m_Error = "no pipe";
        return;
    }
    // The server's messages go to an unnamed file, read back only to say why it did not start.
    std::string serverOutputPath = (std::filesystem::temp_directory_path() / "quarn-xvfb-XXXXXX").string();
    const int serverOutput = mkostemp(&serverOutputPath[0], O_CLOEXEC);
    if (serverOutput >= 0)
        unlink(serverOutputPath.c_str());
    // The server writes its display number to this descriptor once it accepts clients.
    const int serverEnd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, descriptors[1], serverEnd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (serverOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, serverOutput, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(serverEnd), "-nolisten", "tcp",
                                          // Without it the server resets when its last client leaves,
                                          // and a test that connects next races the reset.
                                          "-noreset"};
    for (int screen = 0; screen < std::max(1, screens); ++screen)
    {
        arguments.push_back("-screen");
        arguments.push_back(std::to_string(screen));
        arguments.push_back(std::to_string(width) + "x" + std::to_string(height) + "x24");
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&m_Pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(descriptors[1]);
    if (spawned != 0)
    {
        m_Pid = -1;
        m_Error = std::string("Xvfb could not be started (Tools/install-deps.sh installs it): ") + strerror(spawned);
        close(descriptors[0]);
        if (serverOutput >= 0)
            close(serverOutput);
        return;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
    while (number.empty() || number.back() != '\n')
    {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd readable = {descriptors[0], POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, left) <= 0)
            break;
        char buffer[16];
        const ssize_t got = read(descriptors[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(descriptors[0]);
    if (number.empty() || number.back() != '\n')
    {
        // It closed its end by ending, or it is stuck: either way it is of no use.
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            m_Pid = -1;
            m_Error = WIFEXITED(status) ? "Xvfb exited with code " + std::to_string(WEXITSTATUS(status))
                                        : "Xvfb was ended by signal " + std::to_string(WTERMSIG(status));
        }
        else
        {
            m_Error = "Xvfb did not say its display number within " + std::to_string(kStartMilliseconds / 1000) + " s";
        }
        if (serverOutput >= 0)
        {
            m_Error += ReadServerOutput(serverOutput);
            close(serverOutput);
        }
        return;
    }
    if (serverOutput >= 0)
        close(serverOutput);
    number.pop_back();
    m_Name = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGTERM);
    if (!WaitForExit(m_Pid, kStopMilliseconds))
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
}

std::string RunWithDisplay(const std::string& display, const std::string& command)
{
    return RunWithDisplay(display, command, kCommandMilliseconds);
}

std::string RunWithDisplay(const std::string& display, const std::string& command, int milliseconds)
{
    // Exported for every command of the line (a pipe, a loop), whose messages are all dropped.
    const std::string line = "DISPLAY=" + display + "; export DISPLAY; { " + command + "\n} 2>/dev/null";
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return std::string();
    // A process group of its own, so a command still running at the deadline is ended with
    // everything it started (xdotool waiting in "--sync" for a focus or a move that never comes).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    char* argv[] = {shell, dashC, text.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(output[1]);
    if (spawned != 0)
    {
        close(output[0]);
        return std::string();
    }

    std::string result;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd readable = {output[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            timedOut = ready == 0;
            break;
        }
        char buffer[256];
        const ssize_t got = read(output[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.append(buffer, static_cast<size_t>(got));
    }
    close(output[0]);
    // The output closed, so the shell is ending. Its own children (a command put in the
    // background) are not waited for.
    const bool ended = !timedOut && WaitForExit(pid, kCommandMilliseconds);
    if (!ended)
    {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "gave up after %d ms waiting for: %s\n", milliseconds, command.c_str());
    }
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

std::string RunWithDisplayUntilFound(const std::string& display, const std::string& command, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const std::string output = RunWithDisplay(display, command);
        if (!output.empty() || std::chrono::steady_clock::now() >= deadline)
            return output;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<VisibleWindow> ListVisibleWindows(const std::string& display)
{
    // An empty class pattern matches every window, those without a class too. A window that goes
    // away during the search ends it with an X error and an empty list: callers poll.
    const std::string output = RunWithDisplay(
        display, "for w in $(xdotool search --onlyvisible --class ''); do "
                 "printf '%s\\t' \"$w\"; xdotool getwindowname \"$w\" || echo; done");
    std::vector<VisibleWindow> windows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        windows.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return windows;
}

std::string FindVisibleWindowTitled(const std::string& display, const std::string& title)
{
    for (const VisibleWindow& window : ListVisibleWindows(display))
    {
        if (window.title == title)
            return window.id;
    }
    return std::string();
}

namespace
{
// What the X error handler caught while a read was under way; a failed request must not end the
// test process, which Xlib's own handler would do.
int s_ReadErrorCode = 0;

int RecordReadError(Display*, XErrorEvent* event)
{
    s_ReadErrorCode = event->error_code;
    return 0;
}

// The bits of one colour channel in a pixel, scaled to 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}
} // namespace

bool ReadScreenUnderWindow(const std::string& display, unsigned long window, ScreenArea& out, std::string& error)
{
    out = ScreenArea();
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
    {
        error = "the display " + display + " cannot be opened";
        return false;
    }
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&RecordReadError);
    s_ReadErrorCode = 0;
    bool read = false;
    XWindowAttributes attributes = {};
    const Window root = DefaultRootWindow(connection);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(connection, window, &attributes) || s_ReadErrorCode != 0)
        error = "no window " + std::to_string(window);
    else if (attributes.map_state != IsViewable)
        error = "the window is not shown";
    else if (!XTranslateCoordinates(connection, window, root, 0, 0, &x, &y, &child))
        error = "the window is not on the screen";
    else
    {
        // Only what lies on the screen can be read.
        const int screenWidth = DisplayWidth(connection, DefaultScreen(connection));
        const int screenHeight = DisplayHeight(connection, DefaultScreen(connection));
        out.x = std::max(x, 0);
        out.y = std::max(y, 0);
        out.width = std::min(x + attributes.width, screenWidth) - out.x;
        out.height = std::min(y + attributes.height, screenHeight) - out.y;
        XImage* image = out.width > 0 && out.height > 0
                            ? XGetImage(connection, root, out.x, out.y, static_cast<unsigned>(out.width),
                                        static_cast<unsigned>(out.height), AllPlanes, ZPixmap)
                            : nullptr;
        if (image == nullptr || s_ReadErrorCode != 0)
        {
            error = "the screen under the window cannot be read";
        }
        else
        {
            out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
            uint8_t* pixel = out.rgb.data();
            for (int row = 0; row < out.height; ++row)
            {
                for (int column = 0; column < out.width; ++column, pixel += 3)
                {
                    const unsigned long value = XGetPixel(image, column, row);
                    pixel[0] = Channel(value, image->red_mask);
                    pixel[1] = Channel(value, image->green_mask);
                    pixel[2] = Channel(value, image->blue_mask);
                }
            }
            read = true;
        }
        if (image != nullptr)
            XDestroyImage(image);
    }
    XSync(connection, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(connection);
    if (!read)
        out = ScreenArea();
    return read;
}

namespace
{
// Runs the request on the window over a connection of its own; false when the display cannot be
// opened or the server refused the request (a window that is not there).
template <typename Request>
bool RequestOnWindow(const std::string& display, unsigned long window, Request request)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&RecordReadError);
    s_ReadErrorCode = 0;
    request(connection, static_cast<Window>(window));
    XSync(connection, False);
    const bool done = s_ReadErrorCode == 0;
    XSetErrorHandler(previousHandler);
    XCloseDisplay(connection);
    return done;
}
} // namespace

bool FillWindow(const std::string& display, unsigned long window, unsigned long rgb)
{
    return RequestOnWindow(display, window, [rgb](Display* connection, Window target) {
        XWindowAttributes attributes = {};
        if (!XGetWindowAttributes(connection, target, &attributes))
            return;
        GC context = XCreateGC(connection, target, 0, nullptr);
        // A screen of 24 bits keeps 0xRRGGBB as its pixel value.
        XSetForeground(connection, context, rgb);
        XFillRectangle(connection, target, context, 0, 0, static_cast<unsigned>(attributes.width),
                       static_cast<unsigned>(attributes.height));
        XFreeGC(connection, context);
    });
}

bool ExposeWindow(const std::string& display, unsigned long window)
{
    return RequestOnWindow(display, window, [](Display* connection, Window target) {
        // Width and height 0: the whole window. With exposures on, the owner hears of it.
        XClearArea(connection, target, 0, 0, 0, 0, True);
    });
}

bool SendClientMessage(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    XSendEvent(connection, window, False, NoEventMask, &event);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}
} // namespace testsupport
