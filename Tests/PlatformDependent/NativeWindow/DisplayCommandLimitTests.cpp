// The window tests drive their display through shell commands (xdotool); one that waits for
// something that never comes must end the test step, not hold it until CTest gives up.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
bool ProcessGroupIsGone(long group, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (kill(static_cast<pid_t>(-group), 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
} // namespace

TEST(DisplayCommandLimitTest, ACommandThatNeverEndsIsKilledWithWhatItStartedAndGivesWhatItPrinted)
{
    // No display is needed to hang: the shell prints its process group and then waits on a child,
    // as xdotool's "--sync" waits on a focus that never arrives.
    const auto start = std::chrono::steady_clock::now();
    const std::string printed = testsupport::RunWithDisplay(":none", "ps -o pgid= $$; sleep 600", 500);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LT(took, std::chrono::seconds(20)) << "the limit was not kept";
    ASSERT_FALSE(printed.empty());
    const long group = std::stol(printed);
    ASSERT_GT(group, 1);
    EXPECT_TRUE(ProcessGroupIsGone(group, 10000)) << "the command's sleep outlived the limit";
}

TEST(DisplayCommandLimitTest, ACommandThatEndsGivesAllItPrinted)
{
    EXPECT_EQ("one\ntwo", testsupport::RunWithDisplay(":none", "echo one; echo two", 10000));
    EXPECT_EQ(":none", testsupport::RunWithDisplay(":none", "echo \"$DISPLAY\""));
}
