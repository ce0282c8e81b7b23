#include "PlatformDependent/LinuxPlayer/PlayerMain.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/CrashReporter/CrashReporter.h"
#include "PlatformDependent/ConfigDialog/ConfigDialog.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Linux/KnownFolders.h"
#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"
#include "PlatformDependent/LinuxPlayer/CommandLine.h"
#include "PlatformDependent/LinuxPlayer/CrashFilter.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/GameWindow.h"
#include "PlatformDependent/LinuxPlayer/HeapPolicy.h"
#include "PlatformDependent/LinuxPlayer/LogRedirection.h"
#include "PlatformDependent/LinuxPlayer/OpenURL.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "PlatformDependent/LinuxPlayer/PlayerInputServices.h"
#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"
#include "PlatformDependent/LinuxPlayer/SDLDisplaySystem.h"
#include "PlatformDependent/LinuxPlayer/ScreenManagerWin.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeSignalBridge.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Animation/Playback/AnimationPlaybackServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/WWWCurl.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/ApplicationRequests.h"
#include "Runtime/Export/ManagedCollision.h"
#include "Runtime/Export/TerrainCullingServices.h"
#include "Runtime/Export/ManagedControllerColliderHit.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kTestGfxDeviceVariable = "QUARN_TEST_GFX_DEVICE";

