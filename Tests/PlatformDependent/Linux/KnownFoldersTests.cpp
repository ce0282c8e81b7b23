/*
 * Tests where the process finds its own executable, the user's data folder and the temporary
 * folder. The two folder queries keep their first answer, so each case runs in a forked child that
 * compares the answers itself and reports through its exit code. The parent must not ask for these
 * folders first, because fork would hand its kept answer to the children.
 */
#include "PlatformDependent/Linux/KnownFolders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ScopedEnvironment;

namespace
{
bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The sizes are compared first, since a suffix longer than the text would make the subtraction
    // wrap around.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

TEST(KnownFoldersTest, ExecutablePathNamesThisProcess)
{
    const std::string path = GetExecutablePath();
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", resolved));
    EXPECT_EQ(resolved, path);
    EXPECT_TRUE(EndsWith(path, "/QuarnLinuxTests")) << path;
    EXPECT_EQ(path.substr(0, path.rfind('/')), GetExecutableFolder());
}

// The caches are per process: a fresh child sees the environment it was given.
TEST(KnownFoldersTest, UserDataFolderFollowsTheXdgRulesAndIsKept)
{
    const auto firstAnswer = [](const char* dataHome, const char* home, const std::string& expected) {
        return linuxtest::RunInChildProcess([&] {
                   ScopedEnvironment data("XDG_DATA_HOME", dataHome);
                   ScopedEnvironment homeFolder("HOME", home);
                   const std::string first = GetLocalAppDataLowFolder();
                   // Changing the variable after the first call shows that the answer is kept and
                   // not worked out again.
                   setenv("XDG_DATA_HOME", "/elsewhere", 1);
                   const bool kept = GetLocalAppDataLowFolder() == first;
                   // _exit skips the destructors, so the variables are not put back; they belong
                   // to the child alone.
                   _exit(first == expected && kept ? 0 : 1);
               })
            .exitCode;
    };
    EXPECT_EQ(0, firstAnswer("/data/home/", "/home/player", "/data/home"));
    // A relative XDG_DATA_HOME is not valid and is ignored.
    EXPECT_EQ(0, firstAnswer("relative/data", "/home/player", "/home/player/.local/share"));
    EXPECT_EQ(0, firstAnswer(nullptr, "/home/player/", "/home/player/.local/share"));
}

TEST(KnownFoldersTest, TemporaryFolderIsTheSameEveryTime)
{
    const auto answers = [](const char* temporary, const std::string& expected) {
        return linuxtest::RunInChildProcess([&] {
                   ScopedEnvironment folder("TMPDIR", temporary);
                   const std::string first = GetTemporaryFolder();
                   setenv("TMPDIR", "/changed", 1);
                   _exit(first == expected && GetTemporaryFolder() == first ? 0 : 1);
               })
            .exitCode;
    };
    EXPECT_EQ(0, answers("/var/tmp/", "/var/tmp"));
    // An unset variable and a relative one both fall back to /tmp.
    EXPECT_EQ(0, answers(nullptr, "/tmp"));
    EXPECT_EQ(0, answers("not/absolute", "/tmp"));
}
