#include "Runtime/Mono/MonoManager.h"

#include <algorithm>
#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptReloadCallbacks.h"
#include "Runtime/Mono/ScriptingRuntimePaths.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MonoManager)

namespace
{
// The engine assembly's name in the list; entry 1 is never loaded.
const char* const kEngineAssemblyName = "QuarnEngine.dll";
const char* const kManagedFolderName = "Managed";

// What the runtime writes into a parsed assembly name. Its layout is the runtime's own; the loaded
// runtime library fills at most this many bytes (External/MonoRuntime).
struct alignas(8) AssemblyNameStorage
{
    unsigned char bytes[256];
};

// The manager whose assemblies are loading. The global managers are woken while "mainData" is
// read, before the manager table holds them, yet the code run during the load (exception logging,
// the stack-trace code, wrapper construction) finds the manager through GetMonoManager.
MonoManager* s_ManagerInReload = nullptr;

std::vector<Object*> CollectLiveObjects(int32_t classID)
{
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(classID, &objects);
    return objects;
}
} // namespace

MonoManager* GetMonoManager()
{
    MonoManager* manager = DynamicObjectCast<MonoManager>(GetGameManager(kMonoManagerSlot));
    return manager != nullptr ? manager : s_ManagerInReload;
}

const CommonManagedClasses* GetCommonClassesOrNull()
{
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

MonoManager::MonoManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode)
{
    if (AreMonoEntryPointsLoaded())
        mono_set_find_plugin_callback(&FindPluginPath);
    ClearCommonManagedClasses(m_CommonClasses);
    // A manager made while another one serves the wrappers (a second "mainData" read, a tool)
    // must not take their class tables away.
    BuildClassIDMap(*this, nullptr, !IsClassIDMapPublished());
}

MonoManager::~MonoManager()
{
    if (s_ManagerInReload == this)
        s_ManagerInReload = nullptr;
    ClearPublishedClassIDMap(*this);
    SetScriptLogHandler(nullptr);
}

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");

    // Only the converting reader meets version 1, where the engine and editor assemblies held
    // other names and the game's assemblies were a separate set.
    if (transfer.IsStoredVersion(1))
    {
        if (m_AssemblyNames.size() >= 2)
        {
            m_AssemblyNames[0] = kEngineAssemblyName;
            m_AssemblyNames[1].clear();
        }
        std::set<std::string> customDlls;
        transfer.Transfer(customDlls, "m_CustomDlls");
        for (const std::string& name : customDlls)
        {
            if (std::find(m_AssemblyNames.begin(), m_AssemblyNames.end(), name) == m_AssemblyNames.end())
                m_AssemblyNames.push_back(name);
        }
    }
}

QUARN_IMPLEMENT_TRANSFER(MonoManager)

void MonoManager::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    ReloadAssemblies(GetAvailableAssemblies());
    if (AreMonoEntryPointsLoaded())
        SetScriptLogHandler(&ScriptLogHandler);
}

MonoManager::AssemblyMask MonoManager::GetAvailableAssemblies() const
{
    AssemblyMask available(m_AssemblyNames.size(), false);
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (i == 0)
            available[i] = true;
        else if (i >= 2)
            available[i] = FileExists(JoinPaths(kManagedFolderName, m_AssemblyNames[i]));
    }
    return available;
}

void MonoManager::ReloadAssemblies(const AssemblyMask& load)
{
    // The loading thread binds scripts too; nothing of it may run while the classes change.
    GetPreloadManager().WaitForAllOperations();
    StopPreloadManager();

    if (!AreMonoEntryPointsLoaded())
        return;

    if (!m_AssemblyImages.empty())
        ErrorString("Reload Assembly may not be called multiple times in the player");

    MonoManager* const outerReload = s_ManagerInReload;
    s_ManagerInReload = this;
    ReloadAssembliesAfterChecks(load);
    s_ManagerInReload = outerReload;
}

