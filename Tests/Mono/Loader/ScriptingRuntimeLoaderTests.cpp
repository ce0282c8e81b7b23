/*
 * Runs the loader against fake libraries and checks what a load leaves behind: the error detail,
 * the entry point slots, the console text and the calls that reached the library. A global
 * environment first builds a data folder under a temporary root. The fixture then puts its own
 * system install, command line and debugger wait in place, and opens the fake library itself to
 * read the call record. Since the fake creates no root domain, the loads here are expected to
 * return false, and the tests look at how far the start got before that. Splitting a command line
 * and finding plug-ins are tested without the fixture.
 */
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimePaths.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
// The parent folders come first because an output stream does not create them. The unnamed stream
// closes at once, so the file is there when the function returns; an existing file is cut to zero
// length.
void WriteEmptyFile(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary);
}

// One filled slot is enough for false. The tests ask after a failed load, to show that no pointer
// into the library was left behind.
bool AllSlotsAreNull()
{
    for (int index = 0; index < kMonoResolvedEntryPointCount; ++index)
    {
        if (*GetMonoEntryPointSlot(index) != nullptr)
            return false;
    }
    return true;
}

// The process's data folder: "<root>/Game_Data", found once for the whole executable.
class PlayerDataFolderEnvironment : public ::testing::Environment
{
public:
    static std::string Root()
    {
        // Made at the first call and kept, so SetUp, TearDown, the executable path and the plug-in
        // test all speak of the same folder.
        static const std::string s_Root = testfolder::MakeTemporaryFolder("quarn-loader");
        return s_Root;
    }
    static std::string DataFolder() { return Root() + "/Game_Data"; }

    // The file and the executable path must be in place before GetPlayerDataFolder is asked,
    // because its answer is found once. The executable "<root>/Game" leads to "<root>/Game_Data".
    // A fatal failure here keeps GoogleTest from running the tests.
    void SetUp() override
    {
        WriteEmptyFile(DataFolder() + "/mainData");
        GetPlayerPlatformServices().getExecutablePath = [] { return Root() + "/Game"; };
        ASSERT_EQ(DataFolder(), GetPlayerDataFolder());
    }
    void TearDown() override { testfolder::RemoveFolder(Root()); }
};
::testing::Environment* const s_DataFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlayerDataFolderEnvironment);

// What the command-line source answers; the source is a plain function.
std::string s_CommandLine;
bool s_CommandLineReadable = true;
// Hands over the text even when it answers false, so the loader has to go by the return value and
// not by whether text arrived.
bool FakeCommandLine(std::string& commandLine)
{
    commandLine = s_CommandLine;
    return s_CommandLineReadable;
}

// One "caption: text" entry for each wait. The recorder returns at once, so a test goes on without
// a debugger or a user.
std::vector<std::string> s_DebuggerWaits;
void RecordDebuggerWait(const char* text, const char* caption)
{
    s_DebuggerWaits.push_back(std::string(caption) + ": " + text);
}

using linuxtest::ConsoleToStandardOutput;

