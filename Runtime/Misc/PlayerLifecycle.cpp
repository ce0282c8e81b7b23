#include "Runtime/Misc/PlayerLifecycle.h"

#include <memory>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/UserFolder.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const char kFirstLevelAssetsPath[] = "sharedassets0.assets";
// Below the resources folder (the data folder in the player).
const char kDefaultResourcesFile[] = "Resources/quarn default resources";
const char kDataFolderSuffix[] = "_Data";
const char kFallbackDataFolderName[] = "Data";
// The block cache of every file the player opens holds two blocks.
const int kCacheBlockCount = 2;

const char kFullscreenPreference[] = "Screenmanager Is Fullscreen mode";
const char kResolutionHeightPreference[] = "Screenmanager Resolution Height";
const char kResolutionWidthPreference[] = "Screenmanager Resolution Width";
const int kDefaultFullscreen = 1;
const int kDefaultResolutionHeight = 480;
const int kDefaultResolutionWidth = 640;

// The longest name of one folder the file system takes, in bytes.
const size_t kMaximumFolderNameBytes = 255;

// Constant-initialised: every member is a null pointer before main.
PlayerPlatformServices s_PlatformServices;

// The persistent manager start-up created; the quit sequence deletes it. Only this one: a manager
// that someone else made is theirs to delete.
std::unique_ptr<PersistentManager>& StartupPersistentManager()
{
    static std::unique_ptr<PersistentManager> s_Manager;
    return s_Manager;
}

// Set once the quit sequence has shut the engine down: the class clean-ups, the scripting
// runtime's shut-down and the deletion of the managers must not run a second time.
bool s_EngineShutDownByQuit = false;

std::string Ask(std::string (*query)())
{
    return query != nullptr ? query() : std::string();
}

void LogErrorDetail(const std::string& text)
{
    if (s_PlatformServices.logErrorDetail != nullptr)
        s_PlatformServices.logErrorDetail(text.c_str());
}

bool HoldsMainData(const std::string& folder)
{
    return FileExists(JoinPaths(folder, kMainDataPath));
}

bool IsAsciiLetterOrDigit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void NetworkShutdown(int slot)
{
    if (GameManager* manager = GetGameManager(slot))
        manager->NetworkShutdown();
}

// The company and product folder below a per-user base folder, created without following links;
// empty when the base is unknown, there are no settings, or the folder cannot be made safely.
std::string MakeGameFolderBelow(const std::string& base)
{
    const PlayerSettings* settings = GetPlayerSettings();
    if (base.empty() || settings == nullptr)
        return std::string();
    std::string company = settings->GetCompanyName();
    std::string product = settings->GetProductName();
    SanitizeFolderName(company);
    SanitizeFolderName(product);
    return CreateUserFolder(base, {company, product});
}
} // namespace

// ---- What the platform layer provides ----

PlayerPlatformServices& GetPlayerPlatformServices()
{
    return s_PlatformServices;
}

void ResetPlayerPlatformServices()
{
    s_PlatformServices = PlayerPlatformServices();
}

// ---- Start-up ----

std::string FindPlayerDataFolder(const std::string& executablePath)
{
    if (executablePath.empty())
        return std::string();

    // Game.x86_64 -> Game_Data; Game (no extension) -> Game_Data.
    const std::string besideByName = RemovePathExtension(executablePath) + kDataFolderSuffix;
    if (HoldsMainData(besideByName))
        return besideByName;

    // The executable's folder keeps its "/", so an executable at the root still gives "/Data".
    const size_t lastSlash = executablePath.rfind('/');
    const std::string executableFolder =
        lastSlash == std::string::npos ? std::string() : executablePath.substr(0, lastSlash + 1);
    const std::string besideAsData = executableFolder + kFallbackDataFolderName;
    if (HoldsMainData(besideAsData))
        return besideAsData;

    return std::string();
}

