#pragma once

// Small helpers for the platform-layer tests: environment variables set for one test, a private
// temporary folder, and running a piece of a test in a child process (for what ends a process
// or must be seen from a second one).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/ChildWait.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace linuxtest
{
// Sets (or, with null, removes) an environment variable and puts the old state back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        const char* old = getenv(name);
        m_HadValue = old != nullptr;
        if (m_HadValue)
            m_OldValue = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_HadValue)
            setenv(m_Name.c_str(), m_OldValue.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_Name;
    std::string m_OldValue;
    bool m_HadValue;
};

// A new empty folder, private to the user, removed with everything in it at the end.
class TemporaryFolder
{
public:
    TemporaryFolder() : m_Path(testfolder::MakeTemporaryFolder("quarn-test")) {}
    ~TemporaryFolder()
    {
        if (!m_Path.empty())
            testfolder::RemoveFolder(m_Path);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string Join(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// A player-log setting query for a child that sets the log up: the player log is off, so the
// console is standard output.
inline PlayerLogSetting ConsoleToStandardOutput()
{
    return kPlayerLogOff;
}

// How a child process ended.
struct ChildResult
{
    bool exited = false;
    int exitCode = -1;
    bool signaled = false;
    int signal = 0;
};

// Runs body in a forked child whose standard output and standard error go to the given files
// (either may be empty to leave the stream alone); a body that returns exits with code 0.
inline ChildResult RunInChildProcess(const std::function<void()>& body, const std::string& outputPath = "",
                                     const std::string& errorPath = "")
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        if (!outputPath.empty() && freopen(outputPath.c_str(), "w", stdout) == nullptr)
            _exit(97);
        if (!errorPath.empty() && freopen(errorPath.c_str(), "w", stderr) == nullptr)
            _exit(98);
        body();
        fflush(nullptr);
        _exit(0);
    }
    ChildResult result;
    int status = 0;
    if (child < 0)
        return result;
    // A child that hangs is killed: it then ends by SIGKILL, which no test expects.
    testsupport::WaitForChild(child, status);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signaled = WIFSIGNALED(status);
    result.signal = result.signaled ? WTERMSIG(status) : 0;
    return result;
}
} // namespace linuxtest
