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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport
{
namespace
{
// A sanitized test run on a busy machine starts a server in well under this.
const int kStartMilliseconds = 20000;
const int kStopMilliseconds = 5000;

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
} // namespace

XvfbDisplay::XvfbDisplay() : XvfbDisplay(1920, 1080)
{
}

XvfbDisplay::XvfbDisplay(int width, int height, int screens)
{
    int descriptors[2];
    if (pipe2(descriptors, O_CLOEXEC) != 0)
    {
        m_Error = "no pipe";
        return;
    }
    // The server writes its display number to this descriptor once it accepts clients.
    const int serverEnd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, descriptors[1], serverEnd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
        m_Error = "Xvfb could not be started (is it installed?)";
        close(descriptors[0]);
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
        m_Error = "Xvfb did not say its display number";
        return;
    }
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
    const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    std::string output;
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}
} // namespace testsupport