std::string GetPlayerDataFolder()
{
    static const std::string s_DataFolder = FindPlayerDataFolder(Ask(s_PlatformServices.getExecutablePath));
    return s_DataFolder;
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& resourcesFolder)
{
    SetCurrentThreadAsMainThread();
    s_EngineShutDownByQuit = false;

    if (!HoldsMainData(dataFolder))
    {
        PrintToConsole("No mainData file was found, quitting player!\n");
        return false;
    }

    // A second start (after a failed one) begins with a fresh path table.
    std::unique_ptr<PersistentManager>& persistentManager = StartupPersistentManager();
    persistentManager.reset();
    persistentManager.reset(new PathTablePersistentManager(kCacheBlockCount));
    SetBaseFolder(dataFolder);
    persistentManager->SetPathRemap(kDefaultResourcesPath, JoinPaths(resourcesFolder, kDefaultResourcesFile));

    // Before InitializeEngine, as every subsystem installs its engine services: shut-down then
    // waits for the download cache's thread, and every frame steps the open web streams.
    InstallCachingEngineServices();
    InstallWebStreamUpdate();

    if (!InitializeEngine())
    {
        PrintToConsole("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }

    const std::string error = PreloadGlobalManagers(kMainDataPath);
    if (!error.empty())
    {
        LogErrorDetail(error);
        // Which file could not be read, where, and that it is damaged or cut short.
        const std::string why = persistentManager->GetFileReadFailure(kMainDataPath);
        if (!why.empty())
            LogErrorDetail(why);
        PrintToConsole("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool ApplyScreenManagerPlayerPrefs()
{
    if (QualitySettings* qualitySettings = GetQualitySettings())
        qualitySettings->AwakeAfterLoad(0);

    const int fullscreen = PlayerPrefs::GetInt(kFullscreenPreference, kDefaultFullscreen);
    int height = PlayerPrefs::GetInt(kResolutionHeightPreference, kDefaultResolutionHeight);
    int width = PlayerPrefs::GetInt(kResolutionWidthPreference, kDefaultResolutionWidth);
    // An edited or damaged store must not stop the game from starting with a switch that cannot
    // succeed: an empty size counts as never saved.
    if (width < 1 || height < 1)
    {
        width = kDefaultResolutionWidth;
        height = kDefaultResolutionHeight;
    }

    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
    {
        ErrorString("ApplyScreenManagerPlayerPrefs: there is no screen manager to switch the resolution with");
        return false;
    }
    const bool switched = screen->SetResolution(width, height, fullscreen != 0, 0);
    screen->SetShowCursor(true);
    return switched;
}

bool PlayerInitEngineGraphics()
{
    if (!InitializeEngineGraphics())
    {
        LogErrorDetail("InitializeEngineGraphics failed");
        PrintToConsole("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }

    const std::string error = PlayerLoadGlobalManagers(kMainDataPath);
    if (!error.empty())
    {
        PrintToConsole("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }

    RunService(GetEngineServices().createDefaultStaticBatchRoot);
    return true;
}

bool PlayerLoadFirstLevel()
{
    ResetPlayerLevelState();
    SetLoadedLevel(0);
    // Every slot bound; the level managers made here give way to the first level's own.
    RebuildManagerTable(std::vector<int32_t>());

    LevelLoadOperation* operation = QueueLoadLevelOperation(kMainDataPath, kFirstLevelAssetsPath, 0,
                                                            LevelLoadOperation::kLoadMainData, true);
    // Loaded and integrated before this returns; a loading thread that cannot start fails the
    // operation instead of leaving it waiting.
    GetPreloadManager().WaitForAllOperations();
    const bool loaded = operation->IsDone() && !operation->HasFailed();
    operation->Release();

    // The game's clock starts at 0 with the first level.
    if (TimeManager* timeManager = GetTimeManager())
        timeManager->ResetTime();
    return loaded;
}

// ---- Quit ----

bool NotifyQuit(bool force)
{
    // Never initialised: nobody to tell and nothing running.
    if (GetPlayerSettings() == nullptr)
        return true;

    InputManager* inputManager = GetInputManager();
    if (inputManager != nullptr)
        inputManager->SetQuitRequested(true);

    // A script cancels the quit by clearing the request (Application.CancelQuit).
    SendMessageToAllActiveGameObjects(kApplicationQuit);
    if (!force && inputManager != nullptr && !inputManager->GetQuitRequested())
        return false;

    RunService(GetEngineServices().stopAllVideoTextures);

    NetworkShutdown(kNetworkManagerSlot);
    NetworkShutdown(kMasterServerInterfaceSlot);

    // The cursor is given back to the desktop: shown, never hidden, unlocked, never locked again.
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen != nullptr)
        screen->SetShowCursor(true);
    if (void (*setAllowCursorHide)(bool) = GetPlayerLoopServices().setAllowCursorHide)
        setAllowCursorHide(false);
    if (screen != nullptr)
        screen->SetLockCursor(false);
    if (void (*setAllowCursorLock)(bool) = GetLevelLoadServices().setAllowCursorLock)
        setAllowCursorLock(false);

    // The loading thread must not touch the engine while it is torn down.
    StopPreloadManager();
    return true;
}

bool PlayerQuit(bool shutdownEngine, bool force)
{
    if (s_EngineShutDownByQuit)
        return true;

    // No frame runs while the quit is under way. A cancelled quit puts back the state it found
    // (not simply "running"): a player that was paused stays paused, so the audio paused with it
    // and the scripts told of the pause are resumed together on the next activation.
    const int pauseBefore = GetPlayerPause();
    SetPlayerPauseWithoutEffects(kPlayerPaused);
    if (!NotifyQuit(force))
    {
        SetPlayerPauseWithoutEffects(pauseBefore);
        return false;
    }
    // Whatever the scripts stored, when told of the quit too, is on disk before the engine goes.
    PlayerPrefs::Save();

    DeletePreloadManager();
    if (shutdownEngine)
    {
        ShutdownEngine();
        RunService(GetEngineServices().cleanupScriptingRuntime);
        s_EngineShutDownByQuit = true;
    }
    ShutdownInput();
    StartupPersistentManager().reset();
    return true;
}

// ---- Folders offered to scripts ----

std::string GetPersistentDataPath()
{
    return MakeGameFolderBelow(Ask(s_PlatformServices.getLocalAppDataLowFolder));
}

std::string GetTemporaryCachePath()
{
    return MakeGameFolderBelow(Ask(s_PlatformServices.getTempFolder));
}

void AppendCompanyAndProduct(std::string& path)
{
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
    {
        path.clear();
        return;
    }
    std::string company = settings->GetCompanyName();
    std::string product = settings->GetProductName();
    SanitizeFolderName(company);
    SanitizeFolderName(product);
    path = JoinPaths(JoinPaths(path, company), product);
}

void SanitizeFolderName(std::string& name)
{
    // Letters, digits and spaces as the C locale classifies them, decided by hand so that no
    // process locale changes the folder a game's data lands in. The other white space (tab, line
    // breaks) is control characters and goes too.
    for (char& c : name)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!IsAsciiLetterOrDigit(byte) && byte != ' ')
            c = '_';
    }
    name = MakeSafeFolderName(name);
}

std::string MakeSafeFolderName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    if (safe.size() > kMaximumFolderNameBytes)
    {
        size_t cut = kMaximumFolderNameBytes;
        // Back off UTF-8 continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    if (safe.empty())
        return "_";
    if (safe[0] == '.')
        safe[0] = '_';
    return safe;
}