// A game folder "<temp>/Game_Data" with "Managed" and "Mono/etc", a class library of its own
// unless told otherwise, and the complete fake runtime library, whose record the test reads.
class ScriptingRuntimeLoaderTest : public ::testing::Test
{
protected:
    ScriptingRuntimeLoaderTest()
    {
        ResetLoggingForTests();
        ResetFatalErrorStateForTests();
        SetPlayerLogSettingQuery(ConsoleToStandardOutput);
        std::filesystem::create_directories(Managed());
        std::filesystem::create_directories(m_Folder.Join("Game_Data/Mono/etc"));
        // The system's install is replaced by one the test controls.
        WriteEmptyFile(SystemRoot() + "/mono/4.5/mscorlib.dll");
        std::filesystem::create_directories(SystemConfig());
        SetSystemMonoFoldersForTests(SystemRoot(), SystemConfig());

        // The length is given because the text holds zero bytes: 11 characters and a zero, then 10
        // characters and a zero, make 23. Without it the string would end after "/games/Game".
        s_CommandLine = std::string("/games/Game\0-batchmode\0", 23);
        s_CommandLineReadable = true;
        SetProcessCommandLineSource(FakeCommandLine);
        s_DebuggerWaits.clear();
        SetDebuggerAttachWait(RecordDebuggerWait);

        // Opening a library that is already loaded gives the same copy and raises its reference
        // count. The record read through this handle is therefore the one the loader's calls
        // write, and it stays readable after a failed load has let go of the library.
        m_Fake = dlopen(QUARN_FAKE_SCRIPTING_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        if (m_Fake != nullptr)
        {
            m_Calls = reinterpret_cast<const char* (*)()>(dlsym(m_Fake, "quarn_fake_runtime_calls"));
            // The record is a static buffer inside the library that calls append to, so text from
            // an earlier test could still be in it.
            reinterpret_cast<void (*)()>(dlsym(m_Fake, "quarn_fake_runtime_reset"))();
        }
    }
    ~ScriptingRuntimeLoaderTest() override
    {
        // The loader lets go of the library before the fixture drops its own handle. After that
        // the replaced hooks and folders are put back, since they are globals that outlive the
        // test.
        UnloadScriptingRuntime();
        if (m_Fake != nullptr)
            dlclose(m_Fake);
        SetProcessCommandLineSource(nullptr);
        SetDebuggerAttachWait(nullptr);
        SetSystemMonoFoldersForTests("", "");
        // The search folders stay in this list even after a failed load, so they have to be
        // removed by hand.
        GetPlatformAssemblyFolders().clear();
        ResetFatalErrorStateForTests();
        ResetLoggingForTests();
    }

    // Checked here because a fatal assertion cannot be used in a constructor. When it fails the
    // test body is skipped but the destructor still runs, hence its own null check.
    void SetUp() override { ASSERT_NE(nullptr, m_Fake) << dlerror(); }

    std::string Managed() const { return m_Folder.Join("Game_Data/Managed"); }
    std::string MonoFolder() const { return m_Folder.Join("Game_Data/Mono"); }
    std::string SystemRoot() const { return m_Folder.Join("system/lib"); }
    std::string SystemConfig() const { return m_Folder.Join("system/etc"); }

    // Loads the fake runtime with the game's two search folders; the console text it printed goes
    // to console.
    bool Load(std::string& console, const char* library = QUARN_FAKE_SCRIPTING_RUNTIME)
    {
        return Load(console, {Managed(), MonoFolder()}, library);
    }
    bool Load(std::string& console, const std::vector<std::string>& searchFolders,
              const char* library = QUARN_FAKE_SCRIPTING_RUNTIME)
    {
        // Standard output is captured just around the load. The flush moves text still held in the
        // C buffer into the capture before it is read.
        testing::internal::CaptureStdout();
        // The configuration folder is the game's "Mono/etc" whatever search folders a test passes.
        const bool loaded = LoadScriptingRuntime(searchFolders, MonoFolder() + "/etc", library);
        std::fflush(stdout);
        console = testing::internal::GetCapturedStdout();
        return loaded;
    }

    std::string Calls() const { return m_Calls(); }

    linuxtest::TemporaryFolder m_Folder;
    void* m_Fake = nullptr;
    const char* (*m_Calls)() = nullptr;
};
} // namespace

// ---- Loading the library ----

TEST_F(ScriptingRuntimeLoaderTest, AMissingLibraryFailsWithItsDetailLine)
{
    std::string console;
    EXPECT_FALSE(Load(console, m_Folder.Join("Game_Data/Mono/mono.so").c_str()));
    EXPECT_EQ("mono: failed to load dll", GetErrorDetailText());
    EXPECT_TRUE(AllSlotsAreNull());
}

// This library lacks three of the names. The loader goes on after the first miss, so the detail
// lists the three of them, joined by "\r\n" with none after the last.
TEST_F(ScriptingRuntimeLoaderTest, EveryMissingNameIsReportedInSlotOrderAndNothingStaysLoaded)
{
    std::string console;
    EXPECT_FALSE(Load(console, QUARN_FAKE_SCRIPTING_RUNTIME_MISSING_THREE));
    EXPECT_EQ("mono: function mono_field_get_offset not found\r\n"
              "mono: function mono_gc_collect not found\r\n"
              "mono: function g_free not found",
              GetErrorDetailText());
    EXPECT_TRUE(AllSlotsAreNull());
    EXPECT_FALSE(AreMonoEntryPointsLoaded());
}

// ---- Before the runtime starts ----

TEST_F(ScriptingRuntimeLoaderTest, AGameWithoutItsAssemblyFolderFailsBeforeTheRuntimeStarts)
{
    std::filesystem::remove_all(Managed());
    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_EQ("mono: the assembly folder '" + Managed() + "' does not exist", GetErrorDetailText());
    EXPECT_EQ("", Calls());
    EXPECT_TRUE(AllSlotsAreNull());
}