namespace
{
GfxDevice* CreateNullGfxDeviceForD3D9(bool reference)
{
    return CreateNullGfxDevice();
}

GfxDeviceFactories GetPlayerGfxDeviceFactories()
{
    GfxDeviceFactories factories;
    factories.createGL = &CreateGfxDeviceGL;
    factories.createD3D9 = &CreateGfxDeviceD3D9;
    factories.createD3D11 = &CreateGfxDeviceD3D11;
    factories.createNull = &CreateNullGfxDevice;
    // The test hook (PlayerMain.h): every device the selection tries is the null device.
    const char* testDevice = getenv(kTestGfxDeviceVariable);
    if (testDevice != nullptr && strcmp(testDevice, "null") == 0)
    {
        factories.createGL = &CreateNullGfxDevice;
        factories.createD3D9 = &CreateNullGfxDeviceForD3D9;
        factories.createD3D11 = &CreateNullGfxDevice;
    }
    return factories;
}

// The error dialog of a fatal start-up failure, as the window system's message box.
void PresentErrorDialog(const char* message, const char* details)
{
    if (!ShowNativeErrorMessageBox("Error", FormatErrorDialogText(message, details != nullptr ? details : "")))
        PrintToConsole("The error dialog could not be shown: %s\n", GetNativeWindowError().c_str());
}

// An X or Wayland display the environment names: where a box can come up for a user.
bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The data folder's log, copied into a crash report; the path is fixed before any crash because
// the copy runs inside the signal handler.
char s_CrashLogSource[1040];

bool CopyLogIntoCrashReportFromHandler(const char* reportFolder)
{
    return s_CrashLogSource[0] != '\0' && CopyFileIntoFolder(s_CrashLogSource, reportFolder, "output_log.txt");
}

bool HandOverToCrashReporter(int signalNumber, void* signalInfo, void* context)
{
    CrashReporter* reporter = CrashReporter::GetCurrent();
    return reporter != nullptr && reporter->HandleException(signalNumber, signalInfo, context);
}

// Compiled managed code of the domain the faulting thread runs in (the player has one). Only a
// thread the runtime knows has a domain; on any other the lookup itself would complain.
bool IsManagedCodeAddress(const void* instructionPointer)
{
    MonoDomain* domain = mono_domain_get();
    return domain != nullptr && mono_jit_info_table_find(domain, const_cast<void*>(instructionPointer)) != nullptr;
}

// The reporter lives until the process ends: a crash may come at any moment, shut-down included.
void InstallCrashReporter(const std::string& dataFolder, const std::string& reportedLog)
{
    CrashReporter* reporter = new CrashReporter("", "Quarn Player", "Quarn 3.3.0f4_63135", GetExecutableFolder());
    const std::string logSource = !reportedLog.empty() ? reportedLog : GetPlayerLogPath(dataFolder);
    if (logSource.size() < sizeof(s_CrashLogSource))
        memcpy(s_CrashLogSource, logSource.c_str(), logSource.size() + 1);
    reporter->SetCrashCallback(&CopyLogIntoCrashReportFromHandler, AreDialogsSilenced());
    // The box comes from a program of ours beside the executable, and only where someone can see
    // it: an X display, and no video driver that shows nothing.
    const char* display = getenv("DISPLAY");
    const char* videoDriver = getenv("SDL_VIDEODRIVER");
    const bool canShowBox = display != nullptr && *display != '\0' &&
                            (videoDriver == nullptr || (strcmp(videoDriver, "offscreen") != 0 &&
                                                        strcmp(videoDriver, "dummy") != 0));
    const std::string executableFolder = GetExecutableFolder();
    const std::string messageProgram =
        executableFolder + (!executableFolder.empty() && executableFolder.back() == '/' ? "" : "/") + "QuarnCrashMessage";
    if (canShowBox && access(messageProgram.c_str(), X_OK) == 0)
        reporter->SetMessageProgram(messageProgram);
    reporter->Install();
    if (!reportedLog.empty())
        reporter->AddFile(reportedLog, "Output log file");
    SetCrashHandOver(&HandOverToCrashReporter);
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

bool IsQuitSignalPending()
{
    return GetReceivedQuitSignal() != 0;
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
    // Before any thread: how freed memory is kept (HeapPolicy.h).
    ApplyPlayerHeapPolicy();
    PlayerShellState& shell = GetPlayerShell();
    InstallPlayerPlatformServices();

    const std::string dataFolder = GetPlayerDataFolder();
    if (dataFolder.empty())
    {
        // Nothing is set up yet; the command line only says whether the error may come up in a
        // box as the later start failures do: not in batch mode, not with dialogs silenced, and
        // only where the window system finds a display.
        StoreCommandLineArguments(argumentCount, arguments);
        const bool silenced = IsCommandLineOptionPresent("silent-crashes") || IsCommandLineOptionPresent("no-dialogs");
        if (!silenced && !IsBatchModeRequested() && HasDisplay() && StartNativeVideo(kGameWindowClassName))
            SetErrorDialogPresenter(&PresentErrorDialog);
        // The fatal text that follows carries the detail: a terminal shows it once.
        AddErrorDetail("There should be '%s'\r\nfolder next to the executable",
                       GetExpectedDataFolderName(GetExecutablePath()).c_str());
        ShowFatalErrorAndExit("Data folder not found");
    }

    if (!ParseCommandLine(argumentCount, arguments))
        return 0;

    const std::string reportedLog = SetUpPlayerLog(dataFolder, shell.logOptions);
    PrintToConsole("Data folder: %s\n", dataFolder.c_str());
    // The reporter first, then the player's filter on top of it, which prints the stack and hands
    // the crash over; both before the scripting runtime, whose own handler passes native faults on.
    InstallCrashReporter(dataFolder, reportedLog);
    if (!InstallCrashFilter())
        PrintToConsole("Failed to install the crash handler\n");

    // Video starts before the scripting runtime starts threads (it reads the environment). Without
    // a display there can be no window: the start ends here with the window system's reason.
    if (!shell.batchMode)
    {
        if (!StartNativeVideo(kGameWindowClassName))
        {
            LogErrorDetail("The window system could not start: %s", GetNativeWindowError().c_str());
            ShowFatalErrorAndExit("Failed to create window");
        }
        SetErrorDialogPresenter(&PresentErrorDialog);
        PrintToConsole("Video driver: %s\n", GetNativeVideoDriverName().c_str());
    }
    // The screen manager reads the displays when it is made; it lives until the player ends.
    SDLDisplaySystem displaySystem;
    InitScreenManager(&displaySystem);

    // A setting the scripting runtime would end the process on is a start error of its own.
    const std::string badRuntimeSetting = CheckScriptingRuntimeEnvironment();
    if (!badRuntimeSetting.empty())
        ShowFatalErrorAndExit(badRuntimeSetting.c_str());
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
    // Clip events and animated script fields reach the scripts; cameras draw terrains through the
    // terrain script class.
    InstallAnimationPlaybackServices();
    InstallTerrainCullingServices();
    // The runtime put its fault handler over the crash filter; the filter goes back in front for
    // stack overflows outside managed code, which the runtime would end without a report.
    if (mono_jit_info_table_find != nullptr && !InstallCrashFilterBeforeRuntime(&IsManagedCodeAddress))
        PrintToConsole("Failed to install the crash handler in front of the scripting runtime's\n");
    // Application.OpenURL from scripts goes to the system's opener.
    SetURLOpener(&OpenURL);

    // Preferences persist per company and product; the names come with the settings that the
    // engine's start reads, and the quality settings read their preference then.
    std::unique_ptr<RegistryPlayerPrefsStore> preferences(
        new RegistryPlayerPrefsStore(RegistryStore::GetUserRootFolder()));
    PlayerPrefs::SetStore(preferences.get());

    if (!ProvidePlayerGraphicsClasses() || !ProvideAudioClasses() || !ProvideDynamicsClasses() ||
        !ProvideAnimationManagerClass() || !ProvideNetworkClasses())
        ShowFatalErrorAndExit("Failed to initialize player");
    // The audio manager's frame and fixed-step updates and the pause state reach it through the
    // player loop's seams.
    InstallAudioServices();
    // Downloads (scripts' WWW, cached asset bundles) go over libcurl.
    InstallWWWCurl();
    // Scripts' RPC methods become calls the network manager answers, and arriving calls run them.
    InstallNetworkScriptRPC();
    // Scripts' collision messages carry a managed Collision, their controller hits a managed
    // ControllerColliderHit.
    InstallManagedCollisionConversion();
    InstallManagedControllerHitConversion();
    // Queued window input reaches the scripts' OnGUI each frame, and a repaint after the cameras.
    InstallGUIServices(true);
    if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
        ShowFatalErrorAndExit("Failed to initialize player");
    ReportEngineStart();

    // The device's built-in texture environments come from the shader layer, and resolution
    // changes make the window's OpenGL context: both are in place before the device is made.
    InstallPlayerGraphicsServices();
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
    QueueMessagePump queuePump(messageQueue);
    WindowMessagePump windowPump;
    std::unique_ptr<BatchModeWindow> batchModeWindow;
    if (shell.batchMode)
    {
        shell.messagePump = &queuePump;
        batchModeWindow = BatchModeWindow::Create(GetProductName(), messageQueue, &AcceptPlayerQuit);
        if (batchModeWindow == nullptr)
            ShowFatalErrorAndExit("Failed to create batch mode window.");
        shell.batchModeWindow = batchModeWindow.get();
    }
    else
    {
        shell.messagePump = &windowPump;
        // The configuration dialog, when the game asks for it, before the game window exists; its
        // Input page reads joysticks through the input back-end, which stays for the game window.
        // Silenced dialogs, and a video driver that shows nothing to a user, skip it: nobody could
        // answer it; what was never chosen then takes the game's defaults, as the dialog would
        // have offered them. "Quit" ends the start: the engine shuts down, no window is made, exit
        // code 0.
        InstallPlayerInputServices();
        // Termination signals are taken from here on: while the dialog is open they end it as
        // "Quit" does; later they close the game window (below), so scripts may cancel them as
        // they may the close button.
        if (!InstallQuitSignalHandlers(&PostCloseRequestFromSignal))
            PrintToConsole("Failed to install the quit signal handlers\n");
        const std::string videoDriver = GetNativeVideoDriverName();
        if (AreDialogsSilenced() || videoDriver == "offscreen" || videoDriver == "dummy")
        {
            StoreScreenDefaultsWhereUnsaved();
        }
        else if (!ShowConfigDialogIfRequested(dataFolder, &IsQuitSignalPending))
        {
            if (TakeReceivedQuitSignal() != 0)
                PrintToConsole("Quit requested by a termination signal in the configuration dialog\n");
            else
                PrintToConsole("Quit chosen in the configuration dialog\n");
            PlayerQuit(true, true);
            goto shutDown;
        }
        RegisterPlayerWindowClass(kGameWindowClassName, &GameWindowProc, kGameWindowClassStyle);
        PrepareGameWindowForGraphicsDevice();
        NativeWindow* window = CreateGameWindow();
        if (window == nullptr)
        {
            LogErrorDetail("%s", GetNativeWindowError().c_str());
            ShowFatalErrorAndExit("Failed to create window");
        }
        GetScreenManager().SetWindow(window);
        // A name that is no valid UTF-8, or too long for the title, leaves the title empty.
        window->SetTitle(MakeGameWindowTitle(GetProductName()));
        // Input follows the window: a back-end made earlier is rebound, else the first of the
        // "Input" list that starts.
        InstallPlayerInputServices();
        if (IsInputInitialized())
            RebindInputWindow(window);
        else
            InitializeInput(window);
        if (!ApplyScreenManagerPlayerPrefs())
            ShowFatalErrorAndExit("Failed to switch resolution");
        // From now on termination signals close the window; one that came while the game was
        // starting closes it as soon as the loop runs.
        if (!StartNativeSignalBridge(window->GetID()))
            PrintToConsole("Failed to install the quit signal handlers\n");
        else if (GetReceivedQuitSignal() != 0)
            PostNativeCloseRequest(window->GetID());
    }

    if (!PlayerInitEngineGraphics())
        ShowFatalErrorAndExit("Failed to initialize player");
    PrintToConsole("Started the engine's graphics\n");
    if (!shell.batchMode)
        SetInputWindow(shell.mainWindow);

    if (!PlayerLoadFirstLevel())
        ShowFatalErrorAndExit("Failed to initialize player");
    SendInitialPauseAndFocus();
    PrintToConsole("Loaded the first level: %d game objects\n",
                   Object::CollectObjectsOfClass(ClassID::GameObject, nullptr));
    if (!shell.batchMode)
        GetScreenManager().SetAllowCursorLock(true);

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
        shell.mainWindow->Show(true);
        int32_t width = 0;
        int32_t height = 0;
        shell.mainWindow->GetClientSize(width, height);
        PrintToConsole("Showing the window \"%s\" of %dx%d\n", shell.mainWindow->GetTitle().c_str(), width, height);
        RunMainLoop();
        // Whatever the game left of the cursor, the user gets it back free and shown.
        displaySystem.UnlockCursor(shell.mainWindow);
        displaySystem.ShowCursor(true);
    }

shutDown:
    // The windowed player's signal handlers (batch mode's went with its window).
    RemoveQuitSignalHandlers();
    StopNativeSignalBridge();
    // Downloads still in flight are cancelled; their threads are let go before the process ends.
    WWW::SetFactory(nullptr);
    WWWCurl::CancelAllTransfers();
    for (int waited = 0; WWWCurl::GetActiveTransferCount() > 0 && waited < 500; ++waited)
        Thread::Sleep(0.01);
    ReleaseWindowAndDevice();
    RemovePlayerGraphicsServices();
    // A quit a script asked for leaves the window to the end.
    if (shell.mainWindow != nullptr)
    {
        // A later window at the same address must not pass for one that has its pixel format.
        ForgetGraphicsContextWindow(shell.mainWindow);
        NativeWindow::Destroy(shell.mainWindow);
        shell.mainWindow = nullptr;
        UnregisterPlayerWindowClass(kGameWindowClassName);
    }
    shell.messagePump = nullptr;
    shell.messageQueue = nullptr;
    SetErrorDialogPresenter(nullptr);
    StopNativeVideo();
    PlayerPrefs::SetStore(nullptr);
    // The quit sequence shut the engine down and cleaned the runtime up (PlayerQuit); only the
    // library is left to release.
    RemoveTerrainCullingServices();
    RemoveAnimationPlaybackServices();
    RemoveScriptingRuntimeServices();
    RemoveManagedCollisionConversion();
    RemoveManagedControllerHitConversion();
    InstallGUIServices(false);
    RemoveAudioServices();
    UnloadScriptingRuntime();
    ReleaseScreenManager();
    PrintToConsole("Player shut down\n");
    // Later instances of a single-instance game may start from here on.
    shell.singleInstance.reset();
    return 0;
}