void MonoManager::ReloadAssembliesAfterChecks(const AssemblyMask& load)
{
    const ScriptReloadCallbacks& callbacks = GetScriptReloadCallbacks();

    std::vector<int32_t> behaviours;
    Object::CollectInstanceIDsOfClass(ClassID::MonoBehaviour, &behaviours);
    for (int32_t instanceID : behaviours)
    {
        if (MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(FindOrLoadObject(instanceID)))
            behaviour->ReleaseMonoInstance();
    }

    // Wrappers are made again on demand, from the classes of the assemblies about to load.
    for (Object* object : CollectLiveObjects(ClassID::Object))
    {
        if (object->GetCachedScriptingObject() != nullptr)
            object->SetCachedScriptingObject(nullptr);
    }

    mono_security_set_core_clr_platform_callback(&IsPlatformAssembly);
    mono_security_set_mode(0);
    mono_verifier_set_mode(0);
    mono_quarn_socket_security_enabled_set(0);

    LoadAssemblies(load);

    for (size_t i = 0; i < load.size() && i < m_AssemblyNames.size(); ++i)
    {
        if (load[i] && GetAssemblyImage(static_cast<int>(i)) == nullptr)
        {
            const std::string path = JoinPaths(kManagedFolderName, m_AssemblyNames[i]);
            QUARN_LOG_AT(kLogModeScriptAssemblyError,
                         FormatString("Loading script assembly \"%s\" failed!", path.c_str()), GetInstanceID());
        }
    }

    mono_gc_collect(mono_gc_max_generation());

    if (GetAssemblyImage(0) == nullptr)
    {
        std::fill(m_AssemblyImages.begin(), m_AssemblyImages.end(), nullptr);
        BuildClassIDMap(*this, nullptr);
        ClearCommonManagedClasses(m_CommonClasses);
        return;
    }

    BuildClassIDMap(*this, GetAssemblyImage(0));
    FillCommonManagedClasses(*this);

    MonoDomain* domain = mono_domain_get();
    for (Object* object : CollectLiveObjects(ClassID::MonoScript))
    {
        MonoScript* script = static_cast<MonoScript*>(object);
        MonoClass* scriptClass =
            GetScriptClass(script->GetClassNameString(), script->GetNameSpace(), script->GetAssemblyName());
        script->RebuildMethods(scriptClass, domain, *this);
    }

    for (int32_t instanceID : behaviours)
    {
        MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(FindOrLoadObject(instanceID));
        if (behaviour == nullptr)
            continue;
        behaviour->RebuildMonoInstance(nullptr);
        // The behaviour's messages come from its script's methods, which may have changed.
        if (GameObject* gameObject = behaviour->GetGameObjectPtr())
            gameObject->SetSupportedMessagesDirty();
    }

    if (callbacks.getGUIControlIDList != nullptr && callbacks.setGUIControlIDListHandle != nullptr &&
        m_CommonClasses.idList != nullptr)
    {
        void* controlIDList = callbacks.getGUIControlIDList();
        if (controlIDList != nullptr)
            callbacks.setGUIControlIDListHandle(CreateObjectWithNativePointer(controlIDList, m_CommonClasses.idList));
    }
}

void MonoManager::LoadAssemblies(const AssemblyMask& load)
{
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        const bool requested = i < load.size() && load[i];
        if (requested)
        {
            if (m_AssemblyImages.size() < i + 1)
                m_AssemblyImages.resize(i + 1, nullptr);
            m_AssemblyImages[i] = nullptr;
            MonoAssembly* assembly = LoadAssemblyFromFile(JoinPaths(kManagedFolderName, m_AssemblyNames[i]));
            m_AssemblyImages[i] = assembly != nullptr ? mono_assembly_get_image(assembly) : nullptr;
        }
        else if (i < m_AssemblyImages.size())
        {
            m_AssemblyImages[i] = nullptr;
        }
    }

    MonoImage* engineImage = GetAssemblyImage(0);
    if (engineImage == nullptr)
        return;
    MonoClass* initializer = mono_class_from_name(engineImage, kEngineNamespace, "ClassLibraryInitializer");
    MonoMethod* init = initializer != nullptr ? mono_class_get_method_from_name(initializer, "Init", 0) : nullptr;
    if (init == nullptr)
        return;
    MonoObject* exception = nullptr;
    mono_runtime_invoke(init, nullptr, nullptr, &exception);
    if (exception != nullptr)
        LogManagedException(exception);
}

MonoImage* MonoManager::GetAssemblyImage(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_AssemblyImages.size())
        return nullptr;
    return m_AssemblyImages[static_cast<size_t>(index)];
}

int MonoManager::GetAssemblyIndex(MonoImage* image) const
{
    for (size_t i = 0; i < m_AssemblyImages.size(); ++i)
    {
        if (m_AssemblyImages[i] == image)
            return static_cast<int>(i);
    }
    return -1;
}

MonoClass* MonoManager::GetScriptClass(const std::string& className, const std::string& nameSpace,
                                       const std::string& assemblyName)
{
    if (!AreMonoEntryPointsLoaded())
        return nullptr;

    MonoImage* image = nullptr;
    const std::vector<std::string>::const_iterator listed =
        std::find(m_AssemblyNames.begin(), m_AssemblyNames.end(), assemblyName);
    if (listed != m_AssemblyNames.end())
    {
        image = GetAssemblyImage(static_cast<int>(listed - m_AssemblyNames.begin()));
    }
    else
    {
        // A full assembly name ("Name, Version=..., Culture=..., PublicKeyToken=...") of an assembly
        // the runtime loaded by itself, e.g. one the game's assemblies reference.
        AssemblyNameStorage storage = {};
        MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(&storage);
        if (mono_assembly_name_parse(assemblyName.c_str(), name))
        {
            if (MonoAssembly* assembly = mono_assembly_loaded(name))
                image = mono_assembly_get_image(assembly);
        }
    }
    if (image == nullptr)
        return nullptr;
    return mono_class_from_name(image, nameSpace.c_str(), className.c_str());
}

