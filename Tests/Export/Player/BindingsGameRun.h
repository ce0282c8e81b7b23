#pragma once

// What the player tests of the script bindings share: a game the test writes, whose first level
// holds one "Driver" with the driver script (and any other scripts listed) of the test's own
// assembly, run by the real player, in batch mode or with its window on SDL's headless video
// driver so that it renders through OpenGL on Mesa (EGL, no display). The scripts check their
// tables and log what failed; the tests read the log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace bindingstest
{
struct BindingsGame
{
    const char* assemblyFile;  // the compiled test assembly
    const char* assemblyName;  // its file name in the game's "Managed" folder
    const char* productName;
    std::vector<std::string> scripts; // "Namespace.Class"; the first drives the game
    bool rendered = false;            // a window on the headless video driver, else batch mode
};

// The log between the line `marker + from` and the next marker line.
std::string Between(const std::string& log, const std::string& marker, const std::string& from);
size_t CountOf(const std::string& text, const std::string& part);

class BindingsGameTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Writes and runs the game; a player that does not end with 0 fails the test. The player's
    // log lands in m_Log, its error output in m_Errors.
    void RunGame(const BindingsGame& game);

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
    std::string m_Errors;
};
} // namespace bindingstest