TEST_F(ScriptingRuntimeLoaderTest, NoClassLibraryAnywhereFailsBeforeTheRuntimeStarts)
{
    // "nowhere" is not created, and the fixture puts no mscorlib.dll into the game folder. The
    // configuration folder stays valid, so the class library is the one thing missing.
    SetSystemMonoFoldersForTests(m_Folder.Join("nowhere"), SystemConfig());
    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_EQ("mono: the class library mscorlib.dll was not found", GetErrorDetailText());
    EXPECT_EQ("", Calls());
    EXPECT_TRUE(AllSlotsAreNull());
}

// ---- The start-up sequence ----

TEST_F(ScriptingRuntimeLoaderTest, StartUpPassesTheFoldersAndArgumentsThenFailsWithoutARootDomain)
{
    std::string console;
    EXPECT_FALSE(Load(console));

    EXPECT_EQ("Mono path[0] = '" + Managed() + "'\nMono path[1] = '" + MonoFolder() +
                  "'\nmono: initialization failed\n",
              console);
    // The game ships no class library: the system's; the game's configuration folder exists.
    EXPECT_EQ("mono_set_dirs(" + SystemRoot() + ", " + MonoFolder() + "/etc)\n" +
                  "mono_set_assemblies_path(" + Managed() + ":" + MonoFolder() + ")\n" +
                  "mono_set_signal_chaining(1)\n"
                  "mono_set_commandline_arguments(2, [</games/Game> <-batchmode>], null)\n"
                  "mono_debug_init(1)\n"
                  "mono_jit_init_version(Quarn Root Domain, v2.0.50727)\n",
              Calls());
    EXPECT_EQ("mono: initialization failed", GetErrorDetailText());
    EXPECT_TRUE(AllSlotsAreNull());
    EXPECT_TRUE(s_DebuggerWaits.empty());
}

// Checks both arguments of mono_set_dirs, which are chosen independently: a game with its own
// class library can still get the system's configuration, and the other way round. A class library
// in the second search folder still makes the first folder, Managed, the expected root.
TEST_F(ScriptingRuntimeLoaderTest, TheGamesOwnClassLibraryAndTheSystemsConfigurationAreChosenByWhatExists)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> gameFiles;
        bool gameRoot;
        bool gameConfig;
    };
    const Case cases[] = {
        {"nothing of the game's", {}, false, false},
        {"mscorlib.dll in the second folder", {"Game_Data/Mono/mscorlib.dll"}, true, false},
        {"mscorlib.dll below the first folder's mono/4.5", {"Game_Data/Managed/mono/4.5/mscorlib.dll"}, true, false},
        {"a configuration folder", {"Game_Data/Mono/etc/mono/config"}, false, true},
    };
    for (const Case& c : cases)
    {
        // This also removes the "Mono/etc" folder the fixture made, which would otherwise be
        // chosen in each case. Managed is made again because a load without it fails before
        // mono_set_dirs.
        std::filesystem::remove_all(m_Folder.Join("Game_Data"));
        std::filesystem::create_directories(Managed());
        for (const std::string& file : c.gameFiles)
            WriteEmptyFile(m_Folder.Join(file));
        // Calls are appended to the record, so without a reset its first line would stay that of
        // the first case.
        reinterpret_cast<void (*)()>(dlsym(m_Fake, "quarn_fake_runtime_reset"))();

        std::string console;
        EXPECT_FALSE(Load(console));
        const std::string expected = "mono_set_dirs(" + (c.gameRoot ? Managed() : SystemRoot()) + ", " +
                                     (c.gameConfig ? MonoFolder() + "/etc" : SystemConfig()) + ")\n";
        // Takes the first line with its newline. With no newline find gives npos, which plus one
        // is zero, so an empty record compares as empty text and fails the check.
        EXPECT_EQ(expected, Calls().substr(0, Calls().find('\n') + 1)) << c.name;
    }
}

// The list is filled although the load itself fails. "Plugins/../Mono/." becomes the plain Mono
// folder, even though no Plugins folder was created.
TEST_F(ScriptingRuntimeLoaderTest, SearchFoldersAreKeptInFullFormInTheirOrder)
{
    std::string console;
    EXPECT_FALSE(Load(console, {Managed(), m_Folder.Join("Game_Data/Plugins/../Mono/.")}));
    EXPECT_EQ(std::vector<std::string>({Managed(), MonoFolder()}), GetPlatformAssemblyFolders());

    // By the text alone, against the current folder.
    EXPECT_EQ(std::filesystem::current_path().generic_string() + "/x/y", MakeFullPath("x/./y/"));
    EXPECT_EQ("/a/c", MakeFullPath("/a/b/../c/"));
    EXPECT_EQ("", MakeFullPath(""));
}

