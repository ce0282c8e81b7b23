/*
 * Tests three helpers of the Linux player by calling them directly, with no player started: the
 * data folder name, the copying of the log into a crash report and the check of the runtime's
 * environment variable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PlatformDependent/LinuxPlayer/PlayerMain.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
TEST(PlayerMainTest, TheExpectedDataFolderIsNamedAfterTheExecutable)
{
    EXPECT_EQ("QuarnPlayer_Data", GetExpectedDataFolderName("/opt/Courtyard/QuarnPlayer"));
    EXPECT_EQ("Racer_Data", GetExpectedDataFolderName("C:/Games/Racer.exe"));
    // Only the last extension goes, and only from the file name.
    EXPECT_EQ("space.racer_Data", GetExpectedDataFolderName("/games/v1.2/space.racer.x86_64"));
    // The only dot is in a folder name, so a search for the last dot of the whole path would
    // wrongly cut at "v1".
    EXPECT_EQ("Racer_Data", GetExpectedDataFolderName("/games/v1.2/Racer"));
}

TEST(PlayerMainTest, TheLogIsCopiedIntoACrashReport)
{
    linuxtest::TemporaryFolder root;
    const std::string data = root.Join("Game_Data");
    const std::string report = root.Join("Report");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(report);

    EXPECT_FALSE(CopyPlayerLog(data, report)) << "no log yet";
    EXPECT_FALSE(std::filesystem::exists(report + "/output_log.txt"));

    linuxtest::WriteFile(data + "/output_log.txt", "Started\nCrash!!!\n");
    // Longer than the new log, so a copy that overwrote without truncating would leave a tail and
    // fail the exact comparison.
    linuxtest::WriteFile(report + "/output_log.txt", "an older report's log, longer than this one\n");
    EXPECT_TRUE(CopyPlayerLog(data, report));
    EXPECT_EQ("Started\nCrash!!!\n", linuxtest::ReadFile(report + "/output_log.txt"));

    EXPECT_FALSE(CopyPlayerLog(data, root.Join("missing")));
    EXPECT_FALSE(CopyPlayerLog("", report));
    EXPECT_FALSE(CopyPlayerLog(data, ""));
}
// The runtime would take a mistyped suspend policy for a crash; the player says what is wrong.
TEST(PlayerMainTest, TheRuntimesSuspendPolicyMustBeOneItKnows)
{
    const std::string refusal = "The environment variable MONO_THREADS_SUSPEND is set to '%s'; it must be one of "
                                "coop, hybrid, preemptive";
    struct Case
    {
        const char* value; // null: unset
        bool accepted;
    };
    // Set but empty is refused, unlike unset; letter case and a leading space count too.
    const Case cases[] = {{nullptr, true}, {"coop", true},  {"hybrid", true},  {"preemptive", true},
                          {"", false},     {"COOP", false}, {" coop", false}, {"bogus", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        const linuxtest::ScopedEnvironment variable("MONO_THREADS_SUSPEND", c.value);
        std::string expected;
        if (!c.accepted)
        {
            expected = refusal;
            // Two is the length of "%s", so bogus gives "is set to 'bogus'"; the value is never
            // null here, as the unset case is accepted.
            expected.replace(expected.find("%s"), 2, c.value);
        }
        EXPECT_EQ(expected, CheckScriptingRuntimeEnvironment());
    }
}
} // namespace
