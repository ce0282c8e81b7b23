#pragma once

// One network test host process (NetworkTestHost.cpp) started by a test: commands go to its
// standard input, and its standard output is read line by line. The process is ended when the
// object goes. Other programs the tests need beside the hosts (the stand-in network servers) are
// started and read the same way.

#include <sys/types.h>

#include <string>
#include <vector>

class NetworkTestHostProcess
{
public:
    NetworkTestHostProcess() = default;
    ~NetworkTestHostProcess();
    NetworkTestHostProcess(const NetworkTestHostProcess&) = delete;
    NetworkTestHostProcess& operator=(const NetworkTestHostProcess&) = delete;

    // Starts the host with the arguments and waits for its "host: ready"; false when it does not
    // come within the time.
    bool Start(const std::string& executable, const std::vector<std::string>& arguments, int timeoutMilliseconds);
    // Starts another program and waits for a line containing the ready text; false when it does
    // not come within the time. The program is stopped with SIGTERM when the object goes.
    bool StartProgram(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::string& readyText, int timeoutMilliseconds);
    // Writes one command line.
    bool Send(const std::string& command);
    // The first line read so far that contains the text, else reads lines until one does; every
    // line read is kept (Lines). Empty when the time passes or the process ends first.
    std::string WaitFor(const std::string& text, int timeoutMilliseconds);
    // The same, looking only at lines from the given index of Lines() on: an answer to a command
    // sent when Lines() held that many lines.
    std::string WaitFor(const std::string& text, int timeoutMilliseconds, size_t firstLine);
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return m_Lines; }
    // Whether a line read so far contains the text.
    bool Saw(const std::string& text) const;

private:
    bool Launch(const std::string& executable, const std::vector<std::string>& arguments);
    bool ReadLine(std::string& line, int timeoutMilliseconds);

    pid_t m_Pid = -1;
    int m_Input = -1;
    int m_Output = -1;
    std::string m_Pending;
    std::vector<std::string> m_Lines;
    bool m_IsHost = true;
};
