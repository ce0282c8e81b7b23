/*
 * Exercises the player settings manager through its public accessors: default values, the aspect
 * ratio decision, the limits set by the consistency check, and where console text ends up. A test
 * gets its manager from Create, and whatever it checks about absent settings has to come before
 * that call. The two ratio and rendering path tests run a table of cases through one manager. The
 * log tests add a fixture that points the engine at a private file path and then judge the result
 * by whether that file exists and what it holds.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
class PlayerSettingsTest : public settingstest::SettingsManagerTest
{
protected:
    // Until this runs, GetPlayerSettings returns null and QueryPlayerLogSetting answers
    // kPlayerSettingsMissing.
    PlayerSettings& Create() { return CreateManager<PlayerSettings>(kPlayerSettingsSlot); }
};

TEST_F(PlayerSettingsTest, StartsWithTheDefaultsOfEveryField)
{
    EXPECT_EQ(nullptr, GetPlayerSettings()) << "no player settings before the global managers load";
    PlayerSettings& settings = Create();
    // Compares addresses, so the global accessor must hand out the very object the fixture made,
    // not an equal one.
    EXPECT_EQ(&settings, GetPlayerSettings());

    EXPECT_FALSE(settings.GetAndroidProfiler());
    EXPECT_EQ(0, settings.GetDefaultScreenOrientation());
    EXPECT_EQ(2, settings.GetTargetDevice());
    EXPECT_EQ(1, settings.GetTargetPlatform());
    EXPECT_EQ(0, settings.GetTargetResolution());
    EXPECT_EQ("", settings.GetCompanyName());
    EXPECT_EQ("", settings.GetProductName());
    EXPECT_EQ(1024, settings.GetDefaultScreenWidth());
    EXPECT_EQ(768, settings.GetDefaultScreenHeight());
    EXPECT_EQ(600, settings.GetDefaultScreenWidthWeb());
    EXPECT_EQ(450, settings.GetDefaultScreenHeightWeb());
    EXPECT_EQ(kRenderingPathForward, settings.GetRenderingPath());
    EXPECT_EQ(kResolutionDialogAlways, settings.GetDisplayResolutionDialog());
    EXPECT_FALSE(settings.GetDefaultIsFullScreen());
    EXPECT_FALSE(settings.GetUseAlphaInDashboard());
    EXPECT_FALSE(settings.GetRunInBackground());
    EXPECT_FALSE(settings.GetCaptureSingleScreen());
    EXPECT_FALSE(settings.GetOverrideIPodMusic());
    EXPECT_TRUE(settings.GetUsePlayerLog());
    const AspectRatios& ratios = settings.GetSupportedAspectRatios();
    EXPECT_TRUE(ratios.aspect4by3 && ratios.aspect5by4 && ratios.aspect16by10 && ratios.aspect16by9 && ratios.others);
    EXPECT_EQ("", settings.GetAbsoluteURL());
    EXPECT_EQ("", settings.GetSrcValue());
}

TEST_F(PlayerSettingsTest, ScriptsMayTurnRunningInTheBackgroundOnAndOff)
{
    PlayerSettings& settings = Create();
    // True comes first because the default is false: setting false first would pass even if the
    // setter did nothing.
    settings.SetRunInBackground(true);
    EXPECT_TRUE(settings.GetRunInBackground());
    settings.SetRunInBackground(false);
    EXPECT_FALSE(settings.GetRunInBackground());
}

// Sets all five flags explicitly, so no table row leans on the defaults, which are all true. The
// arguments follow the order 4:3, 5:4, 16:10, 16:9, others.
AspectRatios Only(bool aspect4by3, bool aspect5by4, bool aspect16by10, bool aspect16by9, bool others)
{
    AspectRatios ratios;
    ratios.aspect4by3 = aspect4by3;
    ratios.aspect5by4 = aspect5by4;
    ratios.aspect16by10 = aspect16by10;
    ratios.aspect16by9 = aspect16by9;
    ratios.others = others;
    return ratios;
}

TEST_F(PlayerSettingsTest, AKnownRatioIsDecidedByItsOwnFlagAndOthersByTheOthersFlag)
{
    // Worked ratios: 1280x1024 is 1.25, which is 0.083 from 4:3 and so answers to the 5:4 flag
    // alone. 1366x768 is 1.7786, under 0.001 from 16:9. 1024x600 is 1.7067, 0.071 from 16:9 and
    // 0.107 from 16:10, so Others decides. 1290x1000 is 1.29, 0.043 from 4:3 and 0.04 from 5:4, so
    // both flags have a say. A zero in either dimension also falls to Others.
    const struct
    {
        int width;
        int height;
        AspectRatios ratios;
        bool supported;
        const char* why;
    } cases[] = {
        {1280, 1024, Only(true, false, true, true, true), false, "5:4 is known: its flag decides, not Others"},
        {1280, 1024, Only(false, true, false, false, false), true, "5:4 enabled"},
        {1366, 768, Only(false, false, false, true, false), true, "1.7786 counts as 16:9"},
        {1366, 768, Only(true, true, true, false, true), false, "1.7786 with 16:9 off"},
        {1280, 720, Only(false, false, false, false, true), false, "every known flag off, Others on"},
        {1024, 600, Only(false, false, false, false, true), true, "1.7067 is near no known ratio"},
        {1024, 600, Only(true, true, true, true, false), false, "1.7067 with Others off"},
        {1680, 1050, Only(false, false, true, false, false), true, "16:10"},
        {800, 600, Only(true, false, false, false, false), true, "4:3"},
        // 1.29 is within 0.05 of both 4:3 and 5:4: either enabled one accepts it.
        {1290, 1000, Only(false, true, false, false, false), true, "near 4:3 and 5:4, 5:4 on"},
        {1290, 1000, Only(true, false, false, false, false), true, "near 4:3 and 5:4, 4:3 on"},
        {1290, 1000, Only(false, false, true, true, true), false, "near 4:3 and 5:4, both off"},
        {0, 768, Only(true, true, true, true, true), true, "zero width asks Others"},
        {0, 768, Only(true, true, true, true, false), false, "zero width asks Others"},
        {1024, 0, Only(true, true, true, true, false), false, "zero height asks Others"},
        {0, 0, Only(false, false, false, false, true), true, "no size asks Others"},
    };
    PlayerSettings& settings = Create();
    for (const auto& c : cases)
    {
        // Replaces all five flags, so the rows can share one manager and be reordered freely.
        settings.SetSupportedAspectRatios(c.ratios);
        EXPECT_EQ(c.supported, settings.IsSupportedAspectRatio(c.width, c.height))
            << c.width << "x" << c.height << ": " << c.why;
    }
}

TEST_F(PlayerSettingsTest, ConsistencyCheckKeepsTheRenderingPathAmongTheKnownPaths)
{
    // Values below 0 must come back as 0 and values above 2 as 2. The rows with -1 and 3 sit just
    // outside the range and pin both edges, while 0, 1 and 2 must pass unchanged.
    const struct
    {
        int stored;
        int checked;
    } cases[] = {{7, 2}, {-3, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {-1, 0}};
    PlayerSettings& settings = Create();
    for (const auto& c : cases)
    {
        settings.SetRenderingPath(c.stored);
        settings.CheckConsistency();
        EXPECT_EQ(c.checked, settings.GetRenderingPath()) << c.stored;
    }
}

TEST_F(PlayerSettingsTest, TellsTheLogWhetherThePlayerWritesItsLogFile)
{
    // Has to be asked before Create, since the missing state cannot be seen once the manager
    // exists.
    EXPECT_EQ(kPlayerSettingsMissing, QueryPlayerLogSetting());
    PlayerSettings& settings = Create();
    EXPECT_EQ(kPlayerLogOn, QueryPlayerLogSetting());
    settings.SetUsePlayerLog(false);
    EXPECT_EQ(kPlayerLogOff, QueryPlayerLogSetting());
}

// Console text the engine prints is kept until player settings exist, and then goes where they
// say: that needs no call from the test, only the registered class.
class PlayerLogFileTest : public PlayerSettingsTest
{
protected:
    void SetUp() override
    {
        PlayerSettingsTest::SetUp();
        char pattern[] = "/tmp/quarn-player-log-XXXXXX";
        // mkstemp writes the unique name into the array in place, so the pattern must be writable
        // and is copied to m_Path only afterwards.
        const int descriptor = mkstemp(pattern);
        // A failure here skips the test body, but TearDown still runs, with m_Path empty.
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        // Only the unique name is wanted. With the file gone, finding one at this path later
        // proves that the engine created it.
        std::remove(pattern);
        m_Path = pattern;
        setenv("QUARN_LOG_FILE", m_Path.c_str(), 1);
    }
    void TearDown() override
    {
        // Logging state lives outside the fixture, so it is reset here to keep one test's choice
        // of destination from reaching the next. The file may not exist when it is removed; that
        // call then fails without effect.
        ResetLoggingForTests();
        unsetenv("QUARN_LOG_FILE");
        std::remove(m_Path.c_str());
        PlayerSettingsTest::TearDown();
    }
    // Opening for reading never creates a file, so the check cannot disturb what it tests.
    bool LogFileExists() const { return std::ifstream(m_Path).good(); }
    // A missing file gives an empty string, which shows up as a failed comparison.
    std::string LogFileText() const
    {
        std::ifstream file(m_Path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_Path;
};

TEST_F(PlayerLogFileTest, WithThePlayerLogOnConsoleTextGoesToTheLogFileOnceTheSettingsExist)
{
    PrintToConsole("before the settings\n");
    EXPECT_FALSE(LogFileExists()) << "nobody knows where console text goes yet";
    Create();
    PrintToConsole("after the settings\n");
    // Read before TearDown resets logging, so the text must already have reached the file when
    // PrintToConsole returns, with the kept text first.
    EXPECT_EQ("before the settings\nafter the settings\n", LogFileText());
}

TEST_F(PlayerLogFileTest, WithThePlayerLogOffTheLogFileIsNeverCreated)
{
    // Turned off before anything is printed, because the default is on and a print would then
    // create the file.
    Create().SetUsePlayerLog(false);
    PrintToConsole("to standard output\n");
    EXPECT_FALSE(LogFileExists());
}
} // namespace
