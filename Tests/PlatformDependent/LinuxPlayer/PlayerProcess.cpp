/*
 * Starts a program with posix_spawn and follows it to its end through HasEnded, which reaps the
 * process once and stores its result. WaitUntil polls that check beside a condition, Wait waits
 * for the end alone and kills on timeout, and the destructor kills what was never reaped. The free
 * functions check the order of lines in a log, start the game writer and place the player
 * executable.
 */
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "Tools/DemoGame/DemoGameWriter.h"

extern char** environ;

namespace playertest
{
PlayerProcess::PlayerProcess(const std::string& program, const std::vector<std::string>& options,
                             const std::vector<std::string>& environment, const std::string& outputPath,
                             const std::string& errorPath, const std::string& workingFolder)
{
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    std::vector<std::string> variables = environment;
    // Unless the test names a sound driver, the player's sound goes to SDL's silent one: a machine
    // with a sound server would otherwise play the tests aloud, through a device of its own rate.
    variables.push_back("SDL_AUDIODRIVER=dummy");
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.push_back(*variable); // the first of a name wins, so the test's come first
    // Pointers are taken only once the list is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // One path for both is a terminal: both streams on the one open file, in the order written.
    if (errorPath == outputPath)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    // Actions run in the order added, so relative output paths still open from the test's folder
    // and only the program is looked up from the new one.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Failure comes as a return value; -1 then marks the process as never started for Signal,
    // HasEnded and the destructor.
    if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

PlayerProcess::~PlayerProcess()
{
    // Once reaped, the number may belong to another process, so it must not be signalled.
    if (m_Pid > 0 && !m_Reaped)
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
}

bool PlayerProcess::Signal(int signalNumber)
{
    return m_Pid > 0 && !m_Reaped && kill(m_Pid, signalNumber) == 0;
}

bool PlayerProcess::WaitUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        // The condition may have come true between the check and the end, so it is asked once
        // more.
        if (HasEnded())
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

RunResult PlayerProcess::Wait(std::chrono::seconds timeout)
{
    if (!WaitUntil([this] { return HasEnded(); }, timeout))
    {
        kill(m_Pid, SIGKILL);
        // Blocks until the killed process is reaped, so that m_Result is filled.
        HasEnded(true);
    }
    return m_Result;
}

bool PlayerProcess::HasEnded(bool block)
{
    if (m_Reaped)
        return true;
    if (m_Pid <= 0)
        return true;
    int status = 0;
    const pid_t got = waitpid(m_Pid, &status, block ? 0 : WNOHANG);
    // WNOHANG gives 0 while the process runs, and an error's -1 also counts as not ended.
    if (got != m_Pid)
        return false;
    m_Reaped = true;
    // Exit code 3 gives {true, 3, 0}; death by SIGKILL gives {false, -1, 9}.
    m_Result.exited = WIFEXITED(status);
    m_Result.exitCode = m_Result.exited ? WEXITSTATUS(status) : -1;
    m_Result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t position = 0;
    for (const std::string& line : lines)
    {
        const size_t found = log.find(line, position);
        ASSERT_NE(std::string::npos, found) << "\"" << line << "\" missing or out of order in:\n" << log;
        // Searching on after the match means a line listed twice must occur twice.
        position = found + line.size();
    }
}

bool StartGameWriterOnce()
{
    // A failed start leaves this false, so the next call tries again.
    static bool s_Started = false;
    if (!s_Started)
        s_Started = StartEngineForWriting();
    return s_Started;
}

std::string PlacePlayerExecutable(const std::string& playerPath)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(playerPath).parent_path(), error);
    if (!error)
    {
        // The copy sets the same error code again, clearing the link's failure when it succeeds.
        std::filesystem::create_hard_link(QUARN_PLAYER_EXECUTABLE, playerPath, error);
        if (error)
            std::filesystem::copy_file(QUARN_PLAYER_EXECUTABLE, playerPath, error);
    }
    return error ? playerPath + ": " + error.message() : std::string();
}
} // namespace playertest
