#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/CommandLine.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"

namespace
{
class PlayerCommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerShellForTests();
        ResetFatalErrorStateForTests();
    }
    void TearDown() override
    {
        StoreCommandLineArguments(0, nullptr);
        ResetPlayerShellForTests();
        ResetFatalErrorStateForTests();
    }

    void Store(const std::vector<const char*>& arguments)
    {
        StoreCommandLineArguments(static_cast<int>(arguments.size()), arguments.data());
    }
    // ParseCommandLine over the program path and the given options.
    bool Parse(std::vector<const char*> options)
    {
        options.insert(options.begin(), "/games/Courtyard/QuarnPlayer");
        return ParseCommandLine(static_cast<int>(options.size()), options.data());
    }
};

TEST_F(PlayerCommandLineTest, OptionsMatchWithADashIgnoringLetterCase)
{
    Store({"/games/QuarnPlayer", "-NoLoG", "batchmode", "--single-instance"});
    EXPECT_TRUE(IsCommandLineOptionPresent("nolog"));
    // Without its dash a word is no option, and a second dash makes another name.
    EXPECT_FALSE(IsCommandLineOptionPresent("batchmode"));
    EXPECT_FALSE(IsBatchModeRequested());
    EXPECT_FALSE(IsCommandLineOptionPresent("single-instance"));
    EXPECT_FALSE(IsCommandLineOptionPresent("nolo"));
}

TEST_F(PlayerCommandLineTest, TheProgramPathIsComparedToo)
{
    Store({"-batchmode"});
    EXPECT_TRUE(IsCommandLineOptionPresent("batchmode"));
    EXPECT_TRUE(IsBatchModeRequested());
}

TEST_F(PlayerCommandLineTest, OptionValuesRunToTheNextOption)
{
    struct Case
    {
        std::vector<const char*> arguments;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {{"p", "-logfile", "/tmp/a.txt", "-nolog"}, {"/tmp/a.txt"}},
        {{"p", "-logfile", "a", "b", "-nolog", "c"}, {"a", "b"}},
        {{"p", "-logfile"}, {}},
        {{"p", "-logfile", "-adapter", "1"}, {}},
        {{"p", "a", "-LOGFILE", "x y"}, {"x y"}},
        // The walk ends at the next option, whichever it is: a repeated option's values are lost.
        {{"p", "-logfile", "-logfile", "b"}, {}},
        {{"p", "value-before", "-nolog"}, {}},
    };
    for (const Case& c : cases)
    {
        Store(c.arguments);
        EXPECT_EQ(c.values, CollectCommandLineOptionValues("logfile")) << c.arguments.size() << " arguments";
        EXPECT_EQ(c.values.empty() ? std::string() : c.values[0], GetCommandLineOptionValue("logfile"));
    }
}

TEST_F(PlayerCommandLineTest, RendererRequestFollowsTheOptionsInTheirOrder)
{
    struct Case
    {
        std::vector<const char*> options;
        int renderer;
        bool batchMode;
    };
    const Case cases[] = {
        {{}, -1, false},
        {{"-force-opengl"}, 0, false},
        {{"-force-d3d11"}, 2, false},
        // Direct3D 11 is tested after OpenGL, so it wins whatever the order on the line.
        {{"-force-d3d11", "-force-opengl"}, 2, false},
        {{"-force-opengl", "-force-d3d11"}, 2, false},
        // Batch mode is only noted here; the entry point turns it into the null device.
        {{"-batchmode", "-force-opengl"}, 0, true},
    };
    for (const Case& c : cases)
    {
        ResetPlayerShellForTests();
        ASSERT_TRUE(Parse(c.options));
        EXPECT_EQ(c.renderer, GetPlayerShell().rendererRequest) << c.options.size() << " options";
        EXPECT_EQ(c.batchMode, GetPlayerShell().batchMode);
    }
}

TEST_F(PlayerCommandLineTest, AdapterIsTheValueAsANumberElseZero)
{
    struct Case
    {
        std::vector<const char*> options;
        int adapter;
    };
    const Case cases[] = {
        {{"-adapter", "2"}, 2},
        {{"-adapter", "3rd"}, 3},
        {{"-adapter", "second"}, 0},
        {{"-adapter"}, 0},
        {{"-adapter", "-batchmode", "4"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases)
    {
        ResetPlayerShellForTests();
        ASSERT_TRUE(Parse(c.options));
        EXPECT_EQ(c.adapter, GetPlayerShell().adapterIndex) << c.options.size() << " options";
    }
}

TEST_F(PlayerCommandLineTest, LogAndDialogOptions)
{
    ASSERT_TRUE(Parse({"-Silent-Crashes", "-force-d3d9-ref", "-logfile", "/tmp/player.log", "-cleanedLogFile",
                       "/tmp/clean.log", "-NOLOG"}));
    const PlayerShellState& shell = GetPlayerShell();
    EXPECT_TRUE(AreDialogsSilenced());
    EXPECT_TRUE(shell.useReferenceRasterizer);
    EXPECT_TRUE(shell.logOptions.noLog);
    EXPECT_TRUE(shell.logOptions.logFileGiven);
    EXPECT_EQ("/tmp/player.log", shell.logOptions.logFilePath);
    EXPECT_TRUE(shell.logOptions.cleanedLogFileGiven);
    EXPECT_EQ("/tmp/clean.log", shell.logOptions.cleanedLogFilePath);

    ResetPlayerShellForTests();
    ResetFatalErrorStateForTests();
    ASSERT_TRUE(Parse({"-no-dialogs"}));
    EXPECT_TRUE(AreDialogsSilenced());
    EXPECT_FALSE(GetPlayerShell().logOptions.noLog);
    EXPECT_FALSE(GetPlayerShell().logOptions.logFileGiven);
    EXPECT_FALSE(GetPlayerShell().useReferenceRasterizer);
}

TEST_F(PlayerCommandLineTest, SingleInstanceNameKeepsTheLast30CharactersAsLettersDigitsAndDashes)
{
    const std::string twentyE(20, 'e');
    std::string twentyAccents;
    for (int i = 0; i < 20; ++i)
        twentyAccents += "\xC3\xA9";
    struct Case
    {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"C:/Games/My Game.exe", "C--Games-My-Game-exe"},
        {"/opt/Racer", "-opt-Racer"},
        // 32 characters: the first two go.
        {"/usr/games/Courtyard/QuarnPlayer", "sr-games-Courtyard-QuarnPlayer"},
        // A character outside ASCII is one character, and one dash, whatever its length in bytes.
        {"Caf\xC3\xA9", "Caf-"},
        {"/Spiele/Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xF0\x9F\x8E\xAE", "-Spiele-Gr--e---"},
        // 40 characters, 60 bytes: the last 30 characters, not the last 30 bytes.
        {twentyE + twentyAccents, std::string(10, 'e') + std::string(20, '-')},
        // A byte that begins no well-formed sequence counts alone; a cut never splits a character.
        {"a\xFF\xC3(b", "a---b"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, MakeSingleInstanceName(c.path)) << c.path;
}
} // namespace
