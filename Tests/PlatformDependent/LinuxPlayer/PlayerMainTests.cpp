#include <gtest/gtest.h>

#include <filesystem>

#include "PlatformDependent/LinuxPlayer/PlayerMain.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
TEST(PlayerMainTest, TheExpectedDataFolderIsNamedAfterTheExecutable)
{
    EXPECT_EQ("QuarnPlayer_Data", GetExpectedDataFolderName("/opt/Courtyard/QuarnPlayer"));
    EXPECT_EQ("Racer_Data", GetExpectedDataFolderName("C:/Games/Racer.exe"));
    // Only the last extension goes, and only from the file name.
    EXPECT_EQ("space.racer_Data", GetExpectedDataFolderName("/games/v1.2/space.racer.x86_64"));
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
    linuxtest::WriteFile(report + "/output_log.txt", "an older report's log, longer than this one\n");
    EXPECT_TRUE(CopyPlayerLog(data, report));
    EXPECT_EQ("Started\nCrash!!!\n", linuxtest::ReadFile(report + "/output_log.txt"));

    EXPECT_FALSE(CopyPlayerLog(data, root.Join("missing")));
    EXPECT_FALSE(CopyPlayerLog("", report));
    EXPECT_FALSE(CopyPlayerLog(data, ""));
}
} // namespace
