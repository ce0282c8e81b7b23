#pragma once

// What the recorded-player tests of both Direct3D devices share: the demo game written beside a
// copy of a player built with a recording Direct3D layer, run as a process of its own under a
// private Xvfb display. The player writes the calls its recorder kept to the file named by an
// environment variable; the tests read the player's log and those calls.
//
// A test executable that uses it compiles this folder's RecordedPlayerTest.cpp and
// Tests/PlatformDependent/LinuxPlayer/PlayerProcess.cpp with QUARN_PLAYER_EXECUTABLE,
// QUARN_MONO_RUNTIME_FILE, QUARN_ENGINE_ASSEMBLY_FILE and QUARN_DEMO_ASSEMBLY_FILE defined.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace playertest
{
class RecordedPlayerTest : public ::testing::Test
{
protected:
    // Runs the demo game with the player's arguments; `recordVariable` is the environment variable
    // that names the player's call file. A player that does not exit with 0 fails the test, and
    // so does an empty call file (fatally: wrap the call in ASSERT_NO_FATAL_FAILURE).
    void RunDemoGame(const std::vector<std::string>& arguments, const std::string& recordVariable);

    // The first call at or after `from` that starts with the prefix; -1 when none does.
    int IndexOfCall(const std::string& prefix, int from = 0) const;
    int CountCalls(const std::string& prefix) const;

    linuxtest::TemporaryFolder m_Root;
    std::string m_Log;
    std::vector<std::string> m_Calls;
};
} // namespace playertest
