/*
 * Runs a child program with its standard input and output on pipes, so that a caller can write
 * commands to it and wait for what it prints. Launch makes the pipes and forks, and both start
 * methods then block until a ready text appears. Output collects in m_Pending, ReadLine cuts it
 * into lines, and WaitFor keeps those in m_Lines, which Saw and later waits search. The destructor
 * ends the child and reaps it.
 */
#include "Tests/Network/NetworkTestHost/NetworkTestHostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace
{
long long Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}
} // namespace

NetworkTestHostProcess::~NetworkTestHostProcess()
{
    if (m_Input >= 0)
    {
        if (m_IsHost)
            Send("quit");
        close(m_Input);
    }
    // After a failed fork m_Pid is -1, and kill would take that as every process it may signal.
    if (m_Pid > 0 && !m_IsHost)
        kill(m_Pid, SIGTERM);
    if (m_Pid > 0)
    {
        // A process that does not end on its own within a second is stopped.
        int status = 0;
        long long end = Now() + 1000;
        while (waitpid(m_Pid, &status, WNOHANG) == 0)
        {
            if (Now() > end)
            {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    // Closed only after the child has ended, so its last lines do not meet a closed pipe.
    if (m_Output >= 0)
        close(m_Output);
}

bool NetworkTestHostProcess::Start(const std::string& executable, const std::vector<std::string>& arguments,
                                   int timeoutMilliseconds)
{
    m_IsHost = true;
    return Launch(executable, arguments) && !WaitFor("host: ready", timeoutMilliseconds).empty();
}

bool NetworkTestHostProcess::StartProgram(const std::string& executable, const std::vector<std::string>& arguments,
                                          const std::string& readyText, int timeoutMilliseconds)
{
    m_IsHost = false;
    return Launch(executable, arguments) && !WaitFor(readyText, timeoutMilliseconds).empty();
}

bool NetworkTestHostProcess::Launch(const std::string& executable, const std::vector<std::string>& arguments)
{
    int input[2], output[2];
    // Close-on-exec keeps these ends out of other children, which would otherwise hold this input
    // open after close. The dup2 copies do not inherit the flag.
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (pipe2(output, O_CLOEXEC) != 0)
    {
        close(input[0]);
        close(input[1]);
        return false;
    }
    m_Pid = fork();
    if (m_Pid == 0)
    {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    close(input[0]);
    // While the parent held this end, read would never report the end of the output.
    close(output[1]);
    m_Input = input[1];
    m_Output = output[0];
    return m_Pid > 0;
}

bool NetworkTestHostProcess::Send(const std::string& command)
{
    std::string line = command + "\n";
    return write(m_Input, line.data(), line.size()) == (ssize_t)line.size();
}

bool NetworkTestHostProcess::ReadLine(std::string& line, int timeoutMilliseconds)
{
    // One deadline for the whole call, so partial lines do not extend it.
    long long end = Now() + timeoutMilliseconds;
    for (;;)
    {
        size_t newline = m_Pending.find('\n');
        if (newline != std::string::npos)
        {
            // With "a\nb" pending, the line is "a" and "b" stays for the next call.
            line = m_Pending.substr(0, newline);
            m_Pending.erase(0, newline + 1);
            return true;
        }
        long long left = end - Now();
        if (left <= 0)
            return false;
        pollfd readable = {m_Output, POLLIN, 0};
        if (poll(&readable, 1, (int)left) <= 0)
            return false;
        char buffer[4096];
        ssize_t length = read(m_Output, buffer, sizeof(buffer));
        if (length <= 0)
            return false;
        m_Pending.append(buffer, (size_t)length);
    }
}

std::string NetworkTestHostProcess::WaitFor(const std::string& text, int timeoutMilliseconds)
{
    return WaitFor(text, timeoutMilliseconds, 0);
}

std::string NetworkTestHostProcess::WaitFor(const std::string& text, int timeoutMilliseconds, size_t firstLine)
{
    // Lines already collected count too, from index firstLine on.
    for (size_t i = firstLine; i < m_Lines.size(); ++i)
        if (m_Lines[i].find(text) != std::string::npos)
            return m_Lines[i];
    long long end = Now() + timeoutMilliseconds;
    std::string line;
    // Past the deadline the timeout is 0, which still yields lines already in m_Pending.
    while (ReadLine(line, (int)std::max(0LL, end - Now())))
    {
        m_Lines.push_back(line);
        if (line.find(text) != std::string::npos)
            return line;
    }
    return std::string();
}

bool NetworkTestHostProcess::Saw(const std::string& text) const
{
    for (const std::string& line : m_Lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