TEST_F(ScriptingRuntimeLoaderTest, TheDebuggerWaitComesFirstWhenTheVariableIsSetToAnything)
{
    linuxtest::ScopedEnvironment variable("QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER", "");
    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_EQ(std::vector<std::string>({"Debug: You can attach a debugger now if you want"}), s_DebuggerWaits);
}

// ---- The runtime's arguments ----

TEST_F(ScriptingRuntimeLoaderTest, ArgumentsReachTheRuntimeInOrderAsUtf8OrEmptyWhenTheyCannot)
{
    // These two lengths lie on either side of the limit: 998 bytes arrive whole, while 999 arrive
    // as an empty argument and not as a shortened one.
    const std::string longest(998, 'a');
    const std::string tooLong(999, 'b');
    const std::string arguments[] = {"/games/Spiel", "-logFile", "gr\xC3\xBC\xC3\x9F/\xE6\x97\xA5.txt", longest,
                                     tooLong, "", "\xC3", "last"};
    // The eight arguments replace the fixture's two, each closed by a zero byte. One that cannot
    // be passed on keeps its place as "<>", so the count stays 8 and "last" stays last.
    s_CommandLine.clear();
    for (const std::string& argument : arguments)
        s_CommandLine += argument + '\0';

    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_NE(std::string::npos, Calls().find("mono_set_commandline_arguments(8, [</games/Spiel> <-logFile> "
                                              "<gr\xC3\xBC\xC3\x9F/\xE6\x97\xA5.txt> <" +
                                              longest + "> <> <> <> <last>], null)\n"))
        << Calls();
}

TEST_F(ScriptingRuntimeLoaderTest, AnUnreadableCommandLineGivesTheRuntimeNoArguments)
{
    // The source still hands over the fixture's two arguments, yet the runtime must get a count of
    // 0.
    s_CommandLineReadable = false;
    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_NE(std::string::npos, Calls().find("mono_set_commandline_arguments(0, [], null)\n")) << Calls();
}

TEST_F(ScriptingRuntimeLoaderTest, TheArgumentsComeFromTheProcessCommandLine)
{
    // With no source set, the loader reads the command line of the running process. The check
    // below thus needs a test executable whose name or path contains
    // "QuarnScriptingRuntimeLoaderTests".
    SetProcessCommandLineSource(nullptr);
    std::string console;
    EXPECT_FALSE(Load(console));
    EXPECT_NE(std::string::npos, Calls().find("mono_set_commandline_arguments(")) << Calls();
    EXPECT_NE(std::string::npos, Calls().find("QuarnScriptingRuntimeLoaderTests")) << Calls();
}

// The length 12 covers the 9 characters of "/bin/game", two zero bytes and the "x"; the second
// zero closes the empty argument between them.
TEST(ScriptingRuntimeArguments, TheCommandLineIsSplitAtItsZeroBytes)
{
    // An empty argument stays; the last one counts without its final zero byte too.
    EXPECT_EQ(std::vector<std::string>({"/bin/game", "", "x"}),
              SplitProcessCommandLine(std::string("/bin/game\0\0x", 12)));
    EXPECT_EQ(std::vector<std::string>(), SplitProcessCommandLine(""));
}

// ---- Native plug-ins ----

TEST(FindPluginPath, APluginInTheDataFolderIsFoundWithOrWithoutItsSuffix)
{
    const std::string plugins = PlayerDataFolderEnvironment::DataFolder() + "/Plugins";
    WriteEmptyFile(plugins + "/Physics.so");
    WriteEmptyFile(plugins + "/libaudio.so");

    struct Case
    {
        const char* name;
        std::string expected;
    };
    // The name is tried as given and with ".so" added, and a hit comes back as a full path.
    // "Missing.so" shows that a name with the suffix is also returned unchanged when there is no
    // such file.
    const Case cases[] = {
        {"Physics", plugins + "/Physics.so"},
        {"Physics.so", plugins + "/Physics.so"},
        {"libaudio.so", plugins + "/libaudio.so"},
        {"libaudio", plugins + "/libaudio.so"},
        {"Missing", "Missing"},
        {"Missing.so", "Missing.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FindPluginPath(c.name)) << c.name;

    // A name that is not found comes back as itself, not a copy.
    const char* name = "Missing";
    // Both sides are plain character pointers, so this compares addresses; the loop above compares
    // text, because its expected value is a std::string.
    EXPECT_EQ(name, FindPluginPath(name));
}
