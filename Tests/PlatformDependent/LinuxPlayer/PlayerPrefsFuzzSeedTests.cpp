// The seed corpus of FuzzPlayerPrefs: ".values" files the store's own writers make
// (Fuzz/FuzzPlayerPrefsInput.h): the game's preferences as the preferences store writes them (the
// screen keys, the quality, the input bindings the configuration dialog stores, a float and a
// text), stored as binary values too, the player's input back-end list, and the display device map
// and device key the video memory is read from; whole and cut short. The test checks the files in
// Fuzz/corpus against what the writers make now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them) and that
// the whole files read back as written.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fuzz/FuzzPlayerPrefsInput.h"
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using namespace fuzzplayerprefs;
using fuzzseedcorpus::Cut;
using fuzzseedcorpus::SeedList;

// Gives each test a PlayerSettings object in the manager table and a temporary folder; the helpers
// write registry stores into subfolders of it and hand back the raw bytes of their value files.
class PlayerPrefsFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        // The classes are registered and the registry built before CreateObjectOfClass looks one
        // up by its ID.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideSettingsManagerClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        m_Settings = static_cast<PlayerSettings*>(CreateObjectOfClass(PlayerSettings::kClassID));
        ASSERT_NE(nullptr, m_Settings);
        // The store is given only a root folder, so the game's key comes from these names and has
        // to match kKeyPaths[kGamePreferences], where ValuesFile looks.
        m_Settings->SetCompanyName(kCompany);
        m_Settings->SetProductName(kProduct);
        GetGameManagerTable().managers[kPlayerSettingsSlot] = m_Settings;
        m_Folder = testfolder::MakeTemporaryFolder("quarn-prefs-seeds");
        ASSERT_FALSE(m_Folder.empty());
    }
    void TearDown() override
    {
        PlayerPrefs::SetStore(nullptr);
        // The slot is emptied before the object is deleted, so the table never points at freed
        // settings.
        GetGameManagerTable().managers[kPlayerSettingsSlot] = nullptr;
        DeleteObject(m_Settings);
        testfolder::RemoveFolder(m_Folder);
    }

    static std::vector<uint8_t> ValuesFile(const std::string& root, Key key)
    {
        RegistryKey opened;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // so need a void function.
        EXPECT_TRUE(RegistryStore(root).OpenKey(kKeyPaths[key], opened)) << kKeyPaths[key];
        std::ifstream in(opened.GetFolder() + "/.values", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The game's preferences as the store writes them at the end of a frame.
    std::vector<uint8_t> GamePreferences(const std::string& root)
    {
        // PlayerPrefs is handed a pointer to this local store, so it is detached again before the
        // method returns.
        RegistryPlayerPrefsStore store(root);
        PlayerPrefs::SetStore(&store);
        PlayerPrefs::SetInt("Screenmanager Resolution Width", 1024);
        PlayerPrefs::SetInt("Screenmanager Resolution Height", 768);
        PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", 0);
        PlayerPrefs::SetInt("QuarnGraphicsQuality", 3);
        PlayerPrefs::SetString("__Input Key PosHorizontal", "d");
        PlayerPrefs::SetString("__Input Key NegHorizontal", "a");
        PlayerPrefs::SetString("__Input Key Alt PosJump", "joystick button 0");
        PlayerPrefs::SetString("__Input Joystick Number Mouse X", "2");
        PlayerPrefs::SetString("__Input Joystick Axis Mouse X", "5");
        PlayerPrefs::SetFloat("Volume", 0.75f);
        // UTF-8 for an accented letter: six bytes for five characters. The escape ends at r, which
        // is no hexadecimal digit.
        PlayerPrefs::SetString("Player Name", "h\xc3\xa9ro");
        // Nothing ends a frame in this test, so the pending changes are written by hand before
        // ValuesFile reads the file from disk.
        PlayerPrefs::WriteFrameChanges();
        PlayerPrefs::SetStore(nullptr);
        return ValuesFile(root, kGamePreferences);
    }

    // The same values stored as binary values, texts without their terminating zero.
    static std::vector<uint8_t> BinaryPreferences(const std::string& root)
    {
        RegistryKey key;
        EXPECT_TRUE(RegistryStore(root).CreateKey(kKeyPaths[kGamePreferences], key));
        const uint32_t width = 800;
        const uint32_t height = 600;
        // The four raw bytes of the integer in the machine's order: 800 is 0x320, so 20 03 00 00
        // on a little-endian machine.
        EXPECT_TRUE(key.SetValue("Screenmanager Resolution Width", kRegistryBinary, &width, 4));
        EXPECT_TRUE(key.SetValue("Screenmanager Resolution Height", kRegistryBinary, &height, 4));
        // Length 5 covers the letters of "right" and leaves out the literal's zero, which would be
        // the sixth byte.
        EXPECT_TRUE(key.SetValue("__Input Key PosHorizontal", kRegistryString, "right", 5));
        EXPECT_TRUE(key.SetValue("Screenmanager Is Fullscreen mode", kRegistryBinary, "\x01\x00", 2));
        return ValuesFile(root, kGamePreferences);
    }

    // Fills the entries of the three player and device keys and leaves files[kGamePreferences] as
    // it was; the array is indexed by Key, so it needs kKeyCount entries.
    static void PlayerKeys(const std::string& root, std::vector<uint8_t> files[kKeyCount])
    {
        RegistryStore store(root);
        RegistryKey player, map, device;
        EXPECT_TRUE(store.CreateKey(kKeyPaths[kPlayerSettings], player));
        EXPECT_TRUE(player.SetString("Input", "DirectInput;RawInput"));
        EXPECT_TRUE(store.CreateKey(kKeyPaths[kVideoDeviceMap], map));
        EXPECT_TRUE(map.SetString("\\Device\\Video0", kVideoDeviceEntry));
        EXPECT_TRUE(store.CreateKey(kKeyPaths[kVideoDevice], device));
        EXPECT_TRUE(device.SetDword("HardwareInformation.MemorySize", 256u * 1024 * 1024));
        EXPECT_TRUE(device.SetString("InstalledDisplayDrivers", "fuzzdriver"));
        for (Key key : {kPlayerSettings, kVideoDeviceMap, kVideoDevice})
            files[key] = ValuesFile(root, key);
    }

    SeedList MakeSeeds()
    {
        // Each writer gets a root of its own: the first two write the same key, and in one folder
        // the binary values would mix with the game's.
        const std::vector<uint8_t> game = GamePreferences(m_Folder + "/game");
        const std::vector<uint8_t> binary = BinaryPreferences(m_Folder + "/binary");
        std::vector<uint8_t> player[kKeyCount];
        PlayerKeys(m_Folder + "/player", player);
        // Joins records into one fuzzer input, in the order listed. The pointers spare copies of
        // the vectors, which have to live until the call returns.
        auto input = [](std::initializer_list<std::pair<Key, const std::vector<uint8_t>*>> records) {
            std::vector<uint8_t> bytes;
            for (const auto& record : records)
                AddRecord(bytes, record.first, *record.second);
            return bytes;
        };
        // Drops the last seven bytes, so a file of 100 would keep 93; game must hold at least
        // seven, as the subtraction is unsigned.
        const std::vector<uint8_t> cut = Cut(game, game.size() - 7);
        return {
            {"game-preferences", input({{kGamePreferences, &game}})},
            {"game-preferences-binary", input({{kGamePreferences, &binary}})},
            {"game-preferences-cut", input({{kGamePreferences, &cut}})},
            {"player-keys", input({{kPlayerSettings, &player[kPlayerSettings]},
                                   {kVideoDeviceMap, &player[kVideoDeviceMap]},
                                   {kVideoDevice, &player[kVideoDevice]}})},
            {"every-key", input({{kGamePreferences, &game},
                                 {kPlayerSettings, &player[kPlayerSettings]},
                                 {kVideoDeviceMap, &player[kVideoDeviceMap]},
                                 {kVideoDevice, &player[kVideoDevice]}})},
        };
    }

    PlayerSettings* m_Settings = nullptr;
    std::string m_Folder;
};

TEST_F(PlayerPrefsFuzzSeeds, SeedsAreWhatTheStoresWritersMake)
{
    // Compares with the stored corpus, so a changed name, value or order in the writers above can
    // call for new corpus files.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPlayerPrefs", MakeSeeds());
}

// The written files read back through the preferences store as written: the fuzzer starts from
// files whose every value is read.
TEST_F(PlayerPrefsFuzzSeeds, WholeFilesReadBackAsWritten)
{
    GamePreferences(m_Folder + "/game");
    // A second store on the same folder, so the values come from the written file and not from the
    // first store's memory.
    RegistryPlayerPrefsStore store(m_Folder + "/game");
    PlayerPrefs::SetStore(&store);
    EXPECT_EQ(1024, PlayerPrefs::GetInt("Screenmanager Resolution Width"));
    EXPECT_EQ(3, PlayerPrefs::GetInt("QuarnGraphicsQuality"));
    EXPECT_EQ("a", PlayerPrefs::GetString("__Input Key NegHorizontal"));
    // Exact equality holds because 0.75 is a sum of powers of two, 1/2 + 1/4.
    EXPECT_EQ(0.75f, PlayerPrefs::GetFloat("Volume"));
    PlayerPrefs::SetStore(nullptr);

    BinaryPreferences(m_Folder + "/binary");
    RegistryPlayerPrefsStore binary(m_Folder + "/binary");
    PlayerPrefs::SetStore(&binary);
    EXPECT_EQ(800, PlayerPrefs::GetInt("Screenmanager Resolution Width"));
    EXPECT_EQ("right", PlayerPrefs::GetString("__Input Key PosHorizontal"));
    // Passes when the key is reported absent or GetInt falls back to its default of -1; reading
    // the bytes 01 00 as the number 1 would fail.
    EXPECT_FALSE(PlayerPrefs::HasKey("Screenmanager Is Fullscreen mode") &&
                 PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode", -1) != -1)
        << "two bytes are neither an int nor a text";
    PlayerPrefs::SetStore(nullptr);

    std::vector<uint8_t> files[kKeyCount];
    PlayerKeys(m_Folder + "/player", files);
    RegistryKey device;
    ASSERT_TRUE(RegistryStore(m_Folder + "/player").OpenKey(kKeyPaths[kVideoDevice], device));
    std::string driver;
    EXPECT_TRUE(device.ReadString("InstalledDisplayDrivers", driver));
    EXPECT_EQ("fuzzdriver", driver);
}
} // namespace
