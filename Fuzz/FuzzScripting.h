#pragma once

// The scripting runtime for the fuzz targets that run scripts, started once per process as the
// player starts it: from the data folder built beside the targets (QUARN_FUZZ_SCRIPTS_DATA_FOLDER:
// the runtime library, the engine's assembly and the scripts of Fuzz/Managed as
// "QuarnFuzzScripts.dll"), with every internal call registered, the engine's classes, message
// tables and script behaviours' services, a time manager and a delayed-call manager, and a
// MonoManager in its slot holding the engine's and the fuzz scripts' assemblies. Aborts when any
// step fails: a target without its runtime would test nothing.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "PlatformDependent/Posix/FileSystem.h"

namespace fuzzscripting
{
const char kNamespace[] = "QuarnFuzzScripts";
const char kAssembly[] = "QuarnFuzzScripts.dll";

inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

inline std::string DataFolder()
{
    return QUARN_FUZZ_SCRIPTS_DATA_FOLDER;
}

// The data folder of an executable "X" is "X_Data".
inline std::string ExecutableOfDataFolder()
{
    const std::string data = DataFolder();
    return data.substr(0, data.size() - std::string("_Data").size());
}

inline bool NoCommandLine(std::string&)
{
    return false;
}

// provideMoreClasses, when given, provides the classes of libraries above the scripting runtime's
// (the network's) before the registry is built.
inline MonoManager& StartScriptingOnce(void (*provideMoreClasses)() = nullptr)
{
    static MonoManager* s_Manager = nullptr;
    if (s_Manager != nullptr)
        return *s_Manager;
    SetCurrentThreadAsMainThread();
    GetPlayerPlatformServices().getExecutablePath = &ExecutableOfDataFolder;
    SetProcessCommandLineSource(&NoCommandLine);
    const std::string data = DataFolder();
    Require(GetPlayerDataFolder() == data);
    Require(LoadScriptingRuntime({JoinPaths(data, "Managed"), JoinPaths(data, "Mono")}, JoinPaths(data, "Mono/etc"),
                                 JoinPaths(data, "Mono/mono.so")));
    Require(ProvideScriptingRuntimeClasses());
    Require(ProvideEngineClassImplementations());
    if (provideMoreClasses != nullptr)
        provideMoreClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());
    SetBaseFolder(data);
    MessageHandler& messages = GetMessageHandler();
    messages.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    messages.BuildMessageTables();
    Require(InstallScriptingRuntimeServices());

    GameManagerTable& table = GetGameManagerTable();
    TimeManager* time = DynamicObjectCast<TimeManager>(CreateObjectOfClass(ClassID::TimeManager));
    DelayedCallManager* calls = DynamicObjectCast<DelayedCallManager>(CreateObjectOfClass(ClassID::DelayedCallManager));
    Require(time != nullptr && calls != nullptr);
    table.managers[kTimeManagerSlot] = time;
    table.managers[kDelayedCallManagerSlot] = calls;
    MonoManager* manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
    Require(manager != nullptr);
    manager->SetAssemblyNames({"QuarnEngine.dll", "", kAssembly});
    table.managers[kMonoManagerSlot] = manager;
    manager->ReloadAssemblies(manager->GetAvailableAssemblies());
    Require(manager->GetAssemblyImage(2) != nullptr);
    s_Manager = manager;
    return *manager;
}

inline MonoClass* FuzzClass(const char* className)
{
    MonoClass* klass = mono_class_from_name(StartScriptingOnce().GetAssemblyImage(2), kNamespace, className);
    Require(klass != nullptr);
    return klass;
}

// The script asset of the class, made once and kept for the process, as a game's data keeps one.
inline MonoScript* ScriptOf(const char* className)
{
    static std::map<std::string, MonoScript*> s_Scripts;
    MonoScript*& script = s_Scripts[className];
    if (script == nullptr)
    {
        MonoClass* klass = FuzzClass(className);
        script = StartScriptingOnce().FindScriptByClass(klass);
        if (script == nullptr)
            script = CreateMonoScriptForClass(klass);
        Require(script != nullptr);
    }
    return script;
}
} // namespace fuzzscripting
