// The preferences store's ".values" files as a user's disk may hold them, damaged or crafted, and
// everything that reads through them: the game's preferences key bound by the store the player
// installs, read by the configuration dialog's model (the screen keys and the quality), by the
// start-up's screen switch and by the input bindings the dialog stored ("__Input Key ..."), then
// changed and written back; and the player's own keys read through the registry readers (the
// input back-end list, the video memory and display driver of the device map).
//
// Nothing may crash or read past a file, and what the game writes reads back as written however
// damaged the file it replaced.
//
// Input: FuzzPlayerPrefsInput.h. Seeds: files the store's own writers make
// (Tests/PlatformDependent/LinuxPlayer/PlayerPrefsFuzzSeedTests.cpp).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fuzz/FuzzPlayerPrefsInput.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/Linux/RegistryReaders.h"
#include "PlatformDependent/Linux/VideoMemory.h"
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace
{
using fuzzplayerprefs::kKeyCount;
using fuzzplayerprefs::kKeyPaths;

std::string s_ConfigFolder;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string ReadInputList(const std::string& defaultList)
{
    return GetRegistryString("Software\\Quarn\\Player", "Input", defaultList);
}

// No back-end is made: the list is only parsed.
InputBackend* NoBackend()
{
    return nullptr;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    Check(ProvideEngineClassImplementations());
    engineclasses::BuildClassAndMessageTables();
    // Both registry roots below a folder of this process: the user's store and the machine's.
    // In memory when the system offers it: the store syncs what it writes, and a disk would make
    // every input wait.
    char folder[] = "/dev/shm/quarn-fuzz-prefs-XXXXXX";
    char fallback[] = "/tmp/quarn-fuzz-prefs-XXXXXX";
    const char* made = mkdtemp(folder);
    if (made == nullptr)
        made = mkdtemp(fallback);
    Check(made != nullptr);
    s_ConfigFolder = made;
    setenv("XDG_CONFIG_HOME", (s_ConfigFolder + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (s_ConfigFolder + "/machine").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_ConfigFolder, ignored);
    });
    SetInputBackendListReader(&ReadInputList);
    SetInputBackendFactory("RawInput", &NoBackend);
    SetInputBackendFactory("DirectInput", &NoBackend);
    return true;
}

// Every key's file from the records; keys without a record have no ".values".
void WriteKeys(const std::string& root, const uint8_t* data, size_t size)
{
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    RegistryStore store(root);
    std::vector<std::vector<uint8_t>> files(kKeyCount);
    std::vector<bool> present(kKeyCount, false);
    size_t position = 0;
    while (position + 3 <= size)
    {
        const size_t key = data[position] % kKeyCount;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        files[key].assign(data + position, data + position + length);
        present[key] = true;
        position += length;
    }
    for (size_t key = 0; key < kKeyCount; ++key)
    {
        RegistryKey created;
        Check(store.CreateKey(kKeyPaths[key], created));
        if (!present[key])
            continue;
        std::ofstream out(created.GetFolder() + "/.values", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(files[key].data()), static_cast<std::streamsize>(files[key].size()));
        Check(out.good());
    }
}

// The screen the start-up switches: it takes whatever size it is asked for.
class RecordingScreen : public ScreenManager
{
public:
    bool SetResolution(int width, int height, bool fullScreen, int) override
    {
        SetSize(width, height);
        m_FullScreen = fullScreen;
        return true;
    }
    bool IsFullScreen() const override { return m_FullScreen; }

private:
    bool m_FullScreen = false;
};

// What the dialog and the start-up read, and what the dialog stores.
void ReadScreenAndBindings(InputManager& input)
{
    ConfigDialogDefaults defaults;
    defaults.productName = fuzzplayerprefs::kProduct;
    const std::vector<ScreenResolution> resolutions = {{640, 480, 0, 0}, {1024, 768, 60, 0}, {600, 800, 0, 0}};
    ConfigDialogModel model(defaults, resolutions);
    Check(model.GetSelectedResolution() >= 0 && model.GetSelectedResolution() < model.GetResolutionCount());
    model.GetResolutionText(model.GetSelectedResolution());
    ConfigDialogModel::GetQualityName(model.GetSelectedQuality());

    RecordingScreen screen;
    SetScreenManager(&screen);
    ApplyScreenManagerPlayerPrefs();
    Check(screen.GetWidth() >= 1 && screen.GetHeight() >= 1);
    SetScreenManager(nullptr);

    LoadInputBindings(input);
    InputBindingList rows(input);
    for (int32_t row = 0; row < rows.GetRowCount(); ++row)
    {
        for (int32_t column = 0; column < 3; ++column)
            rows.GetCellText(row, column);
        rows.GetPromptText(row);
    }
    if (rows.GetRowCount() > 0)
    {
        if (rows.IsJoystickRow(0))
            rows.AssignJoystickAxis(0, 1, 2);
        else
            rows.AssignKey(0, 1, kMouseButtonKeyCode0);
    }
    model.SelectResolution(1);
    model.StoreChoices();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    const std::string root = RegistryStore::GetUserRootFolder();
    Check(!root.empty());
    WriteKeys(root, data, size);

    PlayerSettings* settings = static_cast<PlayerSettings*>(CreateObjectOfClass(ClassID::PlayerSettings));
    settings->SetCompanyName(fuzzplayerprefs::kCompany);
    settings->SetProductName(fuzzplayerprefs::kProduct);
    GetGameManagerTable().managers[kPlayerSettingsSlot] = settings;
    InputManager* input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
    input->ResetToDefaults();
    GetGameManagerTable().managers[kInputManagerSlot] = input;

    {
        RegistryPlayerPrefsStore store(root);
        PlayerPrefs::SetStore(&store);
        ReadScreenAndBindings(*input);
        // Whatever the file held, what the game sets reads back, from memory and from the file.
        Check(PlayerPrefs::SetInt("Fuzz Count", 7) && PlayerPrefs::SetString("Fuzz Name", "seven"));
        PlayerPrefs::DeleteKey("Screenmanager Resolution Width");
        // The end of a frame's write (a durable one waits for the disk, and reads no differently).
        PlayerPrefs::WriteFrameChanges();
        PlayerPrefs::SetStore(nullptr);
    }
    {
        RegistryPlayerPrefsStore reread(root);
        PlayerPrefs::SetStore(&reread);
        Check(PlayerPrefs::GetInt("fuzz count", 0) == 7 && PlayerPrefs::GetString("FUZZ NAME") == "seven");
        Check(!PlayerPrefs::HasKey("Screenmanager Resolution Width"));
        Check(PlayerPrefs::GetInt("Screenmanager Resolution Height", 0) == 768);
        PlayerPrefs::DeleteAll();
        PlayerPrefs::WriteFrameChanges();
        PlayerPrefs::SetStore(nullptr);
    }

    // The player's own keys.
    InitializeInput(nullptr);
    ShutdownInput();
    GetVideoMemoryFromRegistry();
    std::string keyPath, driver;
    DisplayDriverVersion version;
    GetDisplayDriverInfo(&keyPath, &driver, &version);

    GetGameManagerTable().managers[kInputManagerSlot] = nullptr;
    DeleteObject(input);
    GetGameManagerTable().managers[kPlayerSettingsSlot] = nullptr;
    DeleteObject(settings);
    return 0;
}