void MonoManager::RegisterScript(MonoScript* script)
{
    m_Scripts.insert(MonoScriptReference{script != nullptr ? script->GetInstanceID() : 0});
}

MonoScript* MonoManager::FindScript(const std::string* className, MonoClass* scriptClass)
{
    for (std::set<MonoScriptReference>::iterator entry = m_Scripts.begin(); entry != m_Scripts.end();)
    {
        Object* object = FindOrLoadObject(entry->instanceID);
        if (object == nullptr)
        {
            entry = m_Scripts.erase(entry);
            continue;
        }
        ++entry;
        // A stored reference to an object of another class names no script.
        MonoScript* script = DynamicObjectCast<MonoScript>(object);
        if (script == nullptr)
            continue;
        if (className != nullptr)
        {
            if (script->GetClassNameString() == *className)
                return script;
        }
        else if (script->GetClass() == scriptClass)
        {
            return script;
        }
    }
    return nullptr;
}

MonoScript* MonoManager::FindScriptByClassName(const std::string& className)
{
    return FindScript(&className, nullptr);
}

MonoScript* MonoManager::FindScriptByClass(MonoClass* scriptClass)
{
    return FindScript(nullptr, scriptClass);
}

MonoAssembly* LoadAssemblyFromFile(const std::string& path)
{
    if (!AreMonoEntryPointsLoaded())
        return nullptr;
    const std::string absolutePath = MakeAbsolutePath(path);
    std::string data;
    if (!ReadFileToString(data, absolutePath))
        return nullptr;

    int32_t status = kMonoImageOpenOK;
    // The runtime copies the data (need-copy 1), so the buffer goes with this frame.
    MonoImage* image = mono_image_open_from_data_full(&data[0], static_cast<uint32_t>(data.size()), 1, &status, 0);
    if (status != kMonoImageOpenOK || image == nullptr)
    {
        PrintToConsole("Failed loading assembly %s\n", absolutePath.c_str());
        return nullptr;
    }

    // The runtime keeps one assembly per name: asked for one it has, it would drop the new image
    // (symbols and all) and hand back the old assembly, so that one is returned at once.
    AssemblyNameStorage nameStorage = {};
    MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(&nameStorage);
    if (mono_assembly_fill_assembly_name(image, name))
    {
        if (MonoAssembly* loaded = mono_assembly_loaded(name))
        {
            mono_image_close(image);
            return loaded;
        }
    }

    // Symbols must be known before the assembly loads, or the runtime looks for them on disk by
    // the image's name (which an image opened from memory does not have). The runtime copies them.
    std::string symbols;
    const std::string symbolsPath = absolutePath + ".mdb";
    if (FileExists(symbolsPath) && ReadFileToString(symbols, symbolsPath) && !symbols.empty())
        mono_debug_open_image_from_memory(image, reinterpret_cast<const uint8_t*>(symbols.data()),
                                          static_cast<int32_t>(symbols.size()));

    status = kMonoImageOpenOK;
    MonoAssembly* assembly = mono_assembly_load_from_full(image, absolutePath.c_str(), &status, 0);
    if (status != kMonoImageOpenOK || assembly == nullptr)
    {
        PrintToConsole("Failed loading assembly '%s'\n", absolutePath.c_str());
        return nullptr;
    }
    return assembly;
}

mono_bool IsPlatformAssembly(const char* path)
{
    std::string folder = path != nullptr ? path : "";
    ConvertBackslashesToSlashes(folder);
    folder = RemoveLastPathComponent(folder);
    const std::string fullFolder = folder.empty() ? std::string() : MakeFullPath(folder);

    bool isPlatform = false;
    for (const std::string& platformFolder : GetPlatformAssemblyFolders())
    {
        if (platformFolder == fullFolder)
        {
            isPlatform = true;
            break;
        }
    }
    if (isPlatform)
        PrintToConsole("Platform assembly: %s (this message is harmless)\n", path != nullptr ? path : "");
    else
        PrintToConsole("Non platform assembly: %s (this message is harmless)\n", path != nullptr ? path : "");
    return isPlatform ? 1 : 0;
}

void CleanupScriptingRuntime()
{
    SetScriptLogHandler(nullptr);
    if (!AreMonoEntryPointsLoaded())
        return;
    mono_runtime_set_shutting_down();
    mono_threads_set_shutting_down();
    mono_thread_pool_cleanup();
    mono_thread_suspend_all_other_threads();
    mono_jit_cleanup(mono_get_root_domain());
}
