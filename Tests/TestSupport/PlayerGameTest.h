#pragma once

// What the player tests of script games share: a game the test writes, whose first level holds one
// "Driver" with the driver script (and any other scripts listed) of the test's own assembly, and,
// when the test gives one, a second level the driver walks into; run by the real player, in batch
// mode or with its window on SDL's headless video driver so that it renders through OpenGL on Mesa
// (EGL, no display). The scripts log what they saw; the tests read the log.
//
// A test executable that uses it compiles Tests/TestSupport/PlayerGameTest.cpp and
// Tests/PlatformDependent/LinuxPlayer/PlayerProcess.cpp with QUARN_PLAYER_EXECUTABLE,
// QUARN_MONO_RUNTIME_FILE and QUARN_ENGINE_ASSEMBLY_FILE defined.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace playertest
{
struct PlayerGame
{
    const char* assemblyFile = nullptr; // the compiled test assembly
    const char* assemblyName = nullptr; // its file name in the game's "Managed" folder
    const char* productName = nullptr;
    std::vector<std::string> scripts; // "Namespace.Class"; the first drives the game
    bool rendered = false;            // a window on the headless video driver, else batch mode
    // Writes the second level (the file GetLevelFileName(0) names in the data folder) at the path
    // given; none when empty. False fails the test.
    std::function<bool(const std::string& path)> writeSecondLevel;
    // Variables for the player's environment ("NAME=value"); one named here wins over the run's
    // own of that name, as SDL_AUDIODRIVER=disk over the silent driver for a test that reads the mix.
    std::vector<std::string> environment;
};

// The log between the line `marker + from` and the next marker line.
std::string Between(const std::string& log, const std::string& marker, const std::string& from);
// The lines of the text that hold the part, in order.
std::vector<std::string> LinesContaining(const std::string& text, const std::string& part);

class PlayerGameTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Writes and runs the game; a player that does not end with 0 fails the test. The player's
    // log lands in m_Log, its error output in m_Errors.
    void RunGame(const PlayerGame& game);

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
    std::string m_Errors;
};
} // namespace playertest
