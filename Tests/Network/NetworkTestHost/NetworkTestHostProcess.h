#pragma once

// One network test host process (NetworkTestHost.cpp) started by a test: commands go to its
// standard input, and its standard output is read line by line. The process is ended when the
// object goes.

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
    // Writes one command line.
    bool Send(const std::string& command);
    // The first line read so far that contains the text, else reads lines until one does; every
    // line read is kept (Lines). Empty when the time passes or the process ends first.
    std::string WaitFor(const std::string& text, int timeoutMilliseconds);
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return m_Lines; }
    // Whether a line read so far contains the text.
    bool Saw(const std::string& text) const;

private:
    bool ReadLine(std::string& line, int timeoutMilliseconds);

    pid_t m_Pid = -1;
    int m_Input = -1;
    int m_Output = -1;
    std::string m_Pending;
    std::vector<std::string> m_Lines;
};
