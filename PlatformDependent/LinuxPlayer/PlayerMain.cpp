#include "PlatformDependent/LinuxPlayer/PlayerMain.h"

#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/KnownFolders.h"
#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"
#include "PlatformDependent/LinuxPlayer/CrashFilter.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/LogRedirection.h"
#include "PlatformDependent/LinuxPlayer/OpenURL.h"
#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/ApplicationRequests.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
GfxDeviceFactories GetPlayerGfxDeviceFactories()
{
    GfxDeviceFactories factories;
    factories.createGL = &CreateGfxDeviceGL;
    factories.createD3D9 = &CreateGfxDeviceD3D9;
    factories.createD3D11 = &CreateGfxDeviceD3D11;
    factories.createNull = &CreateNullGfxDevice;
    return factories;
}

std::string GetProductName()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings != nullptr ? settings->GetProductName() : std::string();
}

void ReportEngineStart()
{
    const PlayerSettings* settings = GetPlayerSettings();
    const QualitySettings* quality = GetQualitySettings();
    PrintToConsole("Started the engine for \"%s\" by \"%s\", quality level %d\n",
                   settings != nullptr ? settings->GetProductName().c_str() : "",
                   settings != nullptr ? settings->GetCompanyName().c_str() : "",
                   quality != nullptr ? quality->GetCurrentLevel() : -1);
}

void LogStartUpErrorDetail(const char* text)
{
    LogErrorDetail("%s", text);
}

// What the engine's start asks of this layer.
void InstallPlayerPlatformServices()
{
    PlayerPlatformServices& services = GetPlayerPlatformServices();
    services.getExecutablePath = &GetExecutablePath;
    services.getLocalAppDataLowFolder = &GetLocalAppDataLowFolder;
    services.getTempFolder = &GetUserCacheFolder;
    services.logErrorDetail = &LogStartUpErrorDetail;
}

// Once only: the device goes, and with it the window's claim on the screen.
void ReleaseWindowAndDevice()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.shutDown)
        return;
    DestroyGfxDevice();
    shell.shutDown = true;
    shell.running = false;
}
} // namespace

std::string GetExpectedDataFolderName(const std::string& executablePath)
{
    return RemovePathExtension(GetLastPathComponent(executablePath)) + "_Data";
}

bool CopyLogIntoCrashReport(const std::string& reportFolder)
{
    return CopyPlayerLog(GetPlayerDataFolder(), reportFolder);
}

bool CopyPlayerLog(const std::string& dataFolder, const std::string& reportFolder)
{
    if (dataFolder.empty() || reportFolder.empty())
        return false;
    std::string log;
    if (!ReadFileToString(log, GetPlayerLogPath(dataFolder)))
        return false;
    return WriteBytesToFile(log.data(), log.size(), GetPlayerLogPath(reportFolder));
}

int PlayerMain(int argumentCount, const char* const* arguments)
{
    PlayerShellState& shell = GetPlayerShell();
    InstallPlayerPlatformServices();

    const std::string dataFolder = GetPlayerDataFolder();
    if (dataFolder.empty())
    {
        LogErrorDetail("There should be '%s'\r\nfolder next to the executable",
                       GetExpectedDataFolderName(GetExecutablePath()).c_str());
        ShowFatalErrorAndExit("Data folder not found");
    }

    if (!ParseCommandLine(argumentCount, arguments))
        return 0;

    SetUpPlayerLog(dataFolder, shell.logOptions);
    PrintToConsole("Data folder: %s\n", dataFolder.c_str());
    if (!InstallCrashFilter())
        PrintToConsole("Failed to install the crash handler\n");

    // The scripting runtime starts before the engine: every internal call is registered before an
    // assembly loads (the MonoManager loads them once "mainData" is read), and the engine's class
    // list takes the runtime's classes before it is registered. Scripts are looked up in
    // "Managed" first, then in "Mono".
    const std::vector<std::string> assemblySearchFolders = {JoinPaths(dataFolder, "Managed"),
                                                            JoinPaths(dataFolder, "Mono")};
    if (!LoadScriptingRuntime(assemblySearchFolders, JoinPaths(dataFolder, "Mono/etc"),
                              JoinPaths(dataFolder, "Mono/mono.so")))
        ShowFatalErrorAndExit("Failed to load mono");
    if (!InstallScriptingRuntimeServices())
        ShowFatalErrorAndExit("Failed to load mono");
    // Application.OpenURL from scripts goes to the system's opener.
    SetURLOpener(&OpenURL);

    // Preferences persist per company and product; the names come with the settings that the
    // engine's start reads, and the quality settings read their preference then.
    std::unique_ptr<RegistryPlayerPrefsStore> preferences(
        new RegistryPlayerPrefsStore(RegistryStore::GetUserRootFolder()));
    PlayerPrefs::SetStore(preferences.get());

    if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
        ShowFatalErrorAndExit("Failed to initialize player");
    ReportEngineStart();

    if (shell.batchMode)
        shell.rendererRequest = kGfxRendererNull;
    const GfxDeviceRequest request =
        MakeGfxDeviceRequest(shell.forceOpenGL, shell.forceD3D11, shell.useReferenceRasterizer, shell.batchMode);
    std::string deviceDetail;
    if (!InitializeGfxDevice(request, GetPlayerGfxDeviceFactories(), &deviceDetail))
    {
        if (!deviceDetail.empty())
            LogErrorDetail("%s", deviceDetail.c_str());
        ShowFatalErrorAndExit(kGfxDeviceInitFailedMessage);
    }

    PlayerMessageQueue messageQueue;
    shell.messageQueue = &messageQueue;
    std::unique_ptr<BatchModeWindow> batchModeWindow;
    if (shell.batchMode)
    {
        batchModeWindow = BatchModeWindow::Create(GetProductName(), messageQueue, &AcceptPlayerQuit);
        if (batchModeWindow == nullptr)
            ShowFatalErrorAndExit("Failed to create batch mode window.");
        shell.batchModeWindow = batchModeWindow.get();
    }
    else if (!InstallQuitSignalHandlers(messageQueue))
    {
        // There is no game window yet to close; termination signals are the way to quit.
        PrintToConsole("Failed to install the quit signal handlers\n");
    }

    if (!PlayerInitEngineGraphics())
        ShowFatalErrorAndExit("Failed to initialize player");
    PrintToConsole("Started the engine's graphics\n");

    if (!PlayerLoadFirstLevel())
        ShowFatalErrorAndExit("Failed to initialize player");
    SendInitialPauseAndFocus();
    PrintToConsole("Loaded the first level: %d game objects\n",
                   Object::CollectObjectsOfClass(ClassID::GameObject, nullptr));

    shell.running = true;
    if (shell.batchMode)
    {
        if (!batchModeWindow->ShowNotifyIcon(true))
            ShowFatalErrorAndExit("User interface error.");
        RunMainLoop();
        shell.batchModeWindow = nullptr;
        batchModeWindow.reset();
    }
    else
    {
        RunMainLoop();
        RemoveQuitSignalHandlers();
    }

    ReleaseWindowAndDevice();
    shell.messageQueue = nullptr;
    PlayerPrefs::SetStore(nullptr);
    // The quit sequence shut the engine down and cleaned the runtime up (PlayerQuit); only the
    // library is left to release.
    RemoveScriptingRuntimeServices();
    UnloadScriptingRuntime();
    PrintToConsole("Player shut down\n");
    // Later instances of a single-instance game may start from here on.
    shell.singleInstance.reset();
    return 0;
}
