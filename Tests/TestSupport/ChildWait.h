#pragma once

// Waiting for a child process a test started, with a limit: a child that hangs is killed and the
// test fails on what it finds, instead of holding the run until CTest gives up on it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport
{
// A minute: far beyond what any child of a test takes on a busy machine.
const int kChildWaitMilliseconds = 60000;

// Reaps the child into `status`; true when it ended on its own within the limit. One still
// running then is killed (its status then says so) and false is returned. False too when `pid`
// is no child of this process.
inline bool WaitForChild(pid_t pid, int& status, int milliseconds = kChildWaitMilliseconds)
{
    status = 0;
    if (pid <= 0)
        return false;
    for (int waited = 0; waited < milliseconds; waited += 10)
    {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return true;
        if (ended < 0)
            return false;
        usleep(10000);
    }
    std::fprintf(stderr, "child %d still running after %d ms: killed\n", static_cast<int>(pid), milliseconds);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}
} // namespace testsupport
