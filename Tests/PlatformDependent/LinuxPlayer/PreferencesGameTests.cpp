// Player preferences and per-user folders as a C# game sees them in the batch-mode player: the
// store written once a frame and on an explicit save, so a killed player keeps everything but its
// last frame; what a script stores when told of the quit; key names that ignore letter case; and
// the persistent-data and temporary-cache folders below the user's data and cache homes.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformDependent/RegistryStore/RegistryKey.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::kGameTimeout;
using playertest::kGardenScriptsAssemblyName;
using playertest::PlayerProcess;
using playertest::RunResult;

// A game named "Space: Ship" by "Quarn Tests" whose only object carries one script of the test
// assembly, in a private folder with the user's configuration, data, cache and temporary folders
// of its own.
class PreferencesGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        m_Player = m_Root.Join("Game/QuarnPlayer");
        m_DataFolder = m_Root.Join("Game/QuarnPlayer_Data");
        for (const char* folder : {"config", "tmp"})
            std::filesystem::create_directories(m_Root.Join(folder));
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
    }

    // Runs the game with the script until it ends; its log in m_Log.
    RunResult Run(const std::string& scriptClass)
    {
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
        description.gameAssemblyNames = {kGardenScriptsAssemblyName};
        description.companyName = "Quarn Tests";
        description.productName = "Space: Ship";
        description.scripts.push_back({scriptClass, "ScriptGames", kGardenScriptsAssemblyName});
        SceneGameObject object;
        object.name = "Preferences";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        object.behaviours.push_back(behaviour);
        description.firstScene.push_back(object);
        std::filesystem::remove_all(m_DataFolder);
        if (!WriteDemoGame(m_DataFolder, description))
        {
            ADD_FAILURE() << "the game could not be written";
            return RunResult();
        }
        // The runtime does not free all it allocated at exit; the leak check would fail every run.
        // The sound output is SDL's silent driver: a sound server's client library keeps its own
        // socket folder in TMPDIR, which would hide what the player itself puts there.
        PlayerProcess process(m_Player, {"-batchmode"},
                              {"XDG_CONFIG_HOME=" + m_Root.Join("config"), "XDG_DATA_HOME=" + m_Root.Join("data"),
                               "XDG_CACHE_HOME=" + m_Root.Join("cache"), "TMPDIR=" + m_Root.Join("tmp"),
                               "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"},
                              m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
        EXPECT_TRUE(process.Started());
        const RunResult result = process.Wait(kGameTimeout);
        m_Log = ReadFile(m_DataFolder + "/output_log.txt");
        return result;
    }

    // The game's stored values, as the next run of the player would read them.
    std::vector<RegistryValue> StoredValues()
    {
        std::vector<RegistryValue> values;
        RegistryKey key;
        EXPECT_TRUE(RegistryStore(m_Root.Join("config/quarn/registry")).OpenKey("Software\\Quarn Tests\\Space: Ship", key));
        EXPECT_TRUE(key.ReadAllValues(values));
        return values;
    }

    static const RegistryValue* Find(const std::vector<RegistryValue>& values, const std::string& name)
    {
        for (const RegistryValue& value : values)
        {
            if (value.name == name)
                return &value;
        }
        return nullptr;
    }

    static int32_t IntOf(const RegistryValue* value)
    {
        int32_t number = -1;
        if (value != nullptr && value->data.size() == 4)
            std::memcpy(&number, value->data.data(), 4);
        return number;
    }

    std::string FailedChecks() const
    {
        std::string failed;
        for (size_t at = m_Log.find("FAIL "); at != std::string::npos; at = m_Log.find("FAIL ", at + 1))
            failed += m_Log.substr(at, m_Log.find('\n', at) - at) + "\n";
        return failed;
    }

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
};

TEST_F(PreferencesGameTest, AKilledPlayerKeepsEverythingButItsLastFrameAndWhatItSaved)
{
    const RunResult result = Run("PrefsKilledProbe");
    ASSERT_TRUE(Contains(m_Log, "KILLING the player in frame 5")) << m_Log;
    EXPECT_FALSE(result.exited) << m_Log;
    EXPECT_EQ(SIGKILL, result.signal);
    EXPECT_EQ("", FailedChecks()) << m_Log;

    const std::vector<RegistryValue> values = StoredValues();
    EXPECT_EQ(4, IntOf(Find(values, "Frame"))) << "written at the end of frame 4; frame 5 never ended";
    EXPECT_EQ(5, IntOf(Find(values, "Saved"))) << "PlayerPrefs.Save wrote at once";
    EXPECT_EQ(nullptr, Find(values, "After save"));
    // One key for both spellings, under the spelling first written.
    EXPECT_EQ(8, IntOf(Find(values, "Volume")));
    EXPECT_EQ(nullptr, Find(values, "VOLUME"));
    EXPECT_EQ(nullptr, Find(values, "volume"));
}

TEST_F(PreferencesGameTest, WhatAScriptStoresWhenToldOfTheQuitIsKept)
{
    const RunResult result = Run("PrefsQuitProbe");
    EXPECT_TRUE(result.exited) << m_Log;
    EXPECT_EQ(0, result.exitCode) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GAME PASSED PrefsQuit")) << m_Log;

    const std::vector<RegistryValue> values = StoredValues();
    EXPECT_EQ(3, IntOf(Find(values, "Frame")));
    const RegistryValue* told = Find(values, "Told of the quit");
    ASSERT_NE(nullptr, told);
    EXPECT_EQ((std::vector<uint8_t>{'y', 'e', 's', 0}), told->data);
}

TEST_F(PreferencesGameTest, PerUserFoldersLieBelowTheDataAndCacheHomesNotTheTemporaryFolder)
{
    Run("PrefsKilledProbe");
    const std::string persistent = m_Root.Join("data") + "/Quarn Tests/Space_ Ship";
    const std::string cache = m_Root.Join("cache") + "/Quarn Tests/Space_ Ship";
    EXPECT_TRUE(Contains(m_Log, "FOLDER persistent " + persistent + "\n")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "FOLDER cache " + cache + "\n")) << m_Log;
    EXPECT_TRUE(std::filesystem::is_directory(persistent));
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(m_Root.Join("tmp")))
        left += " " + entry.path().filename().string();
    EXPECT_TRUE(left.empty()) << "the machine's temporary folder is not used:" << left;
}
} // namespace
