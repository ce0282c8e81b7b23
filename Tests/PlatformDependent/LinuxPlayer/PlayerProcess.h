#pragma once

// The player executable run as a process of its own by the end-to-end tests: started in the
// background with its standard streams in files, with the variables the test gives, then SDL's
// silent sound driver, then the test process's own environment (the first of a name wins); polled
// until a condition holds or it ends, and killed when a test leaves it running; and the game
// folders the tests run it from.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace playertest
{
// Generous for a sanitized build on a busy machine; a healthy run takes a fraction of it.
const std::chrono::seconds kStartTimeout(120);
const std::chrono::seconds kExitTimeout(60);
// A test game runs a few seconds; a sanitized build on a busy machine takes longer.
const std::chrono::seconds kGameTimeout(180);

// The script assembly of this folder's test games, which the tests copy into each game's data
// folder.
const char kGardenScriptsAssemblyName[] = "GardenScripts.dll";
// The null device in place of every device the selection tries (the player's test hook).
const char kNullDeviceHook[] = "QUARN_TEST_GFX_DEVICE=null";

struct RunResult
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

class PlayerProcess
{
public:
    // The program path is also the first argument, as a shell passes it; a relative one is found
    // from workingFolder when that is given, else from the test's current folder. The same path for
    // both streams stands for a terminal: they share one open file.
    PlayerProcess(const std::string& program, const std::vector<std::string>& options,
                  const std::vector<std::string>& environment, const std::string& outputPath,
                  const std::string& errorPath, const std::string& workingFolder = std::string());
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    bool Signal(int signalNumber);

    // Polls until `condition` holds; false when the process ended first or time ran out.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout);

    // Waits for the end (killing the process when it does not come).
    RunResult Wait(std::chrono::seconds timeout = kExitTimeout);

private:
    bool HasEnded(bool block = false);

    pid_t m_Pid = -1;
    bool m_Reaped = false;
    RunResult m_Result;
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// How often `part` occurs in `text`, the occurrences not overlapping.
inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each expected line appears, in this order (a gtest failure names the first that does not).
void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines);

// Starts the demo game's writer on the first call that succeeds; it may start only once per
// process, and the fixtures of this executable share it.
bool StartGameWriterOnce();

// Puts the player under test at `playerPath`, making its folder: hard-linked where the file system
// allows, else copied. Empty when done, else what failed.
std::string PlacePlayerExecutable(const std::string& playerPath);
} // namespace playertest
