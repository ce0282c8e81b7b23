// The Application members that do more than a shared stub: the quit request, levels and their
// loading, play mode, paths and versions, the frame rate, the language, background loading and
// the script log callback.

#include <csignal>
#include <cstdlib>
#include <string>

#include "Runtime/Export/ApplicationRequests.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kEngineVersion[] = "3.3.0f4";
// Content is built for the desktop player of the original platform; scripts branch on it.
const int32_t kPlatformWindowsPlayer = 2;

bool IsLevelIndexInBuild(int32_t levelIndex)
{
    return levelIndex >= 0 && levelIndex < GetLevelCount();
}

// Installed as the log's script callback: hands each entry to the managed Application class.
void ForwardLogToScripts(const char* message, const char* stackTrace, LogType type)
{
    MonoManager* manager = GetMonoManager();
    if (manager == nullptr)
        return;
    MonoMethod* callLogCallback = manager->GetCommonClasses().callLogCallback;
    if (callLogCallback == nullptr)
        return;
    // A thread the runtime does not know (a web request's, the ping worker's) cannot run managed
    // code: calling in would crash the runtime, so its entries stay with the log alone.
    if (mono_domain_get() == nullptr)
        return;
    int32_t managedType = type;
    void* arguments[] = {CreateManagedStringFromCString(message), CreateManagedStringFromCString(stackTrace),
                         &managedType};
    InvokeStaticManagedMethod(callLogCallback, arguments);
}
} // namespace

MonoString* Application_get_loadedLevelName()
{
    return CreateManagedStringFromStdString(GetLoadedLevelName());
}

MonoObject* Application_LoadLevelAsync(MonoString* monoLevelName, int32_t index, ScriptingBool additive,
                                       ScriptingBool mustCompleteNextFrame)
{
    std::string levelPath;
    std::string assetsPath;
    int levelIndex = -1;
    // ResolveLevel logs the level it could not find.
    if (!ResolveLevel(ManagedStringToStdString(monoLevelName), index, levelPath, assetsPath, levelIndex))
        return nullptr;
    const int mode = additive ? LevelLoadOperation::kLoadLevelAdditive : LevelLoadOperation::kLoadLevel;
    LevelLoadOperation* operation =
        QueueLoadLevelOperation(levelPath, assetsPath, levelIndex, mode, mustCompleteNextFrame != 0);
    return CreateManagedAsyncOperation(operation);
}

float Application_GetStreamProgressForLevelByName(MonoString* levelName)
{
    return 1.0f;
}

float Application_GetStreamProgressForLevel(int32_t levelIndex)
{
    return IsLevelIndexInBuild(levelIndex) ? 1.0f : 0.0f;
}

ScriptingBool Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    const std::string name = ManagedStringToStdString(levelName);
    const BuildSettings* buildSettings = GetBuildSettings();
    if (buildSettings != nullptr && buildSettings->GetLevelIndexByName(name) != -1)
        return ToScriptingBool(true);
    return ToScriptingBool(IsStreamedLevelAvailable(name));
}

ScriptingBool Application_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
    return ToScriptingBool(IsLevelIndexInBuild(levelIndex));
}

int32_t Application_get_platform()
{
    return kPlatformWindowsPlayer;
}

void Application_CaptureScreenshot(MonoString* filename)
{
    RequestScreenshot(ManagedStringToStdString(filename));
}

MonoString* Application_get_dataPath()
{
    return CreateManagedStringFromStdString(GetPlayerDataFolder());
}

MonoString* Application_get_persistentDataPath()
{
    return CreateManagedStringFromStdString(GetPersistentDataPath());
}

MonoString* Application_get_temporaryCachePath()
{
    return CreateManagedStringFromStdString(GetTemporaryCachePath());
}

MonoString* Application_get_srcValue()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return CreateManagedStringFromStdString(settings != nullptr ? settings->GetSrcValue() : std::string());
}

MonoString* Application_get_absoluteURL()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return CreateManagedStringFromStdString(settings != nullptr ? settings->GetAbsoluteURL() : std::string());
}

void Application_Internal_ExternalCall(MonoString* script)
{
    LogMessageFromString("External Call: " + ManagedStringToStdString(script), 0, kBaseClassModuleSourcePath,
                         0, kLogModeLog);
}

MonoString* Application_get_quarnVersion()
{
    return CreateManagedStringFromCString(kEngineVersion);
}

int32_t Application_GetNumericQuarnVersion(MonoString* version)
{
    return GetNumericVersion(ManagedStringToStdString(version));
}

MonoString* Application_get_webSecurityHostUrl()
{
    return CreateManagedStringFromCString("");
}

void Application_OpenURL(MonoString* url)
{
    OpenURLForScript(ManagedStringToStdString(url));
}

void Application_CommitSuicide(int32_t mode)
{
    switch (mode)
    {
    case 0:
        PrintToConsole("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        // The signal a null dereference raises, without the undefined behaviour: the crash
        // handler reports it like any other crash.
        std::raise(SIGSEGV);
        break;
    case 1:
        LogMessageFromString("Intentionally caused fatal error", 0, kBaseClassModuleSourcePath, 0,
                             kLogModeFatalError);
        break;
    case 2:
        std::abort();
    default:
        break;
    }
}

void Application_SetLogCallbackDefined(ScriptingBool defined, ScriptingBool threaded)
{
    SetLogCallback(defined ? ForwardLogToScripts : nullptr, threaded != 0);
}
